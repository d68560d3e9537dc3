// tests/console_speech_test.cpp — real speech of the console driver over a
// speech-dispatcher of the test's own: a key stops what is being spoken
// before it is handled, and speech starts only where the server has a
// module with a Czech voice.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/support/console.h"
#include "tests/support/e2e.h"
#include "tulka/console_driver.h"
#include "tulka/console_speech.h"

// Skipped where the server or its generic module is not installed, or tulka
// was built without libspeechd. Each test starts the server as it needs it.
class ConsoleSpeechServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = PrivateSpeechd::Missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  void TearDown() override { Server.Stop(); }
  PrivateSpeechd Server;
};

// ---- A key stops speech ----

// Runs the console driver with --speech in a child of the test, over the
// fake program with these steps, reading keys from standard input (a pipe
// holding keys, then its end) and printing to nothing; returns what the
// server was asked for (PrivateSpeechd::Calls) once it holds calls, or
// what it holds after 20 s.
static std::string SynthCallsOfDriver(PrivateSpeechd& server, const std::string& steps, const std::string& keys,
                                      const std::string& calls) {
  std::string dir = MakeTempDir("console-cancel");
  int in[2];
  if (pipe(in) != 0 || write(in[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return "no pipe";
  close(in[1]);
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int out = open("/dev/null", O_WRONLY);
    if (dup2(in[0], 0) < 0 || dup2(out, 1) < 0) _exit(98);
    setenv("SPEECHD_ADDRESS", server.Address().c_str(), 1);
    setenv("CONSOLE_FAKE", steps.c_str(), 1);
    setenv("CONSOLE_FAKE_LOG", (dir + "/log").c_str(), 1);
    setenv("TERM", "xterm", 1);
    ConsoleOptions options;
    options.Speech = true;
    char fake[] = CONSOLE_FAKE_BIN;
    char* const argv[] = {fake, nullptr};
    _exit(RunConsoleDriver(CodePage::Cp852, options, argv));
  }
  close(in[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << steps;
  std::string asked;
  for (int i = 0; i < 400 && (asked = server.Calls()).size() < calls.size(); i++) usleep(50 * 1000);
  return asked;
}

// Every place the driver waits for a key: each key read cancels first, and
// only then comes what it brings; texts of one answer are all sent.
TEST_F(ConsoleSpeechServer, EachKeyCancelsBeforeItsAnswerIsSent) {
  struct Case {
    const char* Steps;
    const char* Keys;
    const char* Calls;
  } cases[] = {
      {"say:Dlouhý text!<TO30/1000/50000/2>\r\ndruhý řádek|key|exit:0", "x\r",
       "text Dlouhý text\ntone\ntext druhý řádek\ncancel\ntext Klávesa nemá příkaz.\ncancel\n"},
      {"names|key|exit:0", "\x1b[21~\x1b[B\r",
       "cancel\ntext Nabídka: Vyhledávání, F2\ncancel\ntext Kde jsem, F3\ncancel\n"},
      {"line:5:|exit:0", "ř \r", "cancel\nchar ř\ncancel\nchar space\ncancel\n"},  // a space by its name
      {"ask:Opravdu|exit:0", "qa", "text Opravdu (a/n)\ncancel\ntext Odpověz a nebo n.\ncancel\ntext ano\n"},
  };
  // Without the sound's file the tone is left out, never spoken.
  bool tone = FileExists("/usr/share/sounds/sound-icons/message");
  for (const Case& c : cases) {
    PrivateSpeechd server;  // a log of its own
    ASSERT_TRUE(server.Start());
    std::string calls = c.Calls;
    if (!tone && calls.find("tone\n") != std::string::npos) calls.erase(calls.find("tone\n"), 5);
    EXPECT_EQ(SynthCallsOfDriver(server, c.Steps, c.Keys, calls), calls) << c.Steps;
  }
}

// With the real server: a long text is being spoken and more are queued
// behind it when a key comes; the server is told to cancel before the key's
// answer arrives, the rest is never spoken, and the answer is.
TEST_F(ConsoleSpeechServer, AKeyStopsTheServerMidTextAndItsAnswerIsSpoken) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  ASSERT_TRUE(Server.Start(3));
  std::string dir = MakeTempDir("console-interrupt");
  Terminal t("interrupt");
  t.Start(dir, "SPEECHD_ADDRESS=" + Server.Address() + " " +
                   FakeCommand(dir, "say:Dlouhý text|say:druhý|say:třetí|say:čtvrtý|key|say:Odpověď|exit:0",
                               "--speech"));
  ASSERT_TRUE(t.WaitFor("čtvrtý"));
  ASSERT_TRUE(Server.LogShows("Command sent to output module: |<speak>Dlouhý text</speak>|"));
  t.Keys({"Enter"});
  std::vector<std::string> said = Server.SaidThrough("Odpověď");
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  EXPECT_EQ(FakeLog(dir), "key 13\nexit\n");
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "Odpověď");
  EXPECT_EQ(std::count(said.begin(), said.end(), "čtvrtý"), 0);
  std::string log = Server.Log();
  size_t cancel = log.find("Cancel received from fd");
  size_t answer = log.find("Queueing message |Odpověď|");
  ASSERT_NE(cancel, std::string::npos);
  ASSERT_NE(answer, std::string::npos);
  EXPECT_LT(cancel, answer);
}

// ---- A Czech voice ----

// The server's modules, each with a voice in one language ("file" the
// default): speech goes on with the default when it speaks Czech, else with
// the first that does; with none, tulka says so once and only prints.
TEST_F(ConsoleSpeechServer, SpeaksOnlyThroughAModuleWithACzechVoice) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  struct Case {
    std::vector<std::string> Voices;
    const char* Set;   // the other module set to look at its voices, "" for none
    const char* Said;  // printed once at start, "" for nothing
  } cases[] = {
      {{"cs"}, "", ""},
      {{"de", "cs"}, "file2", ""},
      {{"de", "en"}, "file2", "Hlasový výstup nemá český hlas (moduly: file, file2); pokračuji jen výpisem."},
  };
  for (const Case& c : cases) {
    std::string tag = c.Voices[0] + std::to_string(c.Voices.size());
    PrivateSpeechd server;
    ASSERT_TRUE(server.Start(0, c.Voices)) << tag;
    std::string dir = MakeTempDir("console-czech");
    Terminal t("czech" + tag);
    t.Start(dir, "SPEECHD_ADDRESS=" + server.Address() + " " + FakeCommand(dir, "say:jedna|key|exit:0", "--speech"));
    ASSERT_TRUE(t.WaitFor("jedna")) << tag;
    bool speaks = *c.Said == '\0';
    if (speaks) {
      EXPECT_EQ(server.Said(1), std::vector<std::string>{"jedna"}) << tag;  // before the key stops it
    }
    t.Keys({"Enter"});
    ASSERT_TRUE(t.WaitFor(Terminal::End)) << tag;
    std::string screen = t.Screen();
    EXPECT_EQ(FakeLog(dir), "key 13\nexit\n") << tag;
    EXPECT_EQ(CountOf(screen, "Hlasový výstup"), speaks ? 0u : 1u) << screen;
    if (!speaks) {
      EXPECT_NE(screen.find(c.Said), std::string::npos) << screen;
    }
    std::string log = server.Log();
    EXPECT_EQ(log.find("Queueing message") != std::string::npos, speaks) << tag;
    EXPECT_EQ(CountOf(log, "SET SELF OUTPUT_MODULE"), *c.Set ? 1u : 0u) << tag;
    if (*c.Set) {
      EXPECT_NE(log.find(std::string("SET SELF OUTPUT_MODULE ") + c.Set), std::string::npos) << tag;
    }
  }
}
