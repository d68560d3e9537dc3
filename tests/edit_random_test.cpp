// tests/edit_random_test.cpp — a long seeded sequence of inserts, changes,
// deletes and restores, run in-process through the command loop's dispatch
// against a plain model in memory; the files are read back after every
// command. Then the same sequence is killed at chosen file operations and
// what it leaves is checked file by file and opened by the real program.
//
// The model places an entry as the rewrite does: in front of the first
// entry whose key is KeyNotLess than the new key, else at the end. Order
// alone cannot be checked (KeyNotLess is not a total order: CH, digits and
// spaces make sure of that in the values used), so each index file is
// compared whole with the model's list.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "commands/commands.h"
#include "dos/files.h"
#include "speech/speech.h"
#include "store/store.h"
#include "tests/support/command_env.h"
#include "tests/support/db_check.h"
#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_driver.h"
#include "tests/support/fault_dos.h"

namespace {

constexpr int FieldCountUsed = 3;
const std::vector<FixtureField> Fields = {{"Jmeno", 6}, {"Obec", 4}, {"Kod", 3}};
constexpr int32_t RecordBytes = 7 + 5 + 4;
constexpr int Steps = 600;

// Values in CP852 bytes: equal values, CH in its spellings, Czech letters,
// bytes outside the alphabet. "" is used only for fields 2 and 3.
const std::vector<std::string>& Pool() {
  static const std::vector<std::string> pool = [] {
    std::vector<std::string> bytes;
    for (const char* utf8 : {"ch", "Ch", "CH", "c", "h", "cib", "chb", "a", "A", "ab", "čá", "Ča", "ř", "z",
                             "1", " x", "d c"}) {
      std::string b;
      Utf8ToCodePage(CodePage::Cp852, utf8, &b);
      bytes.push_back(b);
    }
    return bytes;
  }();
  return pool;
}

using Record = std::array<std::string, FieldCountUsed>;

struct Model {
  std::array<std::vector<CheckedEntry>, FieldCountUsed> Indexes;
  std::vector<int32_t> Deleted;
  std::set<int32_t> Live;
  std::map<int32_t, Record> Values;  // every record ever written
  int32_t DataSize = 0;
};

bool NotLess(const std::string& a, const std::string& b) { return KeyNotLess(BytesText(a), BytesText(b)); }

void Place(Model& m, int32_t pos) {
  for (int k = 0; k < FieldCountUsed; k++) {
    auto& list = m.Indexes[k];
    const std::string& key = m.Values[pos][k];
    size_t at = 0;
    while (at < list.size() && !NotLess(list[at].Key, key)) at++;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), CheckedEntry{pos, key});
  }
}

void Remove(Model& m, int32_t pos) {
  for (auto& list : m.Indexes)
    list.erase(std::remove_if(list.begin(), list.end(), [&](const CheckedEntry& e) { return e.RecordPos == pos; }),
               list.end());
}

// ---- Counting file operations, and being killed at one ----

int64_t FileOpsDone = 0;
int64_t KillAt = -1;  // the call before which the process dies; -1: never

void Tick() {
  if (++FileOpsDone == KillAt) _exit(77);  // as SIGKILL: no exit step, no buffer written out
}
uint16_t KOpen(const PString& n, DosHandle* h) { Tick(); return HostDos.Open(n, h); }
uint16_t KCreate(const PString& n, DosHandle* h) { Tick(); return HostDos.Create(n, h); }
uint16_t KCreateNew(const PString& n, uint32_t m, DosHandle* h) { Tick(); return HostDos.CreateNew(n, m, h); }
uint16_t KClose(DosHandle h) { Tick(); return HostDos.Close(h); }
uint16_t KReadAt(DosHandle h, int64_t p, void* b, uint32_t c, uint32_t* d) { Tick(); return HostDos.ReadAt(h, p, b, c, d); }
uint16_t KWriteAt(DosHandle h, int64_t p, const void* b, uint32_t c, uint32_t* d) {
  Tick();
  return HostDos.WriteAt(h, p, b, c, d);
}
uint16_t KTruncate(DosHandle h, int64_t s) { Tick(); return HostDos.Truncate(h, s); }
uint16_t KSync(DosHandle h) { Tick(); return HostDos.Sync(h); }
uint16_t KErase(const PString& n) { Tick(); return HostDos.Erase(n); }
uint16_t KRename(const PString& f, const PString& t) { Tick(); return HostDos.Rename(f, t); }
uint16_t KPlaceNew(const PString& f, const PString& t) { Tick(); return HostDos.PlaceNew(f, t); }

void InstallCountingDos() {
  Dos.Open = KOpen;
  Dos.Create = KCreate;
  Dos.CreateNew = KCreateNew;
  Dos.Close = KClose;
  Dos.ReadAt = KReadAt;
  Dos.WriteAt = KWriteAt;
  Dos.Truncate = KTruncate;
  Dos.Sync = KSync;
  Dos.Erase = KErase;
  Dos.Rename = KRename;
  Dos.PlaceNew = KPlaceNew;
}

}  // namespace

class EditRandom : public CommandTestDir {
 protected:
  void SetUp() override {
    CommandTestDir::SetUp();
    ConversionOn = true;
    DosNameCodePage = CodePage::Cp852;
    ChooseCollation(CodePage::Cp852);
    DbDir = Dir + "/db";
    std::filesystem::create_directory(DbDir);
  }

  // A fresh database of two equal records, opened as the program opens it.
  void StartDatabase() {
    CloseStoreFiles();
    std::filesystem::remove_all(DbDir);
    std::filesystem::create_directory(DbDir);
    ASSERT_EQ(0, chdir(DbDir.c_str()));
    WriteDatabaseFiles(DbDir, "KNIHY", Fields, {{"ch", "a", ""}, {"ch", "a", ""}});
    M = Model{};
    M.DataSize = FixtureRecordPos(Fields, 2);
    for (int j = 0; j < 2; j++) {
      const int32_t pos = FixtureRecordPos(Fields, j);
      M.Values[pos] = {"ch", "a", ""};
      M.Live.insert(pos);
      Place(M, pos);
    }
    ASSERT_EQ(0, OpenInProcess("KNIHY"));
  }

  // One command chosen from the model's state by rng; the model follows it.
  // Returns its name for the trace.
  std::string Command(std::mt19937& rng) {
    const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const auto value = [&](int field, bool mayBeEmpty) {
      const size_t limit = static_cast<size_t>(Fields[field].Length);
      for (;;) {
        if (mayBeEmpty && pick(5) == 0) return std::string();
        const std::string& v = Pool()[pick(Pool().size())];
        if (v.size() <= limit) return v;
      }
    };
    FakeDriver.Keys.clear();
    FakeDriver.Lines.clear();
    FakeDriver.Answers.clear();
    AnnounceField = false;
    const size_t live = M.Live.size();
    const size_t roll = pick(100);
    if (roll < (live > 20 ? 20u : 35u)) {
      Record r = {value(0, false), value(1, true), value(2, true)};
      if (pick(6) == 0 && !M.Live.empty()) r = M.Values[*M.Live.begin()];  // identical records
      for (const auto& v : r) FakeDriver.Lines.push_back(v);
      DispatchKey(KeyInsertRecord);
      const int32_t pos = M.DataSize;
      M.DataSize += RecordBytes;
      M.Values[pos] = r;
      M.Live.insert(pos);
      Place(M, pos);
      return "insert";
    }
    if (roll < 60) {
      if (live == 0) return "none";
      CurrentField = static_cast<uint8_t>(1 + pick(FieldCountUsed));
      const std::string v = value(CurrentField - 1, false);
      FakeDriver.Lines.push_back(v);
      const int32_t pos = CurrentEntry.RecordPos;
      DispatchKey(KeyChangeField);
      M.Values[pos][CurrentField - 1] = v;
      Remove(M, pos);
      Place(M, pos);
      return "change";
    }
    if (roll < 80) {
      if (live == 0) return "none";
      FakeDriver.Answers.push_back(true);
      const int32_t pos = CurrentEntry.RecordPos;
      DispatchKey(KeyDeleteRecord);
      M.Deleted.push_back(pos);
      M.Live.erase(pos);
      Remove(M, pos);
      return "delete";
    }
    if (roll < 93) {
      if (M.Deleted.empty()) return "none";
      const size_t shown = pick(M.Deleted.size());
      for (size_t i = 0; i < shown; i++) FakeDriver.Keys.push_back(KeyNextRecord);
      const bool escape = pick(8) == 0;
      FakeDriver.Keys.push_back(escape ? KeyEscape : KeyEnter);
      DispatchKey(KeyBackspace);
      if (escape) return "restore, left";
      const int32_t pos = M.Deleted[shown];
      M.Deleted.erase(std::remove(M.Deleted.begin(), M.Deleted.end(), pos), M.Deleted.end());
      if (M.Live.insert(pos).second) Place(M, pos);
      return "restore";
    }
    static const uint16_t Moves[] = {KeyNextRecord, KeyPrevRecord, KeyFirstRecord, KeyLastRecord};
    DispatchKey(Moves[pick(4)]);
    return "move";
  }

  // The files and the cursor agree with the model.
  void CheckWhole() {
    for (int k = 0; k < FieldCountUsed; k++) {
      SCOPED_TRACE(testing::Message() << "index file " << k);
      const CheckedIndex index = ReadIndex(DbDir + "/KNIHY.IX" + std::to_string(k));
      ASSERT_TRUE(index.Valid);
      ASSERT_EQ(M.Indexes[k], index.Entries);
      std::set<int32_t> positions;
      for (const auto& e : index.Entries) positions.insert(e.RecordPos);
      EXPECT_EQ(M.Live, positions);
      EXPECT_EQ(M.Live.size(), index.Entries.size());
    }
    const std::string data = ReadWholeFile(DbDir + "/KNIHY.DTA");
    EXPECT_EQ(static_cast<size_t>(M.DataSize), data.size());
    EXPECT_EQ(static_cast<int32_t>(M.Live.size()), LiveCountOf(data));
    EXPECT_EQ(static_cast<int32_t>(M.Live.size()), RecordCount);
    for (int32_t pos : M.Live)
      for (int k = 0; k < FieldCountUsed; k++)
        EXPECT_EQ(M.Values[pos][k], SlotValue(data, pos, {6, 4, 3}, k + 1)) << pos;
    if (M.Deleted.empty()) {
      EXPECT_FALSE(FileExists(DbDir + "/KNIHY.DRI"));
    } else {
      const CheckedList list = ParseDeletionList(ReadWholeFile(DbDir + "/KNIHY.DRI"));
      EXPECT_TRUE(list.Valid);
      EXPECT_EQ(M.Deleted, list.Positions);
    }
    for (int32_t pos : M.Deleted) EXPECT_EQ(0u, M.Live.count(pos)) << pos;
    // No rewrite file but the spares the commands keep for the next.
    DropSpares();
    for (const auto& e : std::filesystem::directory_iterator(DbDir))
      EXPECT_EQ(std::string::npos, e.path().filename().string().find('$')) << e.path();

    // The current record: CurrentRecordNo, the position in index file 0,
    // CurrentEntry and RecordBuffer designate one live record.
    EXPECT_EQ(M.Live.empty(), DatabaseEmpty);
    if (M.Live.empty()) return;
    const auto& first = M.Indexes[0];
    int64_t end = 4;
    size_t at = 0;
    while (at < first.size()) {
      end += static_cast<int64_t>(first[at].Key.size()) + 6;
      if (first[at].RecordPos == CurrentEntry.RecordPos) break;
      at++;
    }
    ASSERT_LT(at, first.size()) << "the cursor is on no live record";
    EXPECT_EQ(static_cast<int32_t>(at + 1), CurrentRecordNo);
    EXPECT_EQ(end, FilePos(IndexFile));
    for (int k = 0; k < FieldCountUsed; k++)
      EXPECT_EQ(M.Values[CurrentEntry.RecordPos][k], ToStdString(RecordBuffer[k + 1]));
  }

  std::string DbDir;
  Model M;
};

// After every command the files are exactly the model's.
TEST_F(EditRandom, EveryCommandLeavesTheFilesAsTheModelHasThem) {
  StartDatabase();
  std::mt19937 rng(20240611);
  for (int step = 1; step <= Steps; step++) {
    const std::string what = Command(rng);
    SCOPED_TRACE(testing::Message() << "step " << step << ": " << what);
    CheckWhole();
    if (HasFatalFailure()) return;
  }
}

// (a) A reference run counts the file operations up to the end of each
// command and keeps the model after it. (b) The same sequence is run in a
// child that dies right before file operation n. (c) Each file is then as
// the model has it before or after the command that was running, once the
// real program has opened the database, walked to its last record and quit
// cleanly; the data file holds every record the model holds.
TEST_F(EditRandom, KilledAtAnyFileOperationTheDatabaseOpensWhole) {
  constexpr int KillSteps = 200;
  std::vector<int64_t> callsAfter;  // calls made when command i (0-based) has ended
  std::vector<Model> models;        // models[i]: after i commands
  StartDatabase();
  InstallCountingDos();
  FileOpsDone = 0;
  KillAt = -1;
  models.push_back(M);
  {
    std::mt19937 rng(777);
    for (int step = 0; step < KillSteps; step++) {
      Command(rng);
      callsAfter.push_back(FileOpsDone);
      models.push_back(M);
    }
  }
  Dos = HostDos;
  ASSERT_EQ(0, PendingIoError);

  std::mt19937 choose(4242);
  const int64_t total = callsAfter.back();
  for (int run = 0; run < 30; run++) {
    const int64_t n = 1 + static_cast<int64_t>(choose() % static_cast<uint64_t>(total));
    const size_t step =
        static_cast<size_t>(std::lower_bound(callsAfter.begin(), callsAfter.end(), n) - callsAfter.begin());
    SCOPED_TRACE(testing::Message() << "killed before file operation " << n << ", in command " << step + 1);
    StartDatabase();
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallCountingDos();
      FileOpsDone = 0;
      KillAt = n;
      std::mt19937 rng(777);
      for (int s = 0; s < KillSteps; s++) Command(rng);
      _exit(99);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(77, WEXITSTATUS(status));
    CloseStoreFiles();

    // The real program opens what the kill left (undoing a command cut
    // short), walks to its last record and quits cleanly; then the files
    // are as before the command or as after it.
    const ScriptRun opened = RunScript(DbDir, "line KNIHY\nkey KeyLastRecord\nkey KeyEscape\n");
    EXPECT_EQ(0, opened.ExitCode) << opened.Transcript;
    const auto says = LinesStartingWith(opened, "say ");
    ASSERT_FALSE(says.empty());
    EXPECT_EQ(SayLine("Zavírám databázi"), says.back()) << opened.Transcript;

    const std::string data = ReadWholeFile(DbDir + "/KNIHY.DTA");
    const std::string list =
        FileExists(DbDir + "/KNIHY.DRI") ? ReadWholeFile(DbDir + "/KNIHY.DRI") : std::string();
    std::vector<CheckedIndex> indexes;
    for (int k = 0; k < FieldCountUsed; k++) {
      indexes.push_back(ReadIndex(DbDir + "/KNIHY.IX" + std::to_string(k)));
      ASSERT_TRUE(indexes.back().Valid) << k;
    }
    // Every file as the model has it at one and the same moment.
    const auto matches = [&](const Model& m) {
      for (int k = 0; k < FieldCountUsed; k++) {
        if (indexes[k].Entries != m.Indexes[k]) return false;
      }
      if (LiveCountOf(data) != static_cast<int32_t>(m.Live.size())) return false;
      if (data.size() != static_cast<size_t>(m.DataSize)) return false;
      for (const auto& [pos, values] : m.Values) {
        if (SlotValue(data, pos, {6, 4, 3}, 1) != values[0]) return false;
      }
      std::string bytes;
      if (!m.Deleted.empty()) bytes = "\xDC\x12\x06\x3B";
      for (int32_t p : m.Deleted) bytes += Le32(p);
      return list == bytes;
    };
    EXPECT_TRUE(matches(models[step]) || matches(models[step + 1]));
    // No journal, rewrite or backup file is left once it has been opened.
    for (const std::string& name : FilesIn(DbDir)) {
      EXPECT_TRUE(name == "KNIHY.DTA" || name == "KNIHY.DRI" || name.substr(0, 8) == "KNIHY.IX") << name;
      EXPECT_EQ(std::string::npos, name.find('.', 6)) << name;
    }
  }
}
