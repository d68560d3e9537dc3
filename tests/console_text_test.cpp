// tests/console_text_test.cpp — what the console driver makes of a spoken
// text: in-text commands, spelling, the printed lines, and what reaches the
// synthesiser.
#include <gtest/gtest.h>

#include "tests/support/console.h"
#include "tests/support/e2e.h"
#include "tulka/console_speech.h"
#include "tulka/console_text.h"

// ---- In-text commands and spelling ----

TEST(ConsoleText, InTextCommandsAreInterpretedNeverPrinted) {
  struct Case {
    std::string Bytes;
    std::vector<std::string> Lines;
    bool Tone;
  } cases[] = {
      {"!<TO30/1000/50000/2>", {"[tón]"}, true},
      {"!<SCA>", {"velké A"}, false},
      {"!<sca>", {"a"}, false},
      {"!<SC>>", {">"}, false},
      {"!<SC >", {"mezera"}, false},
      {"Záznam 12\r\npole ", {"Záznam 12", "pole "}, false},
      {"Babička\r\n", {"Babička"}, false},
      {"", {""}, false},
      {"\r\n", {""}, false},
      {"a!<XY12>b", {"ab"}, false},
      {"a!<TO", {"a!<TO"}, false},      // unclosed: not a command
      {"x\x1b[2J\x07y", {"x[2Jy"}, false},  // control bytes never reach the terminal
      {"konec!<TO30/1000/50000/2>", {"konec [tón]"}, true},
  };
  for (const Case& c : cases) {
    std::string bytes;
    ASSERT_TRUE(Utf8ToCodePage(CodePage::Cp852, c.Bytes, &bytes));
    Utterance pieces = ParseSpoken(CodePage::Cp852, bytes);
    EXPECT_EQ(PrintedLines(pieces), c.Lines) << c.Bytes;
    EXPECT_EQ(HasTone(pieces), c.Tone) << c.Bytes;
  }
}

TEST(ConsoleText, CzechLettersSpelledInBothCodePages) {
  struct Case {
    const char* Letter;
    const char* Said;
  } cases[] = {{"Č", "velké Č"}, {"ř", "ř"}, {"Ů", "velké Ů"}, {"ž", "ž"}, {"Ň", "velké Ň"}, {"ď", "ď"}};
  for (CodePage page : {CodePage::Cp852, CodePage::Kamenicky}) {
    for (const Case& c : cases) {
      std::string bytes = "!<SC" + Bytes(page, c.Letter) + ">";
      EXPECT_EQ(PrintedLines(ParseSpoken(page, bytes)), std::vector<std::string>{c.Said}) << c.Letter;
    }
  }
  // The same byte is a different letter in the two pages: ě is D8h in CP852, 88h in Kamenický.
  EXPECT_EQ(PrintedLines(ParseSpoken(CodePage::Cp852, "m\xD8sto"))[0], "město");
  EXPECT_EQ(PrintedLines(ParseSpoken(CodePage::Kamenicky, "m\x88sto"))[0], "město");
}

// ---- Speech ----

static std::vector<std::string> SynthLog;
static bool LogText(const std::string& s) { SynthLog.push_back("text " + s); return true; }
static bool LogChar(const std::string& s) { SynthLog.push_back("char " + s); return true; }
static bool LogTone() { SynthLog.push_back("tone"); return true; }

TEST(ConsoleSpeech, InTextCommandsNeverReachTheSynthesiser) {
  SynthCalls saved = Synth;
  Synth = {LogText, LogChar, LogTone};
  SynthLog.clear();
  std::string bytes = Bytes(CodePage::Cp852, "Konec!<TO30/1000/50000/2>\r\nZáznam 1\r\n!<SCŽ>!<sca>!<XX>pole ");
  EXPECT_TRUE(SpeakAloud(ParseSpoken(CodePage::Cp852, bytes)));
  Synth = saved;
  EXPECT_EQ(SynthLog, (std::vector<std::string>{"text Konec", "tone", "text Záznam 1", "char Ž", "char a",
                                                "text pole "}));
}

TEST(ConsoleSpeech, MissingServerIsReportedNotStarted) {
  // A socket that does not exist: the call fails at once.
  setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/speechd.sock", 1);
  std::string why;
  EXPECT_FALSE(StartSpeech(&why));
  EXPECT_FALSE(why.empty());
  unsetenv("SPEECHD_ADDRESS");
  // The default address, with no server there: a client that autospawns
  // would start one, whose socket would appear under the runtime directory.
  std::string runtime = MakeTempDir("console-runtime");
  const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = savedRuntime ? savedRuntime : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_FALSE(StartSpeech(&why));
  EXPECT_FALSE(FileExists(runtime + "/speech-dispatcher")) << "a server was started";
  if (savedRuntime)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}
