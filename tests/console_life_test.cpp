// tests/console_life_test.cpp — how tulka begins and ends: -h and -V, and
// the console driver telling at once that the program has ended while it
// waits for a person (a key, a line, an answer), in a real terminal (tmux)
// over the fake program of tests/console_fake.cpp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdlib>

#include "tests/support/console.h"
#include "tests/support/e2e.h"
#include "tulka/console_driver.h"

// ---- The program ends while the driver waits ----

TEST(ConsoleLife, TheProgramsEndIsToldAtOnceWhileAPersonIsAwaited) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  struct Case {
    const char* Steps;
    const char* Awaited;  // on the screen once the driver waits for the person
    bool Kill;            // SIGKILL to the program then; else it ends by itself
    const char* Told;     // nullptr: nothing is said
    const char* Exit;
  } cases[] = {
      // A text that ends in a space is printed only when the wait starts.
      {"say:Čekám na klávesu |key|exit:0", "Čekám na klávesu", true, "Program ukončen signálem 9.", "[exit 137]"},
      {"say:Vlož |line:8:Kůň|exit:0", "Kůň", true, "Program ukončen signálem 9.", "[exit 137]"},
      {"ask:Opravdu|exit:0", "Opravdu (a/n)", true, "Program ukončen signálem 9.", "[exit 137]"},
      // Asks for a key and ends without taking it.
      {"say:Čekám na klávesu |leave:3", nullptr, false, "Program skončil s kódem 3.", "[exit 3]"},
      {"say:Čekám na klávesu |leave:0", nullptr, false, "Program skončil.", "[exit 0]"},
      // A plain ending between requests is the program's own goodbye.
      {"say:Sbohem|exit:0", nullptr, false, nullptr, "[exit 0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Steps);
    std::string dir = MakeTempDir("console-life");
    Terminal t("life" + std::to_string(&c - cases));
    t.Start(dir, "CONSOLE_FAKE_PID='" + dir + "/pid' " + FakeCommand(dir, c.Steps));
    if (c.Kill) {
      ASSERT_TRUE(t.WaitFor(c.Awaited));
      pid_t program = std::atoi(ReadWholeFile(dir + "/pid").c_str());
      ASSERT_GT(program, 0);
      ASSERT_EQ(kill(program, SIGKILL), 0);
    }
    // No key is pressed: the driver must not need one to notice.
    ASSERT_TRUE(t.WaitFor(Terminal::End));
    std::string screen = t.Screen();
    if (c.Told) {
      EXPECT_EQ(CountOf(screen, c.Told), 1u) << screen;
    } else {
      EXPECT_EQ(screen.find("Program "), std::string::npos) << screen;
    }
    EXPECT_NE(screen.find(c.Exit), std::string::npos) << screen;
    EXPECT_NE(screen.find("[tty icanon echo ]"), std::string::npos) << screen;
  }
}

// ---- Help and version ----

TEST(ConsoleLife, HelpAndVersionAnswerWithoutStartingTheProgram) {
  std::string cmake = ReadWholeFile(std::string(ZAZNAM_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string project = "project(zaznam VERSION ";
  size_t at = cmake.find(project);
  ASSERT_NE(at, std::string::npos);
  at += project.size();
  const std::string version = cmake.substr(at, cmake.find_first_not_of("0123456789.", at) - at);
  ASSERT_FALSE(version.empty());
  const std::string usage = "usage: tulka [--codepage cp852|kam] --script FILE [--transcript FILE]\n";
  struct Case {
    const char* Options;
    int Code;
    std::string FirstLine;  // of standard output
  } cases[] = {
      {"-h", 0, usage},
      {"--help", 0, usage},
      {"--speech --help", 0, usage},
      {"-V", 0, "tulka " + version + "\n"},
      {"--version", 0, "tulka " + version + "\n"},
      {"-x", 2, ""},  // an unknown option, not a program named "-x"; the usage goes to stderr
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options);
    std::string dir = MakeTempDir("console-help");
    std::string out;
    int code = RunCommand({"sh", "-c", FakeCommand(dir, "say:Běžím|exit:5", c.Options) + " 2>/dev/null"}, &out);
    EXPECT_EQ(code, c.Code) << out;
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.FirstLine) << out;
    if (c.FirstLine == usage) {
      EXPECT_NE(out.find(ConsoleOptionsUsage), std::string::npos) << out;
    }
    EXPECT_FALSE(FileExists(dir + "/log")) << "the program was started";
  }
}
