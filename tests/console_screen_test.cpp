// tests/console_screen_test.cpp — the console driver's screen as a screen
// reader sees it, in a real terminal (tmux): a line typed in place on its
// row, the answer to a question after it, the help of the line editor and
// of a question; and, with the driver's own speech, the edits printed as
// words as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tests/support/console.h"
#include "tests/support/e2e.h"
#include "tulka/console_editor.h"
#include "tulka/console_text.h"

using Rows = std::vector<std::string>;

// What no edit prints without the driver's own speech: the rows of words
// its speech would say, spelled characters among them.
static void ExpectNoEditWords(Terminal& t) {
  std::string screen = t.Screen();
  EXPECT_EQ(screen.find(ToneMark), std::string::npos) << screen;
  for (const char* row : {"\nsmazáno", "\nzačátek\n", "\nkonec\n", "\nvelké ", "\nprázdný řádek\n", "\nano\n", "\nne\n"})
    EXPECT_EQ(screen.find(row), std::string::npos) << row << " in:\n" << screen;
}

TEST(ConsoleScreen, ALineIsTypedInPlaceBelowAWholePromptAndAfterAHeldOne) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string dir = MakeTempDir("console-inplace");
  Terminal t("inplace");
  t.Start(dir, FakeCommand(dir, "say:Vlož jméno|line:30:|say:Jméno: |line:30:ab|exit:0"));
  ASSERT_TRUE(t.WaitForCursor(0, 1));  // the row below the prompt
  t.Type("Kůň");
  ASSERT_TRUE(t.WaitForCursor(3, 1));
  EXPECT_EQ(t.Rows(), (Rows{"Vlož jméno", "Kůň"}));
  t.Keys({"Left", "Left"});
  ASSERT_TRUE(t.WaitForCursor(1, 1));  // on ů, which the screen reader says
  t.Keys({"BSpace"});
  ASSERT_TRUE(t.WaitForCursor(0, 1));
  t.Type("X");
  ASSERT_TRUE(t.WaitForCursor(1, 1));
  t.Keys({"Delete", "End", "Up"});
  ASSERT_TRUE(t.WaitForCursor(2, 1));
  EXPECT_EQ(t.Rows(), (Rows{"Vlož jméno", "Xň"}));
  t.Keys({"Enter"});
  // A held prompt has the line after it; the initial text stands there,
  // the cursor at its end.
  ASSERT_TRUE(t.WaitForCursor(9, 2));
  EXPECT_EQ(t.Rows(), (Rows{"Vlož jméno", "Xň", "Jméno: ab"}));
  t.Type("c");
  t.Keys({"Home"});
  ASSERT_TRUE(t.WaitForCursor(7, 2));
  EXPECT_FALSE(t.Bell());
  t.Keys({"C-u"});  // nothing before the cursor: refused with the bell alone
  for (int i = 0; i < 400 && !t.Bell(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(t.Bell());
  t.Keys({"Right", "Right"});
  ASSERT_TRUE(t.WaitForCursor(9, 2));
  t.Keys({"C-u"});
  ASSERT_TRUE(t.WaitForCursor(7, 2));
  EXPECT_EQ(t.Rows(), (Rows{"Vlož jméno", "Xň", "Jméno: c"}));
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  std::string screen = t.Screen();
  EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
  EXPECT_EQ(FakeLog(dir), "line " + Hex(Bytes(CodePage::Cp852, "Xň")) + "\nline 63\nexit\n");
  ExpectNoEditWords(t);
}

// 20 columns: "Jméno: " and 13 characters fill the first row.
TEST(ConsoleScreen, ALongLineWrapsAndTheCursorCrossesItsRows) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string dir = MakeTempDir("console-wrap");
  Terminal t("wrap");
  t.Start(dir, FakeCommand(dir, "say:Jméno: |line:60:|exit:0"), 20);
  ASSERT_TRUE(t.WaitForCursor(7, 0));
  t.Type("abcdefghijklmnopqrstuvwxyz0123");
  ASSERT_TRUE(t.WaitForCursor(17, 1));
  EXPECT_EQ(t.Rows(), (Rows{"Jméno: abcdefghijklm", "nopqrstuvwxyz0123"}));
  t.Keys({"Home"});
  ASSERT_TRUE(t.WaitForCursor(7, 0));
  for (int i = 0; i < 13; i++) t.Keys({"Right"});
  ASSERT_TRUE(t.WaitForCursor(0, 1));  // on n
  t.Keys({"Left"});
  ASSERT_TRUE(t.WaitForCursor(19, 0));  // back on m, the first row's last
  t.Keys({"BSpace"});                   // l goes; the rest moves up across the rows
  ASSERT_TRUE(t.WaitForCursor(18, 0));
  EXPECT_EQ(t.Rows(), (Rows{"Jméno: abcdefghijkmn", "opqrstuvwxyz0123"}));
  t.Type("Ł");
  ASSERT_TRUE(t.WaitForCursor(19, 0));
  EXPECT_EQ(t.Rows(), (Rows{"Jméno: abcdefghijkŁm", "nopqrstuvwxyz0123"}));
  t.Keys({"End"});
  ASSERT_TRUE(t.WaitForCursor(17, 1));
  t.Type("456");  // the second row full: the cursor waits at the start of the third
  ASSERT_TRUE(t.WaitForCursor(0, 2));
  t.Keys({"BSpace"});
  ASSERT_TRUE(t.WaitForCursor(19, 1));
  EXPECT_EQ(t.Rows(), (Rows{"Jméno: abcdefghijkŁm", "nopqrstuvwxyz012345"}));
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  EXPECT_EQ(FakeLog(dir), "line " + Hex(Bytes(CodePage::Cp852, "abcdefghijkŁmnopqrstuvwxyz012345")) + "\nexit\n");
  ExpectNoEditWords(t);
}

// Asked for --speech where no server runs, the driver has no voice: the
// screen is left to a screen reader, as without the option.
TEST(ConsoleScreen, AnAnswerStandsAfterItsQuestion) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string dir = MakeTempDir("console-answer");
  Terminal t("answer");
  t.Start(dir, "SPEECHD_ADDRESS=unix_socket:/nonexistent/speechd.sock " +
                   FakeCommand(dir, "ask:Opravdu|ask:Znovu|ask:Potřetí|say:hotovo|exit:0", "--speech"));
  ASSERT_TRUE(t.WaitFor("Opravdu (a/n)"));
  Rows rows = t.Rows();
  int first = static_cast<int>(rows.size()) - 1;  // below the notice that speech cannot start
  ASSERT_TRUE(t.WaitForCursor(14, first));        // after "Opravdu (a/n) "
  t.Keys({"x"});                                  // no answer: told, and asked again
  ASSERT_TRUE(t.WaitForCursor(14, first + 2));
  t.Keys({"a"});
  ASSERT_TRUE(t.WaitForCursor(12, first + 3));
  t.Keys({"n"});
  ASSERT_TRUE(t.WaitForCursor(14, first + 4));
  t.Keys({"Escape"});  // no key typed: the answer shows as a word
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  rows = t.Rows();
  EXPECT_NE(rows[0].find("Hlasový výstup nelze spustit"), std::string::npos) << rows[0];
  ASSERT_GE(rows.size(), first + 6u);
  EXPECT_EQ(Rows(rows.begin() + first, rows.begin() + first + 6),
            (Rows{"Opravdu (a/n)", "Odpověz a nebo n.", "Opravdu (a/n) a", "Znovu (a/n) n", "Potřetí (a/n) ne",
                  "hotovo"}));
  EXPECT_EQ(FakeLog(dir), "ask yes\nask no\nask no\nexit\n");
}

TEST(ConsoleScreen, HelpAtALineAndAtAQuestionThenThePromptAgain) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string dir = MakeTempDir("console-linehelp");
  Terminal t("linehelp");
  t.Start(dir, FakeCommand(dir, "say:Vlož jméno|line:20:|ask:Opravdu|exit:0"));
  ASSERT_TRUE(t.WaitForCursor(0, 1));
  t.Type("ab");
  t.Keys({"Left", "F1"});
  // The line as it was, the help, then the prompt and the line again with
  // the cursor where it was, on b.
  int again = 2 + static_cast<int>(EditorHelpLines().size());
  ASSERT_TRUE(t.WaitForCursor(1, again + 1));
  Rows rows = t.Rows();
  Rows want = {"Vlož jméno", "ab"};
  for (const std::string& line : EditorHelpLines()) want.push_back(line);
  want.insert(want.end(), {"Vlož jméno", "ab"});
  EXPECT_EQ(rows, want);
  t.Keys({"F10"});
  ASSERT_TRUE(t.WaitForCursor(1, again + 4));
  rows = t.Rows();
  EXPECT_EQ(Rows(rows.begin() + again + 1, rows.end()),
            (Rows{"ab", "Nabídka příkazů až po Enter nebo Esc; F1 nápověda.", "Vlož jméno", "ab"}));
  t.Type("X");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitForCursor(14, again + 5));
  t.Keys({"F1"});
  int asked = again + 6 + static_cast<int>(YesNoHelpLines().size());
  ASSERT_TRUE(t.WaitForCursor(14, asked));
  rows = t.Rows();
  EXPECT_EQ(rows[again + 4], "aXb");
  EXPECT_EQ(rows[again + 5], "Opravdu (a/n)");
  EXPECT_EQ(rows[again + 6], YesNoHelpLines()[0]);
  EXPECT_EQ(rows[asked], "Opravdu (a/n)");
  t.Keys({"a"});
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  EXPECT_EQ(FakeLog(dir), "line " + Hex("aXb") + "\nask yes\nexit\n");
  ExpectNoEditWords(t);
}

// ---- With the driver's own speech ----

TEST(ConsoleScreen, WithSpeechEveryEditIsPrintedAsWordsAndHelpIsSpoken) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string missing = PrivateSpeechd::Missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  PrivateSpeechd server;
  ASSERT_TRUE(server.Start());
  std::string dir = server.Dir + "/fake";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  Terminal t("speechedit");
  t.Start(dir, "SPEECHD_ADDRESS=" + server.Address() + " " +
                   FakeCommand(dir, "say:Vlož jméno|line:10:Žluť |ask:Opravdu|exit:0", "--speech"));
  ASSERT_TRUE(t.WaitFor("Vlož jméno"));
  // A key stops what is still being spoken: each waits until what it
  // checks was spoken.
  t.Keys({"C-u"});
  ASSERT_TRUE(t.WaitFor("smazáno: Žluť"));  // ends in a space, yet printed before the next key
  std::vector<std::string> said = server.SaidThrough("smazáno: Žluť ");  // the deleted text, its space too
  EXPECT_NE(std::find(said.begin(), said.end(), "smazáno: Žluť "), said.end());
  t.Type("K");
  t.Keys({"BSpace", "F1"});
  ASSERT_TRUE(t.WaitFor("Psaní řádku:"));
  said = server.SaidThrough(EditorHelpLines().back());
  for (const std::string& line : EditorHelpLines())
    EXPECT_NE(std::find(said.begin(), said.end(), line), said.end()) << line;
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Opravdu (a/n)"));
  t.Keys({"a"});
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  std::string screen = t.Screen();
  for (const char* line : {"\nŽluť \n", "\nvelké K\n", "\nsmazáno velké K\n", "\nOpravdu (a/n)\nano\n"})
    EXPECT_NE(screen.find(line), std::string::npos) << line << " in:\n" << screen;
  EXPECT_EQ(screen.find("Hlasový výstup"), std::string::npos) << screen;  // spoken throughout
  EXPECT_EQ(FakeLog(dir), "line \nask yes\nexit\n");
  said = server.SaidThrough("ano");
  EXPECT_EQ(said.back(), "ano");
}
