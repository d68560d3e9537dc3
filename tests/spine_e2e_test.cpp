// The program seen from outside: started from a shell, and started by the
// scripted driver, in both builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"

namespace {

// Start-up up to the command loop: a new database KNIHY with one field.
const std::string CreateKnihy = ScriptOf(Concatenated(CreationScript("KNIHY", {{"Jmeno", "20"}}), {"yes"}));

// The index of the first line equal to text, or -1.
int IndexOf(const ScriptRun& run, const std::string& text) {
  for (size_t i = 0; i < run.Lines.size(); i++)
    if (run.Lines[i] == text) return static_cast<int>(i);
  return -1;
}

// The space after the slot number keeps slot 1 from matching the lines of slots 10 to 15. Unless
// exactly one line matches, the result is a text such as "(2 lines)", which equals no expected
// line and puts the count into the failure message.
std::string NamesLine(const ScriptRun& run, int slot) {
  auto lines = LinesStartingWith(run, "names " + std::to_string(slot) + " ");
  return lines.size() == 1 ? lines[0] : "(" + std::to_string(lines.size()) + " lines)";
}

TEST(ProgramStart, FromAShellSaysTheDriverIsMissingAndEndsWithZero) {
  const std::string dir = MakeTempDir("shell");
  // exec puts the program in the shell's place, so the status from pclose is the program's own: a
  // death by signal fails WIFEXITED instead of passing as a shell exit code above 128. The last
  // redirection brings error output into the same pipe.
  const std::string command = "cd '" + dir + "' && exec '" + ZAZNAM_BIN + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, p);
  std::string out;
  char buf[256];
  // Reads until fread returns 0, before pclose: closing the pipe with output still to come could
  // end the program by SIGPIPE and change the status checked below.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = pclose(p);
  EXPECT_EQ("Tulka API not loaded\r\n", out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // The program ran with dir as its current directory, so a file it created by a relative name
  // would show here.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// The link closed at the first question: what start-up did before it.
TEST(ProgramStart, RegistersTheNamesAndTheTitleInTheBytesOfEachBuild) {
  // The last argument picks the build, false for Latin-2 (CP852) and true for Kamenický.
  ScriptRun latin2 = RunScript(MakeTempDir("names-cp852"), "close\n", false);
  ScriptRun kam = RunScript(MakeTempDir("names-kam"), "close\n", true);
  for (const ScriptRun* run : {&latin2, &kam}) {
    SCOPED_TRACE(run->Transcript);
    EXPECT_EQ(0, run->ExitCode);
    // An ASSERT, because the checks below index up to Lines[20]: four lines of binding and calls
    // (0 to 3), sixteen names lines (4 to 19), then the title.
    ASSERT_GE(run->Lines.size(), 21u);
    EXPECT_EQ("bind 0-7 10-32 34 36-63 68-81 89 90 92 96 97 101 103 107 117 119-125 135 137 138 140 146 147",
              run->Lines[0]);
    EXPECT_EQ("call 15", run->Lines[1]);
    EXPECT_EQ("call 17 <00 00 00 00>", run->Lines[2]);
    EXPECT_EQ("call 16 <00 00 00 00>", run->Lines[3]);
    for (int slot = 0; slot < 16; slot++)
      EXPECT_EQ(0u, run->Lines[4 + slot].rfind("names " + std::to_string(slot) + " ", 0)) << slot;
    // One expectation serves both builds because á is A0 in both code pages.
    EXPECT_EQ("title \"Databáze verze 1.40\" <44 61 74 61 62 A0 7A 65 20 76 65 72 7A 65 20 31 2E 34 30>",
              run->Lines[20]);
    EXPECT_EQ("names 11 \"\"", NamesLine(*run, 11));
    // A text of plain ASCII letters has no byte list after it; the list stands only where letters
    // with accents occur.
    EXPECT_EQ("names 6 \"Skok\"", NamesLine(*run, 6));
    EXPECT_EQ("names 9 \"Záznam s názvy\" <5A A0 7A 6E 61 6D 20 73 20 6E A0 7A 76 79>", NamesLine(*run, 9));
    EXPECT_EQ("exit 0", run->Lines.back());
  }
  // The two builds differ in one byte here: ě is D8 in CP852 and 88 in Kamenický, while á stays
  // A0.
  EXPECT_EQ("names 3 \"Změna záznamu\" <5A 6D D8 6E 61 20 7A A0 7A 6E 61 6D 75>", NamesLine(latin2, 3));
  EXPECT_EQ("names 3 \"Změna záznamu\" <5A 6D 88 6E 61 20 7A A0 7A 6E 61 6D 75>", NamesLine(kam, 3));
  EXPECT_EQ("names 0 \"Vyhledávání\" <56 79 68 6C 65 64 A0 76 A0 6E A1>", NamesLine(latin2, 0));
  // á (A0) and í (A1) have the same bytes in both pages, so the whole line must agree.
  EXPECT_EQ(NamesLine(latin2, 0), NamesLine(kam, 0));
  // Slot 7 holds letters whose bytes differ between the two pages.
  EXPECT_EQ("names 7 \"Přečtu záznam\" <50 FD 65 9F 74 75 20 7A A0 7A 6E 61 6D>", NamesLine(latin2, 7));
  EXPECT_EQ("names 7 \"Přečtu záznam\" <50 A9 65 87 74 75 20 7A A0 7A 6E 61 6D>", NamesLine(kam, 7));
  // A mixed case: ř changes from FD to A9, í stays A1.
  EXPECT_EQ("names 4 \"Pořadí\" <50 6F FD 61 64 A1>", NamesLine(latin2, 4));
  EXPECT_EQ("names 4 \"Pořadí\" <50 6F A9 61 64 A1>", NamesLine(kam, 4));
}

TEST(ProgramEnd, QuitsOnEscapeAndShutdownClosingTheDatabase) {
  const struct {
    const char* Key;
    bool Kamenicky;
  } Cases[] = {{"KeyEscape", false}, {"KeyEscape", true}, {"KeyShutdown", false}, {"KeyShutdown", true}};
  for (const auto& c : Cases) {
    ScriptRun run = RunScript(MakeTempDir("quit"), CreateKnihy + "key " + c.Key + "\n", c.Kamenicky);
    SCOPED_TRACE(run.Transcript);
    EXPECT_EQ(0, run.ExitCode);
    // One side is made a std::string so that the comparison is of characters; two const char
    // pointers would be compared by address.
    int key = IndexOf(run, "key -> " + std::string(c.Key == std::string("KeyEscape") ? "27 " : "16974 ") + c.Key);
    // Rules out both -1 (key line not found) and 0, since the line before the key is read next.
    ASSERT_GT(key, 0);
    // The empty database's field is spoken, empty, before the first key.
    EXPECT_EQ("say \"\"", run.Lines[key - 1]);
    // Exactly three lines may follow the key: the closing message, call 14 and the exit line. This
    // also keeps the indices key + 1 to key + 3 in range.
    ASSERT_EQ(static_cast<size_t>(key) + 4, run.Lines.size());
    EXPECT_EQ(SayLine("Zavírám databázi", c.Kamenicky), run.Lines[key + 1]);
    EXPECT_EQ("call 14", run.Lines[key + 2]);
    EXPECT_EQ("exit 0", run.Lines[key + 3]);
  }
}

TEST(CommandLoop, RefusesOnAnEmptyDatabaseAndIgnoresUnknownCodes) {
  ScriptRun run = RunScript(MakeTempDir("refuse"),
                            CreateKnihy + "key KeySpace\nkey 453\nkey KeyReadRecord\nkey KeyEnter\nkey KeyEscape\n");
  SCOPED_TRACE(run.Transcript);
  EXPECT_EQ(0, run.ExitCode);
  int space = IndexOf(run, "key -> 32 KeySpace");
  ASSERT_GT(space, 0);
  // The lines are compared as one unbroken run, so silence is tested too: 453 is ignored because
  // the next key line follows it directly, while KeyReadRecord and KeyEnter are each followed by
  // the refusal.
  const std::vector<std::string> expected = {
      "key -> 32 KeySpace", "key -> 453", "key -> 455 KeyReadRecord", SayLine("databáze je prázdná"),
      "key -> 13 KeyEnter", SayLine("databáze je prázdná"), "key -> 27 KeyEscape",
  };
  ASSERT_GE(run.Lines.size(), space + expected.size());
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(expected[i], run.Lines[space + i]);
}

// (a) the database is created and the loop reached; (b) the driver goes
// away at the key read; (c) the program ends with 0 and sends nothing more,
// not even the exit entry.
TEST(ProgramEnd, ALostDriverEndsTheProgramWithZeroAndNoFurtherRequest) {
  const std::string dir = MakeTempDir("lost");
  ScriptRun run = RunScript(dir, CreateKnihy + "close\n");
  SCOPED_TRACE(run.Transcript);
  EXPECT_EQ(0, run.ExitCode);
  ASSERT_GE(run.Lines.size(), 2u);
  // With the lost key read second to last and the exit line last, there is no room for a call 14
  // or a farewell between them.
  EXPECT_EQ("key -> close", run.Lines[run.Lines.size() - 2]);
  EXPECT_EQ("exit 0", run.Lines.back());
  EXPECT_TRUE(FileExists(dir + "/KNIHY.DTA"));
}

// With a database open, quitting and a driver lost at any wait both
// rewrite the header (LastChange is stamped anew, whether or not anything
// changed) and nothing else; only quitting calls the exit entry.
TEST(ProgramEnd, EveryEndWithADatabaseOpenWritesTheHeaderOnly) {
  const struct {
    const char* Where;
    const char* Script;
    bool Quits;
  } Cases[] = {
      {"KeyEscape", "line KNIHY\nkey KeyEscape\n", true},
      {"KeyShutdown", "line KNIHY\nkey KeyShutdown\n", true},
      {"lost at the key read", "line KNIHY\nclose\n", false},
      {"lost at the deletion question", "line KNIHY\nkey KeyDeleteDatabase\nclose\n", false},
      {"lost at the search prompt", "line KNIHY\nkey KeySearch\nclose\n", false},
  };
  // The length 4 is given because the stamp ends in a zero byte, at which a plain C string would
  // stop. Read as little-endian 0x006570E0, the high word 0x0065 is the date (year 0 from 1980,
  // month 3, day 5) and the low word 0x70E0 the time, 14:07.
  const std::string oldStamp("\xE0\x70\x65\x00", 4);  // the fixture's 5 March 1980 14:07
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Where);
    const std::string dir = MakeTempDir("end-open");
    WriteDatabaseFiles(dir, "KNIHY", {{"Jmeno", 10}}, {{"Alena"}, {"Bohus"}});
    const std::string before = ReadWholeFile(dir + "/KNIHY.DTA");
    const std::string index = ReadWholeFile(dir + "/KNIHY.IX0");
    // Makes sure that the old stamp is there at the start; otherwise the inequality after the run
    // would prove nothing.
    ASSERT_EQ(oldStamp, before.substr(8, 4));
    ScriptRun run = RunScript(dir, c.Script);
    SCOPED_TRACE(run.Transcript);
    EXPECT_EQ(0, run.ExitCode);
    ASSERT_GE(run.Lines.size(), 2u);
    EXPECT_EQ("exit 0", run.Lines.back());
    if (c.Quits) {
      EXPECT_EQ("call 14", run.Lines[run.Lines.size() - 2]);
    } else {
      // The waits print different requests, so only the common tail of the line is looked for.
      EXPECT_NE(std::string::npos, run.Lines[run.Lines.size() - 2].find(" -> close"));
      EXPECT_EQ(-1, IndexOf(run, "call 14"));
    }
    const std::string after = ReadWholeFile(dir + "/KNIHY.DTA");
    ASSERT_EQ(before.size(), after.size());
    // The run uses the real clock, so the new stamp can't be predicted, only told apart from the
    // old one.
    EXPECT_NE(oldStamp, after.substr(8, 4));
    EXPECT_EQ(before.substr(0, 8), after.substr(0, 8));   // magic and Created
    EXPECT_EQ(before.substr(12), after.substr(12));        // count, definitions, records
    EXPECT_EQ(index, ReadWholeFile(dir + "/KNIHY.IX0"));
  }
}

TEST(ProgramEnd, ALostDriverBeforeADatabaseIsOpenCreatesNoFile) {
  const std::string dir = MakeTempDir("lost-early");
  ScriptRun run = RunScript(dir, "close\n");
  EXPECT_EQ(0, run.ExitCode);
  ASSERT_GE(run.Lines.size(), 2u) << run.Transcript;
  // The first question is a line input of at most 8 characters, the database name.
  EXPECT_EQ("line 8 \"\" -> close", run.Lines[run.Lines.size() - 2]) << run.Transcript;
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST(LineInput, AReturnedLineIsCutAtItsFirstZeroByteAndAtItsMaximum) {
  const struct {
    // The doubled backslash hands the script a backslash and a 0, from which the driver makes the
    // zero byte; a real zero here would end the C string after KN.
    const char* Typed;
    const char* Name;
  } Cases[] = {{"KN\\0IHY", "KN"}, {"ABCDEFGHIJ", "ABCDEFGH"}};
  for (const auto& c : Cases) {
    const std::string dir = MakeTempDir("cut");
    // Everything after the first newline of CreateKnihy is reused, so only its name line is
    // replaced by the typed one.
    ScriptRun run = RunScript(dir, std::string("line ") + c.Typed + "\n" + CreateKnihy.substr(CreateKnihy.find('\n') + 1) +
                                       "key KeyEscape\n");
    SCOPED_TRACE(run.Transcript);
    EXPECT_EQ(0, run.ExitCode);
    // The cut name must be both the one spoken and the one the data file gets: ABCDEFGHIJ becomes
    // ABCDEFGH.
    EXPECT_NE(-1, IndexOf(run, SayLine(std::string(c.Name) + " připravena.")));
    EXPECT_TRUE(FileExists(dir + "/" + c.Name + ".DTA"));
  }
}

TEST(ScriptDriver, AMisfitOrUsedUpScriptEndsTheRunWithThree) {
  const struct {
    const char* Script;
    const char* Bang;
  } Cases[] = {
      {"key KeyEscape\n", "! a line was asked for, but script line 1 is \"key KeyEscape\""},
      {"", "! a line was asked for, but the script is used up"},
  };
  for (const auto& c : Cases) {
    ScriptRun run = RunScript(MakeTempDir("misfit"), c.Script);
    SCOPED_TRACE(run.Transcript);
    // The code 3 reports the script, not the program: the transcript still ends with exit 0. A
    // test that expects ExitCode 0 therefore also notices a script that no longer fits the
    // questions.
    EXPECT_EQ(3, run.ExitCode);
    EXPECT_NE(-1, IndexOf(run, c.Bang));
    EXPECT_EQ("exit 0", run.Lines.back());
  }
}

}  // namespace
