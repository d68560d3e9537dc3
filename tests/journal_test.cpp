// tests/journal_test.cpp — the journal of a command that did not commit, as
// the next opening finds it: read with a failing call at every point, forged
// with numbers no command writes, or of the layout before the append bound.
// Whatever the opening meets, the undo is never lost: a healthy opening
// afterwards finds the database exactly as before the stopped command, and
// a journal that cannot be trusted changes nothing at all. And what the
// journal keeps: the spelling of every name and the bytes an append writes
// over, through every edit and the undo of every edit stopped half-way.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "dos/exit.h"
#include "speech/messages.h"
#include "store/journal.h"
#include "store/layout.h"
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
       RestartBulkRecords();
       AddRecords(NextBulkRecord, 3);
     }},
    {"pack", {1, 3}, [] { PackDataFile(); }},
};

void OpenKnihy() { OpenInProcess("KNIHY"); }
void OpenAndClose() {
  OpenInProcess("KNIHY");
  CloseStoreFiles();
}

// The files but the litter a later opening takes away.
DirFiles WithoutLeftovers(DirFiles files) {
  std::erase_if(files, [](const auto& f) { return f.first.ends_with(".OLD") || f.first.ends_with(".$$$"); });
  return files;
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

  // The files of command c stopped at the last changing call that leaves a
  // journal behind, before the commit (finished: past it): the most there is
  // to undo, or the least there is to finish. A pack's commit is its data
  // file's rename, which makes it shorter.
  DirFiles Stopped(const Command& c, const DirFiles& before, bool finished = false) {
    Put(before);
    const FailedRun reference = RunStoppedAt(0, StopKind::Kill, OpenKnihy, c.Run);
    EXPECT_EQ(99, reference.ExitCode);
    for (int32_t n = finished ? 1 : reference.Calls; finished ? n <= reference.Calls : n >= 1; n += finished ? 1 : -1) {
      Put(before);
      EXPECT_EQ(StopExitCode, RunStoppedAt(n, StopKind::Kill, OpenKnihy, c.Run).ExitCode);
      DirFiles stopped = TakeFiles(".");
      const bool committed = stopped["KNIHY.DTA"].size() < before.at("KNIHY.DTA").size();
      if (stopped.contains("KNIHY.JRN") && stopped != before && committed == finished) return stopped;
    }
    ADD_FAILURE() << "no stop leaves a journal";
    return before;
  }

  // The journal of the stopped insert, to be forged.
  void SetUpInsert() {
    Before = Fixture({});
    StoppedFiles = Stopped(Commands[0], Before);
    JournalBytes = StoppedFiles["KNIHY.JRN"];
    DataNow = static_cast<int32_t>(StoppedFiles["KNIHY.DTA"].size());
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

  DirFiles Before, StoppedFiles;
  std::string JournalBytes;
  int32_t DataNow = 0;
};

// The stopped command's journal read with every call of the opening failing
// in turn (once, and from there on): an opening that goes on has played the
// command back; one that ends has lost nothing, and a healthy opening then
// finds the files as before the command.
class JournalOfEachCommand : public Journal, public testing::WithParamInterface<int> {};

TEST_P(JournalOfEachCommand, AFailingCallOfTheOpeningNeverLosesTheUndo) {
  const Command& c = Commands[GetParam()];
  const DirFiles before = Fixture(c.Deleted);
  const DirFiles stopped = Stopped(c, before);
  const int32_t calls = RunWithFailingCall(0, [] {}, OpenAndClose).Calls;
  ASSERT_GT(calls, 10);
  bool unreadableHeard = false;
  for (bool persist : {false, true}) {
    for (int32_t n = 1; n <= calls; n++) {
      SCOPED_TRACE(testing::Message() << (persist ? "failing from call " : "failing call ") << n);
      Put(stopped);
      const FailedRun run = RunWithFailingCall(n, persist, [] {}, OpenAndClose);
      if (run.ExitCode == 99) {
        EXPECT_EQ(before, WithoutLeftovers(TakeFiles("."))) << run.FailedCall;
      } else {
        EXPECT_EQ(0, run.ExitCode) << run.FailedCall;
        EXPECT_NE(ToStdString(Msg::JournalDamaged), run.LastSaid) << run.FailedCall;
      }
      unreadableHeard |= run.LastSaid == ToStdString(Msg::JournalUnreadable);
      ASSERT_EQ(99, RunWithFailingCall(0, [] {}, OpenAndClose).ExitCode);
      EXPECT_EQ(before, TakeFiles("."));
    }
  }
  EXPECT_TRUE(unreadableHeard);
}

INSTANTIATE_TEST_SUITE_P(Commands, JournalOfEachCommand, testing::Range(0, static_cast<int>(std::size(Commands))),
                         [](const testing::TestParamInfo<int>& param) {
                           std::string name = Commands[param.param].Name;
                           name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
                           return name;
                         });

// A pack stopped once its data file has taken the name, with its journal
// still there: the opening finishes it, through every failing call of it,
// and nothing of the finished pack is lost.
TEST_F(Journal, APackStoppedPastItsCommitIsFinishedByTheOpening) {
  const Command& pack = Commands[5];
  const DirFiles before = Fixture(pack.Deleted);
  Put(before);
  ASSERT_EQ(99, RunStoppedAt(0, StopKind::Kill, OpenKnihy, pack.Run).ExitCode);
  const DirFiles after = TakeFiles(".");
  const DirFiles stopped = Stopped(pack, before, true);
  ASSERT_TRUE(stopped.contains("KNIHY.JRN"));
  const int32_t calls = RunWithFailingCall(0, [] {}, OpenAndClose).Calls;
  for (bool persist : {false, true}) {
    for (int32_t n = 1; n <= calls; n++) {
      SCOPED_TRACE(testing::Message() << (persist ? "failing from call " : "failing call ") << n);
      Put(stopped);
      const FailedRun run = RunWithFailingCall(n, persist, [] {}, OpenAndClose);
      if (run.ExitCode == 99) {
        EXPECT_EQ(after, WithoutLeftovers(TakeFiles("."))) << run.FailedCall;
        EXPECT_NE(ToStdString(Msg::CommandUndone), run.LastSaid);
      } else {
        EXPECT_EQ(0, run.ExitCode) << run.FailedCall;
      }
      ASSERT_EQ(99, RunWithFailingCall(0, [] {}, OpenAndClose).ExitCode);
      EXPECT_EQ(after, TakeFiles("."));
    }
  }
}

// ---- Forged journals ----

std::string Le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// The CRC-32 a journal ends in, over every byte before it.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; i++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The journal's bytes before its sum, changed by forge, with its sum made
// right again.
std::string Forged(const std::string& journal, const std::function<void(std::string&)>& forge) {
  std::string body = journal.substr(0, journal.size() - 4);
  forge(body);
  return body + Le32(static_cast<int32_t>(Crc32(body)));
}

void Put32(std::string& b, size_t at, int32_t v) { b.replace(at, 4, Le32(v)); }

// Offsets in a journal of the present layout.
const size_t KindAt = 4, FieldCountAt = 5, BackedUpAt = 6, DataSizeAt = 10, ListSizeAt = 14,
             AppendAt = 18, RegionCountAt = 22, FirstRegionAt = 23;

// Every field of the journal of a stopped insert at its edges, its sum made
// right: a number that no insert writes is a damaged journal, said as such,
// with every file as it was; the numbers an insert does write are played
// back whole.
TEST_F(Journal, ForgedNumbersAreADamagedJournalAndChangeNothing) {
  SetUpInsert();
  ASSERT_EQ(JournalHeadSize + RegionHeadSize + 17 + 4, static_cast<int32_t>(JournalBytes.size()));
  ASSERT_EQ(3, JournalBytes[KindAt]);
  const int32_t oldSize = DataNow - RecordBytes;
  const struct {
    const char* Name;
    std::function<void(std::string&)> Forge;
    bool PlayedBack;
  } Cases[] = {
      {"as written", [](std::string&) {}, true},
      {"kind 0", [](std::string& b) { b[KindAt] = 0; }, false},
      {"kind 4", [](std::string& b) { b[KindAt] = 4; }, false},
      {"kind 255", [](std::string& b) { b[KindAt] = '\xFF'; }, false},
      {"another field count", [](std::string& b) { b[FieldCountAt] = 2; }, false},
      {"17 fields", [](std::string& b) { b[FieldCountAt] = 17; }, false},
      {"255 fields", [](std::string& b) { b[FieldCountAt] = '\xFF'; }, false},
      {"an index file the database lacks", [](std::string& b) { Put32(b, BackedUpAt, 0xF); }, false},
      {"an unknown file", [](std::string& b) { Put32(b, BackedUpAt, 7 | 1 << 19); }, false},
      {"the data file replaced, though it grew", [](std::string& b) { Put32(b, BackedUpAt, 7 | 1 << 18); }, false},
      {"every bit", [](std::string& b) { Put32(b, BackedUpAt, -1); }, false},
      {"the data file copied", [](std::string& b) { Put32(b, BackedUpAt, 7 | 1 << 17); }, false},
      {"old size -1", [](std::string& b) { Put32(b, DataSizeAt, -1); }, false},
      {"old size 0", [](std::string& b) { Put32(b, DataSizeAt, 0); }, false},
      {"old size inside the definitions", [](std::string& b) { Put32(b, DataSizeAt, RecordsStart - 1); }, false},
      {"old size one byte below the append", [&](std::string& b) { Put32(b, DataSizeAt, oldSize - 1); }, false},
      {"old size past the file", [&](std::string& b) { Put32(b, DataSizeAt, DataNow + 1); }, false},
      {"old size the largest", [](std::string& b) { Put32(b, DataSizeAt, INT32_MAX); }, false},
      {"a list of -3 bytes", [](std::string& b) { Put32(b, ListSizeAt, -3); }, false},
      {"a list of 0 bytes", [](std::string& b) { Put32(b, ListSizeAt, 0); }, false},
      {"a list that is not there", [](std::string& b) { Put32(b, ListSizeAt, 8); }, false},
      {"no list before", [](std::string& b) { Put32(b, ListSizeAt, -1); }, true},
      {"an append bound of -1", [](std::string& b) { Put32(b, AppendAt, -1); }, false},
      {"no append", [](std::string& b) { Put32(b, AppendAt, 0); }, false},
      {"an append a byte short", [](std::string& b) { Put32(b, AppendAt, RecordBytes - 1); }, false},
      {"the largest append", [](std::string& b) { Put32(b, AppendAt, INT32_MAX); }, true},
      {"no region", [](std::string& b) { b[RegionCountAt] = 0; }, false},
      {"a region past the end", [](std::string& b) { b[RegionCountAt] = 2; }, false},
      {"255 regions", [](std::string& b) { b[RegionCountAt] = '\xFF'; }, false},
      {"a region of file 3", [](std::string& b) { b[FirstRegionAt] = 3; }, false},
      {"a region of file 255", [](std::string& b) { b[FirstRegionAt] = '\xFF'; }, false},
      {"the header as a list region", [](std::string& b) { b[FirstRegionAt] = 1; }, false},
      {"the header at offset 1", [](std::string& b) { Put32(b, FirstRegionAt + 1, 1); }, false},
      {"the header at offset -1", [](std::string& b) { Put32(b, FirstRegionAt + 1, -1); }, false},
      {"the header at the largest offset", [](std::string& b) { Put32(b, FirstRegionAt + 1, INT32_MAX); }, false},
      {"a header of 16 bytes", [](std::string& b) { b.replace(FirstRegionAt + 5, 2, Le16(16)); }, false},
      {"a header of 65535 bytes", [](std::string& b) { b.replace(FirstRegionAt + 5, 2, Le16(0xFFFF)); }, false},
      {"a header without its magic", [](std::string& b) { b[FirstRegionAt + 7] = 0; }, false},
      {"a header of another field count", [](std::string& b) { b[FirstRegionAt + 7 + 16] = 4; }, false},
      {"a header of a negative count", [](std::string& b) { Put32(b, FirstRegionAt + 7 + 12, -1); }, false},
      {"an index file made beyond the fields", [](std::string& b) {
         b[RegionCountAt] = 2;
         b += std::string("\x02", 1) + Le32(4) + Le16(0);
       }, false},
      {"an index file made that was backed up", [](std::string& b) {
         b[RegionCountAt] = 2;
         b += std::string("\x02", 1) + Le32(1) + Le16(0);
       }, false},
      {"data bytes inside the definitions", [](std::string& b) {
         b[RegionCountAt] = 2;
         b += std::string("\x00", 1) + Le32(20) + Le16(2) + "xx";
       }, false},
      {"data bytes past the old size", [&](std::string& b) {
         b[RegionCountAt] = 2;
         b += std::string("\x00", 1) + Le32(oldSize - 1) + Le16(2) + "xx";
       }, false},
      {"a list region with no list", [](std::string& b) {
         b[RegionCountAt] = 2;
         b += std::string("\x01", 1) + Le32(4) + Le16(1) + "x";
       }, false},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    DirFiles forged = StoppedFiles;
    forged["KNIHY.JRN"] = Forged(JournalBytes, c.Forge);
    Put(forged);
    const FailedRun run = RunWithFailingCall(0, [] {}, OpenAndClose);
    if (c.PlayedBack) {
      EXPECT_EQ(99, run.ExitCode);
      EXPECT_EQ(Before, TakeFiles("."));
    } else {
      EXPECT_EQ(0, run.ExitCode);
      EXPECT_EQ(ToStdString(Msg::JournalDamaged), run.LastSaid);
      EXPECT_EQ(forged, TakeFiles("."));
    }
  }
}

// A journal of exactly the largest size whose last region head would stand
// past its end, one longer than any journal, and one that is not a journal
// at all: damaged, nothing read beyond the journal, nothing changed.
TEST_F(Journal, AJournalOfTheLargestSizeIsReadWithinItself) {
  SetUpInsert();
  const std::string head = JournalBytes.substr(0, FirstRegionAt);
  const std::string header = JournalBytes.substr(FirstRegionAt, RegionHeadSize + 17);
  // The header region, one data region that fills the rest but 3 bytes,
  // and a count of three regions.
  const int32_t filler = MaxJournalSize - 4 - 3 - FirstRegionAt - static_cast<int32_t>(header.size()) - RegionHeadSize;
  ASSERT_LE(filler, 0xFFFF);
  std::string largest = head + header + std::string("\x00", 1) + Le32(static_cast<int32_t>(RecordsStart)) +
                        Le16(static_cast<uint16_t>(filler)) + std::string(static_cast<size_t>(filler), 'x') + "abc";
  largest[RegionCountAt] = 3;
  ASSERT_EQ(MaxJournalSize - 4, static_cast<int32_t>(largest.size()));
  const std::string tooLong(static_cast<size_t>(MaxJournalSize) + 1, 'x');
  for (const std::string& journal : {largest + Le32(static_cast<int32_t>(Crc32(largest))), tooLong,
                                     Forged(std::string(40, '\0'), [](std::string&) {})}) {
    DirFiles forged = StoppedFiles;
    forged["KNIHY.JRN"] = journal;
    Put(forged);
    const FailedRun run = RunWithFailingCall(0, [] {}, OpenAndClose);
    EXPECT_EQ(0, run.ExitCode);
    EXPECT_EQ(ToStdString(Msg::JournalDamaged), run.LastSaid);
    EXPECT_EQ(forged, TakeFiles("."));
  }
}

// A journal of the layout before the append bound (kind 1, no bytes 18 to
// 21), as an earlier build left it, is played back.
TEST_F(Journal, AJournalOfTheOldLayoutIsPlayedBack) {
  SetUpInsert();
  DirFiles old = StoppedFiles;
  old["KNIHY.JRN"] = Forged(JournalBytes, [](std::string& b) {
    b[KindAt] = 1;
    b.erase(AppendAt, 4);
  });
  Put(old);
  EXPECT_EQ(99, RunWithFailingCall(0, [] {}, OpenAndClose).ExitCode);
  EXPECT_EQ(Before, TakeFiles("."));
}

// A journal cut short as it was written (nothing else changed yet) and one
// whose sum does not match are both taken for one cut short: erased.
TEST_F(Journal, AJournalCutShortIsErasedAndTheFilesStay) {
  SetUpInsert();
  for (size_t length : {size_t{0}, size_t{3}, size_t{20}, JournalBytes.size() - 1}) {
    SCOPED_TRACE(length);
    DirFiles cut = Before;
    cut["KNIHY.JRN"] = JournalBytes.substr(0, length);
    Put(cut);
    const FailedRun run = RunWithFailingCall(0, [] {}, OpenAndClose);
    EXPECT_EQ(99, run.ExitCode);
    EXPECT_EQ(Before, TakeFiles("."));
  }
}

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
  EXPECT_EQ(7, At().RecordNo);
}

// A directory where the deletion list would be: the deletion cannot make the
// list, says so, and changes nothing.
TEST_F(Journal, ADeletionWhereTheListCannotBeMadeSaysSoAndChangesNothing) {
  const DirFiles before = Fixture({});
  std::filesystem::create_directory("KNIHY.DRI");
  const FailedRun run = RunWithFailingCall(0, OpenKnihy, Commands[2].Run);
  EXPECT_EQ(0, run.ExitCode);
  EXPECT_EQ(ToStdString(Msg::CannotCreateDeletionList), run.LastSaid);
  EXPECT_EQ(before, TakeFiles("."));
  EXPECT_TRUE(std::filesystem::is_directory("KNIHY.DRI"));
}

}  // namespace
