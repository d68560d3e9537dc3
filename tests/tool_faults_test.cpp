// tests/tool_faults_test.cpp — zaznam-tool's subcommands run in-process in
// a child, with host calls failing through the Dos seam: what they say and
// their exit code tell the truth about the files they leave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <strings.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "tests/support/crash_dos.h"
#include "tests/support/db_check.h"
#include "tests/support/dir_snapshot.h"
#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"
#include "tests/support/fault_dos.h"
#include "tests/support/host_name.h"
#include "tests/support/tool_child.h"
#include "tool/tool.h"

namespace {

const std::vector<FixtureField> Fields = {{"Autor", 10}, {"Nazev", 12}, {"Rok", 4}};
const std::vector<std::vector<std::string>> Records = {{"Capek", "Valka", "1936"}, {"Hasek", "Svejk", "1921"},
                                                       {"Arbes", "Xaverius", "1873"}, {"Nemcova", "Babicka", "1855"},
                                                       {"Zeyer", "Raduz", "1898"}};

class ToolFaults : public DosTestDir {};

// ---- The deletion list of a conversion ----

// The deletion list's openings so far, and the handle of the one to fail.
int32_t ListOpens = 0;
DosHandle FailingHandle = DosNoHandle;

bool IsList(const PString& name) { return strcasecmp(ToStdString(name).c_str(), "KNIHY.DRI") == 0; }

// The check opens the list first; the conversion's own opening fails.
uint16_t SecondListOpenFails(const PString& name, DosHandle* handle) {
  if (IsList(name) && ++ListOpens == 2) {
    *handle = DosNoHandle;
    return FaultCode;
  }
  return HostDos.Open(name, handle);
}
uint16_t SecondListReadFails(const PString& name, DosHandle* handle) {
  const uint16_t code = HostDos.Open(name, handle);
  if (code == 0 && IsList(name) && ++ListOpens == 2) FailingHandle = *handle;
  return code;
}
uint16_t ReadFailsOnItsHandle(DosHandle h, int64_t pos, void* buf, uint32_t count, uint32_t* done) {
  if (h == FailingHandle) {
    *done = 0;
    return FaultCode;
  }
  return HostDos.ReadAt(h, pos, buf, count, done);
}

TEST_F(ToolFaults, AConversionRefusesADeletionListItCannotRead) {
  const struct {
    const char* Name;
    void (*Spoil)();   // on the files, before the run
    void (*Arm)();     // on the seam, in the child
    const char* Said;
  } Cases[] = {
      {"its open failing", [] {}, [] { Dos.Open = SecondListOpenFails; }, "nelze číst seznam výmazů"},
      {"its read failing", [] {}, [] {
         Dos.Open = SecondListReadFails;
         Dos.ReadAt = ReadFailsOnItsHandle;
       }, "nelze číst seznam výmazů"},
      {"a directory at its name", [] {
         std::filesystem::remove("KNIHY.DRI");
         std::filesystem::create_directory("KNIHY.DRI");
       }, [] {}, "Soubor nelze přečíst: KNIHY.dri"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    PutFiles(".", {});
    WriteDatabaseFiles(".", "KNIHY", Fields, Records, true, {1, 3});
    c.Spoil();
    const DirFiles before = TakeFiles(".");
    ListOpens = 0;
    FailingHandle = DosNoHandle;
    const ToolChild run = RunToolInChild(
        ConvertDatabase, [] { Options.Args = {"KNIHY", "KAM"}; Options.ToPage = CodePage::Kamenicky; }, c.Arm);
    EXPECT_EQ(ExitProblems, run.Code) << run.Said;
    EXPECT_TRUE(Said(run, c.Said)) << run.Said;
    EXPECT_FALSE(Said(run, "převedena")) << run.Said;
    EXPECT_EQ(before, TakeFiles("."));
  }
}

// ---- The subcommands that change files ----

struct Subcommand {
  const char* Name;
  std::vector<int> Deleted;   // the fixture's deleted records
  void (*SetOptions)();
  int (*Run)();
  const char* Changed;        // the database it changes or makes
  const char* Done;           // its words when the change stands, up to the full stop
  void (*Damage)() = nullptr; // what the fixture has wrong before it
};

const Subcommand Subcommands[] = {
    {"import", {1}, [] { Options.Args = {"KNIHY", "in.csv"}; }, ImportDatabase, "KNIHY",
     "Dovezeny 2 záznamy do databáze KNIHY"},
    {"import --create", {}, [] {
       Options.Args = {"NOVA", "in.csv"};
       Options.Create = true;
     }, ImportDatabase, "NOVA", "Databáze NOVA vytvořena se 3 poli, dovezeny 2 záznamy"},
    {"pack", {1, 3}, [] {
       Options.Args = {"KNIHY"};
       Options.Yes = true;
     }, PackDatabase, "KNIHY", "Odstraněny 2 smazané záznamy"},
    {"convert", {1, 3}, [] {
       Options.Args = {"KNIHY", "KAM"};
       Options.ToPage = CodePage::Kamenicky;
     }, ConvertDatabase, "KAM", "Databáze KNIHY převedena do KAM (kódová stránka kam)"},
    {"repair", {1}, [] { Options.Args = {"KNIHY"}; }, RepairDatabase, "KNIHY", "Databáze KNIHY je opravena",
     [] { std::filesystem::remove("KNIHY.IX1"); }},
};

const Subcommand& SubcommandNamed(const std::string& name) {
  for (const Subcommand& c : Subcommands) {
    if (name == c.Name) return c;
  }
  std::abort();
}

DirFiles Fixture(const Subcommand& c) {
  PutFiles(".", {});
  WriteDatabaseFiles(".", "KNIHY", Fields, Records, true, c.Deleted);
  WriteWholeFile("in.csv", "Autor,Nazev,Rok\r\nMacha,Maj,1836\r\nErben,Kytice,1853\r\n");
  if (c.Damage != nullptr) c.Damage();
  return TakeFiles(".");
}

ToolChild RunSubcommand(const Subcommand& c, const std::function<void()>& arm) {
  return RunToolInChild(c.Run, c.SetOptions, arm);
}

// Each database of the directory opened as the program opens it, on a
// healthy disk: a journal left is played back, leftovers go.
void OpenEachAfresh() {
  for (const char* name : {"KNIHY", "NOVA", "KAM"}) {
    if (!FileExists(std::string(name) + ".DTA")) continue;
    const CodePage page = std::string(name) == "KAM" ? CodePage::Kamenicky : CodePage::Cp852;
    const ToolChild open = RunToolInChild(
        [] {
          SelectDatabase(Options.Args[0]);
          OpenSelectedDatabase();
          return ExitDone;
        },
        [&] {
          Options.Args = {name};
          Options.Page = page;
        },
        [] {});
    ASSERT_EQ(ExitDone, open.Code) << name << ": " << open.Said;
  }
}

// (a) The subcommand without a fault gives the files after it, and counts
// its faultable calls. (b) For each call, failing alone and every call
// failing from it on, the subcommand runs in a child from the files before
// it. (c) Each database is opened afresh on a healthy disk; a creation that
// left no data file is run again, as the next creation makes the whole of
// it over what is left. (d) The files are those before or those after, and
// the words and exit code say which.
class ToolFaultsOfEachSubcommand : public ToolFaults, public testing::WithParamInterface<const char*> {};

TEST_P(ToolFaultsOfEachSubcommand, EveryFailingCallLeavesTheFilesAsBeforeOrAsAfterAndSaysWhich) {
  const Subcommand& c = SubcommandNamed(GetParam());
  const DirFiles before = Fixture(c);
  const ToolChild clean = RunSubcommand(c, [] { ArmFault(INT32_MAX, false); });
  ASSERT_EQ(ExitDone, clean.Code) << clean.Said;
  ASSERT_TRUE(Said(clean, std::string(c.Done) + ".\n")) << clean.Said;
  const DirFiles after = TakeFiles(".");
  ASSERT_NE(before, after);
  const std::string changed = std::string(c.Changed) + ".DTA";
  const bool creates = !before.contains(changed);
  ASSERT_GT(clean.Calls, 10);

  for (const bool persist : {false, true}) {
    SCOPED_TRACE(persist ? "every call failing from one on" : "one call failing");
    for (int32_t n = 1; n <= clean.Calls; n++) {
      SCOPED_TRACE(testing::Message() << "at call " << n);
      PutFiles(".", before);
      const ToolChild run = RunSubcommand(c, [&] { ArmFault(n, persist); });
      ASSERT_TRUE(run.Code == ExitDone || run.Code == ExitProblems) << run.Code << "\n" << run.Said;
      const bool made = FileExists(changed);
      OpenEachAfresh();
      if (HasFatalFailure()) return;
      if (creates && !made) {
        // Nothing a start takes for a database: as before.
        EXPECT_EQ(ExitProblems, run.Code) << run.Said;
        EXPECT_FALSE(Said(run, c.Done)) << run.Said;
        ASSERT_EQ(ExitDone, RunSubcommand(c, [] {}).Code);
        EXPECT_EQ(after, TakeFiles(".")) << run.Said;
        continue;
      }
      const DirFiles now = TakeFiles(".");
      const bool stands = now == after;
      EXPECT_TRUE(stands || now == before) << run.Said;
      // Done only for what stands, a failure only for what did not happen.
      EXPECT_EQ(stands, run.Code == ExitDone) << run.Said;
      EXPECT_EQ(stands, Said(run, c.Done)) << run.Said;
    }
  }
}

// One test a subcommand, so that they run side by side.
INSTANTIATE_TEST_SUITE_P(Subcommands, ToolFaultsOfEachSubcommand,
                         testing::Values("import", "import --create", "pack", "convert", "repair"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           std::string name;
                           for (const char* at = param.param; *at != 0; at++) {
                             if (std::isalpha(static_cast<unsigned char>(*at))) name += *at;
                           }
                           return name;
                         });

// Whether the commit is behind: a journal was written and is gone. Asked
// at each directory flush, which the journal's writing and the commit make.
bool JournalWritten = false;
bool CommitBehind() {
  if (FileExists("KNIHY.JRN")) JournalWritten = true;
  return JournalWritten && !FileExists("KNIHY.JRN");
}

// The commit's flush of the directory fails: the journal is gone, the
// change stands on this disk.
uint16_t CommitFlushFails(const PString& name) {
  if (CommitBehind()) return FaultCode;
  return HostDos.SyncDirectory(name);
}

TEST_F(ToolFaults, AChangeWhoseCommitIsNotOnDiskIsDoneButToBeChecked) {
  for (const char* name : {"import", "pack", "repair"}) {
    SCOPED_TRACE(name);
    const Subcommand& c = SubcommandNamed(name);
    Fixture(c);
    const ToolChild clean = RunSubcommand(c, [] {});
    ASSERT_EQ(ExitDone, clean.Code) << clean.Said;
    const DirFiles after = TakeFiles(".");

    Fixture(c);
    const ToolChild run = RunSubcommand(c, [] {
      JournalWritten = false;
      Dos.SyncDirectory = CommitFlushFails;
    });
    EXPECT_EQ(ExitDone, run.Code) << run.Said;
    EXPECT_TRUE(Said(run, std::string(c.Done) +
                              ", ale zápis se nepodařilo potvrdit na disk (výpadek napájení ho ještě může vrátit); "
                              "zkontrolujte databázi: zaznam-tool check KNIHY\n"))
        << run.Said;
    OpenEachAfresh();
    EXPECT_EQ(after, TakeFiles("."));
  }
}

// ---- An export's output ----

TEST_F(ToolFaults, AnExportIsToldDoneOnlyWhenItsOutputIsWhole) {
  const struct {
    const char* Output;   // -o; "" standard output, on a full disk
    const char* Said;
  } Cases[] = {{"/dev/full", "Soubor nelze zapsat: /dev/full: disk je plný\n"},
               {"", "Výstup nelze zapsat: disk je plný\n"}};
  WriteDatabaseFiles(".", "KNIHY", Fields, Records, true);
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Output);
    const std::string output = c.Output;
    const ToolChild run = RunToolInChild(
        ExportDatabase,
        [&] {
          Options.Args = {"KNIHY"};
          Options.Output = output;
          if (output.empty() && std::freopen("/dev/full", "w", stdout) == nullptr) _exit(98);
        },
        [] {});
    EXPECT_EQ(ExitProblems, run.Code) << run.Said;
    EXPECT_EQ(c.Said, run.Said);
  }
}

// ---- The check after a repair ----

std::string FailingName;   // the file that cannot be opened once the commit is behind
uint16_t FlushNoticingTheCommit(const PString& name) {
  CommitBehind();
  return HostDos.SyncDirectory(name);
}
uint16_t OpenFailsAfterTheCommit(const PString& name, DosHandle* handle) {
  if (CommitBehind() && strcasecmp(ToStdString(name).c_str(), FailingName.c_str()) == 0) {
    *handle = DosNoHandle;
    return FaultCode;
  }
  return HostDos.Open(name, handle);
}

// A file the check after the repair cannot read is no problem the repair
// left: the repair is done, and the check is to be run again. What a
// rebuild cannot mend still is.
TEST_F(ToolFaults, ARepairWhoseCheckCannotReadAFileIsDone) {
  const std::string again = "Databáze KNIHY je opravena, ale kontrola potom nemohla přečíst všechny soubory; "
                            "spusťte ji znovu: zaznam-tool check KNIHY\n";
  const struct {
    const char* Unreadable;   // as the tool names it; "" none
    bool CutOff;              // the data file ends in part of a record
    int Code;
    std::string Said;
  } Cases[] = {
      {"KNIHY.IX1", false, ExitDone, again},
      {"KNIHY.dri", false, ExitDone, again},
      {"KNIHY.dta", false, ExitDone, again},
      {"", true, ExitProblems, "Na konci datového souboru je neúplný záznam (5 bajtů)\nTyto problémy oprava neodstraní.\n"},
      {"KNIHY.IX1", true, ExitProblems, "Tyto problémy oprava neodstraní.\n"},
  };
  const Subcommand& repair = SubcommandNamed("repair");
  for (const auto& c : Cases) {
    SCOPED_TRACE(testing::Message() << c.Unreadable << (c.CutOff ? ", a record cut off" : ""));
    Fixture(repair);
    if (c.CutOff) WriteWholeFile("KNIHY.DTA", ReadWholeFile("KNIHY.DTA") + "12345");
    FailingName = c.Unreadable;
    const ToolChild run = RunSubcommand(repair, [] {
      JournalWritten = false;
      Dos.SyncDirectory = FlushNoticingTheCommit;
      Dos.Open = OpenFailsAfterTheCommit;
    });
    EXPECT_EQ(c.Code, run.Code) << run.Said;
    EXPECT_TRUE(Said(run, c.Said)) << run.Said;
    if (*c.Unreadable) {
      EXPECT_TRUE(Said(run, "Soubor nelze přečíst: " + std::string(c.Unreadable) + "\n")) << run.Said;
    }
    EXPECT_FALSE(Said(run, "není v žádném indexu")) << run.Said;
    // The rebuild stands.
    const ToolChild check = RunToolInChild(CheckDatabase, [] { Options.Args = {"KNIHY"}; }, [] {});
    EXPECT_EQ(c.CutOff ? ExitProblems : ExitDone, check.Code) << check.Said;
    EXPECT_EQ(c.CutOff, Said(check, "neúplný záznam")) << check.Said;
  }
}

// A backup the commit can neither keep as a spare nor erase stays behind:
// litter the next opening clears, no problem the repair left. Only a
// backup that is there fails, so that the opening's sweep of names goes on.
bool IsStandingBackup(const PString& name) {
  return ToStdString(name).ends_with(".OLD") && !HostPathOf(name).empty() && FileExists(HostPathOf(name));
}
uint16_t EraseKeepingBackups(const PString& name) {
  return IsStandingBackup(name) ? FaultCode : HostDos.Erase(name);
}
uint16_t RenameKeepingBackups(const PString& from, const PString& to) {
  return IsStandingBackup(from) ? FaultCode : HostDos.Rename(from, to);
}

TEST_F(ToolFaults, ARepairWhoseBackupsCannotGoIsDone) {
  const Subcommand& repair = SubcommandNamed("repair");
  Fixture(repair);
  ASSERT_EQ(ExitDone, RunSubcommand(repair, [] {}).Code);
  const DirFiles after = TakeFiles(".");
  Fixture(repair);
  const ToolChild run = RunSubcommand(repair, [] {
    Dos.Erase = EraseKeepingBackups;
    Dos.Rename = RenameKeepingBackups;
  });
  EXPECT_EQ(ExitDone, run.Code) << run.Said;
  EXPECT_TRUE(Said(run, "Zbylý soubor nedokončeného příkazu: KNIHY.IX0.OLD\n")) << run.Said;
  EXPECT_TRUE(Said(run, "Databáze KNIHY je opravena, ale uvedené soubory nedokončeného příkazu nešlo odstranit; "
                        "odstraní je příští otevření databáze.\n"))
      << run.Said;
  OpenEachAfresh();
  EXPECT_EQ(after, TakeFiles("."));
}

// ---- A check whose read fails partway ----

// The handle of the check's own opening of the file named FailingName, and
// its reads failing from byte 512 on: past the first block the check loads.
DosHandle PartwayHandle = DosNoHandle;
uint16_t OpenNoticingTheFile(const PString& name, DosHandle* handle) {
  const uint16_t code = HostDos.Open(name, handle);
  if (code == 0 && strcasecmp(ToStdString(name).c_str(), FailingName.c_str()) == 0) PartwayHandle = *handle;
  return code;
}
uint16_t ReadFailsPartway(DosHandle h, int64_t pos, void* buf, uint32_t count, uint32_t* done) {
  if (h == PartwayHandle && pos + count > 512) {
    *done = 0;
    return FaultCode;
  }
  return HostDos.ReadAt(h, pos, buf, count, done);
}

// KNIHY of 200 records, its first two entries of Nazev pointing at each
// other's records. A read of the index file that fails past them leaves
// what the check read told and the failure said, and nothing that needs
// the rest of the file: not its count, not the records it would lack. A
// read of the data file that fails past its head leaves only the failure.
TEST_F(ToolFaults, ACheckWhoseReadFailsPartwayTellsOnlyWhatItRead) {
  std::vector<std::vector<std::string>> records;
  for (int r = 0; r < 200; r++) records.push_back({"Autor" + std::to_string(r), "Nazev" + std::to_string(r), "1900"});
  WriteDatabaseFiles(".", "KNIHY", Fields, records, true);
  std::vector<CheckedEntry> entries = ReadIndex("KNIHY.IX1").Entries;
  std::swap(entries[0].RecordPos, entries[1].RecordPos);
  WriteWholeFile("KNIHY.IX1", IndexBytes(entries));
  const auto record = [&](int32_t position) {
    const int32_t size = FixtureRecordPos(Fields, 1) - FixtureRecordPos(Fields, 0);
    return "záznam č. " + std::to_string((position - FixtureRecordPos(Fields, 0)) / size + 1) +
           " (pozice " + std::to_string(position) + ")";
  };
  const auto differs = [&](int item) {
    const CheckedEntry& e = entries[static_cast<size_t>(item - 1)];
    const CheckedEntry& other = entries[static_cast<size_t>(2 - item)];
    return "index pole Nazev (KNIHY.IX1), položka " + std::to_string(item) + ": klíč „" + e.Key +
           "“ není hodnota pole („" + other.Key + "“) v " + record(e.RecordPos) + "\n";
  };
  const struct {
    const char* Failing;
    std::string Said;
  } Cases[] = {
      {"KNIHY.IX1", differs(1) + differs(2) + "Soubor nelze přečíst: KNIHY.IX1\n"},
      {"KNIHY.DTA", "Soubor nelze přečíst: KNIHY.dta\n"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Failing);
    FailingName = c.Failing;
    PartwayHandle = DosNoHandle;
    ASSERT_GT(std::filesystem::file_size(c.Failing), 1024u);
    const ToolChild run = RunToolInChild(CheckDatabase, [] { Options.Args = {"KNIHY"}; }, [] {
      Dos.Open = OpenNoticingTheFile;
      Dos.ReadAt = ReadFailsPartway;
    });
    EXPECT_EQ(ExitProblems, run.Code) << run.Said;
    EXPECT_EQ(c.Said, run.Said);
  }
}

// ---- A journal the opening cannot read ----

// An import stopped with its journal written and some index files swapped;
// then an export whose opening fails at each call in turn. An export that
// goes on has played the import back and exports the records as before it;
// one that ends has said so and left every file as it found it; a healthy
// opening then finds the database as before the import.
TEST_F(ToolFaults, AnExportAfterAStoppedImportExportsOnlyWhatStands) {
  const Subcommand& import = SubcommandNamed("import");
  const DirFiles before = Fixture(import);
  const auto exportKnihy = [] { Options.Args = {"KNIHY"}; };
  const ToolChild clean = RunToolInChild(ExportDatabase, exportKnihy, [] {});
  ASSERT_EQ(ExitDone, clean.Code) << clean.Said;
  // The first stop that leaves a journal and an index file swapped.
  DirFiles stopped;
  for (int32_t n = 1; n < 200 && !stopped.contains("KNIHY.IX0.OLD"); n++) {
    PutFiles(".", before);
    std::filesystem::create_directory(Home);
    ASSERT_EQ(StopExitCode, RunSubcommand(import, [&] { ArmStop(n, StopKind::Kill); }).Code);
    stopped = TakeFiles(".");
  }
  ASSERT_TRUE(stopped.contains("KNIHY.JRN") && stopped.contains("KNIHY.IX0.OLD"));
  const int32_t calls = RunToolInChild(ExportDatabase, exportKnihy, [] { ArmFault(INT32_MAX, false); }).Calls;
  PutFiles(".", stopped);
  bool unreadableSaid = false;
  for (int32_t n = 1; n <= calls; n++) {
    SCOPED_TRACE(testing::Message() << "failing call " << n);
    PutFiles(".", stopped);
    const ToolChild run = RunToolInChild(ExportDatabase, exportKnihy, [&] { ArmFault(n, false); });
    unreadableSaid |= Said(run, "jeho deník nelze přečíst");
    if (run.Code == ExitDone) {
      EXPECT_TRUE(Said(run, "Nedokončený příkaz byl vrácen.")) << run.Said;
    } else {
      EXPECT_EQ(ExitProblems, run.Code) << run.Said;
      EXPECT_FALSE(Said(run, "Vyvezen")) << run.Said;
    }
    ASSERT_EQ(ExitDone, RunToolInChild(ExportDatabase, exportKnihy, [] {}).Code);
    EXPECT_EQ(before, TakeFiles("."));
  }
  EXPECT_TRUE(unreadableSaid);
}

}  // namespace
