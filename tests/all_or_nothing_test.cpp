// tests/all_or_nothing_test.cpp — every command that changes files, stopped
// or failed at every host call, and then opened by a fresh start: the files
// are exactly as before the command or exactly as after it, and a
// confirmation is only ever heard for a command that stands.
//
// Each command runs in a child from the same snapshot of the files (the
// command's boundary), so a point costs one command, not a history. The
// ways to stop: killed before a host call that changes a file, killed by a
// power loss there or once the command is over (crash_dos.h: what was not
// flushed is lost), one host
// call failing, or every call failing from one on (fault_dos.h). The fresh
// start runs on a healthy disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "commands/commands.h"
#include "dos/exit.h"
#include "driver/driver.h"
#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/layout.h"
#include "store/store.h"
#include "tests/support/command_env.h"
#include "tests/support/crash_dos.h"
#include "tests/support/db_fixture.h"
#include "tests/support/dir_snapshot.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_driver.h"
#include "tests/support/fault_child.h"
#include "tests/support/fault_dos.h"

namespace {

const std::vector<FixtureField> Fields = {{"Jmeno", 10}, {"Obec", 8}, {"Kod", 4}};
const std::vector<std::vector<std::string>> Records = {
    {"Petr", "Brno", "11"}, {"Alena", "Cheb", "22"}, {"Zdenek", "Opava", "33"},
    {"Hana", "Brno", "44"}, {"Ivo", "Tabor", "55"},  {"Eva", "Jihlava", "66"}};

// The test's directory as a start finds it: exactly files, and the home
// directory (the clipboard's, and the power-loss model's) in place.
void PutBack(const DirFiles& files) {
  PutFiles(".", files);
  std::filesystem::create_directory("home");
}

std::string Names(const DirFiles& files) {
  std::string names;
  for (const auto& [path, bytes] : files) names += path + " ";
  return names;
}

bool Heard(const FailedRun& run, const PString& text) { return run.Said.find(ToStdString(text)) != std::string::npos; }

struct Command {
  const char* Name;              // a test name's part: letters only
  std::vector<int> Deleted;      // the fixture's deletion list
  bool ClipboardExists;          // the fixture's clipboard file holds a line
  bool Creates;                  // no database before: the command creates it
  void (*Run)();                 // runs with the database open (unless it creates it)
  PString Confirmation;          // heard only when the command stands
  void (*Damage)() = nullptr;    // what the fixture has wrong before the command
  int Order = 1;                 // the field whose order the user browses in when it starts
};

DatabaseLayout Described;   // the creations' database
void DescribeNewDatabase() {
  NameDatabase(Str("KNIHY"));
  Described = DatabaseLayout{};
  Described.Header.Created = 0x006570E0;
  Described.Header.FieldCount = 3;
  for (uint8_t k = 1; k <= 3; k++) {
    Described.Fields[k].Name = Str(Fields[k - 1].Name.c_str());
    Described.Fields[k].Length = Fields[k - 1].Length;
  }
}

// The bulk work of zaznam-tool (command_env's bulk records): three records
// added at once, or made with a new database.
int32_t WriteBulkRecords(DosFile& data) {
  uint8_t record[32];
  int32_t live = 0;
  PString values[MaxFields + 1];
  while (NextBulkRecord(values)) {
    int32_t at = 0;
    for (uint8_t k = 1; k <= 3; k++) {
      EncodeSlot(values[k], Db().Fields[k].Length, record + at);
      at += Db().Fields[k].Length + 1;
    }
    FileWrite(data, record, static_cast<uint32_t>(at));
    live++;
  }
  return live;
}
const Command Commands[] = {
    {"InsertARecord", {}, false, false, [] {
       FakeDriver.Lines = {"Bohus", "Praha", "77"};
       InsertRecord();
     }, Msg::Okay},
    {"ChangeAField", {}, false, false, [] {
       FakeDriver.Lines = {"Adam"};
       ChangeField();
     }, Msg::Okay},
    {"DeleteARecordTheListMade", {}, false, false, [] {
       FakeDriver.Answers = {true};
       DeleteRecord();
     }, Msg::RecordDeleted},
    {"DeleteARecordTheListGrown", {2, 4}, false, false, [] {
       FakeDriver.Answers = {true};
       DeleteRecord();
     }, Msg::RecordDeleted},
    {"RestoreARecordTheListRewritten", {2, 4}, false, false, [] {
       FakeDriver.Keys = {KeyEnter};
       RestoreDeleted();
     }, Msg::Okay},
    {"RestoreARecordTheListErased", {2}, false, false, [] {
       FakeDriver.Keys = {KeyEnter};
       RestoreDeleted();
     }, Msg::Okay},
    {"CopyARecordTheClipboardMade", {}, false, false, CopyRecord, Msg::RecordCopied},
    {"CopyARecordTheClipboardGrown", {}, true, false, CopyRecord, Msg::RecordCopied},
    {"DeleteTheDatabase", {1}, false, false, [] {
       FakeDriver.Answers = {true};
       DeleteDatabase();
     }, Msg::DatabaseDeleted},
    {"CreateADatabase", {}, false, true, [] {
       DescribeNewDatabase();
       (void)CreateDatabaseFiles(Described);
     }, PString{}},
    {"AddRecordsInBulk", {2}, false, false, [] {
       RestartBulkRecords();
       AddRecords(NextBulkRecord, 3);
     }, PString{}},
    {"RepairAMissingIndexFileAndAStrayList", {2}, false, false, [] {
       RebuildReport report;
       LoadFieldDefs();
       RebuildFromDataFile(&report);
     }, PString{}, [] {
       std::remove("KNIHY.IX2");
       WriteWholeFile("KNIHY.DRI", ReadWholeFile("KNIHY.DRI") + std::string("\x01\x00", 2));
       WriteWholeFile("KNIHY.IX0", ReadWholeFile("KNIHY.IX0").substr(0, 4));
     }},
    // The same repair with the keys sorted through the scratch files, runs
    // of two keys merged in several passes.
    {"RepairWithTheKeysSpilled", {2}, false, false, [] {
       RebuildReport report;
       LoadFieldDefs();
       RebuildFromDataFile(&report, nullptr, 300);
     }, PString{}, [] {
       std::remove("KNIHY.IX2");
       WriteWholeFile("KNIHY.DRI", ReadWholeFile("KNIHY.DRI") + std::string("\x01\x00", 2));
       WriteWholeFile("KNIHY.IX0", ReadWholeFile("KNIHY.IX0").substr(0, 4));
     }},
    {"PackTheDataFile", {1, 3}, false, false, [] { PackDataFile(); }, PString{}},
    // The record edits with another field's order chosen: their walks back
    // and their journals go through another index file first.
    {"InsertARecordInTheOrderOfField2", {}, false, false, [] {
       FakeDriver.Lines = {"Bohus", "Praha", "77"};
       InsertRecord();
     }, Msg::Okay, nullptr, 2},
    {"ChangeAFieldInTheOrderOfField3", {}, false, false, [] {
       FakeDriver.Lines = {"Adam"};
       ChangeField();
     }, Msg::Okay, nullptr, 3},
    {"DeleteARecordInTheOrderOfField2", {2, 4}, false, false, [] {
       FakeDriver.Answers = {true};
       DeleteRecord();
     }, Msg::RecordDeleted, nullptr, 2},
    {"RestoreARecordInTheOrderOfField3", {2, 4}, false, false, [] {
       FakeDriver.Keys = {KeyEnter};
       RestoreDeleted();
     }, Msg::Okay, nullptr, 3},
    {"CreateADatabaseWithRecords", {}, false, true, [] {
       DescribeNewDatabase();
       RestartBulkRecords();
       CreationContent content;
       content.WriteRecords = WriteBulkRecords;
       content.WriteEntries = WriteSortedEntries;
       (void)CreateDatabaseFiles(Described, content);
     }, PString{}},
};

const Command& CommandNamed(const std::string& name) {
  for (const Command& c : Commands)
    if (name == c.Name) return c;
  std::abort();
}

class AllOrNothing : public CommandTestDir {
 protected:
  static void Arm(Way way, int32_t n) {
    if (way == Way::Kill || way == Way::PowerLoss) {
      ArmStop(n, way == Way::Kill ? StopKind::Kill : StopKind::PowerLoss);
    } else if (n > 0) {
      ArmFault(n, way == Way::FailOn);
    } else {
      // Counting only: a countdown no call reaches.
      ArmFault(INT32_MAX, false);
    }
  }

  // The command in a child: the database opened as a start opens it, then
  // the way armed at call n (0: nothing stops), then the command. The
  // points are its CallsToEnd: the exit steps' calls are points too.
  static FailedRun RunCommand(const Command& c, Way way, int32_t n) {
    const bool stops = way == Way::Kill || way == Way::PowerLoss;
    return RunInChild({.Prepare = [&] {
                         if (!c.Creates && OpenInProcess("KNIHY") != 0) _exit(97);
                         for (int k = 1; k < c.Order; k++) DispatchKey(KeyOrder);
                         if (!c.Creates && BrowseOrder() != c.Order) _exit(96);
                       },
                       .Arm = [&] { Arm(way, n); },
                       .Counted = [stops] { return stops ? StopCalls : Faults.Calls; },
                       .Body = c.Run});
  }

  // A fresh start on a healthy disk: it opens the database when there is a
  // data file, and ends as a start that finds it whole.
  static void OpenAfresh() {
    if (!FileExists("KNIHY.DTA")) return;
    const FailedRun start = RunInChild({.Body = [] {
      if (OpenInProcess("KNIHY") != 0) _exit(97);
      CloseStoreFiles();
      _exit(0);
    }});
    ASSERT_EQ(0, start.ExitCode) << start.Said;
  }

  static DirFiles Fixture(const Command& c) {
    PutBack({});
    if (!c.Creates) WriteDatabaseFiles(".", "KNIHY", Fields, Records, false, c.Deleted);
    if (c.Damage != nullptr) c.Damage();
    if (c.ClipboardExists) WriteWholeFile("home/clipbord.txt", "Jan;Kolin;99\r\n");
    return TakeFiles(".");
  }
};

// A test for each command and way: the reference run and its files, the
// counts, then the command stopped or failed at each of its points.
class EveryStop : public AllOrNothing, public testing::WithParamInterface<std::tuple<size_t, Way>> {};

TEST_P(EveryStop, LeavesTheFilesAsBeforeOrAsAfter) {
  const Command& c = Commands[std::get<0>(GetParam())];
  const Way way = std::get<1>(GetParam());
  const DirFiles before = Fixture(c);
  const FailedRun reference = RunCommand(c, Way::Kill, 0);
  ASSERT_GE(reference.ExitCode, 0) << reference.Said;
  const int32_t changing = reference.CallsToEnd;
  const DirFiles after = TakeFiles(".");
  ASSERT_NE(before, after);
  if (c.Confirmation.Length > 0) {
    ASSERT_TRUE(Heard(reference, c.Confirmation)) << reference.Said;
  }
  PutBack(before);
  const int32_t faultable = RunCommand(c, Way::FailOnce, 0).CallsToEnd;
  ASSERT_GT(changing, 0);
  ASSERT_GE(faultable, changing);

  // A power loss also right after the command, when all it left is what it
  // made durable.
  const int32_t points = way == Way::Kill ? changing : way == Way::PowerLoss ? changing + 1 : faultable;
  for (int32_t n = 1; n <= points; n++) {
    SCOPED_TRACE(testing::Message() << "at call " << n);
    PutBack(before);
    const FailedRun run = RunCommand(c, way, n);
    ASSERT_GE(run.ExitCode, 0) << run.Said;
    if (way == Way::Kill || way == Way::PowerLoss) {
      ASSERT_EQ(StopExitCode, run.ExitCode);
    }
    OpenAfresh();
    if (HasFatalFailure()) return;
    DirFiles now = TakeFiles(".");
    if (c.Creates && !FileExists("KNIHY.DTA")) {
      // Nothing a start takes for a database: the next creation makes the
      // whole of it over whatever is left.
      RunCommand(c, Way::Kill, 0);
      now = TakeFiles(".");
    }
    if (std::string(c.Name) == "DeleteTheDatabase" && !FileExists("KNIHY.DTA")) {
      // Gone for every start; what may be left is litter a creation replaces.
      EXPECT_FALSE(Heard(run, Msg::DatabaseDeleted) && now != after) << Names(now);
      continue;
    }
    // A clipboard made empty holds no line, as none did before: a kill
    // between its creation and the line's write leaves it so.
    if (!before.contains("home/CLIPBORD.TXT") && now.contains("home/CLIPBORD.TXT") &&
        now["home/CLIPBORD.TXT"].empty()) {
      now.erase("home/CLIPBORD.TXT");
    }
    EXPECT_TRUE(now == before || now == after) << Names(now) << "\n" << run.Said;
    if (c.Confirmation.Length > 0 && Heard(run, c.Confirmation)) {
      EXPECT_TRUE(now == after) << run.Said;
    }
  }
}

const char* WayTag(Way way) {
  switch (way) {
    case Way::Kill: return "Kill";
    case Way::PowerLoss: return "PowerLoss";
    case Way::FailOnce: return "FailOnce";
    case Way::FailOn: return "FailOn";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(AllOrNothing, EveryStop,
                         testing::Combine(testing::Range<size_t>(0, std::size(Commands)),
                                          testing::Values(Way::Kill, Way::PowerLoss, Way::FailOnce, Way::FailOn)),
                         [](const testing::TestParamInfo<EveryStop::ParamType>& point) {
                           return std::string(Commands[std::get<0>(point.param)].Name) + "_" +
                                  WayTag(std::get<1>(point.param));
                         });

// ---- The cases that used to leave a database in between ----

int32_t Pos(int j) { return FixtureRecordPos(Fields, j); }
const std::string ListMagic = "\xDC\x12\x06\x3B";

// A change cut short before the journal: the data file holds the new value
// of record 1 ("Adam"), every index file still the old keys ("Alena"). A
// delete of the record takes out every entry at its position whatever its
// key, and lists it once.
TEST_F(AllOrNothing, ADeleteTakesOutEntriesWhoseKeysNoLongerMatch) {
  WriteDatabaseFiles(".", "KNIHY", Fields, Records, false);
  std::string data = ReadWholeFile("KNIHY.DTA");
  data.replace(static_cast<size_t>(Pos(1)), 5, std::string("\x04" "Adam"));
  WriteWholeFile("KNIHY.DTA", data);
  ASSERT_EQ(0, OpenInProcess("KNIHY"));
  ASSERT_EQ(Pos(1), At().Entry.RecordPos);  // "Alena" stands first
  ASSERT_EQ("Adam", ToStdString(At().Values[1]));
  FakeDriver.Answers = {true};
  DeleteRecord();
  EXPECT_EQ(ToStdString(Msg::RecordDeleted), FakeDriver.Spoken.back());
  CloseStoreFiles();
  for (char k : std::string("012")) {
    const CheckedIndex index = ReadIndex(std::string("KNIHY.IX") + k);
    ASSERT_TRUE(index.Valid) << k;
    EXPECT_EQ(5u, index.Entries.size()) << k;
    EXPECT_EQ(0, EntriesAt(index.Entries, Pos(1))) << k;
  }
  EXPECT_EQ(ListMagic + Le32(Pos(1)), ReadWholeFile("KNIHY.DRI"));
  EXPECT_EQ(5, LiveCountOf(ReadWholeFile("KNIHY.DTA")));
}

// A directory planted at an index file's rewrite name: the insert ends with
// "Nelze zapsat záznam", the next opening undoes the data already appended
// and says so once, after the announcement.
TEST_F(AllOrNothing, AnInsertStoppedByAPlantedDirectoryIsUndoneAndHeardOf) {
  WriteDatabaseFiles(".", "KNIHY", Fields, Records, false);
  const DirFiles before = TakeFiles(".");
  std::filesystem::create_directory("KNIHY.IX1.$$$");
  const FailedRun run = RunCommand(Commands[0], Way::Kill, 0);
  ASSERT_EQ(0, run.ExitCode) << run.Said;
  EXPECT_TRUE(Heard(run, Msg::CannotWriteRewrite)) << run.Said;
  EXPECT_FALSE(Heard(run, Msg::Okay)) << run.Said;

  NameDatabase(Str("KNIHY"));
  FirstOpen = true;
  OpenDatabase();
  const std::vector<std::string> spoken = FakeDriver.Spoken;
  ASSERT_GE(spoken.size(), 2u);
  EXPECT_EQ("KNIHY" + ToStdString(Msg::Ready), spoken[0]);
  EXPECT_EQ(ToStdString(Msg::CommandUndone), spoken[1]);
  CloseStoreFiles();
  EXPECT_EQ(before, TakeFiles("."));
  EXPECT_TRUE(std::filesystem::is_directory("KNIHY.IX1.$$$"));

  FakeDriver.Spoken.clear();
  FirstOpen = true;
  OpenDatabase();
  for (const std::string& said : FakeDriver.Spoken) EXPECT_NE(ToStdString(Msg::CommandUndone), said);
}

// The disk fills up after every number of bytes an insert or a delete
// writes (a write takes what fits and reports the full disk): each run ends
// with a failure message and is undone, or completes.
int64_t DiskRoom = 0;
uint16_t WriteOnFullDisk(DosHandle h, int64_t pos, const void* buf, uint32_t count, uint32_t* done) {
  const uint32_t fits = static_cast<uint32_t>(DiskRoom < count ? DiskRoom : count);
  *done = 0;
  const uint16_t code = fits > 0 ? HostDos.WriteAt(h, pos, buf, fits, done) : 0;
  DiskRoom -= *done;
  if (code != 0) return code;
  return *done < count ? 28 : 0;  // ENOSPC
}
int64_t BytesWritten = 0;
uint16_t WriteCounted(DosHandle h, int64_t pos, const void* buf, uint32_t count, uint32_t* done) {
  const uint16_t code = HostDos.WriteAt(h, pos, buf, count, done);
  BytesWritten += *done;
  return code;
}

TEST_F(AllOrNothing, AFullDiskAtAnyByteLeavesTheDatabaseAsBeforeOrAsAfter) {
  for (const Command* c : {&Commands[0], &Commands[3]}) {
    SCOPED_TRACE(c->Name);
    const DirFiles before = Fixture(*c);
    const FailedRun reference = RunInChild({.Body = [&] {
      ASSERT_EQ(0, OpenInProcess("KNIHY"));
      Dos.WriteAt = WriteCounted;
      c->Run();
      std::fprintf(stderr, "\nwritten %lld\n", static_cast<long long>(BytesWritten));
    }});
    const DirFiles after = TakeFiles(".");
    const size_t at = reference.Said.find("written ");
    ASSERT_NE(std::string::npos, at) << reference.Said;
    const int64_t total = std::atoll(reference.Said.c_str() + at + 8);
    ASSERT_GT(total, 100);
    for (int64_t room = 0; room < total; room++) {
      SCOPED_TRACE(testing::Message() << "room for " << room << " bytes");
      PutBack(before);
      const FailedRun run = RunInChild({.Body = [&] {
        if (OpenInProcess("KNIHY") != 0) _exit(97);
        DiskRoom = room;
        Dos.WriteAt = WriteOnFullDisk;
        c->Run();
      }});
      ASSERT_EQ(0, run.ExitCode) << run.Said;
      EXPECT_FALSE(Heard(run, c->Confirmation)) << run.Said;
      OpenAfresh();
      EXPECT_EQ(before, TakeFiles(".")) << run.Said;
    }
  }
}

// Two programs create KNIHY at once. The first is held right before it
// puts its data file in place; the second then ends touching nothing, and
// the first goes on to make the whole database.
int ToSecond[2], ToFirst[2];
uint16_t PlaceWhenLetGo(const PString& from, const PString& to) {
  char byte = 'w';
  if (write(ToSecond[1], &byte, 1) != 1 || read(ToFirst[0], &byte, 1) != 1) return FaultCode;
  return HostDos.PlaceNew(from, to);
}

TEST_F(AllOrNothing, OfTwoCreatorsTheSecondChangesNothingOfTheFirst) {
  const Command& create = CommandNamed("CreateADatabase");
  RunCommand(create, Way::Kill, 0);
  const DirFiles whole = TakeFiles(".");
  PutBack({});

  ASSERT_EQ(0, pipe(ToSecond));
  ASSERT_EQ(0, pipe(ToFirst));
  // The first ends without its exit steps once its creation is done.
  const pid_t first = StartChildRun({.Prepare = [] { Dos.PlaceNew = PlaceWhenLetGo; }, .Body = [&] {
    create.Run();
    _exit(99);
  }});
  ASSERT_GT(first, 0);
  char byte = 0;
  ASSERT_EQ(1, read(ToSecond[0], &byte, 1));
  const DirFiles meanwhile = TakeFiles(".");
  const FailedRun second = RunInChild({.Body = create.Run});
  EXPECT_EQ(0, second.ExitCode) << second.Said;
  EXPECT_TRUE(Heard(second, Msg::CannotCreateFile)) << second.Said;
  EXPECT_EQ(meanwhile, TakeFiles("."));
  ASSERT_EQ(1, write(ToFirst[1], &byte, 1));
  EXPECT_EQ(99, WaitForChildRun(first).ExitCode);
  EXPECT_EQ(whole, TakeFiles("."));
  for (int fd : {ToSecond[0], ToSecond[1], ToFirst[0], ToFirst[1]}) close(fd);
}

// Deleting the database when one host call of it fails: the data file goes
// first, so a failure there erases nothing; a failure after it leaves no
// data file for any start to open. Either way the message is the failure's.
std::string FailingName;
uint16_t EraseFailingOne(const PString& name) {
  if (strcasecmp(ToStdString(name).c_str(), FailingName.c_str()) == 0) return FaultCode;
  return HostDos.Erase(name);
}
uint16_t SyncDirectoryFailing(const PString&) { return FaultCode; }

TEST_F(AllOrNothing, ADatabaseDeletionThatFailsKeepsAllOrLeavesNoDataFile) {
  const struct {
    const char* Fail;   // the file whose erasure fails; "" the directory's flush
    bool Kept;          // the whole database is still there
  } Cases[] = {{"KNIHY.DTA", true}, {"KNIHY.IX0", false}, {"KNIHY.IX2", false},
               {"KNIHY.DRI", false}, {"", false}};
  const Command& deletion = CommandNamed("DeleteTheDatabase");
  for (const auto& c : Cases) {
    SCOPED_TRACE(*c.Fail ? c.Fail : "directory flush");
    const DirFiles before = Fixture(deletion);
    FailingName = c.Fail;
    const FailedRun run = RunInChild({.Body = [&] {
      if (OpenInProcess("KNIHY") != 0) _exit(97);
      if (*c.Fail) {
        Dos.Erase = EraseFailingOne;
      } else {
        Dos.SyncDirectory = SyncDirectoryFailing;
      }
      deletion.Run();
    }});
    ASSERT_EQ(0, run.ExitCode) << run.Said;
    EXPECT_TRUE(Heard(run, Msg::DatabaseNotWhollyDeleted)) << run.Said;
    EXPECT_FALSE(Heard(run, Msg::DatabaseDeleted)) << run.Said;
    if (c.Kept) {
      EXPECT_EQ(before, TakeFiles("."));
    } else {
      // A failed flush after the data file's erasure stops the rest.
      EXPECT_FALSE(FileExists("KNIHY.DTA"));
      EXPECT_TRUE(FileExists(*c.Fail ? c.Fail : "KNIHY.IX0"));
    }
  }
}

// Positions from the files are used only on a record boundary: a load from
// elsewhere would take parts of two records, and a change would write over
// both. Such a position is a record that cannot be read, and nothing is
// written.
TEST_F(AllOrNothing, APositionOffARecordBoundaryIsAFailedRead) {
  const struct {
    const char* Name;
    void (*Damage)();
    void (*Run)();
  } Cases[] = {
      {"an index entry", [] {
         std::string index = ReadWholeFile("KNIHY.IX0");
         // The second entry in index order ("Eva", record 5) one byte on.
         const size_t at = 4 + 6 + 5 + 1;
         index.replace(at, 4, Le32(Pos(5) + 1));
         WriteWholeFile("KNIHY.IX0", index);
       }, [] {
         NextRecord();
         FakeDriver.Lines = {"Adam"};
         ChangeField();
       }},
      {"the deletion list", [] { WriteWholeFile("KNIHY.DRI", ListMagic + Le32(Pos(2) + 3)); }, [] {
         FakeDriver.Keys = {KeyEnter};
         RestoreDeleted();
       }},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    PutBack({});
    WriteDatabaseFiles(".", "KNIHY", Fields, Records, false, {2});
    c.Damage();
    const DirFiles before = TakeFiles(".");
    const FailedRun run = RunInChild({.Body = [&] {
      if (OpenInProcess("KNIHY") != 0) _exit(97);
      c.Run();
    }});
    ASSERT_EQ(0, run.ExitCode) << run.Said;
    EXPECT_TRUE(Heard(run, Msg::CannotReadRecord)) << run.Said;
    EXPECT_FALSE(Heard(run, Msg::Okay)) << run.Said;
    EXPECT_EQ(before, TakeFiles("."));
  }
}

// A live count above the record slots the data file holds is a damaged
// header, so that no count can grow past what 32 bits hold.
TEST_F(AllOrNothing, ALiveCountAboveTheSlotsIsADamagedFile) {
  const struct { int32_t Count; bool Damaged; } Cases[] = {
      {6, false}, {7, true}, {INT32_MAX, true}, {-1, true}};
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Count);
    PutBack({});
    WriteDatabaseFiles(".", "KNIHY", Fields, Records, false);
    std::string data = ReadWholeFile("KNIHY.DTA");
    data.replace(12, 4, Le32(c.Count));
    WriteWholeFile("KNIHY.DTA", data);
    const FailedRun run = RunInChild({.Body = [] {
      OpenInProcess("KNIHY");
      FakeDriver.Lines = {"Bohus", "Praha", "77"};
      InsertRecord();
    }});
    ASSERT_GE(run.ExitCode, 0) << run.Said;
    if (c.Damaged) {
      EXPECT_EQ(1, run.ExitCode) << run.Said;
      EXPECT_TRUE(Heard(run, Msg::FileDamaged)) << run.Said;
      EXPECT_EQ(data, ReadWholeFile("KNIHY.DTA"));
    } else {
      EXPECT_EQ(99, run.ExitCode) << run.Said;
      EXPECT_EQ(7, LiveCountOf(ReadWholeFile("KNIHY.DTA")));
    }
  }
}

}  // namespace
