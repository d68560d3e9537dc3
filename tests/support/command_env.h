// tests/support/command_env.h — what the tests of the record commands and
// of restoring share: reading back the files a script run (e2e.h's Play)
// left, opening KNIHY in-process as the program opens it, and the rows of a
// bulk add.
// Owns: nothing.
// Used by: the edit, restore, random-sequence, journal and all-or-nothing
// tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/pstring.h"
#include "tests/support/db_check.h"
#include "tests/support/e2e.h"
#include "tests/support/fault_dos.h"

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

// Three records for KNIHY's fields Jmeno, Obec and Kod, one a call, as the
// rows of a bulk add or a creation: "Bulk", "Alena", "Bulk", each of "Most"
// with code "9"; false after the third. RestartBulkRecords starts again.
bool NextBulkRecord(PString* values);
void RestartBulkRecords();

// A fixture for running commands in-process: DosTestDir's fresh directory,
// the fake driver, a fresh store, and the Kamenický build (ConversionOn
// clear, names in Kamenický; a test of the Latin-2 build sets both after
// SetUp). TearDown closes the store's files.
class CommandTestDir : public DosTestDir {
 protected:
  void SetUp() override;
  void TearDown() override;
};
