// tests/store_cursor_test.cpp — the index cursor's steps in both directions
// (the last-record key's back from the end of the file among them), the
// records it loads, and the files it refuses.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "dos/files.h"
#include "speech/messages.h"
#include "store/own.h"
#include "store/store.h"
#include "tests/support/db_fixture.h"
#include "tests/support/fake_driver.h"
#include "tests/support/store_env.h"

namespace {

const std::vector<FixtureField> Fields = {{"Jmeno", 10}, {"Rok", 5}, {"Nic", 0}};

std::vector<std::vector<std::string>> Named(const std::vector<std::string>& names) {
  std::vector<std::vector<std::string>> records;
  for (const std::string& n : names) records.push_back({n, "19" + std::to_string(records.size()), ""});
  return records;
}

class CursorTest : public StoreTest {
 protected:
  void MakeDatabase(const std::vector<std::string>& names, const std::vector<int>& deleted = {}) {
    WriteDatabaseFiles(Dir, "KNIHY", Fields, Named(names), false, deleted);
  }
  // Steps and names the record it then holds, with its ordinal.
  static std::string Step(bool forward) {
    forward ? NextRecord() : PreviousRecord();
    return Held();
  }
  static std::string Held() { return std::to_string(At().RecordNo) + " " + ToStdString(At().Values[1]); }
};

TEST_F(CursorTest, ThreeEntriesStepForwardAndBack) {
  MakeDatabase({"Adam", "Bara", "Cyril"});
  OpenStore("KNIHY");
  EXPECT_EQ("1 Adam", Step(true));
  EXPECT_EQ("2 Bara", Step(true));
  EXPECT_EQ("3 Cyril", Step(true));
  LoadRecord(true, FixtureRecordPos(Fields, 0));   // other values, the cursor kept
  EXPECT_EQ("3 Cyril", Step(true));   // at the end: record 3 again
  EXPECT_EQ("192", ToStdString(At().Values[2]));
  EXPECT_EQ("2 Bara", Step(false));
  EXPECT_EQ("1 Adam", Step(false));
  EXPECT_EQ("1 Adam", Step(false));   // on record 1: entry 1 again
  EXPECT_EQ("2 Bara", Step(true));
  EXPECT_EQ(FixtureRecordPos(Fields, 1), At().Entry.RecordPos);
  EXPECT_NE(0, Db().Header.LiveRecordCount);
}

// Ctrl+End, from wherever the cursor stands: one step back from the end of
// the index file, over entries of every size, onto the last entry, with the
// cursor at the file's end; the steps from there go on as from any record.
TEST_F(CursorTest, TheLastRecordKeyReachesTheLastEntryFromTheEnd) {
  const struct {
    const char* Name;
    std::vector<FixtureField> Fields;
    std::vector<std::vector<std::string>> Records;
    int StepsFirst;    // NextRecord calls before the key
  } Cases[] = {
      {"five, from before the first entry", Fields, Named({"A", "B", "C", "D", "E"}), 0},
      {"five, from the middle", Fields, Named({"A", "B", "C", "D", "E"}), 3},
      {"one", Fields, Named({"Adam"}), 1},
      {"255-byte keys", {{"Dlouhe", 255}, {"Prazdne", 0}},
       {{std::string(255, 'a'), ""}, {std::string(255, 'b'), ""}, {std::string(255, 'c'), ""}}, 1},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    WriteDatabaseFiles(Dir, "KNIHY", c.Fields, c.Records, false);
    OpenStore("KNIHY");
    for (int i = 0; i < c.StepsFirst; i++) NextRecord();
    FakeDriver.Spoken.clear();
    BrowseCommand(KeyLastRecord);
    const int last = static_cast<int>(c.Records.size());
    EXPECT_EQ(std::to_string(last) + " " + c.Records.back()[0], Held());
    EXPECT_EQ(FixtureRecordPos(c.Fields, last - 1), At().Entry.RecordPos);
    EXPECT_EQ(FileSize(IndexFile()), FilePos(IndexFile()));
    EXPECT_EQ(std::vector<std::string>{ToStdString(Msg::EndOfDatabase)}, FakeDriver.Spoken);
    if (last > 1) {
      EXPECT_EQ(std::to_string(last - 1) + " " + c.Records[last - 2][0], Step(false));
      EXPECT_EQ(std::to_string(last) + " " + c.Records.back()[0], Step(true));
    }
    CloseStoreFiles();
  }
}

TEST_F(CursorTest, AStepBackBeforeAnyEntryReadsEntryOne) {
  MakeDatabase({"Adam", "Bara"});
  OpenStore("KNIHY");
  EXPECT_EQ("1 Adam", Step(false));
  EXPECT_EQ("2 Bara", Step(true));
}

// Entries of 6 bytes (a field of length 0) and of 261 bytes (255-byte keys).
TEST_F(CursorTest, EmptyAndLongestKeysStepInBothDirections) {
  const std::vector<FixtureField> fields = {{"Dlouhe", 255}, {"Prazdne", 0}};
  WriteDatabaseFiles(Dir, "DLOUHE", fields,
                     {{std::string(255, 'a'), ""}, {std::string(255, 'b'), ""}, {std::string(255, 'c'), ""}}, false);
  OpenStore("DLOUHE");
  NextRecord();
  EXPECT_EQ(4 + 261, FilePos(IndexFile()));
  EXPECT_EQ(std::string(255, 'a'), ToStdString(At().Values[1]));
  NextRecord();
  NextRecord();
  EXPECT_EQ(std::string(255, 'c'), ToStdString(At().Values[1]));
  PreviousRecord();
  EXPECT_EQ(std::string(255, 'b'), ToStdString(At().Values[1]));

  // Equal keys: the record added last stands first.
  OpenIndexOf(2);
  for (int j = 2; j >= 0; j--) {
    NextRecord();
    EXPECT_EQ(FixtureRecordPos(fields, j), At().Entry.RecordPos);
    EXPECT_EQ(0, At().Entry.Key.Length);
  }
  EXPECT_EQ(4 + 3 * 6, FilePos(IndexFile()));
  PreviousRecord();
  EXPECT_EQ(FixtureRecordPos(fields, 1), At().Entry.RecordPos);
  PreviousRecord();
  EXPECT_EQ(1, At().RecordNo);
  EXPECT_EQ(FixtureRecordPos(fields, 2), At().Entry.RecordPos);
  EXPECT_EQ(std::string(255, 'c'), ToStdString(At().Values[1]));
}

TEST_F(CursorTest, AnIndexWithoutEntriesLoadsNothing) {
  MakeDatabase({"Adam"}, {0});
  std::string data = ReadHost("KNIHY.DTA");
  data[12] = 1;   // the header counts a record the index does not hold
  WriteHost("KNIHY.DTA", data);
  OpenStore("KNIHY");
  LoadRecord(true, FixtureRecordPos(Fields, 0));
  NextRecord();
  EXPECT_EQ(0, At().RecordNo);
  EXPECT_EQ("Adam", ToStdString(At().Values[1]));
  EXPECT_EQ(0, TakePendingIoError());
}

TEST_F(CursorTest, ADeletedRecordIsLoadedByPositionWithoutMovingTheCursor) {
  MakeDatabase({"Adam", "Bara"}, {0, 1});
  OpenStore("KNIHY");
  ASSERT_EQ(0, Db().Header.LiveRecordCount);
  NextRecord();
  EXPECT_EQ(0, Db().Header.LiveRecordCount);
  const IndexEntry entry = At().Entry;
  LoadRecord(true, FixtureRecordPos(Fields, 1));
  EXPECT_EQ("Bara", ToStdString(At().Values[1]));
  EXPECT_EQ(0, At().RecordNo);
  EXPECT_EQ(entry.RecordPos, At().Entry.RecordPos);
}

// Index files that cannot be walked, and entries that point outside the
// record area. The database's one record is at 71 and the data file is 89 bytes.
TEST_F(CursorTest, DamagedIndexFilesAndPositionsEndTheProgram) {
  const std::string entry = Unhex("04 47000000 41646164 04");   // "Adam" at 71
  // What is done after the opening: nothing, a step forward, a step forward
  // and one back, the last-record key.
  enum Walk { Open, Next, NextBack, Last };
  const struct { const char* Name; std::string Index; Walk Steps; PString Message; } Cases[] = {
      {"missing", "", Open, Msg::IndexNotFound},
      {"three bytes", Unhex("3F25AD"), Open, Msg::IndexDamaged},
      {"wrong magic", Unhex("3F25AD7F") + entry, Open, Msg::IndexDamaged},
      {"ends inside RecordPos", Unhex("3F25AD7E 04 4700"), Next, Msg::CannotReadIndex},
      {"ends inside the key", Unhex("3F25AD7E 04 47000000 4164"), Next, Msg::CannotReadIndex},
      {"trailing length too long", Unhex("3F25AD7E 04 47000000 41646164 C8"), NextBack, Msg::CannotReadIndexLength},
      {"trailing length too long, from the end", Unhex("3F25AD7E 04 47000000 41646164 C8"), Last,
       Msg::CannotReadIndexLength},
      {"position in the header", Unhex("3F25AD7E 04 05000000 41646164 04"), Next, Msg::CannotReadRecord},
      {"position in the definitions", Unhex("3F25AD7E 04 46000000 41646164 04"), Next, Msg::CannotReadRecord},
      {"record past the end", Unhex("3F25AD7E 04 48000000 41646164 04"), Next, Msg::CannotReadRecord},
      {"record past the end, from the end", Unhex("3F25AD7E 04 48000000 41646164 04"), Last, Msg::CannotReadRecord},
      {"negative position", Unhex("3F25AD7E 04 FFFFFFFF 41646164 04"), Next, Msg::CannotReadRecord},
  };
  MakeDatabase({"Adam"});
  NameDatabase(Str("KNIHY"));
  OpenDataFile();
  ReadFieldDefs();
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    std::remove("KNIHY.IX0");
    if (!c.Index.empty()) WriteHost("KNIHY.IX0", c.Index);
    EXPECT_EXIT(
        {
          OpenIndexOf(1);
          if (c.Steps == Next || c.Steps == NextBack) NextRecord();
          if (c.Steps == NextBack) PreviousRecord();
          if (c.Steps == Last) BrowseCommand(KeyLastRecord);
          std::exit(99);
        },
        testing::ExitedWithCode(0), SaidPattern(c.Message));
  }
}

}  // namespace
