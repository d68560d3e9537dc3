// tests/console_editor_test.cpp — the console driver's line editor and
// yes/no keys, their help, and the line shown in place for a screen reader
// (console_line) on a small terminal of the test's own.
#include <gtest/gtest.h>

#include "tests/support/console.h"
#include "tulka/console_editor.h"
#include "tulka/console_line.h"

// ---- The line editor ----

struct EditResult {
  EditOutcome Outcome = EditOutcome::Editing;  // the last key's
  // The line as it stood when the feeding ended, in the bytes of the chosen code page and not in
  // UTF-8: "ň" is the single byte E5 under CP852.
  std::string Bytes;
  std::vector<std::string> Said;  // one entry per key, lines joined by " / "
  std::vector<EditOutcome> Outcomes;
};

// Opens an editor on the initial text and feeds it the keys one by one, keeping what each said and
// how it ended. Feeding stops at the first Done or Cancelled, so keys listed after Enter or Escape
// never reach the editor. Whatever OpenEditor said is dropped by the first clear in the loop, so
// the tests that use this see the speech of keys alone.
static EditResult Edit(CodePage page, uint16_t maximum, const std::string& initial, const std::vector<ConsoleKey>& keys) {
  EditResult r;
  Utterance said;
  LineEditor e = OpenEditor(page, maximum, initial, &said);
  for (const ConsoleKey& k : keys) {
    said.clear();
    r.Outcome = EditKey(&e, k, &said);
    std::string joined;
    // A key that prints no line still adds an empty entry, as Enter does. This keeps Said and
    // Outcomes the same length, so entry i of both belongs to key i.
    for (const std::string& line : PrintedLines(said)) joined += (joined.empty() ? "" : " / ") + line;
    r.Said.push_back(joined);
    r.Outcomes.push_back(r.Outcome);
    if (r.Outcome == EditOutcome::Done || r.Outcome == EditOutcome::Cancelled) break;
  }
  r.Bytes = e.Bytes;
  return r;
}

TEST(ConsoleEditor, TypesMovesAndDeletesSpeakingEachEdit) {
  // Three typed letters leave the cursor at 3. Two Lefts take it to 1, each saying the letter it
  // lands on, so Backspace removes "K" and Delete removes "ů". Only "ň" is left, with the cursor
  // at 0: there Left is refused, Right reaches the end, and Delete at the end is refused. That
  // makes 14 keys and 14 entries in Said.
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
  // What the screen-reader view goes by: a refusal and a reading are told
  // apart from an edit.
  using O = EditOutcome;
  EXPECT_EQ(r.Outcomes, (std::vector<O>{O::Editing, O::Editing, O::Editing, O::Editing, O::Editing, O::Editing,
                                        O::Editing, O::Editing, O::Refused, O::Editing, O::Editing, O::Refused,
                                        O::Read, O::Done}));
}

TEST(ConsoleEditor, InitialTextCtrlUAndCancel) {
  // The cursor starts behind the initial text, so Left lands on the last "a". Ctrl+U then removes
  // the six letters before the cursor and names them, and Up reads the one letter that is left.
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
  // The third letter meets a full line and is refused, but the edit goes on and the two letters
  // before it stay.
  EditResult r = Edit(CodePage::Cp852, 2, "", Typed("abc"));
  EXPECT_EQ(r.Said, (std::vector<std::string>{"a", "b", "[tón]"}));
  EXPECT_EQ(r.Bytes, "ab");
  // With a maximum of 0 even the first letter is refused.
  r = Edit(CodePage::Cp852, 0, "", Typed("a"));
  EXPECT_EQ(r.Said[0], "[tón]");
  // ł is in CP852 but not in Kamenický; € in neither.
  r = Edit(CodePage::Kamenicky, 10, "", Typed("ł€ř"));
  EXPECT_EQ(r.Said, (std::vector<std::string>{"[tón]", "[tón]", "ř"}));
  EXPECT_EQ(r.Bytes, "\xA9");
  // The same three keys now give two bytes: 88 is "ł" and FD is "ř" in CP852, while "€" is refused
  // and leaves no gap or replacement character between them.
  r = Edit(CodePage::Cp852, 10, "", Typed("ł€ř"));
  EXPECT_EQ(r.Bytes, "\x88\xFD");
  // Keys with no meaning in a line are refused too, not passed over in silence.
  r = Edit(CodePage::Cp852, 10, "", {Key(KeyName::Tab), Char('x', true), Key(KeyName::Function, false, false, 2)});
  EXPECT_EQ(r.Said, (std::vector<std::string>{"[tón]", "[tón]", "[tón]"}));
  EXPECT_EQ(r.Bytes, "");
}

TEST(ConsoleEditor, ALineOfSpacesIsReadAsSpaces) {
  // Each of the two spaces is named with its own word. Read as plain text, such a line would sound
  // the same as an empty one.
  EditResult r = Edit(CodePage::Cp852, 10, "  ", {Key(KeyName::Up)});
  EXPECT_EQ(r.Said, std::vector<std::string>{"mezera mezera"});
}

TEST(ConsoleEditor, EveryCzechLetterRoundTripsInBothCodePages) {
  const std::string letters = "áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ";
  for (CodePage page : {CodePage::Cp852, CodePage::Kamenicky}) {
    EditResult r = Edit(page, 255, "", Typed(letters + "\r"));
    std::vector<ConsoleKey> keys = Typed(letters);
    // Enter goes in as a named key, the form in which the editor ends a line with Done.
    keys.push_back(Key(KeyName::Enter));
    r = Edit(page, 255, "", keys);
    // The first check compares the editor's bytes with a direct conversion of the same letters.
    // The second turns the bytes back into text, so a letter must survive both directions in each
    // page.
    EXPECT_EQ(r.Bytes, Bytes(page, letters));
    EXPECT_EQ(PrintedLines(ParseSpoken(page, r.Bytes))[0], letters);
  }
}

// Both "a" and "y" mean yes, in the tested cases without regard to which of the two alphabetic
// conventions a person follows. Escape and Ctrl+C count as no, while Enter gives None: it picks no
// default answer, and the question stays open.
TEST(ConsoleYesNo, AnswerKeys) {
  EXPECT_EQ(YesNoKey(Char('a')), Answer::Yes);
  EXPECT_EQ(YesNoKey(Char('Y')), Answer::Yes);
  EXPECT_EQ(YesNoKey(Char('n')), Answer::No);
  EXPECT_EQ(YesNoKey(Key(KeyName::Escape)), Answer::No);
  EXPECT_EQ(YesNoKey(Char('c', true)), Answer::No);
  EXPECT_EQ(YesNoKey(Char('x')), Answer::None);
  EXPECT_EQ(YesNoKey(Key(KeyName::Enter)), Answer::None);
}

// ---- Help ----

TEST(ConsoleEditorHelp, TellsTheKeysOfALineAndAQuestionInLinesOfAtMost80Columns) {
  std::vector<std::string> lines = EditorHelpLines();
  std::vector<std::string> question = YesNoHelpLines();
  lines.insert(lines.end(), question.begin(), question.end());
  lines.push_back(EditorMenuLine);
  lines.push_back(YesNoMenuLine);
  for (const std::string& line : lines) {
    size_t columns = 0;
    // NextCodePoint moves at past one character and the loop's own step counts it, so an accented
    // letter of two bytes is one column. Counting bytes would reject Czech lines that do fit.
    for (size_t at = 0; at < line.size(); columns++) NextCodePoint(line, &at);
    EXPECT_LE(columns, 80u) << line;
  }
  // The lines are joined with a line break between them, so a key's name is found only when it
  // stands whole within one line.
  std::string all;
  for (const std::string& line : EditorHelpLines()) all += line + "\n";
  for (const char* key : {"Backspace", "Delete", "Ctrl+U", "Home", "End", "Enter", "Esc", "Ctrl+C"})
    EXPECT_NE(all.find(key), std::string::npos) << key;
}

// ---- The line shown in place ----

// Enough of a late-wrapping terminal for what console_line writes: UTF-8
// characters, CR, LF (which output processing makes CR LF), the bell, and
// CSI A B C D (stopping at the edges, as terminals do), J, @ and P. The
// rows above the screen's top are kept, as a scrollback.
class SmallTerminal {
 public:
  // The cursor starts on the bottom row. The first wrap or line feed therefore scrolls at once,
  // which is the harder case for code that moves back up to the prompt.
  SmallTerminal(int width, int height) : Width(width), Height(height), Cells(height, Blank(width)), Row(height - 1) {}

  // Takes the bytes one unit at a time: a control sequence, a control character or a whole UTF-8
  // character. A failed ASSERT returns from this method only, so the caller carries on with a
  // partly fed terminal and a test already marked as failed.
  void Feed(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      char c = bytes[at];
      if (c == '\x1b') {
        // Skips the introducer's two bytes and finds the first byte that is no digit, which is the
        // command. For "\x1b[2D" the digits are "2" and the command is D; a sequence cut short
        // finds none and fails the check below.
        size_t end = bytes.find_first_not_of("0123456789", at + 2);
        ASSERT_TRUE(bytes[at + 1] == '[' && end != std::string::npos) << Hex(bytes.substr(at));
        std::string digits = bytes.substr(at + 2, end - at - 2);
        // A missing number is passed as -1, so that Control can tell it from a written 0: a move
        // without a number is one step, a move by 0 is none.
        Control(bytes[end], digits.empty() ? -1 : std::stoi(digits));
        at = end + 1;
      } else if (c == '\r') {
        Column = 0, Pending = false, at++;
      } else if (c == '\n') {
        Column = 0, Pending = false, at++;
        LineFeed();
      } else if (c == '\a') {
        Bells++, at++;
      } else {
        // The cast matters: where char is signed, the lead byte of "ž" is negative and would fail
        // this check as though it were a control character.
        ASSERT_GE(static_cast<uint8_t>(c), 0x20) << Hex(bytes.substr(at));
        size_t from = at;
        NextCodePoint(bytes, &at);
        // A character in the last column leaves the cursor on it, and the wrap happens only when
        // another character comes. On 4 columns "abcd" ends at column 3 with Pending set; "e" then
        // goes to column 0 of the next row. A carriage return, a line feed or a control sequence
        // in between cancels the wrap.
        if (Pending) {
          Column = 0, Pending = false;
          LineFeed();
        }
        Cells[Row][Column] = bytes.substr(from, at - from);
        if (Column == Width - 1)
          Pending = true;
        else
          Column++;
      }
    }
  }
  // The rows from row on, trailing blanks cut, trailing empty rows left out.
  std::vector<std::string> Rows(int row) const {
    std::vector<std::string> out;
    for (size_t r = row; r < Cells.size(); r++) {
      std::string line;
      for (const std::string& cell : Cells[r]) line += cell;
      // For a row of spaces find_last_not_of gives npos, and npos + 1 wraps to 0, so the row
      // becomes an empty string without a case of its own.
      out.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }

  const int Width, Height;
  // One string per column, each holding a whole character. Rows are added at the bottom and none
  // is removed, so a row's index stays good after scrolling; the last Height rows are the screen.
  std::vector<std::vector<std::string>> Cells;
  int Row, Column = 0;  // Row counts from the first row kept
  bool Pending = false;
  int Bells = 0;

 private:
  static std::vector<std::string> Blank(int width) { return std::vector<std::string>(width, " "); }
  // Adds a blank row only when the cursor is on the last one; elsewhere it just goes down. The
  // column is left alone, so callers set it to 0 first.
  void LineFeed() {
    if (Row == static_cast<int>(Cells.size()) - 1) Cells.push_back(Blank(Width));
    Row++;
  }
  void Control(char final, int n) {
    // The top of the screen moves as rows are added: with 10 rows kept and a height of 6 it is row
    // 4, and moving up stops there. What has scrolled off cannot be reached again.
    int top = static_cast<int>(Cells.size()) - Height, steps = n < 0 ? 1 : n;
    Pending = false;
    // This reference stays valid because no case below adds a row to Cells.
    std::vector<std::string>& cells = Cells[Row];
    switch (final) {
      case 'A': Row = std::max(top, Row - steps); break;
      case 'B': Row = std::min(static_cast<int>(Cells.size()) - 1, Row + steps); break;
      case 'C': Column = std::min(Width - 1, Column + steps); break;
      case 'D': Column = std::max(0, Column - steps); break;
      case 'J':
        ASSERT_LT(n, 1) << "only the erase below";
        for (int c = Column; c < Width; c++) cells[c] = " ";
        for (size_t r = Row + 1; r < Cells.size(); r++) Cells[r] = Blank(Width);
        break;
      case '@':
        // Blanks go in at the cursor and push the rest to the right; the resize then drops what
        // went over the edge. With the cursor at 1, "abc" becomes "a bc", ready for the new
        // letter.
        cells.insert(cells.begin() + Column, steps, " ");
        cells.resize(Width);
        break;
      case 'P':
        // The end is held to the row's width, since erasing past it would be undefined. What
        // follows moves left, and the resize fills the right edge with blanks.
        cells.erase(cells.begin() + Column, cells.begin() + std::min(Width, Column + steps));
        cells.resize(Width, " ");
        break;
      default: ADD_FAILURE() << "CSI " << n << final;
    }
  }
};

// The rows the prompt and the line must fill, wrapped at width (0: never),
// and where the cursor must stand.
static std::vector<std::string> Layout(const LineView& v, const LineEditor& e, int width, int* column, int* row) {
  std::vector<std::string> cells;
  for (size_t at = 0; at < v.Prompt.size();) {
    size_t from = at;
    NextCodePoint(v.Prompt, &at);
    cells.push_back(v.Prompt.substr(from, at - from));
  }
  size_t promptColumns = cells.size();
  // One byte of the line is one cell, which is why e.Cursor, an index into the bytes, can be added
  // to the prompt's columns below.
  for (char c : e.Bytes) cells.push_back(CharacterText(v.Page, c));
  std::vector<std::string> rows(1);
  for (size_t i = 0; i < cells.size(); i++) {
    if (v.Width > 0 && i > 0 && i % width == 0) rows.emplace_back();
    rows.back() += cells[i];
  }
  // A cursor behind a full row belongs at the start of the next one, even if nothing is written
  // there yet. With the 7 columns of "Jméno: ", cursor 1 and a width of 8, position 8 is column 0
  // of row 1.
  size_t cursor = promptColumns + e.Cursor;
  *column = static_cast<int>(v.Width > 0 ? cursor % width : cursor);
  *row = static_cast<int>(v.Width > 0 ? cursor / width : 0);
  for (std::string& r : rows) r = r.substr(0, r.find_last_not_of(' ') + 1);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

struct InPlaceCase {
  const char* Name;
  int Width;  // the view's and the terminal's; 0: a view without width on an 80-column terminal
  const char* Prompt;
  uint16_t Maximum;
  const char* Initial;
  std::vector<ConsoleKey> Keys;
  std::vector<std::string> Shown;  // the rows at the end
  int Bells;
};

static std::vector<ConsoleKey> Keys(std::initializer_list<std::vector<ConsoleKey>> parts) {
  std::vector<ConsoleKey> out;
  for (const std::vector<ConsoleKey>& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(ConsoleLine, EveryKeyLeavesThePromptTheLineAndTheCursorWhereTheEditorHasThem) {
  ConsoleKey left = Key(KeyName::Left), right = Key(KeyName::Right), home = Key(KeyName::Home),
             end = Key(KeyName::End), back = Key(KeyName::Backspace), del = Key(KeyName::Delete),
             up = Key(KeyName::Up), ctrlU = Char('u', true);
  const InPlaceCase cases[] = {
      {"typing at the end", 20, "", 30, "", Typed("Kůň"), {"Kůň"}, 0},
      {"typing in the middle", 20, "Jméno: ", 30, "ac", Keys({{left}, Typed("b"), {home}, Typed("X")}), {"Jméno: Xabc"}, 0},
      {"Backspace and Delete", 20, "", 30, "abcdef", {left, left, back, del, home, del, end, back}, {"bc"}, 0},
      {"moving", 20, "", 30, "abc", {home, right, right, end, left, home}, {"abc"}, 0},
      {"Ctrl+U in the middle", 20, "Jméno: ", 30, "Žluťoučký", {left, left, left, ctrlU}, {"Jméno: čký"}, 0},
      {"refused at the ends, the maximum and the code page", 20, "", 3, "ab", Keys({{right, home, left, back}, Typed("€xy")}),
       {"xab"}, 5},
      {"Up writes the line again", 20, "", 30, "abc", {left, up}, {"abc"}, 0},
      {"Up on an empty line", 20, "", 30, "", {up}, {}, 1},
      // 8 columns: the prompt takes 7, so the line wraps after its first character.
      {"wrapping after a prompt", 8, "Jméno: ", 40, "",
       Keys({Typed("abcdefghijklmnopq"), {home, right, left, end, left, left, left, left, left, left, left, left, left}}),
       {"Jméno: a", "bcdefghi", "jklmnopq"}, 0},
      {"deleting and inserting across rows", 8, "Jméno: ", 40, "abcdefghijklmnopq",
       Keys({{home, right, right, back, del, end, left, left, left, left, left, left, left, left, left, back},
             Typed("ÁČ"), {home, del}}),
       {"Jméno: d", "efgÁČijk", "lmnopq"}, 0},
      {"a line that fills its rows", 4, "", 40, "",
       Keys({Typed("abcdefgh"), {left, right, back, back, back, back, back}, Typed("XYZ"), {home}, Typed("-"), {ctrlU}}),
       {"abcX", "YZ"}, 0},
      {"Ctrl+U over wrapped rows", 5, "Jméno: ", 40, "abcdefghijklmn", {left, ctrlU}, {"Jméno", ": n"}, 0},
      {"no width known", 0, "Jméno: ", 60, "abcdefghijklmnopqrstuvwxyz0123456789",
       Keys({{home, del, right, back, end, left}, Typed("Ř")}), {"Jméno: cdefghijklmnopqrstuvwxyz012345678Ř9"}, 0},
  };
  for (const InPlaceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int width = c.Width > 0 ? c.Width : 80;
    SmallTerminal term(width, 6);
    // The prompt's row, counted from the first row kept, so it still names the same row after the
    // terminal has scrolled.
    int startRow = term.Row;
    Utterance said;
    LineView view = OpenLineView(CodePage::Cp852, c.Width, c.Prompt);
    LineEditor e = OpenEditor(CodePage::Cp852, c.Maximum, Bytes(CodePage::Cp852, c.Initial), &said);
    term.Feed(ShowLine(view, e));
    // Round 0 feeds no key and checks the first drawing. Each later round feeds one key and
    // compares again, so a failure names the key that caused it and not just a wrong end state.
    for (size_t k = 0; k <= c.Keys.size(); k++) {
      if (k > 0) {
        // EditKey changes the editor in place, so the state before it has to be copied first:
        // ShowKey works from both.
        LineEditor before = e;
        said.clear();
        EditOutcome outcome = EditKey(&e, c.Keys[k - 1], &said);
        term.Feed(ShowKey(view, before, e, outcome));
      }
      int column = 0, row = 0;
      std::vector<std::string> rows = Layout(view, e, width, &column, &row);
      ASSERT_EQ(term.Rows(startRow), rows) << "after key " << k;
      ASSERT_EQ(term.Column, column) << "after key " << k;
      ASSERT_EQ(term.Row - startRow, row) << "after key " << k;
      // A line that ends exactly at the edge must not leave the terminal waiting to wrap, because
      // a following cursor move would then start from the wrong row.
      ASSERT_FALSE(term.Pending) << "after key " << k;
    }
    // The rows written out in the table are a second check, independent of what Layout computes.
    EXPECT_EQ(term.Rows(startRow), c.Shown);
    EXPECT_EQ(term.Bells, c.Bells);
  }
}

// A screen reader hears what is written: an edit writes the change alone.
TEST(ConsoleLine, AnEditWritesOnlyWhatChanged) {
  struct Case {
    const char* Prompt;
    const char* Line;
    size_t Cursor;
    ConsoleKey Key;
    // The exact bytes expected. With a prompt, Home has to step back 3 columns, because a carriage
    // return would land on the prompt; without one, a plain carriage return does.
    std::string Written;
  } cases[] = {
      {"", "abc", 3, Char('d'), "d"},
      {"", "abc", 1, Char('X'), "\x1b[@X"},  // the terminal shifts "bc"
      {"", "abc", 2, Key(KeyName::Backspace), "\x1b[D\x1b[P"},
      {"", "abc", 1, Key(KeyName::Delete), "\x1b[P"},
      {"", "abc", 3, Key(KeyName::Backspace), "\x1b[D\x1b[J"},
      {"", "abc", 3, Key(KeyName::Home), "\r"},
      {"Jméno: ", "abc", 3, Key(KeyName::Home), "\x1b[3D"},
      {"", "abc", 0, Key(KeyName::Right), "\x1b[C"},
      {"", "abc", 0, Key(KeyName::Home), "\a"},  // nothing to show: the bell
      {"", "abc", 3, Key(KeyName::Tab), "\a"},
      {"", "abc", 1, Key(KeyName::Up), "\rabc\x1b[2D"},
      {"", "abc", 1, Key(KeyName::Enter), ""},  // the row ends with what comes next
      {"", "abc", 1, Key(KeyName::Escape), "\r\x1b[J"},
      {"Jméno: ", "abc", 1, Key(KeyName::Escape), "\x1b[D\x1b[J\n"},  // "zrušeno" below the prompt
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Prompt) + c.Line + " at " + std::to_string(c.Cursor));
    LineView view = OpenLineView(CodePage::Cp852, 20, c.Prompt);
    // Filled in directly and not through OpenEditor, so that the cursor can start in the middle of
    // the line.
    LineEditor e{CodePage::Cp852, 10, c.Line, c.Cursor};
    LineEditor before = e;
    Utterance said;
    EditOutcome outcome = EditKey(&e, c.Key, &said);
    // Both sides are compared as hex, so a failure prints escape sequences as readable digits and
    // does not send them to the terminal running the test.
    EXPECT_EQ(Hex(ShowKey(view, before, e, outcome)), Hex(c.Written));
  }
}

TEST(ConsoleLine, LeavingTheLineStartsTheNextRowBelowIt) {
  struct Case {
    int Width;
    const char* Prompt;
    const char* Line;
    size_t Cursor;
    int Row;  // where the cursor goes, counted from the prompt's row
  } cases[] = {
      {20, "", "abc", 1, 1},
      {20, "Jméno: ", "", 0, 1},
      {20, "", "", 0, 1},           // an empty answer keeps its empty row
      {5, "", "abcdefghij", 2, 2},  // two full rows: the cursor is on the third already
      {5, "Jméno: ", "abcdefghi", 0, 4},  // "Jméno", ": abc", "defgh", "i"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Prompt) + c.Line);
    SmallTerminal term(c.Width, 8);
    int startRow = term.Row;
    LineView view = OpenLineView(CodePage::Cp852, c.Width, c.Prompt);
    LineEditor e{CodePage::Cp852, 40, c.Line, c.Cursor};
    // The word stands for whatever the program prints next. It must begin a row of its own below
    // the whole line, even when the cursor was left near the start of a wrapped one.
    term.Feed(ShowLine(view, e) + LeaveLine(view, e) + "dále\n");
    std::vector<std::string> rows = term.Rows(startRow);
    // The word is the last row that is not empty, so its index is the row the cursor went to. For
    // the empty line without a prompt the rows are "" and the word, 2 in all.
    ASSERT_EQ(static_cast<int>(rows.size()), c.Row + 1);
    EXPECT_EQ(rows.back(), "dále");
    std::string shown;
    for (size_t r = 0; r + 1 < rows.size(); r++) shown += rows[r];
    std::string whole = std::string(c.Prompt) + c.Line;
    // Rows come back without trailing blanks, so the expected text is cut the same way: "Jméno: "
    // with an empty line is compared as "Jméno:".
    EXPECT_EQ(shown, whole.substr(0, whole.find_last_not_of(' ') + 1));
  }
}
