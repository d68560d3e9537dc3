// tests/support/command_env.h — what the tests of the record commands and
// of restoring share: playing a script on the database KNIHY under the
// scripted driver, reading back the files it left, and opening KNIHY
// in-process as the program opens it.
// Owns: nothing but the script runs it starts.
// Used by: the edit, restore and random-sequence tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/db_check.h"
#include "tests/support/e2e.h"
#include "tests/support/fault_dos.h"

struct Outcome {
  ScriptRun Run;
  std::vector<std::string> Says;  // the say lines from the announcement of the database on
};

// Opens KNIHY in dir, plays the items, then quits with KeyEscape unless quit
// is false. extraEnv as for RunScript (e.g. HOME for the clipboard). A run
// that does not end with exit code 0 fails the calling test.
Outcome Play(const std::string& dir, const std::vector<std::string>& items, bool quit = true,
             const std::vector<std::string>& extraEnv = {});

// The say lines of the texts, in order (UTF-8, the Latin-2 build).
std::vector<std::string> SayLines(const std::vector<std::string>& texts);

// What KeyWhereAmI says before the field's name: "Záznam N" CR LF "pole ".
std::string WhereLine(int record);

// The entries of dir/KNIHY.IX<suffix>; an index file that does not parse
// fails the calling test.
std::vector<CheckedEntry> IndexEntries(const std::string& dir, char suffix);

// How many of the entries point at position.
int EntriesAt(const std::vector<CheckedEntry>& entries, int32_t position);

// The bytes of every file of KNIHY in dir (data file, index files 0 to F
// that exist, deletion list or "none"), with the header's LastChange masked,
// since every quit stamps it.
std::string FilesExceptStamp(const std::string& dir);

// Opens the database name in the current directory as the program opens it
// (the store's files closed first, the deletion list left to be opened
// afresh): the data file, the field definitions, index file 0, the first
// record loaded when there are records; CurrentField 1. Returns the I/O
// error left pending (0 when all went well), taking it.
uint16_t OpenInProcess(const std::string& name);

// A fixture for running commands in-process: DosTestDir's fresh directory,
// the fake driver, a fresh store, and the Kamenický build (ConversionOn
// clear, names in Kamenický; a test of the Latin-2 build sets both after
// SetUp). TearDown closes the store's files.
class CommandTestDir : public DosTestDir {
 protected:
  void SetUp() override;
  void TearDown() override;
};
