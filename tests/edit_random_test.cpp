// tests/edit_random_test.cpp — a long seeded sequence of inserts, changes,
// deletes and restores, run in-process through the command loop's dispatch
// against a plain model in memory; the files are read back after every
// command. Then the sequence is killed at chosen file operations, each in a
// child that runs only its command from the files kept at the boundary
// before it, and what it leaves is checked file by file and opened by the
// real program.
//
// The model places an entry as the rewrite does: in front of the first
// entry whose key is KeyNotLess than the new key, else at the end. Order
// alone cannot be checked (KeyNotLess is not a total order: CH, digits and
// spaces make sure of that in the values used), so each index file is
// compared whole with the model's list.
#include <gtest/gtest.h>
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
#include "store/own.h"
#include "store/store.h"
#include "tests/support/command_env.h"
#include "tests/support/crash_dos.h"
#include "tests/support/db_check.h"
#include "tests/support/db_fixture.h"
#include "tests/support/dir_snapshot.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_driver.h"
#include "tests/support/fault_child.h"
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

// ---- The calls crash_dos.h counts, traced ----
// A child put back at a command boundary must replay the reference run's
// command call for call; each line names a call and what it was given.

DosCalls Stopping;             // the entries ArmStop put in place
std::string* Trace = nullptr;  // the reference run appends here
int TraceFd = -1;              // a child writes here (it dies inside a call)

std::string NameOf(DosHandle h) {
  char path[4096];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(h)).c_str(), path, sizeof path - 1);
  return n > 0 ? std::filesystem::path(std::string(path, static_cast<size_t>(n))).filename().string() : "?";
}
void Note(const std::string& call) {
  const std::string line = call + "\n";
  if (Trace != nullptr) *Trace += line;
  if (TraceFd >= 0 && write(TraceFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(95);
}
std::string Named(const char* call, const PString& n) { return std::string(call) + " " + ToStdString(n); }
uint16_t TCreate(const PString& n, DosHandle* h) { Note(Named("create", n)); return Stopping.Create(n, h); }
uint16_t TCreateNew(const PString& n, uint32_t m, DosHandle* h) {
  Note(Named("create-new", n));
  return Stopping.CreateNew(n, m, h);
}
uint16_t TWriteAt(DosHandle h, int64_t p, const void* b, uint32_t c, uint32_t* d) {
  Note("write " + NameOf(h) + " " + std::to_string(p) + " " + std::to_string(c));
  return Stopping.WriteAt(h, p, b, c, d);
}
uint16_t TTruncate(DosHandle h, int64_t s) {
  Note("truncate " + NameOf(h) + " " + std::to_string(s));
  return Stopping.Truncate(h, s);
}
uint16_t TSync(DosHandle h) { Note("sync " + NameOf(h)); return Stopping.Sync(h); }
uint16_t TSyncDirectory(const PString& n) { Note(Named("sync-dir", n)); return Stopping.SyncDirectory(n); }
uint16_t TErase(const PString& n) { Note(Named("erase", n)); return Stopping.Erase(n); }
uint16_t TRename(const PString& f, const PString& t) {
  Note(Named("rename", f) + " " + ToStdString(t));
  return Stopping.Rename(f, t);
}
uint16_t TRenameAsSpelt(const PString& f, const PString& t) {
  Note(Named("rename-as-spelt", f) + " " + ToStdString(t));
  return Stopping.RenameAsSpelt(f, t);
}
uint16_t TPlaceNew(const PString& f, const PString& t) {
  Note(Named("place", f) + " " + ToStdString(t));
  return Stopping.PlaceNew(f, t);
}

// After ArmStop: every counted call is noted, then made as armed.
void TraceCountedCalls(std::string* trace, int fd) {
  Stopping = Dos;
  Trace = trace;
  TraceFd = fd;
  Dos.Create = TCreate;
  Dos.CreateNew = TCreateNew;
  Dos.WriteAt = TWriteAt;
  Dos.Truncate = TTruncate;
  Dos.Sync = TSync;
  Dos.SyncDirectory = TSyncDirectory;
  Dos.Erase = TErase;
  Dos.Rename = TRename;
  Dos.RenameAsSpelt = TRenameAsSpelt;
  Dos.PlaceNew = TPlaceNew;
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
      const int32_t pos = At().Entry.RecordPos;
      DispatchKey(KeyChangeField);
      M.Values[pos][CurrentField - 1] = v;
      Remove(M, pos);
      Place(M, pos);
      return "change";
    }
    if (roll < 80) {
      if (live == 0) return "none";
      FakeDriver.Answers.push_back(true);
      const int32_t pos = At().Entry.RecordPos;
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

  // What a command starts from that the files do not hold.
  struct Cursor {
    int32_t RecordNo;
    int32_t RecordPos;
    uint8_t Field;
  };
  static Cursor TakeCursor() { return {At().RecordNo, At().Entry.RecordPos, CurrentField}; }
  // Opens KNIHY as the program does and walks to the cursor's record; false
  // when it does not stand there.
  static bool PutCursor(const Cursor& c) {
    if (OpenInProcess("KNIHY") != 0) return false;
    while (At().RecordNo < c.RecordNo && !FileEof(IndexFile())) NextRecord();
    CurrentField = c.Field;
    return At().RecordNo == c.RecordNo && (c.RecordNo == 0 || At().Entry.RecordPos == c.RecordPos);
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
    EXPECT_EQ(static_cast<int32_t>(M.Live.size()), Db().Header.LiveRecordCount);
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
    EXPECT_EQ(M.Live.empty(), Db().Header.LiveRecordCount == 0);
    if (M.Live.empty()) return;
    const auto& first = M.Indexes[0];
    int64_t end = 4;
    size_t at = 0;
    while (at < first.size()) {
      end += static_cast<int64_t>(first[at].Key.size()) + 6;
      if (first[at].RecordPos == At().Entry.RecordPos) break;
      at++;
    }
    ASSERT_LT(at, first.size()) << "the cursor is on no live record";
    EXPECT_EQ(static_cast<int32_t>(at + 1), At().RecordNo);
    EXPECT_EQ(end, FilePos(IndexFile()));
    for (int k = 0; k < FieldCountUsed; k++)
      EXPECT_EQ(M.Values[At().Entry.RecordPos][k], ToStdString(At().Values[k + 1]));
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

// (a) A reference run keeps, at each command boundary, the files, the
// model, the generator and the cursor, and traces the command's calls that
// change a file (crash_dos.h counts them). (b) For call n of the whole run,
// a child is put back at the boundary before the command that made it and
// runs that command alone, killed right before the call; it must have made
// the reference's calls up to there. (c) Each file is then as the model has
// it before or after that command, once the real program has opened the
// database, walked to its last record and quit cleanly; the data file holds
// every record the model holds.
TEST_F(EditRandom, KilledAtAnyFileOperationTheDatabaseOpensWhole) {
  constexpr int KillSteps = 200;
  struct Boundary {
    DirFiles Files;
    std::mt19937 Rng;
    Cursor At;
    std::string Calls;  // the traced calls of the command that follows, one a line
  };
  std::vector<Boundary> boundaries;
  std::vector<int64_t> callsAfter;  // calls made when command i (0-based) has ended
  std::vector<Model> models;        // models[i]: after i commands
  StartDatabase();
  models.push_back(M);
  {
    std::mt19937 rng(777);
    for (int step = 0; step < KillSteps; step++) {
      boundaries.push_back({TakeFiles(DbDir), rng, TakeCursor(), ""});
      ArmStop(0, StopKind::Kill);
      TraceCountedCalls(&boundaries.back().Calls, -1);
      Command(rng);
      callsAfter.push_back((callsAfter.empty() ? 0 : callsAfter.back()) + StopCalls);
      models.push_back(M);
    }
  }
  DisarmStop();
  Trace = nullptr;
  ASSERT_EQ(0, PendingIoError);

  std::mt19937 choose(4242);
  const int64_t total = callsAfter.back();
  for (int run = 0; run < 30; run++) {
    const int64_t n = 1 + static_cast<int64_t>(choose() % static_cast<uint64_t>(total));
    const size_t step =
        static_cast<size_t>(std::lower_bound(callsAfter.begin(), callsAfter.end(), n) - callsAfter.begin());
    const int32_t inCommand = static_cast<int32_t>(n - (step == 0 ? 0 : callsAfter[step - 1]));
    SCOPED_TRACE(testing::Message() << "killed before changing call " << n << ", call " << inCommand
                                    << " of command " << step + 1);
    const Boundary& from = boundaries[step];
    CloseStoreFiles();
    PutFiles(DbDir, from.Files);
    int calls[2];
    ASSERT_EQ(0, pipe(calls));
    const auto putBack = [&] {
      close(calls[0]);
      if (!PutCursor(from.At)) _exit(96);
      // The opening erased the spares the session kept for the next rewrites.
      for (const auto& [name, bytes] : from.Files) {
        if (!FileExists(name)) WriteWholeFile(name, bytes);
      }
      M = models[step];
    };
    const auto arm = [&] {
      ArmStop(inCommand, StopKind::Kill);
      TraceCountedCalls(nullptr, calls[1]);
    };
    const auto replay = [&] {
      std::mt19937 rng = from.Rng;
      Command(rng);
      _exit(99);
    };
    const pid_t child = StartChildRun({.Prepare = putBack, .Arm = arm, .Body = replay});
    ASSERT_GE(child, 0);
    close(calls[1]);
    std::string traced;
    char buf[4096];
    for (ssize_t got; (got = read(calls[0], buf, sizeof buf)) > 0;) traced.append(buf, static_cast<size_t>(got));
    close(calls[0]);
    const FailedRun killed = WaitForChildRun(child);
    ASSERT_EQ(StopExitCode, killed.ExitCode) << "96: the cursor did not come back; 99: no such call\n" << killed.Said;
    size_t upTo = 0;
    for (int32_t i = 0; i < inCommand && upTo < from.Calls.size(); i++) upTo = from.Calls.find('\n', upTo) + 1;
    ASSERT_EQ(from.Calls.substr(0, upTo), traced) << "the child did not replay the command";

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
