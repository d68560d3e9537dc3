// tests/support/e2e.h — running the real programs under the scripted driver.
// Owns: temporary working directories and script runs.
// Used by: the end-to-end tests of every command.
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

// The transcript lines that start with prefix (e.g. "say ", "key ").
std::vector<std::string> LinesStartingWith(const ScriptRun& run, const std::string& prefix);

// The transcript line for a spoken text as tulka writes it: say "..." with
// the hex part when the text needs it; text is UTF-8 in the run's code page.
std::string SayLine(const std::string& utf8, bool kamenicky = false);

// Whole files, for checking what a run left on disk.
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The names of the entries of dir, sorted.
std::vector<std::string> FilesIn(const std::string& dir);
