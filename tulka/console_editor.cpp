// tulka/console_editor.cpp — the line editor, the yes/no keys and their
// help in the console driver.
// Owns: nothing beyond its functions.
// Used by: console_driver.cpp, console_line.cpp.
#include "tulka/console_editor.h"

// The cut at a zero byte comes before the cut to the maximum, and the cursor is set after both so
// that it can't point past the end. With maximum 3, "abcd" becomes "abc" with the cursor at 3. An
// empty line adds nothing to said.
LineEditor OpenEditor(CodePage page, uint16_t maximum, const std::string& initial, Utterance* said) {
  LineEditor editor{page, maximum, initial.substr(0, initial.find('\0')), 0};
  // The test matters: resize on a shorter line would pad it with zero bytes.
  if (editor.Bytes.size() > maximum) editor.Bytes.resize(maximum);
  editor.Cursor = editor.Bytes.size();
  if (!editor.Bytes.empty()) AddPiece(said, PieceKind::Text, ReadableText(page, editor.Bytes));
  return editor;
}

// Touches no line, so EditKey must call it before it changes anything.
static EditOutcome Refuse(Utterance* said) {
  AddPiece(said, PieceKind::Tone);
  return EditOutcome::Refused;
}

// Must run before the erase, while the byte can still be read from the line.
static void SayDeleted(const LineEditor& e, char c, Utterance* said) {
  AddPiece(said, PieceKind::Text, "smazáno");
  AddPiece(said, PieceKind::Character, CharacterText(e.Page, c));
}

// Expects Cursor within 0 to Bytes.size() and keeps it there; each edge is tested before the
// cursor moves or a byte is read.
EditOutcome EditKey(LineEditor* e, const ConsoleKey& key, Utterance* said) {
  ConsoleKey k = key;
  // These Ctrl letters are rewritten first so that they share the cases below; as Char keys they
  // would end in the refusal of Ctrl.
  if (k.Name == KeyName::Char && k.Ctrl && k.CodePoint == 'a') k = ConsoleKey{KeyName::Home};
  if (k.Name == KeyName::Char && k.Ctrl && k.CodePoint == 'e') k = ConsoleKey{KeyName::End};
  if (k.Name == KeyName::Char && k.Ctrl && k.CodePoint == 'c') k = ConsoleKey{KeyName::Escape};
  switch (k.Name) {
    case KeyName::Enter: return EditOutcome::Done;
    case KeyName::Escape:
      e->Bytes.clear();
      e->Cursor = 0;
      AddPiece(said, PieceKind::Text, "zrušeno");
      return EditOutcome::Cancelled;
    case KeyName::Backspace:
      if (e->Cursor == 0) return Refuse(said);
      // Stepping back first makes the cursor index the byte to remove: in "abc" at 2 it goes to 1,
      // says b and leaves "ac".
      e->Cursor--;
      SayDeleted(*e, e->Bytes[e->Cursor], said);
      e->Bytes.erase(e->Cursor, 1);
      return EditOutcome::Editing;
    case KeyName::Delete:
      if (e->Cursor == e->Bytes.size()) return Refuse(said);
      SayDeleted(*e, e->Bytes[e->Cursor], said);
      e->Bytes.erase(e->Cursor, 1);
      return EditOutcome::Editing;
    case KeyName::Left:
      if (e->Cursor == 0) return Refuse(said);
      e->Cursor--;
      AddPiece(said, PieceKind::Character, CharacterText(e->Page, e->Bytes[e->Cursor]));
      return EditOutcome::Editing;
    case KeyName::Right:
      if (e->Cursor == e->Bytes.size()) return Refuse(said);
      // Moving from 0 to 1 in "ab" says b; moving on to 2 reaches the end, where there is no byte
      // to read.
      if (++e->Cursor == e->Bytes.size()) {
        AddPiece(said, PieceKind::Text, "konec");
      } else {
        AddPiece(said, PieceKind::Character, CharacterText(e->Page, e->Bytes[e->Cursor]));
      }
      return EditOutcome::Editing;
    case KeyName::Home:
      e->Cursor = 0;
      AddPiece(said, PieceKind::Text, "začátek");
      return EditOutcome::Editing;
    case KeyName::End:
      e->Cursor = e->Bytes.size();
      AddPiece(said, PieceKind::Text, "konec");
      return EditOutcome::Editing;
    case KeyName::Up:
    case KeyName::Down:
      // Emptiness is tested first because find_first_not_of gives npos for an empty line too, and
      // the loop would then say nothing.
      if (e->Bytes.empty())
        AddPiece(said, PieceKind::Text, "prázdný řádek");
      else if (e->Bytes.find_first_not_of(' ') == std::string::npos)
        for (char c : e->Bytes) AddPiece(said, PieceKind::Character, CharacterText(e->Page, c));  // spaces alone say nothing
      else
        AddPiece(said, PieceKind::Text, ReadableText(e->Page, e->Bytes));
      return EditOutcome::Read;
    case KeyName::Char: {
      // Has to precede the general refusal of Ctrl. In "abcd" at 3 it says "abc", leaves "d" and
      // puts the cursor at 0.
      if (k.Ctrl && k.CodePoint == 'u') {
        if (e->Cursor == 0) return Refuse(said);
        AddPiece(said, PieceKind::Text, "smazáno: " + ReadableText(e->Page, e->Bytes.substr(0, e->Cursor)));
        e->Bytes.erase(0, e->Cursor);
        e->Cursor = 0;
        return EditOutcome::Editing;
      }
      if (k.Ctrl || k.Alt) return Refuse(said);
      int b = ByteOf(e->Page, k.CodePoint);
      // The signed b lets a negative result fail together with the control codes. A line already
      // at Maximum refuses the character instead of dropping another.
      if (b < 0x20 || e->Bytes.size() >= e->Maximum) return Refuse(said);
      e->Bytes.insert(e->Cursor++, 1, static_cast<char>(b));
      AddPiece(said, PieceKind::Character, CharacterText(e->Page, static_cast<char>(b)));
      return EditOutcome::Editing;
    }
    default:  // a key with no meaning in a line
      return Refuse(said);
  }
}

// Enter gives None, so a question has no default answer.
Answer YesNoKey(const ConsoleKey& key) {
  if (key.Name == KeyName::Escape) return Answer::No;
  if (key.Name != KeyName::Char || key.Alt) return Answer::None;
  // Settled before the letters, so Ctrl+Y or Ctrl+A is not taken for yes.
  if (key.Ctrl) return key.CodePoint == 'c' ? Answer::No : Answer::None;
  switch (key.CodePoint) {
    case 'a': case 'A': case 'y': case 'Y': return Answer::Yes;
    case 'n': case 'N': return Answer::No;
  }
  return Answer::None;
}

// ---- Help ----

std::vector<std::string> EditorHelpLines() {
  // Fixed text, not derived from EditKey: a key changed there must be changed here too.
  return {
      "Psaní řádku:",
      "písmena a číslice se píší na místo kurzoru",
      "šipka vlevo, vpravo: předchozí, další znak",
      "Home nebo Ctrl+A, End nebo Ctrl+E: začátek, konec řádku",
      "Backspace: smazat znak před kurzorem; Delete: znak pod kurzorem",
      "Ctrl+U: smazat vše před kurzorem",
      "šipka nahoru, dolů: přečíst řádek",
      "Enter: potvrdit řádek; Esc nebo Ctrl+C: zrušit",
  };
}

// Has to be kept in step with YesNoKey by hand.
std::vector<std::string> YesNoHelpLines() {
  return {
      "Otázka: a nebo y ano, n ne",
      "Esc nebo Ctrl+C: ne",
  };
}
