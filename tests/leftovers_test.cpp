// tests/leftovers_test.cpp — nothing of a database's name outlives a
// creation or a deletion that stopped: the next creation of the name, with
// fewer fields, leaves exactly its own files; an opening clears what stopped
// commands left, which check and list tell before; a name that cannot be
// looked up is a file that cannot be read, never litter.
//
// The sweeps run each point in a child from the same files, as the
// all-or-nothing tests do: killed or power lost before a host call that
// changes a file (crash_dos.h), one call failing or every call failing from
// one on (fault_dos.h). What follows runs on a healthy disk.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/commands.h"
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

bool Heard(const FailedRun& run, const PString& text) { return run.LastSaid == ToStdString(text); }

const std::vector<FixtureField> Fields = {{"Jmeno", 10}, {"Obec", 8}, {"Kod", 4}, {"Ulice", 6}, {"Psc", 5}};
const std::vector<std::vector<std::string>> Records = {
    {"Petr", "Brno", "11", "Nova", "60200"}, {"Alena", "Cheb", "22", "Stara", "35002"},
    {"Zdenek", "Opava", "33", "Dlouha", "74601"}};

// KNIHY as the dialogue describes it: the first count of Fields.
DatabaseLayout Described;
void DescribeKnihy(uint8_t count) {
  NameDatabase(Str("KNIHY"));
  Described = DatabaseLayout{};
  Described.Header.Created = 0x006570E0;
  Described.Header.FieldCount = count;
  for (uint8_t k = 1; k <= count; k++) {
    Described.Fields[k].Name = Str(Fields[k - 1].Name.c_str());
    Described.Fields[k].Length = Fields[k - 1].Length;
  }
}

// The records of an import: Records cut to the fields described.
int32_t WriteImported(DosFile& data) {
  uint8_t record[MaxFields * MaxSlotSize];
  PString typed[MaxFields + 1];
  for (const auto& values : Records) {
    for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) typed[k] = Str(values[k - 1].c_str());
    EncodeRecord(typed, record);
    FileWrite(data, record, static_cast<uint32_t>(RecordSize()));
  }
  return static_cast<int32_t>(Records.size());
}

// A creation as the dialogue makes it, or with records and sorted entries
// as import --create makes it.
void CreateKnihy(uint8_t count, bool withRecords) {
  DescribeKnihy(count);
  CreationContent content;
  if (withRecords) {
    content.WriteRecords = WriteImported;
    content.WriteEntries = WriteSortedEntries;
  }
  (void)CreateDatabaseFiles(Described, content);
}

class Leftovers : public CommandTestDir {
 protected:
  // The directory made to hold exactly files; home (the stops' model reads
  // it) stays.
  void PutBack(const DirFiles& files) {
    PutFiles(Dir, files);
    std::filesystem::create_directory(Home);
  }
  // The names of the regular files there.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : TakeFiles(Dir)) names.push_back(name);
    return names;
  }

  // A start on a healthy disk that opens KNIHY and finds it whole.
  static void OpenAfresh() {
    const FailedRun start = RunWay(Way::FailOnce, 0, [] {
      if (OpenInProcess("KNIHY") != 0) _exit(97);
      CloseStoreFiles();
    });
    ASSERT_EQ(99, start.ExitCode) << start.LastSaid;
  }

  // The files a creation of count fields makes where none of the name stand.
  DirFiles MadeFromNothing(uint8_t count, bool withRecords) {
    PutBack({});
    const FailedRun run = RunWay(Way::FailOnce, 0, [=] { CreateKnihy(count, withRecords); });
    EXPECT_EQ(99, run.ExitCode) << run.LastSaid;
    return TakeFiles(Dir);
  }

  // After a stop: either the whole database (whole, once an opening has
  // cleared what the stop left) or no data file; then a creation with two
  // fields leaves exactly its own files.
  void ExpectWholeOrClearedByTwoFields(const DirFiles& whole, const DirFiles& two, bool withRecords) {
    if (FileExists("KNIHY.DTA")) {
      OpenAfresh();
      EXPECT_EQ(whole, TakeFiles(Dir));
      return;
    }
    const FailedRun again = RunWay(Way::FailOnce, 0, [=] { CreateKnihy(2, withRecords); });
    ASSERT_EQ(99, again.ExitCode) << again.LastSaid;
    EXPECT_EQ(two, TakeFiles(Dir));
    EXPECT_EQ((std::vector<std::string>{"KNIHY.DTA", "KNIHY.IX0", "KNIHY.IX1"}), Names());
  }
};

// (a) a creation of five fields stopped or failing at each host call;
// (b) a failure inside the program (a content callback's check included)
// leaves nothing it made, unless the database stands whole;
// (c) with a data file there the database is whole; without one, a creation
// of two fields leaves exactly its own files.
TEST_F(Leftovers, AStoppedCreationLeavesNothingANewCreationWithFewerFieldsKeeps) {
  for (const bool withRecords : {false, true}) {
    SCOPED_TRACE(withRecords ? "with records and sorted entries" : "empty");
    const DirFiles two = MadeFromNothing(2, withRecords);
    const DirFiles five = MadeFromNothing(5, withRecords);
    SweepEveryWay(
        21, [&] { PutBack({}); }, [=] { CreateKnihy(5, withRecords); }, [] {},
        [&](Way way, const FailedRun& run) {
          ASSERT_GE(run.ExitCode, 0) << run.LastSaid;
          if (way == Way::FailOnce && !FileExists("KNIHY.DTA")) {
            EXPECT_EQ(0, run.ExitCode) << run.LastSaid;
            EXPECT_EQ(std::vector<std::string>{}, Names()) << run.LastSaid;
          }
          ExpectWholeOrClearedByTwoFields(five, two, withRecords);
        });
    if (HasFatalFailure()) return;
  }
}

// A deletion of a five-field database, right after an insert (so that
// spares of its index files stand), stopped or failing at each host call:
// confirmed only when nothing of the name is left; with the data file there
// the database is as the insert left it; without it, a creation of two
// fields leaves exactly its own files.
TEST_F(Leftovers, AStoppedDeletionLeavesNothingANewCreationWithFewerFieldsKeeps) {
  const DirFiles two = MadeFromNothing(2, false);
  PutBack({});
  WriteDatabaseFiles(Dir, "KNIHY", Fields, Records, false, {1});
  const DirFiles fixture = TakeFiles(Dir);
  const auto insert = [] {
    if (OpenInProcess("KNIHY") != 0) _exit(97);
    FakeDriver.Lines = {"Bohus", "Praha", "77", "Kratka", "11000"};
    InsertRecord();
  };
  const auto deleteDatabase = [] {
    FakeDriver.Answers = {true};
    DeleteDatabase();
  };
  const FailedRun inserted = RunWay(Way::FailOnce, 0, insert);
  ASSERT_EQ(99, inserted.ExitCode) << inserted.LastSaid;
  const DirFiles afterInsert = TakeFiles(Dir);
  PutBack(fixture);
  const FailedRun reference = RunWay(Way::Kill, 0, deleteDatabase, insert);
  ASSERT_TRUE(Heard(reference, Msg::DatabaseDeleted)) << reference.LastSaid;
  ASSERT_EQ(std::vector<std::string>{}, Names());

  SweepEveryWay(11, [&] { PutBack(fixture); }, deleteDatabase, insert, [&](Way, const FailedRun& run) {
    ASSERT_GE(run.ExitCode, 0) << run.LastSaid;
    if (Heard(run, Msg::DatabaseDeleted)) {
      EXPECT_EQ(std::vector<std::string>{}, Names()) << run.LastSaid;
    }
    ExpectWholeOrClearedByTwoFields(afterInsert, two, false);
  });
}

// A content callback that ends the program itself, as an import does on a
// record that does not fit or an index entry that cannot be written: the
// creation is undone before the program ends, whatever it had made.
uint8_t EndingField = 0;  // WriteEntries ends the program at this field
int32_t WriteImportedThenEnd(DosFile& data) {
  WriteImported(data);
  SayAndEnd(Msg::CannotAppendData, 0);
}
void WriteEntriesOrEnd(uint8_t field, DosFile& index) {
  WriteSortedEntries(field, index);
  if (field == EndingField) RecordIoError(FaultCode);
  FatalCheck(Msg::CannotWriteIndex);
}
int32_t WriteOneListedThenEnd(DosFile& list) {
  FileWrite(list, "\x35\x00\x00\x00", 4);
  SayAndEnd(Msg::CannotCreateDeletionList, 0);
}

TEST_F(Leftovers, ACreationEndedByItsOwnContentLeavesNothing) {
  const DirFiles two = MadeFromNothing(2, false);
  const struct {
    const char* Name;
    int32_t (*Records)(DosFile&);
    uint8_t EndAt;                  // WriteEntriesOrEnd's field; 0 none
    int32_t (*Listed)(DosFile&);
    PString Said;
  } Cases[] = {
      {"writing the records", WriteImportedThenEnd, 0, nullptr, Msg::CannotAppendData},
      {"the first index file's entries", WriteImported, 1, nullptr, Msg::CannotWriteIndex},
      {"the last index file's entries", WriteImported, 5, nullptr, Msg::CannotWriteIndex},
      {"the deletion list", WriteImported, 0, WriteOneListedThenEnd, Msg::CannotCreateDeletionList},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    PutBack({});
    EndingField = c.EndAt;
    const FailedRun run = RunWay(Way::FailOnce, 0, [&] {
      DescribeKnihy(5);
      CreationContent content;
      content.WriteRecords = c.Records;
      content.WriteEntries = WriteEntriesOrEnd;
      content.WriteListed = c.Listed;
      (void)CreateDatabaseFiles(Described, content);
    });
    EXPECT_EQ(0, run.ExitCode) << run.LastSaid;
    EXPECT_TRUE(Heard(run, c.Said)) << run.LastSaid;
    EXPECT_EQ(std::vector<std::string>{}, Names());
    ExpectWholeOrClearedByTwoFields({}, two, false);
  }
}

// Whatever stands under the name before a creation and is not the new
// database's goes: index files past its fields, rewrite and backup files,
// the deletion list, and the journal a stopped creation left.
TEST_F(Leftovers, ACreationClearsEveryFileOfTheNameItDoesNotMake) {
  const char* planted[] = {"KNIHY.IX1",     "KNIHY.IX2", "KNIHY.IXF",         "KNIHY.IX0.$$$", "KNIHY.IX9.OLD",
                           "KNIHY.DTA.$$$", "KNIHY.DTA.OLD", "KNIHY.DTA.OLD.$$$", "KNIHY.DRI",     "KNIHY.DRI.$$$",
                           "KNIHY.DRI.OLD", "KNIHY.JRN"};
  const DirFiles two = MadeFromNothing(2, false);
  PutBack({});
  for (const char* name : planted) WriteWholeFile(name, name);
  WriteWholeFile("OTHER.IX5", "another database's");
  const FailedRun run = RunWay(Way::FailOnce, 0, [] { CreateKnihy(2, false); });
  ASSERT_EQ(99, run.ExitCode) << run.LastSaid;
  DirFiles expected = two;
  expected["OTHER.IX5"] = "another database's";
  EXPECT_EQ(expected, TakeFiles(Dir));
}

// ---- What the tool tells, and what an opening clears ----

struct ToolRun {
  int Code = -1;
  std::string Out, Err;
};

ToolRun RunTool(const std::string& dir, const std::string& args) {
  const std::string command = "cd '" + dir + "' && " + ZAZNAM_TOOL_BIN + " " + args + " >.out 2>.err </dev/null";
  const int status = std::system(command.c_str());
  ToolRun run;
  run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = ReadWholeFile(dir + "/.out");
  run.Err = ReadWholeFile(dir + "/.err");
  std::filesystem::remove(dir + "/.out");
  std::filesystem::remove(dir + "/.err");
  return run;
}

bool Holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// (a) KNIHY of two fields with index files past them, rewrite and backup
// files: check names each, list does not call it sound; (b) the program
// opens it; (c) only its own files are left, and check and list find it
// sound.
TEST(LeftoversTold, AnOpeningLeavesOnlyTheDatabasesOwnFilesAndTheToolToldThemBefore) {
  const std::string dir = MakeTempDir("litter");
  WriteDatabaseFiles(dir, "KNIHY", {{"Jmeno", 10}, {"Rok", 4}}, {{"Alena", "1970"}, {"Petr", "1980"}}, true, {1});
  const std::vector<std::string> own = FilesIn(dir);
  const struct {
    const char* File;   // planted on the host
    const char* Line;   // check's line for it
  } Cases[] = {
      {"KNIHY.IX2", "Soubor, který k databázi nepatří: KNIHY.IX2"},
      {"KNIHY.IXF", "Soubor, který k databázi nepatří: KNIHY.IXF"},
      {"KNIHY.IX1.$$$", "Zbylý soubor nedokončeného příkazu: KNIHY.IX1.$$$"},
      {"KNIHY.IX0.OLD", "Zbylý soubor nedokončeného příkazu: KNIHY.IX0.OLD"},
      {"KNIHY.DRI.OLD", "Zbylý soubor nedokončeného příkazu: KNIHY.dri.OLD"},
      {"KNIHY.DTA.OLD.$$$", "Zbylý soubor nedokončeného příkazu: KNIHY.dta.OLD.$$$"},
  };
  for (const auto& c : Cases) WriteWholeFile(dir + "/" + c.File, "stale");

  const ToolRun check = RunTool(dir, "check KNIHY");
  EXPECT_EQ(1, check.Code) << check.Err;
  for (const auto& c : Cases) EXPECT_TRUE(Holds(check.Err, std::string(c.Line) + "\n")) << c.File << "\n" << check.Err;
  EXPECT_FALSE(Holds(check.Err, "KNIHY.IX0\n")) << check.Err;
  EXPECT_FALSE(Holds(check.Err, "KNIHY.IX1\n")) << check.Err;
  const ToolRun listed = RunTool(dir, "list");
  EXPECT_TRUE(Holds(listed.Out, "KNIHY\t2\t1\t1\t")) << listed.Out;
  EXPECT_FALSE(Holds(listed.Out, "v pořádku")) << listed.Out;

  Play(dir, {"key KeyNextRecord"});
  EXPECT_EQ(own, FilesIn(dir));
  const ToolRun clean = RunTool(dir, "check KNIHY");
  EXPECT_EQ(0, clean.Code) << clean.Err;
  EXPECT_TRUE(Holds(RunTool(dir, "list").Out, "\tv pořádku\n"));
}

// A name that cannot be looked up (a link that loops) is not litter: check
// says it cannot be read, and list says so instead of "v pořádku".
TEST(LeftoversTold, ANameThatCannotBeLookedUpIsAFileThatCannotBeRead) {
  const std::string dir = MakeTempDir("loop");
  WriteDatabaseFiles(dir, "KNIHY", {{"Jmeno", 10}}, {{"Alena"}});
  std::filesystem::create_symlink("KNIHY.IX0.$$$", dir + "/KNIHY.IX0.$$$");
  const ToolRun check = RunTool(dir, "check KNIHY");
  EXPECT_EQ(1, check.Code) << check.Err;
  EXPECT_TRUE(Holds(check.Err, "Soubor nelze přečíst: KNIHY.IX0.$$$\n")) << check.Err;
  EXPECT_FALSE(Holds(check.Err, "Zbylý soubor")) << check.Err;
  const ToolRun listed = RunTool(dir, "list");
  EXPECT_TRUE(Holds(listed.Out, "\tnelze přečíst: KNIHY.IX0.$$$\n")) << listed.Out;
}

// ---- FindLeftovers over a seam whose lookup fails ----

std::string FailingLookup;
uint16_t FindFailingOne(const PString& name, DosEntryKind* kind) {
  if (strcasecmp(ToStdString(name).c_str(), FailingLookup.c_str()) == 0) return FaultCode;
  return HostDos.Find(name, kind);
}

TEST_F(Leftovers, ALookupThatFailsIsToldApartFromALeftover) {
  WriteDatabaseFiles(Dir, "KNIHY", {{"Jmeno", 10}, {"Rok", 4}}, {{"Alena", "1970"}}, false);
  WriteWholeFile("KNIHY.JRN", "half a journal");
  WriteWholeFile("KNIHY.IX1.$$$", "a rewrite cut short");
  WriteWholeFile("KNIHY.IX5", "past the fields");
  NameDatabase(Str("KNIHY"));
  const struct {
    const char* Failing;                 // the name whose lookup fails; "" none
    std::vector<std::string> Found;      // in FindLeftovers' order
    bool Failed;
  } Cases[] = {
      {"", {"KNIHY.JRN", "KNIHY.IX1.$$$", "KNIHY.IX5"}, false},
      {"KNIHY.JRN", {"KNIHY.IX1.$$$", "KNIHY.IX5"}, true},                   // a file that is there
      {"KNIHY.IX9.OLD", {"KNIHY.JRN", "KNIHY.IX1.$$$", "KNIHY.IX5"}, true},  // a name nothing stands under
      {"KNIHY.IX5", {"KNIHY.JRN", "KNIHY.IX1.$$$"}, true},                   // past the fields
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(*c.Failing ? c.Failing : "nothing fails");
    FailingLookup = c.Failing;
    Dos.Find = FindFailingOne;
    PString names[8];
    bool failed = !c.Failed;
    const int32_t found = FindLeftovers(names, 8, &failed);
    LeftoverSurvey survey;
    SurveyLeftovers(&survey);
    Dos = HostDos;
    std::vector<std::string> got;
    for (int32_t i = 0; i < found; i++) got.push_back(ToStdString(names[i]));
    EXPECT_EQ(c.Found, got);
    EXPECT_EQ(c.Failed, failed);
    EXPECT_EQ(PendingIoError, 0);
    ASSERT_EQ(c.Failed ? 1 : 0, survey.UnreadableCount);
    if (c.Failed) {
      EXPECT_EQ(c.Failing, ToStdString(survey.Unreadable[0]));
    }
  }
}

}  // namespace
