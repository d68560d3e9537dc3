// tests/console_editor_test.cpp — the console driver's line editor and
// yes/no keys.
#include <gtest/gtest.h>

#include "tests/support/console.h"
#include "tulka/console_editor.h"

// ---- The line editor ----

struct EditResult {
  EditOutcome Outcome = EditOutcome::Editing;
  std::string Bytes;
  std::vector<std::string> Said;  // one entry per key, lines joined by " / "
};

static EditResult Edit(CodePage page, uint16_t maximum, const std::string& initial, const std::vector<ConsoleKey>& keys) {
  EditResult r;
  Utterance said;
  LineEditor e = OpenEditor(page, maximum, initial, &said);
  for (const ConsoleKey& k : keys) {
    said.clear();
    r.Outcome = EditKey(&e, k, &said);
    std::string joined;
    for (const std::string& line : PrintedLines(said)) joined += (joined.empty() ? "" : " / ") + line;
    r.Said.push_back(joined);
    if (r.Outcome != EditOutcome::Editing) break;
  }
  r.Bytes = e.Bytes;
  return r;
}

TEST(ConsoleEditor, TypesMovesAndDeletesSpeakingEachEdit) {
  std::vector<ConsoleKey> keys = Typed("Kůň");
  for (ConsoleKey k : {Key(KeyName::Left), Key(KeyName::Left), Key(KeyName::Backspace), Key(KeyName::Delete),
                       Key(KeyName::Home), Key(KeyName::Left), Key(KeyName::Right), Key(KeyName::End),
                       Key(KeyName::Delete), Key(KeyName::Up), Key(KeyName::Enter)})
    keys.push_back(k);
  EditResult r = Edit(CodePage::Cp852, 10, "", keys);
  EXPECT_EQ(r.Outcome, EditOutcome::Done);
  EXPECT_EQ(r.Said, (std::vector<std::string>{"velké K", "ů", "ň", "ň", "ů", "smazáno velké K", "smazáno ů",
                                              "začátek", "[tón]", "konec", "konec", "[tón]", "ň", ""}));
  EXPECT_EQ(r.Bytes, "\xE5");  // ň in CP852
}

TEST(ConsoleEditor, InitialTextCtrlUAndCancel) {
  EditResult r = Edit(CodePage::Cp852, 20, Bytes(CodePage::Cp852, "Babička"),
                      {Key(KeyName::Left), Char('u', true), Key(KeyName::Up), Key(KeyName::Enter)});
  EXPECT_EQ(r.Said, (std::vector<std::string>{"a", "smazáno: Babičk", "a", ""}));
  EXPECT_EQ(r.Bytes, "a");
  r = Edit(CodePage::Cp852, 20, Bytes(CodePage::Cp852, "Babička"), {Char('x'), Key(KeyName::Escape)});
  EXPECT_EQ(r.Outcome, EditOutcome::Cancelled);
  EXPECT_EQ(r.Bytes, "");  // an empty answer: the program cancels
  // The initial text is cut at a zero byte and to the maximum.
  r = Edit(CodePage::Cp852, 3, std::string("ABCD\0E", 6), {Key(KeyName::Enter)});
  EXPECT_EQ(r.Bytes, "ABC");
}

TEST(ConsoleEditor, RefusesBeyondTheMaximumAndWhatTheCodePageCannotHold) {
  EditResult r = Edit(CodePage::Cp852, 2, "", Typed("abc"));
  EXPECT_EQ(r.Said, (std::vector<std::string>{"a", "b", "[tón]"}));
  EXPECT_EQ(r.Bytes, "ab");
  r = Edit(CodePage::Cp852, 0, "", Typed("a"));
  EXPECT_EQ(r.Said[0], "[tón]");
  // ł is in CP852 but not in Kamenický; € in neither.
  r = Edit(CodePage::Kamenicky, 10, "", Typed("ł€ř"));
  EXPECT_EQ(r.Said, (std::vector<std::string>{"[tón]", "[tón]", "ř"}));
  EXPECT_EQ(r.Bytes, "\xA9");
  r = Edit(CodePage::Cp852, 10, "", Typed("ł€ř"));
  EXPECT_EQ(r.Bytes, "\x88\xFD");
  // Keys with no meaning in a line are refused too, not passed over in silence.
  r = Edit(CodePage::Cp852, 10, "", {Key(KeyName::Tab), Char('x', true), Key(KeyName::Function, false, false, 2)});
  EXPECT_EQ(r.Said, (std::vector<std::string>{"[tón]", "[tón]", "[tón]"}));
  EXPECT_EQ(r.Bytes, "");
}

TEST(ConsoleEditor, ALineOfSpacesIsReadAsSpaces) {
  EditResult r = Edit(CodePage::Cp852, 10, "  ", {Key(KeyName::Up)});
  EXPECT_EQ(r.Said, std::vector<std::string>{"mezera mezera"});
}

TEST(ConsoleEditor, EveryCzechLetterRoundTripsInBothCodePages) {
  const std::string letters = "áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ";
  for (CodePage page : {CodePage::Cp852, CodePage::Kamenicky}) {
    EditResult r = Edit(page, 255, "", Typed(letters + "\r"));
    std::vector<ConsoleKey> keys = Typed(letters);
    keys.push_back(Key(KeyName::Enter));
    r = Edit(page, 255, "", keys);
    EXPECT_EQ(r.Bytes, Bytes(page, letters));
    EXPECT_EQ(PrintedLines(ParseSpoken(page, r.Bytes))[0], letters);
  }
}

TEST(ConsoleYesNo, AnswerKeys) {
  EXPECT_EQ(YesNoKey(Char('a')), Answer::Yes);
  EXPECT_EQ(YesNoKey(Char('Y')), Answer::Yes);
  EXPECT_EQ(YesNoKey(Char('n')), Answer::No);
  EXPECT_EQ(YesNoKey(Key(KeyName::Escape)), Answer::No);
  EXPECT_EQ(YesNoKey(Char('x')), Answer::None);
  EXPECT_EQ(YesNoKey(Key(KeyName::Enter)), Answer::None);
}
