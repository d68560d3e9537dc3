// tests/maintenance_test.cpp — the index rewrites of insert, change, delete
// and restore, on real files: where entries go, which entries go, what
// PendingEntryPos says, and what a failure at any file operation leaves.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/files.h"
#include "speech/messages.h"
#include "store/layout.h"
#include "store/store.h"
#include "tests/support/db_fixture.h"
#include "tests/support/fault_dos.h"
#include "tests/support/store_env.h"

namespace {

struct Entry {
  int32_t Pos;
  std::string Key;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e) { return out << e.Pos << ":\"" << e.Key << '"'; }

std::string IndexName(int k) { return std::string("T.IX") + IndexSuffixes[k]; }

// The entries of an index file's bytes; *whole is false unless the bytes
// are the magic followed by well-formed entries, each ending exactly where
// the next begins.
std::vector<Entry> ParseIndex(const std::string& bytes, bool* whole) {
  std::vector<Entry> entries;
  *whole = bytes.size() >= 4 && SameMagic(reinterpret_cast<const uint8_t*>(bytes.data()), IndexMagic);
  size_t at = 4;
  while (*whole && at < bytes.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    const size_t size = p[0] + 6u;
    if (at + size > bytes.size() || p[size - 1] != p[0]) {
      *whole = false;
      break;
    }
    entries.push_back({GetInt32(p + 1), std::string(reinterpret_cast<const char*>(p + 5), p[0])});
    at += size;
  }
  return entries;
}

int32_t EntryOffset(const std::vector<Entry>& entries, size_t index) {
  int32_t offset = 4;
  for (size_t i = 0; i < index; i++) offset += static_cast<int32_t>(entries[i].Key.size()) + 6;
  return offset;
}

std::string Le32(int32_t v) {
  uint8_t bytes[4];
  PutInt32(bytes, v);
  return std::string(reinterpret_cast<const char*>(bytes), 4);
}

// Field 3 has length 0: all its entries are 6-byte empty keys.
const std::vector<FixtureField> Fields = {{"Mesto", 12}, {"Ulice", 8}, {"Nic", 0}};
constexpr int FieldTotal = 3;
int32_t PosOf(int j) { return FixtureRecordPos(Fields, j); }
const int32_t RecordBytes = 13 + 9 + 1;

class MaintenanceTest : public StoreTest {
 protected:
  void MakeDb(const std::vector<std::vector<std::string>>& records, const std::vector<int>& deleted = {}) {
    WriteDatabaseFiles(Dir, "T", Fields, records, false, deleted);
  }

  static void SetRecord(const std::vector<std::string>& values) {
    for (int k = 1; k <= FieldTotal; k++)
      RecordBuffer[k] = BytesText(k <= static_cast<int>(values.size()) ? values[k - 1] : std::string());
  }
  // The calling forms of the record commands.
  static void Insert(const std::vector<std::string>& values) {
    SetRecord(values);
    CurrentEntry.RecordPos = static_cast<int32_t>(FileSize(DataFile));
    RemoveMode = false;
    AppendDataSwitch = true;
    RebuildIndexes();
  }
  static void Restore(int32_t pos, const std::vector<std::string>& values) {
    SetRecord(values);
    CurrentEntry.RecordPos = pos;
    AppendDataSwitch = false;
    RebuildIndexes();
    AppendDataSwitch = true;
  }
  static void Remove(int32_t pos, const std::vector<std::string>& values) {
    SetRecord(values);
    CurrentEntry.RecordPos = pos;
    RemoveMode = true;
    RebuildIndexes();
    RemoveMode = false;
  }

  static std::vector<Entry> Entries(int k) {
    bool whole = false;
    std::vector<Entry> entries = ParseIndex(ReadHost(IndexName(k)), &whole);
    EXPECT_TRUE(whole) << IndexName(k) << " is not a whole index file";
    return entries;
  }
  static std::vector<std::vector<Entry>> AllEntries() {
    std::vector<std::vector<Entry>> all;
    for (int k = 0; k < FieldTotal; k++) all.push_back(Entries(k));
    return all;
  }
  static std::vector<std::string> AllIndexBytes() {
    std::vector<std::string> all;
    for (int k = 0; k < FieldTotal; k++) all.push_back(ReadHost(IndexName(k)));
    return all;
  }

  // What every call leaves: index file 0 open before its first entry, the
  // record's position in CurrentEntry, no rewrite file.
  static void ExpectCursorBackOnIndexZero(int32_t pos) {
    EXPECT_TRUE(IndexFileOpen);
    EXPECT_EQ(0, CurrentRecordNo);
    EXPECT_EQ(4, FilePos(IndexFile));
    EXPECT_EQ(pos, CurrentEntry.RecordPos);
    ExpectNoRewriteFile();
  }
  // No rewrite file but the spares a committed pass leaves for the next.
  static void ExpectNoRewriteFile() {
    DropSpares();
    for (const std::string& name : HostFiles()) EXPECT_EQ(std::string::npos, name.find('$')) << name;
  }
};

// ---- Placement ----

TEST_F(MaintenanceTest, InsertPlacesEachEntryByTheStreamingRule) {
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

    Insert(c.New);

    const size_t at[FieldTotal] = {c.At0, c.At1, 0};
    for (int k = 0; k < FieldTotal; k++) {
      SCOPED_TRACE(IndexName(k));
      std::vector<Entry> expected = before[k];
      expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at[k]), Entry{pos, k < 2 ? c.New[k] : ""});
      EXPECT_EQ(expected, Entries(k));
    }
    EXPECT_EQ(EntryOffset(before[0], c.At0), PendingEntryPos);
    // The record's slots were appended at the old end, whole.
    const std::string grown = ReadHost("T.DTA");
    ASSERT_EQ(data.size() + RecordBytes, grown.size());
    EXPECT_EQ(data, grown.substr(0, data.size()));
    EXPECT_EQ(c.New[0], grown.substr(pos + 1, static_cast<uint8_t>(grown[pos])));
    ExpectCursorBackOnIndexZero(pos);
    EXPECT_EQ(c.New[0], ToStdString(RecordBuffer[1]));
    CloseStoreFiles();
  }
}

TEST_F(MaintenanceTest, RestoreFormAddsEntriesAndLeavesTheDataFile) {
  MakeDb({{"Brno", "A"}, {"Cheb", "B"}, {"Ostrava", "C"}}, {1});
  OpenStore("T");
  const std::string data = ReadHost("T.DTA");
  Restore(PosOf(1), {"Cheb", "B"});
  EXPECT_EQ(data, ReadHost("T.DTA"));
  EXPECT_EQ((std::vector<Entry>{{PosOf(0), "Brno"}, {PosOf(1), "Cheb"}, {PosOf(2), "Ostrava"}}), Entries(0));
  EXPECT_EQ(4 + 10, PendingEntryPos);
  ExpectCursorBackOnIndexZero(PosOf(1));
}

// ---- Removal ----

TEST_F(MaintenanceTest, RemoveDropsTheEntryAndNotesWhereItStood) {
  const std::vector<std::vector<std::string>> Records = {{"Brno", "A"}, {"Cheb", "B"}, {"Ostrava", "C"}};
  const struct { int Record; int32_t Pending; } Cases[] = {
      {0, 4},                    // stood first
      {1, 4 + 10},               // the entry after it now begins there
      {2, 4 + 10 + 10},          // stood last: the new size of the file
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Record);
    MakeDb(Records);
    OpenStore("T");
    auto expected = AllEntries();
    Remove(PosOf(c.Record), Records[c.Record]);
    for (int k = 0; k < FieldTotal; k++) {
      std::erase(expected[k], Entry{PosOf(c.Record), k < 2 ? Records[c.Record][k] : ""});
      EXPECT_EQ(expected[k], Entries(k)) << IndexName(k);
    }
    EXPECT_EQ(c.Pending, PendingEntryPos);
    ExpectCursorBackOnIndexZero(PosOf(c.Record));
    EXPECT_EQ(Records[c.Record][0], ToStdString(RecordBuffer[1]));
    CloseStoreFiles();
  }
}

TEST_F(MaintenanceTest, RemovingARecordWithoutEntriesChangesNothing) {
  MakeDb({{"Brno", "A"}, {"Cheb", "B"}}, {1});
  OpenStore("T");
  const auto before = AllIndexBytes();
  Remove(PosOf(1), {"Cheb", "B"});
  EXPECT_EQ(before, AllIndexBytes());
  EXPECT_EQ(0, PendingEntryPos);
}

// Records equal in every field: the entries of the record at the given
// position go, the others stay where they stood.
TEST_F(MaintenanceTest, IdenticalRecordsLoseOnlyTheDeletedOnesEntries) {
  const std::vector<std::string> Same = {"Praha", "Dlouha"};
  MakeDb({Same, {"Brno", "X"}, Same, Same});
  OpenStore("T");
  auto expected = AllEntries();
  SetRecord(Same);
  CurrentEntry.RecordPos = PosOf(2);

  DeleteCurrentRecord();

  for (int k = 0; k < FieldTotal; k++) {
    std::erase_if(expected[k], [&](const Entry& e) { return e.Pos == PosOf(2); });
    EXPECT_EQ(expected[k], Entries(k)) << IndexName(k);
    EXPECT_EQ(3u, expected[k].size());
  }
  EXPECT_EQ(Unhex("DC12063B") + Le32(PosOf(2)), ReadHost("T.DRI"));
  EXPECT_EQ(3, RecordCount);
  EXPECT_EQ(3, DatabaseHeader.LiveRecordCount);
  EXPECT_EQ(3, GetInt32(reinterpret_cast<const uint8_t*>(ReadHost("T.DTA").data()) + 12));
  EXPECT_FALSE(DatabaseEmpty);
  EXPECT_FALSE(RemoveMode);
  // The cursor on the record before the deleted one in index order: the
  // other copy that stood in front of it.
  EXPECT_EQ(2, CurrentRecordNo);
  EXPECT_EQ(PosOf(3), CurrentEntry.RecordPos);
  EXPECT_TRUE(SameText(RecordBuffer[1], BytesText(Same[0])));
  ExpectNoRewriteFile();
}

TEST_F(MaintenanceTest, DeletingTheOnlyRecordLeavesTheMagicAlone) {
  MakeDb({{"Brno", "A"}});
  OpenStore("T");
  SetRecord({"Brno", "A"});
  CurrentEntry.RecordPos = PosOf(0);
  DeleteCurrentRecord();
  for (int k = 0; k < FieldTotal; k++) EXPECT_EQ(Unhex("3F25AD7E"), ReadHost(IndexName(k)));
  EXPECT_EQ(4, PendingEntryPos);
  EXPECT_EQ(0, RecordCount);
  EXPECT_EQ(0, DatabaseHeader.LiveRecordCount);
  EXPECT_TRUE(DatabaseEmpty);
}

// ---- The change in one pass ----

// A seeded run of changes, done once as a remove pass and an add pass and
// once as the single change pass, from the same files: after every change
// the index files and PendingEntryPos must agree. The values are chosen so
// that KeyNotLess is far from a total order (digits, spaces, digraphs, equal
// and empty values), where the place of an entry depends on history.
TEST_F(MaintenanceTest, ChangePassGivesTheFilesOfRemoveThenAdd) {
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

    std::vector<std::vector<std::string>> seen;
    std::vector<int32_t> pending;
    for (bool onePass : {false, true}) {
      SCOPED_TRACE(onePass ? "change pass" : "remove then add");
      MakeDb(records);
      OpenStore("T");
      const std::string data = ReadHost("T.DTA");
      auto values = records;
      for (size_t s = 0; s < steps.size(); s++) {
        const Step& step = steps[s];
        SetRecord(values[step.Record]);
        CurrentEntry.RecordPos = PosOf(step.Record);
        values[step.Record][step.Field - 1] = step.Value;
        if (onePass) {
          RecordBuffer[step.Field] = BytesText(step.Value);
          RebuildIndexesForChange();
          EXPECT_EQ(seen[s], AllIndexBytes()) << "step " << s;
          EXPECT_EQ(pending[s], PendingEntryPos) << "step " << s;
        } else {
          RemoveMode = true;
          RebuildIndexes();
          RemoveMode = false;
          RecordBuffer[step.Field] = BytesText(step.Value);
          AppendDataSwitch = false;
          RebuildIndexes();
          AppendDataSwitch = true;
          seen.push_back(AllIndexBytes());
          pending.push_back(PendingEntryPos);
        }
        ExpectCursorBackOnIndexZero(PosOf(step.Record));
        for (int k = 0; k < 2; k++) EXPECT_EQ(static_cast<size_t>(count), Entries(k).size());
      }
      EXPECT_EQ(data, ReadHost("T.DTA"));
      CloseStoreFiles();
    }
  }
}

// ---- Failures ----

TEST_F(MaintenanceTest, FailuresSpeakTheirMessagesAndKeepTheOldFiles) {
  const struct {
    const char* Name;
    void (*Break)();
    PString Message;
    bool DataKept;       // the data file as it was (else it holds the new record)
    size_t Entries0;     // entries in index file 0 afterwards: 3 once its pass got through
  } Cases[] = {
      {"rewrite file cannot be created",
       [] { Dos.CreateNew = [](const PString&, uint32_t, DosHandle*) -> uint16_t { return FaultCode; }; },
       Msg::CannotWriteRewrite, false, 2},
      {"disk full at the rewrite's magic",
       [] { Dos.WriteAt = [](DosHandle h, int64_t p, const void* b, uint32_t count, uint32_t* done) -> uint16_t {
              if (count != MagicSize) return HostDos.WriteAt(h, p, b, count, done);
              *done = 0;
              return 28;  // ENOSPC
            }; },
       Msg::CannotWriteMagic, false, 2},
      {"rename over the index file fails",
       [] { Dos.Rename = [](const PString&, const PString&) -> uint16_t { return FaultCode; }; },
       Msg::CannotWriteIndex, false, 2},
      {"data cannot be written",
       [] { Dos.WriteAt = [](DosHandle, int64_t, const void*, uint32_t, uint32_t* done) -> uint16_t {
              *done = 0;
              return FaultCode;
            }; },
       Msg::CannotAppendData, true, 2},
      // The appended record goes to disk with the header's flush after the
      // passes (the journal cuts it off when the command stops before), so
      // the first flush that fails is the first rewrite's.
      {"nothing can be flushed to disk",
       [] { Dos.Sync = [](DosHandle) -> uint16_t { return FaultCode; }; }, Msg::CannotWriteIndex, false, 2},
      {"index file 1 damaged",
       [] { WriteHost("T.IX1", "XXXX"); }, Msg::IndexDamaged, false, 3},
      {"index file 1 ends inside an entry",
       [] { WriteHost("T.IX1", ReadHost("T.IX1").substr(0, 12)); }, Msg::CannotReadIndex, false, 3},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    MakeDb({{"Brno", "A"}, {"Cheb", "B"}});
    const std::string data = ReadHost("T.DTA");
    EXPECT_EXIT(
        {
          OpenStore("T");
          c.Break();
          Insert({"Opava", "C"});
          std::exit(99);
        },
        testing::ExitedWithCode(0), SaidPattern(c.Message));
    ExpectNoRewriteFile();
    EXPECT_EQ(c.DataKept ? data.size() : data.size() + RecordBytes, ReadHost("T.DTA").size());
    if (c.DataKept) {
      EXPECT_EQ(data, ReadHost("T.DTA"));
    }
    // Index file 0 takes its new content only from a pass that got through.
    EXPECT_EQ(c.Entries0, Entries(0).size());
  }
}

TEST_F(MaintenanceTest, ARecordThatWouldEndPastTheLargestFileTouchesNothing) {
  MakeDb({{"Brno", "A"}});
  const auto indexes = AllIndexBytes();
  const std::string data = ReadHost("T.DTA");
  EXPECT_EXIT(
      {
        OpenStore("T");
        SetRecord({"Opava", "C"});
        CurrentEntry.RecordPos = static_cast<int32_t>(MaxFileSize - RecordSize() + 1);
        RebuildIndexes();
        std::exit(99);
      },
      testing::ExitedWithCode(0), SaidPattern(Msg::CannotAppendData));
  EXPECT_EQ(indexes, AllIndexBytes());
  EXPECT_EQ(data, ReadHost("T.DTA"));
  ExpectNoRewriteFile();
}

}  // namespace
