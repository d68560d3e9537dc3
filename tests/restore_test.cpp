// tests/restore_test.cpp — listening to deleted records and restoring one,
// run on the real program under the scripted driver over databases written
// by the fixture; a failure at each call of a restore, the deletion list's
// rewrite among them, is driven in-process through the Dos seam.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "commands/commands.h"
#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/store.h"
#include "tests/support/command_env.h"
#include "tests/support/db_check.h"
#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_driver.h"
#include "tests/support/dir_snapshot.h"
#include "tests/support/fault_child.h"
#include "tests/support/store_env.h"

namespace {

const std::vector<FixtureField> Fields = {{"Jmeno", 10}, {"Ulice", 8}, {"Mesto", 6}};
int32_t Pos(int j) { return FixtureRecordPos(Fields, j); }
const std::vector<std::vector<std::string>> FourRecords = {
    {"Alena", "Aa", "X"}, {"Bohus", "Bb", "Y"}, {"Cyril", "Cc", "Z"}, {"Dana", "Dd", "W"}};
const std::string Magic = "\xDC\x12\x06\x3B";

}  // namespace

// No list, the magic alone, or the magic and stray bytes: nothing to
// restore, and no announcement follows.
TEST(RestoreDeleted, SaysNothingToRestoreWithoutAWholePosition) {
  const struct {
    const char* Name;
    const char* List;  // nullptr: no deletion list
    size_t Size;
  } Cases[] = {{"no list", nullptr, 0}, {"magic alone", "\xDC\x12\x06\x3B", 4},
               {"three stray bytes", "\xDC\x12\x06\x3B\x47\x00\x00", 7}};
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeTempDir("nothing");
    WriteDatabaseFiles(dir, "KNIHY", Fields, {FourRecords[0]});
    if (c.List) WriteWholeFile(dir + "/KNIHY.DRI", std::string(c.List, c.Size));
    const std::string before = FilesExceptStamp(dir);
    const Outcome out = Play(dir, {"key KeyBackspace"});
    EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena", "Není co obnovit", "Zavírám databázi"}), out.Says);
    EXPECT_EQ(before, FilesExceptStamp(dir));
  }
}

// A list too long to be held in one block of memory (a sparse file of 2 GiB
// here): the command ends with the memory message, without an announcement,
// and the list stays as it is.
TEST(RestoreDeleted, AListBeyondMemoryEndsTheCommand) {
  const std::string dir = MakeTempDir("memory");
  WriteDatabaseFiles(dir, "KNIHY", Fields, FourRecords, true, {1});
  std::filesystem::resize_file(dir + "/KNIHY.DRI", (int64_t{1} << 31) + 8);
  const Outcome out = Play(dir, {"key KeyBackspace"});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena", "Načítám vymazané záznamy, čekej, ...",
                      "Chyba: nedostatek paměti, opouštím funkci.", "Zavírám databázi"}),
            out.Says);
  EXPECT_EQ((int64_t{1} << 31) + 8, static_cast<int64_t>(std::filesystem::file_size(dir + "/KNIHY.DRI")));
  std::filesystem::remove(dir + "/KNIHY.DRI");
}

// The browser starts on the oldest deletion and stops at both ends without
// a tone; Space reads the record shown; Escape gives back the record that
// was current, and nothing changes.
TEST(RestoreDeleted, BrowsesTheDeletedRecordsAndLeavesOnEscape) {
  const std::string dir = MakeTempDir("browse");
  WriteDatabaseFiles(dir, "KNIHY", Fields, FourRecords, true, {2, 1, 3});
  const std::string before = FilesExceptStamp(dir);
  const Outcome out =
      Play(dir, {"key KeyBackspace", "key KeyPrevRecord", "key KeyNextRecord", "key KeyNextRecord",
                 "key KeyNextRecord", "key KeySpace", "key KeyFirstField", "key KeyEscape", "key KeyEnter"});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena", "Načítám vymazané záznamy, čekej, ...", "Cyril", "Cyril",
                      "Bohus", "Dana", "Dana", "Dana\r\n", "Dd\r\n", "W\r\n", "Opouštím seznam výmazů.",
                      "Alena", "Alena\r\n", "Aa\r\n", "X\r\n", "Zavírám databázi"}),
            out.Says);
  EXPECT_EQ(before, FilesExceptStamp(dir));
}

// The key of "Přečtu záznam" reads, in the main loop as Enter does and in
// the list of deleted records as Space does: it never restores.
TEST(RestoreDeleted, TheReadKeyReadsTheRecordShownAndRestoresNothing) {
  const std::string dir = MakeTempDir("read-key");
  WriteDatabaseFiles(dir, "KNIHY", Fields, FourRecords, true, {2});
  const std::string before = FilesExceptStamp(dir);
  const Outcome out = Play(dir, {"key KeyReadRecord", "key KeyBackspace", "key KeyReadRecord", "key KeyEscape"});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena", "Alena\r\n", "Aa\r\n", "X\r\n",
                      "Načítám vymazané záznamy, čekej, ...", "Cyril", "Cyril\r\n", "Cc\r\n", "Z\r\n",
                      "Opouštím seznam výmazů.", "Alena", "Zavírám databázi"}),
            out.Says);
  EXPECT_EQ(before, FilesExceptStamp(dir));
}

// A listed position at which no record can lie (0, below 0, past the data
// file's end) is a record that cannot be read: the program ends before it
// is shown, and no index file gains an entry pointing at it.
TEST(RestoreDeleted, AListedPositionWithNoRecordEndsTheProgram) {
  const struct {
    const char* Name;
    std::vector<int> Deleted;
    int32_t Listed;
    const char* Announced;
  } Cases[] = {
      {"zero", {1}, 0, "Alena"},
      {"below zero, every record deleted", {0, 1, 2, 3}, -1, ""},
      {"past the end", {1}, Pos(4), "Alena"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeTempDir("no-record");
    WriteDatabaseFiles(dir, "KNIHY", Fields, FourRecords, true, c.Deleted);
    WriteWholeFile(dir + "/KNIHY.DRI", Magic + Le32(c.Listed));
    const std::string before = FilesExceptStamp(dir);
    const Outcome out = Play(dir, {"key KeyBackspace", "key KeyEnter"}, false);
    EXPECT_EQ(SayLines({"KNIHY připravena.", c.Announced, "Načítám vymazané záznamy, čekej, ...",
                        "nelze číst záznam"}),
              out.Says);
    EXPECT_EQ(before, FilesExceptStamp(dir));
  }
}

TEST(RestoreDeleted, ShutdownInTheBrowserQuits) {
  const std::string dir = MakeTempDir("shutdown");
  WriteDatabaseFiles(dir, "KNIHY", Fields, FourRecords, true, {1});
  const Outcome out = Play(dir, {"key KeyBackspace", "key KeyShutdown"}, false);
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena", "Načítám vymazané záznamy, čekej, ...", "Bohus",
                      "Zavírám databázi"}),
            out.Says);
  // The fixture's stamp, 5 March 1980 14:07, is replaced by the quit's.
  EXPECT_NE(std::string("\xE0\x70\x65\x00", 4), ReadWholeFile(dir + "/KNIHY.DTA").substr(8, 4))
      << "the header is written on quitting";
}

// Restoring the second of three positions (the list ending in stray bytes)
// leaves the first and the third in their order, the record live where it
// lay, and the cursor on it.
TEST(RestoreDeleted, TheSecondOfThreeLeavesATwelveByteList) {
  const std::string dir = MakeTempDir("second");
  WriteDatabaseFiles(dir, "KNIHY", Fields, FourRecords, true, {1, 2, 3});
  WriteWholeFile(dir + "/KNIHY.DRI", ReadWholeFile(dir + "/KNIHY.DRI") + "\x01\x02\x03");
  const size_t dataSize = ReadWholeFile(dir + "/KNIHY.DTA").size();
  const Outcome out = Play(dir, {"key KeyBackspace", "key KeyNextRecord", "key KeyEnter", "key KeyWhereAmI"});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena", "Načítám vymazané záznamy, čekej, ...", "Bohus", "Cyril",
                      "oukej", "Cyril", WhereLine(2), "Jmeno", "Zavírám databázi"}),
            out.Says);
  EXPECT_EQ(Magic + Le32(Pos(1)) + Le32(Pos(3)), ReadWholeFile(dir + "/KNIHY.DRI"));
  const std::string data = ReadWholeFile(dir + "/KNIHY.DTA");
  EXPECT_EQ(dataSize, data.size());
  EXPECT_EQ(2, LiveCountOf(data));
  EXPECT_EQ((std::vector<CheckedEntry>{{Pos(0), "Alena"}, {Pos(2), "Cyril"}}), IndexEntries(dir, '0'));
  EXPECT_EQ((std::vector<CheckedEntry>{{Pos(0), "X"}, {Pos(2), "Z"}}), IndexEntries(dir, '2'));
  EXPECT_EQ((std::vector<std::string>{"KNIHY.DRI", "KNIHY.DTA", "KNIHY.IX0", "KNIHY.IX1", "KNIHY.IX2"}),
            FilesIn(dir));
}

TEST(RestoreDeleted, TheOnlyPositionRemovesTheList) {
  const std::string dir = MakeTempDir("only");
  WriteDatabaseFiles(dir, "KNIHY", Fields, {FourRecords[0], FourRecords[1]}, true, {1});
  const Outcome out = Play(dir, {"key KeyBackspace", "key KeyEnter", "key KeyBackspace"});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena", "Načítám vymazané záznamy, čekej, ...", "Bohus", "oukej",
                      "Bohus", "Není co obnovit", "Zavírám databázi"}),
            out.Says);
  EXPECT_EQ((std::vector<std::string>{"KNIHY.DTA", "KNIHY.IX0", "KNIHY.IX1", "KNIHY.IX2"}), FilesIn(dir));
  EXPECT_EQ(2, LiveCountOf(ReadWholeFile(dir + "/KNIHY.DTA")));
}

// Every record deleted: the browser still runs, and the restored record is
// the first and only one.
TEST(RestoreDeleted, IntoADatabaseWhoseEveryRecordWasDeleted) {
  const std::string dir = MakeTempDir("all-deleted");
  WriteDatabaseFiles(dir, "KNIHY", Fields, {FourRecords[0], FourRecords[1]}, true, {1, 0});
  const Outcome out = Play(dir, {"key KeyEnter", "key KeyBackspace", "key KeyEnter", "key KeyWhereAmI",
                                 "key KeyNextRecord"});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "", "databáze je prázdná", "Načítám vymazané záznamy, čekej, ...",
                      "Bohus", "oukej", "Bohus", WhereLine(1), "Jmeno", "!<TO30/1000/50000/2>",
                      "Zavírám databázi"}),
            out.Says);
  EXPECT_EQ(Magic + Le32(Pos(0)), ReadWholeFile(dir + "/KNIHY.DRI"));
  EXPECT_EQ((std::vector<CheckedEntry>{{Pos(1), "Bohus"}}), IndexEntries(dir, '0'));
  EXPECT_EQ(1, LiveCountOf(ReadWholeFile(dir + "/KNIHY.DTA")));
}

// A listed position that index file 0 already holds (a deletion or restore
// cut short) is live: no entry is added and no count changes; every copy
// of it leaves the list and the cursor goes onto the record.
TEST(RestoreDeleted, APositionAlreadyLiveOnlyLeavesTheList) {
  const std::string dir = MakeTempDir("already-live");
  WriteDatabaseFiles(dir, "KNIHY", Fields, {FourRecords[0], FourRecords[1], FourRecords[2]});
  WriteWholeFile(dir + "/KNIHY.DRI", Magic + Le32(Pos(1)) + Le32(Pos(1)));
  std::string indexes;
  for (char s : std::string("012")) indexes += ReadWholeFile(dir + "/KNIHY.IX" + s);
  const Outcome out = Play(dir, {"key KeyBackspace", "key KeyEnter", "key KeyWhereAmI"});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena", "Načítám vymazané záznamy, čekej, ...", "Bohus", "oukej",
                      "Bohus", WhereLine(2), "Jmeno", "Zavírám databázi"}),
            out.Says);
  std::string after;
  for (char s : std::string("012")) after += ReadWholeFile(dir + "/KNIHY.IX" + s);
  EXPECT_EQ(indexes, after);
  EXPECT_EQ(3, LiveCountOf(ReadWholeFile(dir + "/KNIHY.DTA")));
  EXPECT_FALSE(FileExists(dir + "/KNIHY.DRI"));
}

// A deletion cut short after index file 0 leaves the record listed, gone
// from index file 0 and still in the later index files. Restoring it must
// leave exactly one entry of it in every index file.
TEST(RestoreDeleted, AfterADeletionCutShortEachIndexHoldsTheRecordOnce) {
  const std::string dir = MakeTempDir("cut-delete");
  const std::string whole = MakeTempDir("cut-delete-whole");
  const std::vector<std::vector<std::string>> records = {FourRecords[0], FourRecords[1], FourRecords[2]};
  WriteDatabaseFiles(dir, "KNIHY", Fields, records, true, {1});
  WriteDatabaseFiles(whole, "KNIHY", Fields, records);
  for (char s : std::string("12")) WriteWholeFile(dir + "/KNIHY.IX" + s, ReadWholeFile(whole + "/KNIHY.IX" + s));
  Play(dir, {"key KeyBackspace", "key KeyEnter"});
  for (char s : std::string("012")) {
    SCOPED_TRACE(s);
    const std::vector<CheckedEntry> entries = IndexEntries(dir, s);
    EXPECT_EQ(3u, entries.size());
    for (int j = 0; j < 3; j++) EXPECT_EQ(1, EntriesAt(entries, Pos(j))) << j;
  }
  EXPECT_FALSE(FileExists(dir + "/KNIHY.DRI"));
}

// ---- Failures of a restore, in-process ----

class RestoreRewriteFaults : public CommandTestDir {
 protected:
  // Opens KNIHY as the program does and loads its first record.
  static void OpenKnihy() { ASSERT_EQ(0, OpenInProcess("KNIHY")); }
  static void RestoreFirstListed() {
    FakeDriver.Keys = {KeyEnter};
    RestoreDeleted();
  }
};

// Each faultable call of restoring the first listed record fails in turn,
// with positions left on the list (it is rewritten) and with none (it is
// erased). (a) The program ends with a message, the deletion list's rewrite
// or erasure with "Nelze vytvořit záložní soubor", or the failure did not
// matter. (b) The next opening finds every file as before the restore, and
// tells it undid a command when the list's rewrite had failed, or as after
// it. (c) Restoring again then leaves the files of a restore that never
// failed: the record back once.
TEST_F(RestoreRewriteFaults, EveryFailingCallIsUndoneAndRestoringAgainWorks) {
  const struct {
    const char* Name;
    std::vector<int> Deleted;
    std::vector<std::string> ListCalls;   // calls of the list's own change that fail
  } Cases[] = {
      {"the list rewritten", {1, 2}, {"CreateNew", "WriteAt", "Spelling", "RenameAsSpelt"}},
      {"the list erased", {1}, {"Spelling", "RenameAsSpelt"}},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    PutFiles(".", {});
    WriteDatabaseFiles(Dir, "KNIHY", Fields, FourRecords, false, c.Deleted);
    const DirFiles before = TakeFiles(".");
    const FailedRun reference = RunWithFailingCall(0, OpenKnihy, RestoreFirstListed);
    ASSERT_EQ(99, reference.ExitCode);
    ASSERT_EQ(ToStdString(Msg::Okay), reference.LastSaid);
    OpenKnihy();
    CloseStoreFiles();
    const DirFiles after = TakeFiles(".");
    // The record back once, the list without it.
    const int32_t live = 4 - static_cast<int32_t>(c.Deleted.size()) + 1;
    EXPECT_EQ(live, LiveCountOf(ReadWholeFile(Dir + "/KNIHY.DTA")));
    for (char s : std::string("012")) {
      const std::vector<CheckedEntry> entries = IndexEntries(Dir, s);
      EXPECT_EQ(static_cast<size_t>(live), entries.size());
      EXPECT_EQ(1, EntriesAt(entries, Pos(1)));
    }
    if (c.Deleted.size() == 1) {
      EXPECT_FALSE(FileExists(Dir + "/KNIHY.DRI"));
    } else {
      EXPECT_EQ(Magic + Le32(Pos(2)), ReadWholeFile(Dir + "/KNIHY.DRI"));
    }

    std::set<std::string> listFailures;   // the calls that said the list's message
    for (int32_t n = 1; n <= reference.Calls; n++) {
      SCOPED_TRACE(testing::Message() << "failing call " << n);
      PutFiles(".", before);
      const FailedRun run = RunWithFailingCall(n, OpenKnihy, RestoreFirstListed);
      SCOPED_TRACE(run.FailedCall);
      ASSERT_TRUE(run.ExitCode == 0 || run.ExitCode == 99) << run.ExitCode;
      const bool listFailed = run.ExitCode == 0 && run.LastSaid == ToStdString(Msg::CannotCreateBackup);
      if (run.ExitCode == 0) {
        EXPECT_NE("", run.LastSaid);
      }
      if (listFailed) listFailures.insert(run.FailedCall);
      OpenKnihy();
      const bool undone = TakeRecoveryNotice();
      CloseStoreFiles();
      const DirFiles now = TakeFiles(".");
      EXPECT_TRUE(now == before || now == after);
      if (listFailed) {
        EXPECT_TRUE(undone);
        EXPECT_EQ(before, now);
      }
      if (run.ExitCode == 99) {
        EXPECT_EQ(after, now);
      }
      if (now == before) {
        EXPECT_EQ(99, RunWithFailingCall(0, OpenKnihy, RestoreFirstListed).ExitCode);
        OpenKnihy();
        CloseStoreFiles();
        EXPECT_EQ(after, TakeFiles("."));
      }
    }
    for (const std::string& call : c.ListCalls) EXPECT_TRUE(listFailures.contains(call)) << call;
  }
}
