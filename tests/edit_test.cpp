// tests/edit_test.cpp — inserting, changing, deleting and copying records,
// run on the real program under the scripted driver over databases written
// by the fixture; then the files the run left are read back. The copy's
// failures are also driven in-process through the Dos seam.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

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
#include "tests/support/fault_dos.h"

namespace {

const std::vector<FixtureField> Fields = {{"Jmeno", 10}, {"Ulice", 8}, {"Mesto", 6}};
const std::vector<uint8_t> Lengths = {10, 8, 6};
int32_t Pos(int j) { return FixtureRecordPos(Fields, j); }
constexpr int32_t RecordBytes = 11 + 9 + 7;

}  // namespace

// ---- Insert ----

// Empty answers after the first field are values; the new record is
// appended at the data file's old end and the cursor stands on it.
TEST(InsertRecord, IntoAnEmptyDatabaseWithEmptyLaterFields) {
  const std::string dir = MakeTempDir("insert-empty");
  WriteDatabaseFiles(dir, "KNIHY", Fields, {});
  const Outcome out = Play(dir, {"key KeyInsertRecord", "line Praha", "line", "line", "key KeyWhereAmI",
                                 "key KeyEnter"});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "", "Vlož ", "Jmeno", "Vlož ", "Ulice", "Vlož ", "Mesto",
                      "oukej", WhereLine(1), "Jmeno", "Praha\r\n", "\r\n", "\r\n", "Zavírám databázi"}),
            out.Says);
  const std::string data = ReadWholeFile(dir + "/KNIHY.DTA");
  EXPECT_EQ(static_cast<size_t>(Pos(0) + RecordBytes), data.size());
  EXPECT_EQ(1, LiveCountOf(data));
  EXPECT_EQ("Praha", SlotValue(data, Pos(0), Lengths, 1));
  EXPECT_EQ((std::vector<CheckedEntry>{{Pos(0), "Praha"}}), IndexEntries(dir, '0'));
  EXPECT_EQ((std::vector<CheckedEntry>{{Pos(0), ""}}), IndexEntries(dir, '1'));
  EXPECT_EQ((std::vector<CheckedEntry>{{Pos(0), ""}}), IndexEntries(dir, '2'));
}

// The new entry goes before the first key that does not sort before it, so
// an equal key goes first; the walk back ends on the new record.
TEST(InsertRecord, LandsOnTheNewRecordWhereverItSorts) {
  const struct {
    const char* Value;
    int Ordinal;
    const char* Next;  // field 1 of the record after it, spoken by KeyNextRecord
  } Cases[] = {{"Aš", 1, "Brno"}, {"Brno", 1, "Brno"}, {"Olomouc", 2, "Praha"}, {"Zlín", 3, nullptr}};
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Value);
    const std::string dir = MakeTempDir("insert-sorts");
    WriteDatabaseFiles(dir, "KNIHY", Fields, {{"Brno", "Dlouha", "CZ"}, {"Praha", "Kratka", "CZ"}});
    const Outcome out = Play(dir, {"key KeyInsertRecord", std::string("line ") + c.Value, "line U",
                                   "line CZ", "key KeyWhereAmI", "key KeyNextRecord"});
    ASSERT_GE(out.Says.size(), 12u) << out.Run.Transcript;
    EXPECT_EQ(SayLine("oukej"), out.Says[8]);
    EXPECT_EQ(SayLine(WhereLine(c.Ordinal)), out.Says[9]);
    EXPECT_EQ(c.Next ? SayLine(c.Next) : SayLine("!<TO30/1000/50000/2>"), out.Says[11]);

    std::vector<CheckedEntry> expected = {{Pos(0), "Brno"}, {Pos(1), "Praha"}};
    expected.insert(expected.begin() + (c.Ordinal - 1), CheckedEntry{Pos(2), InCodePage(c.Value)});
    EXPECT_EQ(expected, IndexEntries(dir, '0'));
    // Equal keys "CZ": the newest entry stands first.
    EXPECT_EQ(Pos(2), IndexEntries(dir, '2').front().RecordPos);
    EXPECT_EQ(3, LiveCountOf(ReadWholeFile(dir + "/KNIHY.DTA")));
  }
}

// ---- Cancelling, and commands with no record loaded ----

TEST(EditCommands, CancelledInsertAndChangeLeaveEverythingAsItWas) {
  const std::string dir = MakeTempDir("cancel");
  WriteDatabaseFiles(dir, "KNIHY", Fields, {{"Brno", "Dlouha", "CZ"}, {"Praha", "Kratka", "CZ"}});
  const std::string before = FilesExceptStamp(dir);
  const Outcome out = Play(dir, {"key KeyInsertRecord", "line", "key KeyChangeField", "line", "key KeyEnter"});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Brno", "Vlož ", "Jmeno", "Vlož ", "Jmeno", "Brno\r\n",
                      "Dlouha\r\n", "CZ\r\n", "Zavírám databázi"}),
            out.Says);
  EXPECT_EQ(2u, LinesStartingWith(out.Run, "signal 11").size());
  // The change offered the current value for editing.
  EXPECT_EQ(1u, LinesStartingWith(out.Run, "line 10 \"Brno\" -> \"\"").size()) << out.Run.Transcript;
  EXPECT_EQ(before, FilesExceptStamp(dir));
}

// The header counts records that index file 0 does not hold (a deletion of
// the last record cut short): nothing is loaded, so change, delete and copy
// are refused, and the header is never overwritten by a record.
TEST(EditCommands, WithNoRecordLoadedChangeDeleteAndCopyAreRefused) {
  const std::string dir = MakeTempDir("none-loaded");
  const std::string home = MakeTempDir("none-loaded-home");
  WriteDatabaseFiles(dir, "KNIHY", Fields, {{"Brno", "Dlouha", "CZ"}});
  for (char s : std::string("012")) WriteWholeFile(dir + "/KNIHY.IX" + s, "\x3F\x25\xAD\x7E");
  const std::string before = FilesExceptStamp(dir);
  const Outcome out = Play(dir, {"key KeyChangeField", "key KeyDeleteRecord", "key KeyCopyRecord"},
                           true, {"HOME=" + home});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "", "databáze je prázdná", "databáze je prázdná",
                      "databáze je prázdná", "Zavírám databázi"}),
            out.Says);
  EXPECT_EQ(before, FilesExceptStamp(dir));
  EXPECT_TRUE(std::filesystem::is_empty(home));
}

// ---- Change ----

// A new field-1 value moves the record in index-0 order and the cursor goes
// with it; a change of another field leaves it where it is. The slot is
// rewritten in place.
TEST(ChangeField, MovesTheRecordToItsNewPlace) {
  const std::string dir = MakeTempDir("change");
  WriteDatabaseFiles(dir, "KNIHY", Fields,
                     {{"Alena", "Aa", "Brno"}, {"Bohus", "Bb", "Praha"}, {"Cyril", "Cc", "Kolin"}});
  const Outcome out = Play(dir, {"key KeyChangeField", "line Zora", "key KeyWhereAmI", "key KeyLastField",
                                 "key KeyChangeField", "line Aš", "key KeyWhereAmI", "key KeyPrevRecord"});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena", "Vlož ", "Jmeno", "oukej", WhereLine(3), "Jmeno",
                      "!<TO30/1000/50000/2>", "Brno", "Vlož ", "Mesto", "oukej", WhereLine(3), "Mesto",
                      "Kolin", "Zavírám databázi"}),
            out.Says);
  EXPECT_EQ((std::vector<CheckedEntry>{{Pos(1), "Bohus"}, {Pos(2), "Cyril"}, {Pos(0), "Zora"}}),
            IndexEntries(dir, '0'));
  EXPECT_EQ((std::vector<CheckedEntry>{{Pos(0), "Aa"}, {Pos(1), "Bb"}, {Pos(2), "Cc"}}), IndexEntries(dir, '1'));
  EXPECT_EQ((std::vector<CheckedEntry>{{Pos(0), InCodePage("Aš")}, {Pos(2), "Kolin"}, {Pos(1), "Praha"}}),
            IndexEntries(dir, '2'));
  const std::string data = ReadWholeFile(dir + "/KNIHY.DTA");
  EXPECT_EQ(static_cast<size_t>(Pos(3)), data.size());
  EXPECT_EQ("Zora", SlotValue(data, Pos(0), Lengths, 1));
  EXPECT_EQ("Aa", SlotValue(data, Pos(0), Lengths, 2));
  EXPECT_EQ(InCodePage("Aš"), SlotValue(data, Pos(0), Lengths, 3));
  EXPECT_EQ(3, LiveCountOf(data));
}

// ---- Delete ----

// After a deletion the cursor stands on the record before the deleted one,
// or, when it stood first, on the record now first; its field is announced.
TEST(DeleteRecord, LeavesTheCursorOnALiveRecord) {
  const struct {
    const char* Name;
    std::vector<std::string> Before;  // keys that choose the record to delete
    int Deleted;                      // its fixture number
    const char* Announced;
    int Ordinal;
    const char* Field2;               // as KeyEnter reads it
  } Cases[] = {
      {"middle", {"key KeyNextRecord"}, 1, "Alena", 1, "Aa\r\n"},
      {"first", {}, 0, "Bohus", 1, "Bb\r\n"},
      {"last", {"key KeyLastRecord"}, 2, "Bohus", 2, "Bb\r\n"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeTempDir("delete");
    WriteDatabaseFiles(dir, "KNIHY", Fields,
                       {{"Alena", "Aa", "X"}, {"Bohus", "Bb", "X"}, {"Cyril", "Cc", "X"}});
    std::vector<std::string> items = c.Before;
    for (const char* k : {"key KeyDeleteRecord", "yes", "key KeyWhereAmI", "key KeyEnter"}) items.push_back(k);
    const Outcome out = Play(dir, items);
    ASSERT_GE(out.Says.size(), 8u) << out.Run.Transcript;
    const std::vector<std::string> tail(out.Says.end() - 8, out.Says.end() - 1);
    EXPECT_EQ(SayLines({"Záznam vymazán", c.Announced, WhereLine(c.Ordinal), "Jmeno",
                        std::string(c.Announced) + "\r\n", c.Field2, "X\r\n"}),
              tail);

    const CheckedList list = ParseDeletionList(ReadWholeFile(dir + "/KNIHY.DRI"));
    EXPECT_TRUE(list.Valid);
    EXPECT_EQ(std::vector<int32_t>{Pos(c.Deleted)}, list.Positions);
    for (char s : std::string("012")) {
      const std::vector<CheckedEntry> entries = IndexEntries(dir, s);
      EXPECT_EQ(2u, entries.size());
      for (const auto& e : entries) EXPECT_NE(Pos(c.Deleted), e.RecordPos);
    }
    EXPECT_EQ(2, LiveCountOf(ReadWholeFile(dir + "/KNIHY.DTA")));
  }
}

// Deleting the only record empties the database: nothing of the record is
// heard again and the commands that need a record are refused.
TEST(DeleteRecord, TheOnlyRecordLeavesAnEmptyDatabase) {
  const std::string dir = MakeTempDir("delete-only");
  WriteDatabaseFiles(dir, "KNIHY", Fields, {{"Alena", "Aa", "X"}});
  const Outcome out = Play(dir, {"key KeyDeleteRecord", "no", "key KeyDeleteRecord", "yes", "key KeyEnter"});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena", "Záznam vymazán", "", "databáze je prázdná",
                      "Zavírám databázi"}),
            out.Says)
      << out.Run.Transcript;
  for (char s : std::string("012")) EXPECT_TRUE(IndexEntries(dir, s).empty());
  EXPECT_EQ(std::vector<int32_t>{Pos(0)}, ParseDeletionList(ReadWholeFile(dir + "/KNIHY.DRI")).Positions);
  EXPECT_EQ(0, LiveCountOf(ReadWholeFile(dir + "/KNIHY.DTA")));
}

// ---- Copy ----

// Each copy adds the line "Praha;;Brno" CR LF to the clipboard file in the
// home directory, at its end or at the first 1Ah of its last 128 bytes;
// anything that is not a regular file is refused.
TEST(CopyRecord, AppendsOneLinePerCopy) {
  const std::string line = "Praha;;Brno\r\n";
  const std::string far(200, 'x');
  const struct {
    const char* Name;
    const char* Existing;  // name of the file already there, or nullptr
    std::string Before;
    std::string After;     // "" when the copy is refused
  } Cases[] = {
      {"no file", nullptr, "", line + line},
      {"lower-case name", "clipbord.txt", "a;b\r\n", "a;b\r\n" + line + line},
      {"end mark", "CLIPBORD.TXT", std::string("a\r\n\x1A", 4), "a\r\n" + line + line},
      {"first mark cuts", "CLIPBORD.TXT", std::string("a\x1Ajunk\x1A", 7), "a" + line + line},
      {"mark too far back", "CLIPBORD.TXT", "\x1A" + far, "\x1A" + far + line + line},
      {"directory", "CLIPBORD.TXT", "<dir>", ""},
      {"fifo", "CLIPBORD.TXT", "<fifo>", ""},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeTempDir("copy");
    const std::string home = MakeTempDir("copy-home");
    WriteDatabaseFiles(dir, "KNIHY", Fields, {{"Praha", "", "Brno"}});
    const std::string path = home + "/" + (c.Existing ? c.Existing : "CLIPBORD.TXT");
    if (c.Before == "<dir>") {
      std::filesystem::create_directory(path);
    } else if (c.Before == "<fifo>") {
      ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    } else if (c.Existing) {
      WriteWholeFile(path, c.Before);
    }
    const Outcome out = Play(dir, {"key KeyCopyRecord", "key KeyCopyRecord"}, true, {"HOME=" + home});
    const std::string said = c.After.empty() ? "záznam nelze zkopírovat" : "Záznam je okopírován";
    EXPECT_EQ(SayLines({"KNIHY připravena.", "Praha", said, said, "Zavírám databázi"}), out.Says);
    if (!c.After.empty()) {
      EXPECT_EQ(c.After, ReadWholeFile(path));
      EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(home), {}));
    }
  }
}

// In-process, over KNIHY with the record Praha, (empty), Brno loaded.
class EditInProcess : public CommandTestDir {
 protected:
  void SetUp() override {
    CommandTestDir::SetUp();
    WriteDatabaseFiles(Dir, "KNIHY", Fields, {{"Praha", "", "Brno"}}, false);
    ASSERT_EQ(0, OpenInProcess("KNIHY"));
  }
  std::string LastSpoken() { return FakeDriver.Spoken.empty() ? "" : FakeDriver.Spoken.back(); }
};

// Through the Dos seam: a failure of any file operation of the copy says
// "záznam nelze zkopírovat" and leaves no error for a later check.
TEST_F(EditInProcess, EveryFailingCopyCallIsReportedAndCleared) {
  const std::string clip = Home + "/CLIPBORD.TXT";
  const std::string before = std::string("old\r\n\x1A", 6);
  const auto copy = [&] {
    WriteWholeFile(clip, before);
    CopyRecord();
  };
  const int32_t calls = CountFaultableCalls(copy);
  ASSERT_EQ(ToStdString(Msg::RecordCopied), LastSpoken());
  ASSERT_EQ("old\r\nPraha;;Brno\r\n", ReadWholeFile(clip));
  ASSERT_GE(calls, 5);
  for (int32_t n = 1; n <= calls; n++) {
    SCOPED_TRACE(testing::Message() << "failing call " << n);
    WriteWholeFile(clip, before);
    ArmFault(n, false);
    CopyRecord();
    DisarmFaults();
    EXPECT_EQ(ToStdString(Msg::CannotCopyRecord), LastSpoken());
    EXPECT_EQ(0, PendingIoError);
  }
}

// The walk back reads index entries only and loads the record it ends on:
// an entry on the way whose record cannot be read is passed over. It stops
// at the end of the file however far the offset points.
TEST_F(EditInProcess, TheWalkBackLoadsOnlyTheRecordItEndsOn) {
  const std::string entry0 = std::string("\x01", 1) + Le32(Pos(0)) + "A\x01";
  const std::string broken = std::string("\x01", 1) + Le32(999999) + "B\x01";
  const std::string entry2 = std::string("\x01", 1) + Le32(Pos(0)) + "C\x01";
  WriteWholeFile(Dir + "/KNIHY.IX0", "\x3F\x25\xAD\x7E" + entry0 + broken + entry2);
  SetRecordCount(3);
  const struct {
    int32_t Pending;
    bool ThroughEntry;
    bool Read;
    int32_t RecordNo;
  } Cases[] = {
      {4 + 14, true, true, 3},      // the entry that begins there: the third
      {4 + 14, false, true, 2},     // the entry that ends there: the broken one, loaded
      {4, false, false, 0},         // no entry ends at 4: nothing read or loaded
      {100000, true, true, 3},      // beyond the end: stops on the last entry
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(testing::Message() << c.Pending << (c.ThroughEntry ? " through" : " before"));
    OpenIndexOf(1);
    ForgetCurrentRecord();
    if (c.RecordNo == 2) {
      EXPECT_EXIT(StepOntoPendingEntry(c.Pending, c.ThroughEntry), testing::ExitedWithCode(0), "nelze");
      continue;
    }
    EXPECT_EQ(c.Read, StepOntoPendingEntry(c.Pending, c.ThroughEntry));
    EXPECT_EQ(c.RecordNo, At().RecordNo);
    EXPECT_EQ(c.Read ? "Praha" : "", ToStdString(At().Values[1]));
  }
}

// A command's old index files stay as spares for the next command's
// rewrites, which write over them in place; none is left once they are
// dropped (the program's end drops them), and none counts as a leftover.
TEST_F(EditInProcess, TheNextCommandWritesOverTheSparesOfTheLast) {
  const auto inode = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const std::string index = Dir + "/KNIHY.IX1";
  const ino_t first = inode(index);
  PString typed[MaxFields + 1];
  typed[1] = Str("Olomouc");
  AddRecord(typed, 1);
  EXPECT_EQ(first, inode(index + ".$$$"));
  PString leftovers[4];
  EXPECT_EQ(0, FindLeftovers(leftovers, 4));
  typed[1] = Str("Opava");
  AddRecord(typed, 1);
  EXPECT_EQ(first, inode(index));
  DropSpares();
  for (const std::string& name : FilesIn(Dir)) EXPECT_EQ(std::string::npos, name.find('$')) << name;
}
