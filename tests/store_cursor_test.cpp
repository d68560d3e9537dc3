// tests/store_cursor_test.cpp — the index cursor's steps in both directions,
// the records it loads, and the files it refuses.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/files.h"
#include "speech/messages.h"
#include "store/store.h"
#include "tests/support/db_fixture.h"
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
    return std::to_string(CurrentRecordNo) + " " + ToStdString(RecordBuffer[1]);
  }
};

TEST_F(CursorTest, ThreeEntriesStepForwardAndBack) {
  MakeDatabase({"Adam", "Bara", "Cyril"});
  OpenStore("KNIHY");
  EXPECT_EQ("1 Adam", Step(true));
  EXPECT_EQ("2 Bara", Step(true));
  EXPECT_EQ("3 Cyril", Step(true));
  RecordBuffer[1] = Str("x");
  EXPECT_EQ("3 Cyril", Step(true));   // at the end: record 3 again
  EXPECT_EQ("192", ToStdString(RecordBuffer[2]));
  EXPECT_EQ("2 Bara", Step(false));
  EXPECT_EQ("1 Adam", Step(false));
  EXPECT_EQ("1 Adam", Step(false));   // on record 1: entry 1 again
  EXPECT_EQ("2 Bara", Step(true));
  EXPECT_EQ(FixtureRecordPos(Fields, 1), CurrentEntry.RecordPos);
  EXPECT_FALSE(DatabaseEmpty);
}

TEST_F(CursorTest, TheLastRecordIsReachedFromTheEndOfTheFile) {
  MakeDatabase({"A", "B", "C", "D", "E"});
  OpenStore("KNIHY");
  FileSeek(IndexFile, FileSize(IndexFile));
  CurrentRecordNo = RecordCount + 1;
  CursorAtEnd = true;
  PreviousRecord();
  CursorAtEnd = false;
  EXPECT_EQ(5, CurrentRecordNo);
  EXPECT_EQ("E", ToStdString(RecordBuffer[1]));
  EXPECT_EQ("4 D", Step(false));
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
  EXPECT_EQ(4 + 261, FilePos(IndexFile));
  EXPECT_EQ(std::string(255, 'a'), ToStdString(RecordBuffer[1]));
  NextRecord();
  NextRecord();
  EXPECT_EQ(std::string(255, 'c'), ToStdString(RecordBuffer[1]));
  PreviousRecord();
  EXPECT_EQ(std::string(255, 'b'), ToStdString(RecordBuffer[1]));

  // Equal keys: the record added last stands first.
  IndexFileName = Str("DLOUHE.IX1");
  OpenIndex();
  for (int j = 2; j >= 0; j--) {
    NextRecord();
    EXPECT_EQ(FixtureRecordPos(fields, j), CurrentEntry.RecordPos);
    EXPECT_EQ(0, CurrentEntry.Key.Length);
  }
  EXPECT_EQ(4 + 3 * 6, FilePos(IndexFile));
  PreviousRecord();
  EXPECT_EQ(FixtureRecordPos(fields, 1), CurrentEntry.RecordPos);
  PreviousRecord();
  EXPECT_EQ(1, CurrentRecordNo);
  EXPECT_EQ(FixtureRecordPos(fields, 2), CurrentEntry.RecordPos);
  EXPECT_EQ(std::string(255, 'c'), ToStdString(RecordBuffer[1]));
}

TEST_F(CursorTest, AnIndexWithoutEntriesLoadsNothing) {
  MakeDatabase({"Adam"}, {0});
  std::string data = ReadHost("KNIHY.DTA");
  data[12] = 1;   // the header counts a record the index does not hold
  WriteHost("KNIHY.DTA", data);
  OpenStore("KNIHY");
  RecordBuffer[1] = Str("kept");
  NextRecord();
  EXPECT_EQ(0, CurrentRecordNo);
  EXPECT_EQ("kept", ToStdString(RecordBuffer[1]));
  EXPECT_EQ(0, TakePendingIoError());
}

TEST_F(CursorTest, ADeletedRecordIsLoadedByPositionWithoutMovingTheCursor) {
  MakeDatabase({"Adam", "Bara"}, {0, 1});
  OpenStore("KNIHY");
  ASSERT_EQ(0, RecordCount);
  NextRecord();
  EXPECT_TRUE(DatabaseEmpty);
  CurrentEntry.RecordPos = 1234;
  LoadRecord(true, FixtureRecordPos(Fields, 1));
  EXPECT_EQ("Bara", ToStdString(RecordBuffer[1]));
  EXPECT_EQ(0, CurrentRecordNo);
  EXPECT_EQ(1234, CurrentEntry.RecordPos);
}

// Index files that cannot be walked, and entries that point outside the
// record area. The database's one record is at 71 and the data file is 89 bytes.
TEST_F(CursorTest, DamagedIndexFilesAndPositionsEndTheProgram) {
  const std::string entry = Unhex("04 47000000 41646164 04");   // "Adam" at 71
  const struct { const char* Name; std::string Index; int Steps; PString Message; } Cases[] = {
      {"missing", "", 0, Msg::IndexNotFound},
      {"three bytes", Unhex("3F25AD"), 0, Msg::IndexDamaged},
      {"wrong magic", Unhex("3F25AD7F") + entry, 0, Msg::IndexDamaged},
      {"ends inside RecordPos", Unhex("3F25AD7E 04 4700"), 1, Msg::CannotReadIndex},
      {"ends inside the key", Unhex("3F25AD7E 04 47000000 4164"), 1, Msg::CannotReadIndex},
      {"trailing length too long", Unhex("3F25AD7E 04 47000000 41646164 C8"), -1, Msg::CannotReadIndexLength},
      {"position in the header", Unhex("3F25AD7E 04 05000000 41646164 04"), 1, Msg::CannotReadRecord},
      {"position in the definitions", Unhex("3F25AD7E 04 46000000 41646164 04"), 1, Msg::CannotReadRecord},
      {"record past the end", Unhex("3F25AD7E 04 48000000 41646164 04"), 1, Msg::CannotReadRecord},
      {"negative position", Unhex("3F25AD7E 04 FFFFFFFF 41646164 04"), 1, Msg::CannotReadRecord},
  };
  MakeDatabase({"Adam"});
  DatabaseName = Str("KNIHY");
  OpenDataFile();
  ReadFieldDefs();
  IndexFileName = Str("KNIHY.IX0");
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    std::remove("KNIHY.IX0");
    if (!c.Index.empty()) WriteHost("KNIHY.IX0", c.Index);
    EXPECT_EXIT(
        {
          OpenIndex();
          if (c.Steps != 0) NextRecord();
          if (c.Steps < 0) PreviousRecord();
          std::exit(99);
        },
        testing::ExitedWithCode(0), SaidPattern(c.Message));
  }
}

}  // namespace
