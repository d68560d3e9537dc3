// tests/journal_test.cpp — the journal of a command that did not commit, as
// the next opening finds it, and what it keeps: the spelling of every name
// and the bytes an append writes over, through every edit and the undo of
// every edit stopped half-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "store/store.h"
#include "tests/support/command_env.h"
#include "tests/support/db_fixture.h"
#include "tests/support/dir_snapshot.h"
#include "tests/support/fake_driver.h"
#include "tests/support/fault_child.h"

namespace {

const std::vector<FixtureField> Fields = {{"Jmeno", 10}, {"Obec", 8}, {"Kod", 4}};
const std::vector<std::vector<std::string>> Records = {
    {"Petr", "Brno", "11"}, {"Alena", "Cheb", "22"}, {"Zdenek", "Opava", "33"},
    {"Hana", "Brno", "44"}, {"Ivo", "Tabor", "55"},  {"Eva", "Jihlava", "66"}};
const int32_t RecordBytes = 11 + 9 + 5;
const int64_t RecordsStart = 17 + 3 * 18;

int BulkGiven = 0;
bool NextBulkRecord() {
  if (BulkGiven == 3) return false;
  BulkGiven++;
  RecordBuffer[1] = Str(BulkGiven == 2 ? "Alena" : "Bulk");
  RecordBuffer[2] = Str("Most");
  RecordBuffer[3] = Str("9");
  return true;
}

// A command of each kind, on KNIHY with the deleted records given.
struct Command {
  const char* Name;
  std::vector<int> Deleted;
  void (*Run)();
};
const Command Commands[] = {
    {"insert", {}, [] {
       FakeDriver.Lines = {"Bohus", "Praha", "77"};
       InsertRecord();
     }},
    {"change", {}, [] {
       FakeDriver.Lines = {"Adam"};
       ChangeField();
     }},
    {"delete", {2, 4}, [] {
       FakeDriver.Answers = {true};
       DeleteRecord();
     }},
    {"restore", {2, 4}, [] {
       FakeDriver.Keys = {KeyEnter};
       RestoreDeleted();
     }},
    {"import", {2}, [] {
       BulkGiven = 0;
       AddRecords(NextBulkRecord, 3);
     }},
    {"pack", {1, 3}, [] { PackDataFile(); }},
};

void OpenKnihy() { OpenInProcess("KNIHY"); }
void OpenAndClose() {
  OpenInProcess("KNIHY");
  CloseStoreFiles();
}

class Journal : public CommandTestDir {
 protected:
  // PutFiles, and the home directory the stops' power-loss model reads.
  void Put(const DirFiles& files) {
    PutFiles(".", files);
    std::filesystem::create_directory(Home);
  }

  DirFiles Fixture(const std::vector<int>& deleted) {
    Put({});
    WriteDatabaseFiles(Dir, "KNIHY", Fields, Records, false, deleted);
    return TakeFiles(".");
  }

  // Command run stopped at every changing call, then the database opened
  // on a healthy disk: the files are as before or as after it.
  void ExpectEveryStopBeforeOrAfter(const DirFiles& before, void (*run)(), DirFiles* afterOut = nullptr) {
    Put(before);
    const FailedRun reference = RunStoppedAt(0, StopKind::Kill, OpenKnihy, run);
    ASSERT_EQ(99, reference.ExitCode);
    const DirFiles after = TakeFiles(".");
    ASSERT_NE(before, after);
    if (afterOut != nullptr) *afterOut = after;
    for (int32_t n = 1; n <= reference.Calls; n++) {
      SCOPED_TRACE(testing::Message() << "stopped at call " << n);
      Put(before);
      ASSERT_EQ(StopExitCode, RunStoppedAt(n, StopKind::Kill, OpenKnihy, run).ExitCode);
      ASSERT_EQ(99, RunWithFailingCall(0, [] {}, OpenAndClose).ExitCode);
      const DirFiles now = TakeFiles(".");
      EXPECT_TRUE(now == before || now == after);
    }
  }
};

// ---- What the journal's swap and the append keep ----

// Files spelt in small and mixed letters keep their spelling through every
// kind of edit, and through the undo of every edit stopped half-way: a
// rewritten file takes its old name as it was spelt.
TEST_F(Journal, NamesKeepTheirSpellingThroughEveryEditAndEveryUndo) {
  const Command Cases[] = {
      Commands[0], Commands[1], Commands[2], Commands[3], Commands[4],
      {"repair", {2}, [] {
         RebuildReport report;
         LoadFieldDefs();
         RebuildFromDataFile(&report);
       }},
      Commands[5],
  };
  const std::pair<const char*, const char*> Spellings[] = {
      {"KNIHY.DTA", "knihy.dta"}, {"KNIHY.IX0", "Knihy.ix0"}, {"KNIHY.IX1", "knihy.IX1"},
      {"KNIHY.IX2", "kNIHY.Ix2"}, {"KNIHY.DRI", "knihy.dri"}};
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    DirFiles before;
    for (auto& [name, bytes] : Fixture(c.Deleted)) {
      std::string spelt = name;
      for (const auto& [upper, mixed] : Spellings)
        if (name == upper) spelt = mixed;
      before[spelt] = bytes;
    }
    DirFiles after;
    ExpectEveryStopBeforeOrAfter(before, c.Run, &after);
    if (HasFatalFailure()) return;
    for (const auto& [name, bytes] : after) EXPECT_TRUE(before.contains(name)) << name;
  }
}

// A data file that ends in the bytes of a record cut off: the new record goes
// behind the last whole one, on the record grid, so that it is reached; the
// cut-off bytes come back with the undo of an insert stopped half-way.
TEST_F(Journal, AnInsertIntoADataFileEndingInACutOffRecordGoesOnTheGrid) {
  DirFiles before = Fixture({});
  before["KNIHY.DTA"] += "cut!";
  DirFiles after;
  ExpectEveryStopBeforeOrAfter(before, Commands[0].Run, &after);
  if (HasFatalFailure()) return;
  const int32_t position = static_cast<int32_t>(RecordsStart) + 6 * RecordBytes;
  EXPECT_EQ(static_cast<size_t>(position + RecordBytes), after["KNIHY.DTA"].size());
  for (char k : std::string("012")) EXPECT_EQ(1, EntriesAt(IndexEntries(Dir, k), position)) << k;
  Put(after);
  OpenKnihy();
  for (int i = 0; i < 7; i++) NextRecord();
  EXPECT_EQ(7, CurrentRecordNo);
}

}  // namespace
