// tests/support/e2e.h — running the real programs under the scripted driver,
// and the words the tests check their transcripts with.
// Owns: temporary working directories and script runs.
// Used by: the end-to-end tests of every command; InCodePage also by the
// in-process tests.
#pragma once

#include <string>
#include <vector>

struct ScriptRun {
  int ExitCode = -1;                 // tulka's: the program's, 3 on a script error, 124 on timeout
  std::string Transcript;            // the whole transcript (docs/tulka.md)
  std::vector<std::string> Lines;    // the transcript split into lines
};

// A fresh empty directory under the test temp root, named after tag.
std::string MakeTempDir(const std::string& tag);

// Runs zaznam (or zaznam-kam when kamenicky) in dir under `tulka --script`,
// with tulka's --codepage matching the build. extraEnv entries ("K=V") are
// added to the program's environment (e.g. HOME, or faketime's settings).
// A run whose transcript does not begin with the bind line and end with the
// program's exit (or the time limit) fails the calling test.
ScriptRun RunScript(const std::string& dir, const std::string& script, bool kamenicky = false,
                    const std::vector<std::string>& extraEnv = {}, int timeoutSeconds = 30);

// The script of the given script lines, one a line.
std::string ScriptOf(const std::vector<std::string>& lines);

struct Outcome {
  ScriptRun Run;
  std::vector<std::string> Says;  // the say lines (Play: from the announcement of the database on)
};

// Plays the script lines in dir, as RunScript. A run that does not end with
// exit code 0 fails the calling test.
Outcome PlayLines(const std::string& dir, const std::vector<std::string>& lines, bool kamenicky = false,
                  const std::vector<std::string>& extraEnv = {});

// Opens KNIHY in dir, plays the items, then quits with KeyEscape unless quit
// is false; as PlayLines, and a run whose first text is not the name prompt
// fails the calling test.
Outcome Play(const std::string& dir, const std::vector<std::string>& items, bool quit = true,
             const std::vector<std::string>& extraEnv = {}, bool kamenicky = false);

// A field typed in the creation dialogue: its name and its length as typed.
struct TypedField {
  std::string Name, Length;
};

// The script lines that name a new database, accept the offer to create it
// and define its fields (an empty name ends the list when there are fewer
// than 16); the confirmation of the field list is left to the caller.
std::vector<std::string> CreationScript(const std::string& name, const std::vector<TypedField>& fields);

// The transcript lines that start with prefix (e.g. "say ", "key ").
std::vector<std::string> LinesStartingWith(const ScriptRun& run, const std::string& prefix);

// The say lines after each key read, one list per key read, in order; when
// key is given (e.g. "KeyStatus"), only after the reads of that key.
std::vector<std::vector<std::string>> SaysPerKey(const ScriptRun& run, const std::string& key = "");

// The transcript line for a spoken text as tulka writes it: say "..." with
// the hex part when the text needs it; text is UTF-8 in the run's code page.
std::string SayLine(const std::string& utf8, bool kamenicky = false);
// SayLine of each text, in order.
std::vector<std::string> SayLines(const std::vector<std::string>& texts, bool kamenicky = false);
// What KeyWhereAmI says before the field's name: "Záznam N" CR LF "pole ".
std::string WhereLine(int record);
// a, then b.
std::vector<std::string> Concatenated(std::vector<std::string> a, const std::vector<std::string>& b);

// The bytes of a UTF-8 text in the build's code page (CP852, or Kamenický
// when kamenicky); a text the page cannot hold fails the calling test.
std::string InCodePage(const std::string& utf8, bool kamenicky = false);

// Whole files, for checking what a run left on disk.
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The names of the entries of dir, sorted.
std::vector<std::string> FilesIn(const std::string& dir);
