// tulka/console_editor.cpp — the line editor and the yes/no keys of the
// console driver.
// Owns: nothing beyond its functions.
// Used by: console_driver.cpp.
#include "tulka/console_editor.h"

LineEditor OpenEditor(CodePage page, uint16_t maximum, const std::string& initial, Utterance* said) {
  LineEditor editor{page, maximum, initial.substr(0, initial.find('\0')), 0};
  if (editor.Bytes.size() > maximum) editor.Bytes.resize(maximum);
  editor.Cursor = editor.Bytes.size();
  if (!editor.Bytes.empty()) AddPiece(said, PieceKind::Text, ReadableText(page, editor.Bytes));
  return editor;
}

static void SayDeleted(const LineEditor& e, char c, Utterance* said) {
  AddPiece(said, PieceKind::Text, "smazáno");
  AddPiece(said, PieceKind::Character, CharacterText(e.Page, c));
}

EditOutcome EditKey(LineEditor* e, const ConsoleKey& key, Utterance* said) {
  ConsoleKey k = key;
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
      if (e->Cursor == 0) {
        AddPiece(said, PieceKind::Tone);
      } else {
        char c = e->Bytes[--e->Cursor];
        e->Bytes.erase(e->Cursor, 1);
        SayDeleted(*e, c, said);
      }
      return EditOutcome::Editing;
    case KeyName::Delete:
      if (e->Cursor == e->Bytes.size()) {
        AddPiece(said, PieceKind::Tone);
      } else {
        char c = e->Bytes[e->Cursor];
        e->Bytes.erase(e->Cursor, 1);
        SayDeleted(*e, c, said);
      }
      return EditOutcome::Editing;
    case KeyName::Left:
      if (e->Cursor == 0) {
        AddPiece(said, PieceKind::Tone);
      } else {
        e->Cursor--;
        AddPiece(said, PieceKind::Character, CharacterText(e->Page, e->Bytes[e->Cursor]));
      }
      return EditOutcome::Editing;
    case KeyName::Right:
      if (e->Cursor == e->Bytes.size()) {
        AddPiece(said, PieceKind::Tone);
      } else if (++e->Cursor == e->Bytes.size()) {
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
      if (e->Bytes.empty())
        AddPiece(said, PieceKind::Text, "prázdný řádek");
      else if (e->Bytes.find_first_not_of(' ') == std::string::npos)
        for (char c : e->Bytes) AddPiece(said, PieceKind::Character, CharacterText(e->Page, c));  // spaces alone say nothing
      else
        AddPiece(said, PieceKind::Text, ReadableText(e->Page, e->Bytes));
      return EditOutcome::Editing;
    case KeyName::Char: {
      if (k.Ctrl && k.CodePoint == 'u') {
        if (e->Cursor == 0) {
          AddPiece(said, PieceKind::Tone);
        } else {
          AddPiece(said, PieceKind::Text, "smazáno: " + ReadableText(e->Page, e->Bytes.substr(0, e->Cursor)));
          e->Bytes.erase(0, e->Cursor);
          e->Cursor = 0;
        }
        return EditOutcome::Editing;
      }
      if (k.Ctrl || k.Alt) {
        AddPiece(said, PieceKind::Tone);
        return EditOutcome::Editing;
      }
      int b = ByteOf(e->Page, k.CodePoint);
      if (b < 0x20 || e->Bytes.size() >= e->Maximum) {
        AddPiece(said, PieceKind::Tone);
        return EditOutcome::Editing;
      }
      e->Bytes.insert(e->Cursor++, 1, static_cast<char>(b));
      AddPiece(said, PieceKind::Character, CharacterText(e->Page, static_cast<char>(b)));
      return EditOutcome::Editing;
    }
    default:  // a key with no meaning in a line
      AddPiece(said, PieceKind::Tone);
      return EditOutcome::Editing;
  }
}

Answer YesNoKey(const ConsoleKey& key) {
  if (key.Name == KeyName::Escape) return Answer::No;
  if (key.Name != KeyName::Char || key.Alt) return Answer::None;
  if (key.Ctrl) return key.CodePoint == 'c' ? Answer::No : Answer::None;
  switch (key.CodePoint) {
    case 'a': case 'A': case 'y': case 'Y': return Answer::Yes;
    case 'n': case 'N': return Answer::No;
  }
  return Answer::None;
}
