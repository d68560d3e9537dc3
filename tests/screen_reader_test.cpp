// tests/screen_reader_test.cpp — zaznam through tulka under the terminal
// screen readers yasr and fenrir, each speaking through a private
// speech-dispatcher (tulka without --speech: the reader does the
// speaking); what a blind user hears while typing, answering, stepping
// records and asking for help, and which keys reach the program.
// Skipped where a reader, tmux or speech-dispatcher is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/codepage.h"
#include "link/link.h"
#include "tests/support/console.h"
#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"
#include "tests/support/screen_reader.h"

namespace {

using Lines = std::vector<std::string>;

// A key (tmux names, pressed in order) and the code the program must get.
struct KeyCase {
  std::vector<std::string> Keys;
  uint16_t Code;
};

// ---- The keys each reader leaves to the program ----
//
// fenrir's pty layout (/etc/fenrirscreenreader/keyboard/pty.conf) takes F1
// (its tutorial mode), F2, F3, F5, F6, F7, F8, Esc and Ctrl+End for itself,
// with Alt+R, Alt+:, Alt+[, Alt+], Alt+\ and Alt, Shift or Ctrl with the
// arrows; yasr's [normalkeys] (/etc/yasr/yasr.conf) take Ctrl+A, Ctrl+L,
// Ctrl+N, Ctrl+X, Alt+Enter and Alt with b c d e i k l m r t w x, Alt+M
// among them.
//
// KEY MAP FOR SCREEN READERS: fenrir's entry has tulka's letter map
// (--keys letters, as the README tells a fenrir user), its help and quit
// letters and the table of its keys; yasr keeps the standard map.
struct ReaderKeys {
  std::vector<std::string> TulkaOptions;
  std::vector<std::string> Help, Quit;
  std::vector<KeyCase> Table;  // the keys the help names, each with its code
};

// The keys of the standard map the help names that both readers leave to
// the program (the menu's first item is slot 0's command, the fake
// program's "Vyhledávání").
const std::vector<KeyCase> SharedKeys = {
    {{"Up"}, KeyPrevRecord},      {{"Down"}, KeyNextRecord},     {{"C-Home"}, KeyFirstRecord},
    {{"Tab"}, KeyNextField},      {{"BTab"}, KeyPrevField},      {{"PageUp"}, KeyFirstField},
    {{"PageDown"}, KeyLastField}, {{"Left"}, KeyPrevChar},       {{"Right"}, KeyNextChar},
    {{"Home"}, KeyFirstChar},     {{"End"}, KeyLastChar},        {{"BSpace"}, KeyBackspace},
    {{"Space"}, KeySpace},        {{"C-c"}, KeyShutdown},        {{"S-F2"}, KeySearchNext},
    {{"S-F9"}, KeyStatus},        {{"F10", "Enter"}, KeySearch},
};

ReaderKeys KeysFor(Reader reader) {
  std::vector<KeyCase> table = SharedKeys;
  if (reader == Reader::Yasr) {
    // The standard map's own keys but Alt+M, yasr's "read next line" (the
    // README: under yasr the menu opens with F10).
    table.insert(table.end(), {{{"F2"}, KeySearch},
                               {{"F3"}, KeyWhereAmI},
                               {{"F5"}, KeyChangeField},
                               {{"Escape"}, KeyEscape},
                               {{"C-End"}, KeyLastRecord}});
    return {{}, {"F1"}, {"Escape"}, table};
  }
  // The letters of the fake program's named slots, leaving, the menu, the
  // last record (fenrir keeps Ctrl+End: it turns off reading what
  // appears); and Alt+M, which fenrir leaves.
  table.insert(table.end(), {{{"h"}, KeySearch},
                             {{"k"}, KeyWhereAmI},
                             {{"z"}, KeyChangeField},
                             {{"d"}, KeySearchNext},
                             {{"s"}, KeyStatus},
                             {{"q"}, KeyEscape},
                             {{"l"}, KeyLastRecord},
                             {{"m", "Enter"}, KeySearch},
                             {{"M-m", "Enter"}, KeySearch}});
  return {{"--keys", "letters"}, {"n"}, {"q"}, table};
}

std::string Joined(const Lines& lines, const std::string& between = " | ") {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : between) + line;
  return out;
}

// The lines a terminal shows, the empty rows below the last text left out.
Lines ShownLines(const std::string& screen) {
  Lines lines = SplitLines(screen);
  while (!lines.empty() && Trimmed(lines.back()).empty()) lines.pop_back();
  return lines;
}

// The screen once it shows more than shown lines and has not changed for
// 300 ms (tulka prints a help at once); at most 20 s.
std::string SettledScreen(Terminal& term, size_t shown) {
  std::string screen = term.Screen();
  for (int i = 0; i < 200 && ShownLines(screen).size() <= shown; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    screen = term.Screen();
  }
  for (int i = 0; i < 60; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string now = term.Screen();
    if (now == screen) break;
    screen = now;
  }
  return screen;
}

// Each test is run under each reader: its body is a procedure here, the
// fixtures YasrReader and FenrirReader below call it.
class ReaderTest : public ::testing::Test {
 protected:
  explicit ReaderTest(Reader reader) : Which(reader), R(reader), Keys(KeysFor(reader)) {}
  void SetUp() override {
    std::string missing = ScreenReader::Missing(Which);
    if (!missing.empty()) GTEST_SKIP() << missing;
    Dir = MakeTempDir("reader-" + ReaderName(Which));
  }

  void NewDatabaseIsHeardAsItIsTyped();
  void RecordStepsAreHeardAsTheirValues();
  void HelpIsHeardAsItsWords();
  void KeysOfTheHelpReachTheProgram();

  // tulka, with the reader's key options, serving zaznam in Dir.
  bool StartZaznam() {
    Lines argv = {TULKA_BIN};
    for (const std::string& o : Keys.TulkaOptions) argv.push_back(o);
    argv.push_back(ZAZNAM_BIN);
    return R.Start(Dir, argv);
  }

  // Types text a character at a time, the next once the reader has said
  // something (at most 3 s): what it said meanwhile, a line per text.
  Lines TypeHeard(const std::string& text) {
    size_t from = R.Said().size();
    for (size_t at = 0; at < text.size();) {
      size_t begin = at;
      NextCodePoint(text, &at);
      size_t before = R.Said().size();
      R.Term().Type(text.substr(begin, at - begin));
      R.WaitMore(before, 3000);
    }
    Lines said = R.Said(), heard;
    for (size_t i = from; i < said.size(); i++) heard.push_back(Trimmed(said[i]));
    return heard;
  }

  // Presses keys and waits until the reader says until; the words it said
  // from the keys on, before until.
  bool HeardBefore(const Lines& keys, const std::string& until, Lines* words) {
    size_t from = R.Said().size();
    R.Term().Keys(keys);
    int at = R.WaitSaid(until, from);
    if (at < 0) return false;
    Lines said = R.Said();
    Lines texts(said.begin() + static_cast<long>(from), said.begin() + at);
    texts.push_back(said[at].substr(0, said[at].find(until)));
    *words = HeardWords(texts);
    return true;
  }

  // Presses keys; true once the screen shows next once more. The steps
  // between the checked ones wait for the screen, not for the reader,
  // which may drop a text (fenrir, at times, when two come at once).
  bool Press(const Lines& keys, const std::string& next) {
    size_t before = CountOf(R.Term().Screen(), next);
    R.Term().Keys(keys);
    return R.Term().WaitFor(next, before + 1);
  }

  // Types a line's text at once and confirms it, as Press.
  bool Answer(const std::string& text, const std::string& next) {
    size_t before = CountOf(R.Term().Screen(), next);
    if (!text.empty()) R.Term().Type(text);
    R.Term().Keys({"Enter"});
    return R.Term().WaitFor(next, before + 1);
  }

  // Opens the fixture's KNIHY; true once the reader has said its first
  // value, so that nothing of the opening is heard with the next key.
  bool OpenKnihy() {
    size_t from = R.Said().size();
    return StartZaznam() && R.WaitSaid("Vlož jméno databáze") >= 0 && Answer("KNIHY", "Alena") &&
           R.WaitSaid("Alena", from) >= 0;
  }

  Reader Which;
  ScreenReader R;
  ReaderKeys Keys;
  std::string Dir;
};

// The words a reader says for a row it reads whole: fenrir names "/" (at
// its default punctuation level, "some").
Lines RowHeard(Reader reader, const std::string& row) {
  std::string said;
  for (char c : row) said += reader == Reader::Fenrir && c == '/' ? std::string(" slash ") : std::string(1, c);
  return HeardWords({said});
}

// The shown row that holds what ("" when none does).
std::string RowWith(const std::string& screen, const std::string& what) {
  for (const std::string& row : SplitLines(screen))
    if (row.find(what) != std::string::npos) return Trimmed(row);
  return "";
}

// The answer typed after a question is heard as its key alone, the echo
// of what was typed; or, under fenrir, when the next text comes in the
// same screen update, as the question's row read again, now ending in the
// answer. Nothing else.
bool HeardAsAnswer(Reader reader, const Lines& words, const std::string& key, const std::string& row) {
  if (words == Lines{key}) return true;
  return reader == Reader::Fenrir && row.size() > key.size() &&
         row.compare(row.size() - key.size(), key.size(), key) == 0 && words == RowHeard(reader, row);
}

// The readers' own sounds are off, so a line without text would be heard
// as a word of its own.
const char* const Blank = "blank";

// ---- Creating a database and typing into it ----

// A new database through the creation dialogue, then a record: each typed
// character is heard as itself, each answer as typed.
void ReaderTest::NewDatabaseIsHeardAsItIsTyped() {
  ASSERT_TRUE(StartZaznam());
  ASSERT_GE(R.WaitSaid("Vlož jméno databáze"), 0);
  EXPECT_EQ(Joined(TypeHeard("KNIHY")), "K | N | I | H | Y");
  Lines words;
  ASSERT_TRUE(HeardBefore({"Enter"}, "s tímto jménem", &words));
  ASSERT_TRUE(HeardBefore({"a"}, "Vlož jméno pole 1", &words));
  std::string row = RowWith(R.Term().Screen(), "s tímto jménem (a/n)");
  EXPECT_TRUE(HeardAsAnswer(Which, words, "a", row))
      << "the answer a after \"" << row << "\" was heard as: " << Joined(words, " ");
  ASSERT_TRUE(Answer("Název", "Vlož délku pole 1"));
  ASSERT_TRUE(Answer("30", "Vlož jméno pole 2"));
  ASSERT_TRUE(Answer("Autor", "Vlož délku pole 2"));
  ASSERT_TRUE(Answer("20", "Vlož jméno pole 3"));
  ASSERT_TRUE(Answer("", "v pořádku (a/n)"));
  ASSERT_TRUE(Press({"a"}, "KNIHY připravena."));
  ASSERT_TRUE(HeardBefore({"F4"}, "Vlož Název", &words));
  EXPECT_EQ(Joined(TypeHeard("Čapek")), "Č | a | p | e | k");
  ASSERT_TRUE(Answer("", "Vlož Autor"));
  ASSERT_TRUE(Answer("Karel", "oukej"));
  // The program's last words are heard, its shell staying after it.
  size_t from = R.Said().size();
  ASSERT_TRUE(Press(Keys.Quit, ScreenReader::Exited));
  EXPECT_GE(R.WaitSaid("Zavírám databázi", from), 0);
  std::string screen = R.Term().Screen();
  EXPECT_NE(screen.find("Zavírám databázi\n[exit 0]"), std::string::npos) << screen;
  std::string data = ReadWholeFile(Dir + "/KNIHY.DTA");
  EXPECT_NE(data.find(Bytes(CodePage::Cp852, "Čapek")), std::string::npos);
  EXPECT_NE(data.find(Bytes(CodePage::Cp852, "Karel")), std::string::npos);
}

// ---- Reading a database ----

void WriteKnihy(const std::string& dir) {
  WriteDatabaseFiles(dir, "KNIHY", {{InCodePage("Jméno"), 20}, {InCodePage("Město"), 10}},
                     {{InCodePage("Alena"), "Brno"},
                      {InCodePage("Božena"), "Praha"},
                      {InCodePage("Čeněk"), InCodePage("Plzeň")},
                      {InCodePage("Dana"), "Opava"}});
}

// Each step is heard as the words the program says for it and nothing
// else.
void ReaderTest::RecordStepsAreHeardAsTheirValues() {
  WriteKnihy(Dir);
  ASSERT_TRUE(OpenKnihy());
  const struct {
    Lines Keys;
    Lines Heard;
  } steps[] = {
      {{"Down"}, {"Božena"}},
      {{"Down"}, {"Čeněk"}},
      {{"Up"}, {"Božena"}},
      {{"C-Home"}, {"Začátek", "databáze", "Alena"}},
      {{"Tab"}, {"Brno"}},
      {{"Down"}, {"Praha"}},
  };
  // Letters only: a text the reader splits ("B", "ožena") is whole here,
  // so the wait ends and the check tells the split.
  auto letters = [](const Lines& words) { return Joined(words, ""); };
  for (const auto& step : steps) {
    size_t from = R.Said().size();
    R.Term().Keys(step.Keys);
    if (!R.WaitHeard(
            from,
            [&](const Lines& said) { return letters(HeardWords(said)).find(letters(step.Heard)) != std::string::npos; },
            "\"" + Joined(step.Heard, " ") + "\" for " + step.Keys[0]))
      continue;
    Lines said = R.Said();
    Lines heard(said.begin() + static_cast<long>(from), said.end());
    EXPECT_EQ(Joined(HeardWords(heard), " "), Joined(step.Heard, " "))
        << step.Keys[0] << " was heard as: " << Joined(heard);
  }
}

// The help is heard word for word as it is shown, with no blank lines
// spoken.
void ReaderTest::HelpIsHeardAsItsWords() {
  WriteKnihy(Dir);
  ASSERT_TRUE(OpenKnihy());
  size_t shownBefore = ShownLines(R.Term().Screen()).size();
  size_t from = R.Said().size();
  R.Term().Keys(Keys.Help);
  std::string screen = SettledScreen(R.Term(), shownBefore);
  Lines shown = ShownLines(screen);
  ASSERT_GT(shown.size(), shownBefore) << Keys.Help[0] << " showed nothing:\n" << screen;
  Lines help(shown.begin() + static_cast<long>(shownBefore), shown.end());
  Lines want = HeardWords(help);
  ASSERT_GE(want.size(), 20u) << Joined(help, "\n");
  R.WaitHeard(from, [&](const Lines& said) { return InOrder(want, HeardWords(said)); },
              "the help's words (" + Joined(help, "\n") + ")");
  Lines said = R.Said();
  Lines heard(said.begin() + static_cast<long>(from), said.end());
  for (const std::string& word : HeardWords(heard)) EXPECT_NE(word, Blank) << Joined(heard, "\n");
}

// ---- The keys ----

// Every key the help names reaches the program under the reader as its
// code; each is followed by Enter, so that what one key brought is told
// apart from the next.
void ReaderTest::KeysOfTheHelpReachTheProgram() {
  std::string steps = "names|say:Připraven";
  for (size_t i = 0; i < 3 * Keys.Table.size() + 4; i++) steps += "|key";
  Lines argv = {TULKA_BIN};
  for (const std::string& o : Keys.TulkaOptions) argv.push_back(o);
  argv.push_back(CONSOLE_FAKE_BIN);
  ASSERT_TRUE(R.Start(Dir, argv, {"CONSOLE_FAKE=" + steps, "CONSOLE_FAKE_LOG=" + Dir + "/log"}));
  ASSERT_TRUE(R.Term().WaitFor("Připraven"));
  auto logged = [&] { return SplitLines(FakeLog(Dir)); };
  const std::string enter = "key " + std::to_string(KeyEnter);
  for (const KeyCase& c : Keys.Table) {
    size_t before = logged().size();
    // One key at a time, as a person presses them: a reader matches its
    // keys against what it reads at once ("\em\r" is no Alt+M to yasr).
    for (const std::string& key : c.Keys) {
      std::string screen = R.Term().Screen();
      size_t count = logged().size();
      R.Term().Keys({key});
      // What the key brings, if anything: a key the reader keeps brings
      // nothing, so this wait is cut short.
      for (int waited = 0; waited < 1500 && logged().size() == count && R.Term().Screen() == screen; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    size_t brought = logged().size();
    R.Term().Keys({"Enter"});
    // The program gets the keys in order: once Enter's code is the last
    // logged, all the key brought is logged before it.
    Lines now;
    for (int i = 0; i < 400; i++) {
      now = logged();
      if (now.size() > brought && now.back() == enter) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(now.size() > brought && now.back() == enter)
        << "Enter after " << Joined(c.Keys, " ") << " never came:\n" << Joined(now, "\n");
    Lines got(now.begin() + static_cast<long>(before), now.end() - 1);
    EXPECT_EQ(Joined(got), "key " + std::to_string(c.Code)) << Joined(c.Keys, " ") << " under " << ReaderName(Which);
  }
}

class YasrReader : public ReaderTest {
 protected:
  YasrReader() : ReaderTest(Reader::Yasr) {}
};

class FenrirReader : public ReaderTest {
 protected:
  FenrirReader() : ReaderTest(Reader::Fenrir) {}
};

}  // namespace

TEST_F(YasrReader, ANewDatabaseIsHeardAsItIsTyped) { NewDatabaseIsHeardAsItIsTyped(); }
TEST_F(FenrirReader, ANewDatabaseIsHeardAsItIsTyped) { NewDatabaseIsHeardAsItIsTyped(); }
TEST_F(YasrReader, RecordStepsAreHeardAsTheirValues) { RecordStepsAreHeardAsTheirValues(); }
TEST_F(FenrirReader, RecordStepsAreHeardAsTheirValues) { RecordStepsAreHeardAsTheirValues(); }
TEST_F(YasrReader, HelpIsHeardAsItsWords) { HelpIsHeardAsItsWords(); }
TEST_F(FenrirReader, HelpIsHeardAsItsWords) { HelpIsHeardAsItsWords(); }
TEST_F(YasrReader, TheKeysOfTheHelpReachTheProgram) { KeysOfTheHelpReachTheProgram(); }
TEST_F(FenrirReader, TheKeysOfTheHelpReachTheProgram) { KeysOfTheHelpReachTheProgram(); }
