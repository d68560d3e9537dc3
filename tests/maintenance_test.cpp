// tests/maintenance_test.cpp — the index rewrites of adding, changing,
// deleting and restoring a record, driven through the record operations on
// real files: where entries go, which entries go, where the cursor ends, and
// what a failure at any file operation says and leaves.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dos/files.h"
#include "speech/messages.h"
#include "store/own.h"
#include "store/store.h"
#include "tests/support/db_check.h"
#include "tests/support/db_fixture.h"
#include "tests/support/dir_snapshot.h"
#include "tests/support/fault_child.h"
#include "tests/support/store_env.h"

std::ostream& operator<<(std::ostream& out, const CheckedEntry& e) {
  return out << e.RecordPos << ":\"" << e.Key << '"';
}

namespace {

std::string IndexName(int k) { return std::string("T.IX") + IndexSuffixes[k]; }

// The offset at which entry index (0-based) of entries begins.
int32_t EntryOffset(const std::vector<CheckedEntry>& entries, size_t index) {
  int32_t offset = 4;
  for (size_t i = 0; i < index; i++) offset += static_cast<int32_t>(entries[i].Key.size()) + 6;
  return offset;
}

// Field 3 has length 0: all its entries are 6-byte empty keys.
const std::vector<FixtureField> Fields = {{"Mesto", 12}, {"Ulice", 8}, {"Nic", 0}};
const std::vector<uint8_t> Lengths = {12, 8, 0};
constexpr int FieldTotal = 3;
int32_t PosOf(int j) { return FixtureRecordPos(Fields, j); }
const int32_t RecordBytes = 13 + 9 + 1;

class MaintenanceTest : public StoreTest {
 protected:
  // The directory holds database T and nothing else.
  void MakeDb(const std::vector<std::vector<std::string>>& records, const std::vector<int>& deleted = {}) {
    for (const std::string& name : HostFiles()) std::filesystem::remove(name);
    WriteDatabaseFiles(Dir, "T", Fields, records, false, deleted);
  }

  // The record an add is given, as the insert command hands it over.
  static const PString* Typed(const std::vector<std::string>& values) {
    static PString typed[MaxFields + 1];
    for (int k = 1; k <= FieldTotal; k++)
      typed[k] = BytesText(k <= static_cast<int>(values.size()) ? values[k - 1] : std::string());
    return typed;
  }

  static std::vector<CheckedEntry> Entries(int k) {
    const CheckedIndex index = ReadIndex(IndexName(k));
    EXPECT_TRUE(index.Valid) << IndexName(k) << " is not a whole index file";
    return index.Entries;
  }
  static std::vector<std::vector<CheckedEntry>> AllEntries() {
    std::vector<std::vector<CheckedEntry>> all;
    for (int k = 0; k < FieldTotal; k++) all.push_back(Entries(k));
    return all;
  }
  static std::vector<std::string> AllIndexBytes() {
    std::vector<std::string> all;
    for (int k = 0; k < FieldTotal; k++) all.push_back(ReadHost(IndexName(k)));
    return all;
  }
  static std::vector<std::string> SlotValues(int32_t pos) {
    const std::string data = ReadHost("T.DTA");
    std::vector<std::string> values;
    for (int k = 1; k <= FieldTotal; k++) values.push_back(SlotValue(data, pos, Lengths, k));
    return values;
  }

  // Where an operation leaves the cursor: on index file 0's entry number
  // ordinal, read through to its end, that entry's record (at pos) loaded.
  static void ExpectCursorOn(int32_t ordinal, int32_t pos) {
    const std::vector<CheckedEntry> entries = Entries(0);
    ASSERT_GE(ordinal, 1);
    ASSERT_LE(ordinal, static_cast<int32_t>(entries.size()));
    EXPECT_EQ(ordinal, At().RecordNo);
    EXPECT_EQ(pos, entries[ordinal - 1].RecordPos);
    EXPECT_EQ(pos, At().Entry.RecordPos);
    EXPECT_EQ(EntryOffset(entries, ordinal), FilePos(IndexFile()));
    EXPECT_EQ(SlotValues(pos)[0], ToStdString(At().Values[1]));
  }
  // T opened as a start opens it, which undoes an operation left
  // unfinished, and closed; the spares a commit leaves go.
  static void Reopen() {
    OpenStore("T");
    CloseStoreFiles();
    DropSpares();
  }
  // No rewrite file but the spares a committed pass leaves for the next.
  static void ExpectNoRewriteFile() {
    DropSpares();
    for (const std::string& name : HostFiles()) EXPECT_EQ(std::string::npos, name.find('$')) << name;
  }
};

// ---- Adding ----

TEST_F(MaintenanceTest, AnAddPlacesEachEntryByTheStreamingRule) {
  const struct {
    const char* Name;
    std::vector<std::vector<std::string>> Records;
    std::vector<std::string> New;
    size_t At0, At1;  // where the new entry must stand in index files 0 and 1
  } Cases[] = {
      {"empty index", {}, {"Brno", "Dlouha"}, 0, 0},
      {"sorts after every key", {{"Brno", "B"}, {"Cheb", "A"}}, {"Znojmo", "C"}, 2, 2},
      {"equal keys: the new one first", {{"Brno", "A"}, {"Brno", "C"}, {"Praha", "B"}}, {"Brno", "B"}, 0, 1},
      {"empty value goes first", {{"Brno", "A"}, {"Cheb", "B"}}, {"Opava", ""}, 2, 0},
      {"CH after H", {{"Hora", "x"}, {"Ivo", "y"}}, {"Chrudim", "z"}, 1, 2},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    MakeDb(c.Records);
    OpenStore("T");
    const auto before = AllEntries();
    const std::string data = ReadHost("T.DTA");
    const int32_t pos = static_cast<int32_t>(data.size());

    AddRecord(Typed(c.New), 1);

    const size_t at[FieldTotal] = {c.At0, c.At1, 0};
    for (int k = 0; k < FieldTotal; k++) {
      SCOPED_TRACE(IndexName(k));
      std::vector<CheckedEntry> expected = before[k];
      expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at[k]),
                      CheckedEntry{pos, k < 2 ? c.New[k] : ""});
      EXPECT_EQ(expected, Entries(k));
    }
    // The record's slots were appended at the old end, whole; the header
    // counts it.
    const std::string grown = ReadHost("T.DTA");
    ASSERT_EQ(data.size() + RecordBytes, grown.size());
    EXPECT_EQ(data.substr(17), grown.substr(17, data.size() - 17));
    EXPECT_EQ((std::vector<std::string>{c.New[0], c.New[1], ""}), SlotValues(pos));
    EXPECT_EQ(static_cast<int32_t>(c.Records.size()) + 1, LiveCountOf(grown));
    ExpectCursorOn(static_cast<int32_t>(c.At0) + 1, pos);
    ExpectNoRewriteFile();
    CloseStoreFiles();
  }
}

// The largest file a RecordPos addresses cannot take the record: nothing is
// touched. The data file is sparse, whole records up to where one more
// would not fit; its header, its first record and its size stand for its
// whole.
TEST_F(MaintenanceTest, ARecordThatWouldEndPastTheLargestFileTouchesNothing) {
  MakeDb({{"Brno", "A"}});
  const std::string head = ReadHost("T.DTA");
  const int64_t start = 17 + 18 * 3;
  const int64_t full = start + (MaxFileSize - start) / RecordBytes * RecordBytes;
  std::filesystem::resize_file("T.DTA", full);
  const auto names = HostFiles();
  const auto indexes = AllIndexBytes();
  const auto headNow = [&] {
    std::string bytes(head.size(), '\0');
    std::ifstream("T.DTA", std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  };
  EXPECT_EXIT(
      {
        OpenStore("T");
        AddRecord(Typed({"Opava", "C"}), 1);
        std::exit(99);
      },
      testing::ExitedWithCode(0), SaidPattern(Msg::CannotAppendData));
  EXPECT_EQ(names, HostFiles());
  EXPECT_EQ(indexes, AllIndexBytes());
  EXPECT_EQ(full, static_cast<int64_t>(std::filesystem::file_size("T.DTA")));
  EXPECT_EQ(head, headNow());
  std::filesystem::remove("T.DTA");
}

// ---- Restoring ----

TEST_F(MaintenanceTest, ARestorePutsTheEntriesBackAndLeavesTheRecords) {
  MakeDb({{"Brno", "A"}, {"Cheb", "B"}, {"Ostrava", "C"}}, {1});
  OpenStore("T");
  const std::string data = ReadHost("T.DTA");
  // As the restore command has it: the listed record loaded, the list's positions.
  LoadRecord(true, PosOf(1));
  int32_t listed[] = {PosOf(1)};
  RestoreListedRecord(PosOf(1), listed, 1, 1);
  const std::string now = ReadHost("T.DTA");
  EXPECT_EQ(data.substr(17), now.substr(17));
  EXPECT_EQ(3, LiveCountOf(now));
  EXPECT_EQ((std::vector<CheckedEntry>{{PosOf(0), "Brno"}, {PosOf(1), "Cheb"}, {PosOf(2), "Ostrava"}}), Entries(0));
  EXPECT_EQ((std::vector<CheckedEntry>{{PosOf(0), "A"}, {PosOf(1), "B"}, {PosOf(2), "C"}}), Entries(1));
  ExpectCursorOn(2, PosOf(1));
  ExpectNoRewriteFile();
}

// ---- Deleting ----

// The record's entries go; the cursor ends on the record before it, or on
// the record now first.
TEST_F(MaintenanceTest, ADeleteDropsTheEntriesAndNotesWhereTheyStood) {
  const std::vector<std::vector<std::string>> Records = {{"Brno", "A"}, {"Cheb", "B"}, {"Ostrava", "C"}};
  const struct { int Record; int32_t Ordinal; int OnRecord; } Cases[] = {
      {0, 1, 1},   // stood first: the record now first
      {1, 1, 0},   // the record before it
      {2, 2, 1},   // stood last: the record before it
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Record);
    MakeDb(Records);
    OpenStore("T");
    auto expected = AllEntries();
    ASSERT_TRUE(FindLiveEntry(PosOf(c.Record), 1));
    DeleteCurrentRecord(1);
    for (int k = 0; k < FieldTotal; k++) {
      std::erase(expected[k], CheckedEntry{PosOf(c.Record), k < 2 ? Records[c.Record][k] : ""});
      EXPECT_EQ(expected[k], Entries(k)) << IndexName(k);
    }
    EXPECT_EQ(Unhex("DC12063B") + Le32(PosOf(c.Record)), ReadHost("T.DRI"));
    EXPECT_EQ(2, LiveCountOf(ReadHost("T.DTA")));
    ExpectCursorOn(c.Ordinal, PosOf(c.OnRecord));
    ExpectNoRewriteFile();
    CloseStoreFiles();
  }
}

// A remove pass over index files that hold no entry at the record's
// position (no operation gets there: each takes its record from index file
// 0) rewrites them as they were, and notes no entry.
TEST_F(MaintenanceTest, ARemovePassOverARecordWithoutEntriesChangesNothing) {
  MakeDb({{"Brno", "A"}, {"Cheb", "B"}}, {1});
  OpenStore("T");
  const auto before = AllIndexBytes();
  EXPECT_EQ(0, RebuildIndexes(IndexPass::Remove, PosOf(1), nullptr, 1));
  EXPECT_EQ(before, AllIndexBytes());
}

// Records equal in every field: the entries of the record at the given
// position go, the others stay where they stood.
TEST_F(MaintenanceTest, IdenticalRecordsLoseOnlyTheDeletedOnesEntries) {
  const std::vector<std::string> Same = {"Praha", "Dlouha"};
  MakeDb({Same, {"Brno", "X"}, Same, Same});
  OpenStore("T");
  auto expected = AllEntries();
  ASSERT_TRUE(FindLiveEntry(PosOf(2), 1));

  DeleteCurrentRecord(1);

  for (int k = 0; k < FieldTotal; k++) {
    std::erase_if(expected[k], [&](const CheckedEntry& e) { return e.RecordPos == PosOf(2); });
    EXPECT_EQ(expected[k], Entries(k)) << IndexName(k);
    EXPECT_EQ(3u, expected[k].size());
  }
  EXPECT_EQ(Unhex("DC12063B") + Le32(PosOf(2)), ReadHost("T.DRI"));
  EXPECT_EQ(3, Db().Header.LiveRecordCount);
  EXPECT_EQ(3, LiveCountOf(ReadHost("T.DTA")));
  // The cursor on the record before the deleted one in index order: the
  // other copy that stood in front of it.
  ExpectCursorOn(2, PosOf(3));
  EXPECT_TRUE(SameText(At().Values[1], BytesText(Same[0])));
  ExpectNoRewriteFile();
}

TEST_F(MaintenanceTest, DeletingTheOnlyRecordLeavesTheMagicAlone) {
  MakeDb({{"Brno", "A"}});
  OpenStore("T");
  ASSERT_TRUE(FindLiveEntry(PosOf(0), 1));
  DeleteCurrentRecord(1);
  for (int k = 0; k < FieldTotal; k++) EXPECT_EQ(Unhex("3F25AD7E"), ReadHost(IndexName(k)));
  EXPECT_EQ(0, Db().Header.LiveRecordCount);
  EXPECT_EQ(0, LiveCountOf(ReadHost("T.DTA")));
  // No record is current.
  EXPECT_EQ(0, At().RecordNo);
  EXPECT_EQ(0, At().Entry.RecordPos);
  EXPECT_EQ(0, At().Values[1].Length);
}

// ---- Changing ----

// A seeded run of changes, done once field by field and once by deleting
// the record and adding it anew with the changed values, from the same
// files: after every change the index files (positions taken as the
// records they designate) and the cursor must agree, as a
// change is one pass that drops the record's entry and places the new one.
// The values are chosen so that KeyNotLess is far from a total order
// (digits, spaces, digraphs, equal and empty values), where the place of an
// entry depends on history.
TEST_F(MaintenanceTest, AChangeGivesTheIndexFilesOfADeleteAndAnAdd) {
  const std::vector<std::string> Pool = {"ch", "cib", "d cb", "a1", "a2", "Hora", "Chata", "CH",
                                         "Ch", "h", "", "Brno", "1", "x y", "Ivo"};
  std::mt19937 random(20240611);
  auto pick = [&] { return Pool[random() % Pool.size()]; };
  for (int trial = 0; trial < 12; trial++) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    std::vector<std::vector<std::string>> records;
    const int count = 1 + static_cast<int>(random() % 8);
    for (int j = 0; j < count; j++) {
      std::string first = pick();
      if (first.empty()) first = "Ivo";
      records.push_back({first, pick()});
    }
    struct Step { int Record, Field; std::string Value; };
    std::vector<Step> steps;
    for (int s = 0; s < 6; s++)
      steps.push_back({static_cast<int>(random() % count), 1 + static_cast<int>(random() % 2), pick()});

    struct Seen {
      std::vector<std::vector<CheckedEntry>> Entries;
      int32_t Ordinal;
    };
    std::vector<Seen> changed;
    {
      SCOPED_TRACE("changed field by field");
      MakeDb(records);
      OpenStore("T");
      const size_t dataSize = ReadHost("T.DTA").size();
      auto values = records;
      for (const Step& step : steps) {
        ASSERT_TRUE(FindLiveEntry(PosOf(step.Record), 1));
        values[step.Record][step.Field - 1] = step.Value;
        ChangeCurrentField(static_cast<uint8_t>(step.Field), BytesText(step.Value), 1);
        EXPECT_EQ(PosOf(step.Record), At().Entry.RecordPos);
        for (int j = 0; j < count; j++)
          EXPECT_EQ((std::vector<std::string>{values[j][0], values[j][1], ""}), SlotValues(PosOf(j)));
        EXPECT_EQ(dataSize, ReadHost("T.DTA").size());
        changed.push_back({AllEntries(), At().RecordNo});
        for (int k = 0; k < FieldTotal; k++) EXPECT_EQ(static_cast<size_t>(count), changed.back().Entries[k].size());
      }
      ExpectNoRewriteFile();
      CloseStoreFiles();
    }
    {
      SCOPED_TRACE("deleted and added");
      MakeDb(records);
      OpenStore("T");
      std::vector<int32_t> at;   // where each record now lies
      for (int j = 0; j < count; j++) at.push_back(PosOf(j));
      auto values = records;
      for (size_t s = 0; s < steps.size(); s++) {
        const Step& step = steps[s];
        ASSERT_TRUE(FindLiveEntry(at[step.Record], 1));
        DeleteCurrentRecord(1);
        values[step.Record][step.Field - 1] = step.Value;
        AddRecord(Typed(values[step.Record]), 1);
        at[step.Record] = At().Entry.RecordPos;
        auto entries = AllEntries();
        for (auto& file : entries)
          for (CheckedEntry& e : file) e.RecordPos = PosOf(static_cast<int>(std::find(at.begin(), at.end(), e.RecordPos) - at.begin()));
        EXPECT_EQ(changed[s].Entries, entries) << "step " << s;
        EXPECT_EQ(changed[s].Ordinal, At().RecordNo) << "step " << s;
      }
      CloseStoreFiles();
    }
  }
}

// ---- Failures ----

// Each faultable call of an add fails in turn. The program ends with the
// message of the step that failed, or the failure did not matter and the
// add went through. Left behind: every index file whole with its old or its
// new entries, the data file as it was or grown by the record, no rewrite
// file; the next opening finds the files as before the add or, once the
// add was committed, as after it.
TEST_F(MaintenanceTest, EveryFailingCallOfAnAddIsToldAndUndone) {
  MakeDb({{"Brno", "A"}, {"Cheb", "B"}});
  const auto open = [] { OpenStore("T"); };
  const auto add = [] {
    AddRecord(Typed({"Opava", "C"}), 1);
  };
  const DirFiles before = TakeFiles(".");
  const std::vector<std::vector<CheckedEntry>> oldEntries = AllEntries();
  const std::string oldData = ReadHost("T.DTA");
  const FailedRun reference = RunWithFailingCall(0, open, add);
  ASSERT_EQ(99, reference.ExitCode);
  ASSERT_GT(reference.Calls, 20);
  const std::vector<std::vector<CheckedEntry>> newEntries = AllEntries();
  const std::string newData = ReadHost("T.DTA");
  Reopen();
  const DirFiles after = TakeFiles(".");
  ASSERT_NE(before, after);

  std::set<std::pair<std::string, std::string>> told;   // failing entry, message
  for (int32_t n = 1; n <= reference.Calls; n++) {
    SCOPED_TRACE(testing::Message() << "failing call " << n);
    PutFiles(".", before);
    const FailedRun run = RunWithFailingCall(n, open, add);
    SCOPED_TRACE(run.FailedCall);
    ASSERT_TRUE(run.ExitCode == 0 || run.ExitCode == 99) << run.ExitCode;
    if (run.ExitCode == 0) {
      EXPECT_NE("", run.LastSaid);
      told.insert({run.FailedCall, run.LastSaid});
    }
    std::vector<std::string> placed;   // rewrites whose move into place failed
    for (int k = 0; k < FieldTotal; k++) {
      SCOPED_TRACE(IndexName(k));
      if (HostExists(IndexName(k))) {
        const std::vector<CheckedEntry> entries = Entries(k);
        EXPECT_TRUE(entries == oldEntries[k] || entries == newEntries[k]);
        continue;
      }
      // Gone only in the swap: the old content under its backup name, the
      // new one whole under the rewrite name.
      EXPECT_EQ(oldEntries[k], ReadIndex(IndexName(k) + ".OLD").Entries);
      EXPECT_EQ(newEntries[k], ReadIndex(IndexName(k) + ".$$$").Entries);
      placed.push_back(IndexName(k) + ".$$$");
    }
    const std::string data = ReadHost("T.DTA");
    EXPECT_EQ(oldData.substr(17), data.substr(17, oldData.size() - 17));
    EXPECT_TRUE(data.size() == oldData.size() || data.substr(17) == newData.substr(17)) << data.size();
    for (const std::string& name : HostFiles()) {
      if (std::find(placed.begin(), placed.end(), name) != placed.end()) continue;
      EXPECT_EQ(std::string::npos, name.find('$')) << name;
    }
    Reopen();
    const DirFiles now = TakeFiles(".");
    EXPECT_TRUE(now == before || now == after);
    if (run.ExitCode == 99) {
      EXPECT_EQ(after, now);
    }
  }
  // Each step's failure under its own message.
  const std::pair<std::string, PString> Expected[] = {
      {"WriteAt", Msg::CannotAppendData},      // the record's slots
      {"CreateNew", Msg::CannotWriteRewrite},  // a rewrite file
      {"WriteAt", Msg::CannotWriteMagic},      // a rewrite's magic
      {"RenameAsSpelt", Msg::CannotWriteIndex},  // a rewrite put in place
      {"Sync", Msg::CannotWriteIndex},         // a rewrite flushed
  };
  for (const auto& [call, message] : Expected) {
    EXPECT_TRUE(told.contains({call, ToStdString(message)})) << call << " " << ToStdString(message);
  }
}

// A later index file that cannot be walked ends the add with the cursor's
// message; index file 0, whose pass got through, holds its new entries
// whole, and the next opening undoes the add.
TEST_F(MaintenanceTest, ADamagedLaterIndexFileEndsTheAdd) {
  const struct { const char* Name; void (*Damage)(); PString Message; } Cases[] = {
      {"index file 1 damaged", [] { WriteHost("T.IX1", "XXXX"); }, Msg::IndexDamaged},
      {"index file 1 ends inside an entry", [] { WriteHost("T.IX1", ReadHost("T.IX1").substr(0, 12)); },
       Msg::CannotReadIndex},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    MakeDb({{"Brno", "A"}, {"Cheb", "B"}});
    c.Damage();
    const DirFiles before = TakeFiles(".");
    EXPECT_EXIT(
        {
          OpenStore("T");
          AddRecord(Typed({"Opava", "C"}), 1);
          std::exit(99);
        },
        testing::ExitedWithCode(0), SaidPattern(c.Message));
    EXPECT_EQ(3u, Entries(0).size());
    ExpectNoRewriteFile();
    Reopen();
    EXPECT_EQ(before, TakeFiles("."));
  }
}

}  // namespace
