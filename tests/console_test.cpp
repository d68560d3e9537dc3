// tests/console_test.cpp — the console driver in a real terminal (tmux):
// tulka serving the fake program (tests/console_fake.cpp) and the real
// zaznam; with a private speech-dispatcher, what reaches the server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "link/link.h"
#include "tests/support/console.h"
#include "tests/support/e2e.h"
#include "tulka/console_speech.h"

extern char** environ;

// ---- The fake program ----

// ---- In a terminal ----

TEST(ConsoleTerminal, KeysMenuEditorAndQuestionReachTheProgram) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string dir = MakeTempDir("console-keys");
  Terminal t("keys");
  t.Start(dir, FakeCommand(dir,
                           "names|say:Připraven|key|key|key|key|key|key|line:5:ab|line:8:|line:4:|signal|"
                           "ask:Opravdu|ask:Znovu|signal|say:hotovo|exit:0"));
  ASSERT_TRUE(t.WaitFor("Připraven"));
  t.Keys({"C-Home"});
  t.Keys({"Home", "End", "S-F9", "x", "F4", "BTab"});  // x is not a key of ours; F4's slot has no command
  ASSERT_TRUE(t.WaitFor("Klávesa nemá příkaz.", 2));
  t.Keys({"F10"});
  ASSERT_TRUE(t.WaitFor("Nabídka: Vyhledávání, F2"));
  t.Keys({"Down"});
  ASSERT_TRUE(t.WaitFor("Kde jsem, F3"));
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("\nab\n"));  // the editor's initial text ("Nabídka" holds "ab" too)
  t.Keys({"Left", "BSpace", "Right", "č", "d", "e", "f", "g", "Enter"});  // g is one too many: the bell
  ASSERT_TRUE(t.WaitFor("\nbčdef"));
  t.Type("Žluť ");
  t.Keys({"C-u"});
  t.Keys({"k", "ů", "ň", "Enter"});
  t.Keys({"Escape"});  // the editor's "zrušeno"; the program's cancel signal after it is not said again
  ASSERT_TRUE(t.WaitFor("Opravdu (a/n)"));
  t.Keys({"q", "a"});
  ASSERT_TRUE(t.WaitFor("Znovu (a/n)"));
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  std::string screen = t.Screen();
  EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
  EXPECT_EQ(FakeLog(dir), "key 397\nkey 404\nkey 408\nkey 471\nkey 390\nkey 449\n"
                      "line " + Hex("b\x9F" "def") + "\n"  // č is 9Fh; g was one too many
                      "line " + Hex("k\x85\xE5") + "\n"
                      "line \n"
                      "ask yes\nask no\nexit\n");
  // Each line as it was typed in place, each answer after its question; q
  // is no answer. The editor's Esc, then the last signal, say "zrušeno".
  EXPECT_EQ(t.Rows(), (std::vector<std::string>{"Připraven", "Klávesa nemá příkaz.", "Klávesa nemá příkaz.",
                                                "Nabídka: Vyhledávání, F2", "Kde jsem, F3", "bčdef", "kůň", "zrušeno",
                                                "Opravdu (a/n)", "Odpověz a nebo n.", "Opravdu (a/n) a",
                                                "Znovu (a/n) ne", "zrušeno", "hotovo", "[exit 0]",
                                                "[tty icanon echo ]", Terminal::End}));
  EXPECT_TRUE(t.Bell());  // for g alone: no other key here is refused
  EXPECT_EQ(screen.find("!<"), std::string::npos) << screen;
}

TEST(ConsoleTerminal, EndsCleanlyWhenTheProgramEndsFailsOrTheTerminalCloses) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  struct Case {
    const char* Steps;
    const char* Shown;
  } cases[] = {
      {"say:Končím|exit:3", "Program skončil s kódem 3."},
      {"say:Padám|abort", "Program ukončen signálem 6."},
  };
  for (const Case& c : cases) {
    std::string dir = MakeTempDir("console-end");
    Terminal t("end" + std::to_string(&c - cases));  // a fresh server each time
    t.Start(dir, FakeCommand(dir, c.Steps));
    ASSERT_TRUE(t.WaitFor(Terminal::End));
    std::string screen = t.Screen();
    EXPECT_NE(screen.find(c.Shown), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.Steps[4] == 'K' ? "[exit 3]" : "[exit 134]"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[tty icanon echo ]"), std::string::npos) << screen;
  }
  // Closing the terminal while the program waits for a key: the link closes
  // and the program ends as on a lost driver.
  std::string dir = MakeTempDir("console-hangup");
  Terminal t("hangup");
  t.Start(dir, FakeCommand(dir, "say:Čekám|key|exit:0"));
  ASSERT_TRUE(t.WaitFor("Čekám"));
  t.KillSession();
  std::string log;
  for (int i = 0; i < 400 && (log.empty() || log.back() != '\n'); i++) {  // a whole line
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log = FakeLog(dir);
  }
  EXPECT_EQ(log, "lost\n");
}

TEST(ConsoleTerminal, SpeechWithoutAServerSaysSoOnceAndGoesOn) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string dir = MakeTempDir("console-speech");
  Terminal t("speech");
  t.Start(dir, "SPEECHD_ADDRESS=unix_socket:/nonexistent/speechd.sock " +
                   FakeCommand(dir, "say:jedna|say:dva!<TO30/1000/50000/2>|key|exit:0", "--speech"));
  ASSERT_TRUE(t.WaitFor("dva [tón]"));
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  std::string screen = t.Screen();
  EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
  EXPECT_EQ(CountOf(screen, "Hlasový výstup nelze spustit"), 1u) << screen;
  EXPECT_EQ(FakeLog(dir), "key 13\nexit\n");
}

TEST(ConsoleTerminal, ZaznamKamIsReadInKamenickyWithoutBeingTold) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string dir = MakeTempDir("console-kam");
  Terminal t("kam");
  t.Start(dir, std::string(TULKA_BIN) + " " + ZAZNAM_KAM_BIN);
  ASSERT_TRUE(t.WaitFor("Vlož jméno databáze"));  // ž and á would be other letters in CP852
  t.Type("Č");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Chceš vytvořit databázi s tímto jménem (a/n)"));
  t.Keys({"n"});
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  std::string screen = t.Screen();
  EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
  // Č taken by the editor and shown in place below the prompt.
  EXPECT_NE(screen.find("Vlož jméno databáze\nČ\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("s tímto jménem (a/n) n"), std::string::npos) << screen;
}

// ---- Real speech, through a server of the test's own ----

// Skipped where the server or its generic module is not installed, or tulka
// was built without libspeechd.
class ConsoleRealSpeech : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = PrivateSpeechd::Missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(Server.Start());
  }
  void TearDown() override {
    StopSpeech();
    Server.Stop();
  }
  PrivateSpeechd Server;
};

TEST_F(ConsoleRealSpeech, TextsAndCharactersReachTheServerWithoutInTextCommands) {
  setenv("SPEECHD_ADDRESS", Server.Address().c_str(), 1);
  std::string why;
  bool started = StartSpeech(&why);
  unsetenv("SPEECHD_ADDRESS");
  ASSERT_TRUE(started) << why;
  std::string bytes = Bytes(CodePage::Cp852, "Konec!<TO30/1000/50000/2>\r\nZáznam 1\r\n!<SCŽ>!<sca>!<XX>pole Název");
  EXPECT_TRUE(SpeakAloud(ParseSpoken(CodePage::Cp852, bytes)));
  EXPECT_EQ(Server.Said(5), (std::vector<std::string>{"Konec", "Záznam 1", "Ž", "a", "pole Název"}));
  std::string log = Server.Log();
  // What the client sent, as the server logged it: Czech, the characters by
  // the character call, the tone as a sound (only where the sound's file is,
  // else the module would say its name), and only the queuing priority.
  for (const char* sent : {"SET SELF LANGUAGE cs", "CHAR Ž", "CHAR a"})
    EXPECT_NE(log.find(sent), std::string::npos) << sent;
  EXPECT_EQ(log.find("SOUND_ICON message") != std::string::npos,
            FileExists("/usr/share/sounds/sound-icons/message"));
  EXPECT_EQ(CountOf(log, "SET SELF PRIORITY "), CountOf(log, "SET SELF PRIORITY MESSAGE"));
  for (const char* raw : {"!<", "TO30", "XX>"}) EXPECT_EQ(log.find(raw), std::string::npos) << raw;
}

TEST_F(ConsoleRealSpeech, TheConsoleDriverSpeaksWhatItPrints) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  Terminal t("speechd");
  std::string fake = Server.Dir + "/fake";
  ASSERT_EQ(mkdir(fake.c_str(), 0700), 0);
  t.Start(fake, "SPEECHD_ADDRESS=" + Server.Address() + " " +
                    FakeCommand(fake, "say:Připraven!<TO30/1000/50000/2>|line:5:|exit:0", "--speech"));
  ASSERT_TRUE(t.WaitFor("Připraven [tón]"));
  // A key stops what is still being spoken: each waits for the text before it.
  ASSERT_EQ(Server.Said(1).size(), 1u);
  t.Keys({"ř"});
  ASSERT_EQ(Server.Said(2).size(), 2u);
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  std::string screen = t.Screen();
  EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
  EXPECT_EQ(FakeLog(fake), "line " + Hex("\xFD") + "\nexit\n");
  EXPECT_EQ(Server.Said(2), (std::vector<std::string>{"Připraven", "ř"}));
  EXPECT_EQ(screen.find("Hlasový výstup"), std::string::npos) << screen;
  EXPECT_EQ(Server.Log().find("!<"), std::string::npos);
}

// The real program: a new database, two records with Czech letters, browsing,
// search, status and quitting, all by keys in a terminal.
TEST(ConsoleTerminal, ZaznamByKeysInATerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string dir = MakeTempDir("console-zaznam");
  Terminal t("zaznam");
  t.Start(dir, std::string(TULKA_BIN) + " " + ZAZNAM_BIN);
  // Each step waits for one more occurrence of what it should bring.
  auto keys = [&](const std::vector<std::string>& k, const std::string& brings) {
    size_t before = CountOf(t.Screen(), brings);
    t.Keys(k);
    return t.WaitFor(brings, before + 1);
  };
  auto answer = [&](const std::string& text, const std::string& brings) {
    size_t before = CountOf(t.Screen(), brings);
    t.Type(text);
    t.Keys({"Enter"});
    return t.WaitFor(brings, before + 1);
  };
  ASSERT_TRUE(t.WaitFor("Vlož jméno databáze"));
  ASSERT_TRUE(answer("KNIHY", "s tímto jménem (a/n)"));
  ASSERT_TRUE(keys({"a"}, "Vlož jméno pole 1"));
  ASSERT_TRUE(answer("Název", "Vlož délku pole 1"));
  ASSERT_TRUE(answer("30", "Vlož jméno pole 2"));
  ASSERT_TRUE(answer("Autor", "Vlož délku pole 2"));
  ASSERT_TRUE(answer("20", "Vlož jméno pole 3"));
  ASSERT_TRUE(answer("", "je to v pořádku (a/n)"));
  ASSERT_TRUE(keys({"a"}, "KNIHY připravena."));
  // The menu: Vyhledávání, Kde jsem, Vložení nového záznamu.
  ASSERT_TRUE(keys({"F10", "Down", "Down"}, "Vložení nového záznamu, F4"));
  ASSERT_TRUE(keys({"Enter"}, "Vlož Název"));
  ASSERT_TRUE(answer("Žluťoučký kůň", "Vlož Autor"));
  ASSERT_TRUE(answer("Čapek", "oukej"));
  ASSERT_TRUE(keys({"F4"}, "Vlož Název"));
  ASSERT_TRUE(answer("Babička", "Vlož Autor"));
  ASSERT_TRUE(answer("Němcová", "oukej"));
  ASSERT_TRUE(keys({"C-Home"}, "Babička"));  // first in Czech order
  ASSERT_TRUE(keys({"Down"}, "Žluťoučký kůň"));
  ASSERT_TRUE(keys({"Down"}, "[tón]"));
  ASSERT_TRUE(keys({"Home"}, "velké Ž"));
  ASSERT_TRUE(keys({"Tab"}, "Čapek"));
  ASSERT_TRUE(keys({"F3"}, "pole Autor"));
  ASSERT_TRUE(keys({"F2"}, "Co mám hledat"));
  ASSERT_TRUE(answer("němc", "Němcová"));
  ASSERT_TRUE(keys({"S-F9"}, "Databáze obsahuje 2 záznamů."));
  ASSERT_TRUE(keys({"Escape"}, Terminal::End));
  std::string screen = t.Screen();
  EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Zavírám databázi"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[tty icanon echo ]"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("!<"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\xEF\xBF\xBD"), std::string::npos) << screen;  // no replacement characters
  // The values are stored in CP852.
  std::string data = ReadWholeFile(dir + "/KNIHY.DTA");
  EXPECT_NE(data.find(Bytes(CodePage::Cp852, "Žluťoučký kůň")), std::string::npos);
  EXPECT_NE(data.find(Bytes(CodePage::Cp852, "Němcová")), std::string::npos);
}
