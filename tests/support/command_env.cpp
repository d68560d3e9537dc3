// tests/support/command_env.cpp — see command_env.h.
#include "tests/support/command_env.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/codepage.h"
#include "base/pstring.h"
#include "commands/commands.h"
#include "dos/files.h"
#include "speech/speech.h"
#include "store/store.h"
#include "tests/support/fake_driver.h"

std::vector<CheckedEntry> IndexEntries(const std::string& dir, char suffix) {
  const CheckedIndex index = ReadIndex(dir + "/KNIHY.IX" + suffix);
  EXPECT_TRUE(index.Valid) << "KNIHY.IX" << suffix;
  return index.Entries;
}

int EntriesAt(const std::vector<CheckedEntry>& entries, int32_t position) {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                        [&](const CheckedEntry& e) { return e.RecordPos == position; }));
}

// The parts are joined with bars in a fixed order, as in data|index 0|none, so two states compare
// as one string. Bytes 8 to 11 are the stamp; a data file under 12 bytes is left unmasked.
std::string FilesExceptStamp(const std::string& dir) {
  std::string all = ReadWholeFile(dir + "/KNIHY.DTA");
  if (all.size() >= 12) all.replace(8, 4, "....");
  for (char s : std::string(IndexSuffixes)) {
    const std::string index = dir + "/KNIHY.IX" + s;
    if (FileExists(index)) all += "|" + ReadWholeFile(index);
  }
  return all + "|" + (FileExists(dir + "/KNIHY.DRI") ? ReadWholeFile(dir + "/KNIHY.DRI") : "none");
}

// The order matters: the name is set before the data file is opened, and the definitions are read
// from that open file before a record is loaded. With no live records NextRecord is skipped.
uint16_t OpenInProcess(const std::string& name) {
  CloseStoreFiles();
  NameDatabase(Str(name.c_str()));
  (void)OpenDataFile();
  ReadFieldDefs();
  StartInFirstOrder();
  OpenIndexOf(BrowseOrder());
  if (Db().Header.LiveRecordCount > 0) NextRecord();
  CurrentField = 1;
  CurrentChar = 0;
  return TakePendingIoError();
}

static int BulkGiven = 0;

// Slots count from 1, as the fields do, and values[0] is left untouched. BulkGiven keeps the place
// between calls, so another run needs RestartBulkRecords first.
bool NextBulkRecord(PString* values) {
  if (BulkGiven == 3) return false;
  BulkGiven++;
  values[1] = Str(BulkGiven == 2 ? "Alena" : "Bulk");
  values[2] = Str("Most");
  values[3] = Str("9");
  return true;
}

void RestartBulkRecords() { BulkGiven = 0; }

void CommandTestDir::SetUp() {
  DosTestDir::SetUp();
  InstallFakeDriver();
  ConversionOn = false;
  DosNameCodePage = CodePage::Kamenicky;
  ChooseCollation(CodePage::Kamenicky);
  InitStore();
}

void CommandTestDir::TearDown() {
  // The store's files are closed before the base fixture's own teardown.
  CloseStoreFiles();
  DosTestDir::TearDown();
}
