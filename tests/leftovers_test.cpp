// tests/leftovers_test.cpp — what commands that stopped leave under a
// database's name: check and list tell each such file, an opening clears
// them, and a name that cannot be looked up is a file that cannot be read,
// never litter.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/files.h"
#include "store/store.h"
#include "tests/support/command_env.h"
#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"
#include "tests/support/fault_dos.h"

namespace {

class Leftovers : public CommandTestDir {};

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
  DatabaseName = Str("KNIHY");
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
