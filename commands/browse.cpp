// commands/browse.cpp — moving through the open database by ear: records
// in the order of one field, the fields of the current record, the
// characters of the current field; where the user is; the whole record,
// also with its field names; the choice of the order and the jump to a
// value in it.
// Owns: the browsing order (BrowseOrder). Moves the index cursor,
// CurrentField, CurrentChar and AnnounceField; writes nothing to disk.
// Used by: the command loop (BrowseCommand), search and the restore browser
// (SpeakRecord), every command that marks an edge (SignalBoundary), every
// command that walks or edits (BrowseOrder).
// Leaves to the loop: refusing these keys on an empty database, zeroing
// CurrentChar before every key but the two character steps, and speaking
// the current field when AnnounceField is set.
// Field values, field names and characters of values are user data and go
// out unconverted.
#include "commands/commands.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/store.h"

static uint8_t Order = 1;

uint8_t BrowseOrder() { return Order; }

void StartInFirstOrder() { Order = 1; }

void SignalBoundary() { Say(Msg::BoundaryTone); }

// One call per field, each value followed by CR LF as far as the 255
// characters of a text allow.
void SpeakRecord() {
  VerbatimOutput = true;
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) Say(Concat(At().Values[k], Msg::LineEnd));
  VerbatimOutput = false;
}

// Each field's name, then its value, each a text of its own; an empty value
// is heard as a word of the program's, so that no field passes in silence.
static void SpeakRecordWithNames() {
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) {
    SayVerbatim(Db().Fields[k].Name);
    if (At().Values[k].Length == 0) Say(Msg::EmptyValue);
    else SayVerbatim(At().Values[k]);
  }
}

static const PString& CurrentValue() { return At().Values[CurrentField]; }

static void SpeakCurrentValue() { SayVerbatim(CurrentValue()); }

// ---- Records ----

static void StepToPreviousRecord() {
  if (At().RecordNo == 1) {
    SignalBoundary();
    return;
  }
  PreviousRecord();
  SpeakCurrentValue();
}

static void StepToNextRecord() {
  if (At().RecordNo == Db().Header.LiveRecordCount) {
    SignalBoundary();
    return;
  }
  NextRecord();
  SpeakCurrentValue();
}

static void GoToFirstRecord() {
  OpenDatabase();
  Say(Msg::StartOfDatabase);
  AnnounceField = true;
}

static void GoToLastRecord() {
  LastRecord();
  Say(Msg::EndOfDatabase);
  AnnounceField = true;
}

// ---- Characters ----

// "!<SC" or "!<sc", the character, ">". Only a position the value holds is
// spelt: past the value there is a stale byte, or a zero that would cut
// the command short.
static void SpellCurrentChar(const PString& command) {
  const PString& value = CurrentValue();
  if (CurrentChar < 1 || CurrentChar > value.Length) return;
  PString text = command;
  AppendChar(text, CharAt(value, CurrentChar));
  Append(text, Msg::CommandEnd);
  SayVerbatim(text);
}

static void GoToFirstChar() {
  CurrentChar = 1;
  // An empty value has no character 1; the tone keeps the key from passing
  // in silence.
  if (CurrentValue().Length == 0) SignalBoundary();
  SpellCurrentChar(Msg::FirstCharCommand);
}

static void GoToLastChar() {
  CurrentChar = CurrentValue().Length;
  SignalBoundary();
}

static void StepToPreviousChar() {
  if (CurrentChar > 0) CurrentChar--;
  if (CurrentChar == 0) {
    SignalBoundary();
    CurrentChar = 1;
  }
  SpellCurrentChar(Msg::CharCommand);
}

// Counted wider than CurrentChar, so that a value of 255 characters meets
// its end instead of wrapping to 0.
static void StepToNextChar() {
  const int length = CurrentValue().Length;
  int position = CurrentChar;
  if (position <= length) position++;
  if (position == length + 1) {
    SignalBoundary();
    position = length;
  }
  CurrentChar = static_cast<uint8_t>(position);
  SpellCurrentChar(Msg::CharCommand);
}

// ---- The order and the jump ----

// The next field's order, the user kept on the record: it is found in that
// field's index file by its position, which gives its number there. A
// record that file does not hold (nothing loaded, or a damaged file) leaves
// the user on the first record of the new order instead.
static void ChangeOrder() {
  const uint8_t next = Order < Db().Header.FieldCount ? static_cast<uint8_t>(Order + 1) : 1;
  Order = next;
  if (!FindEntryOf(At().Entry.RecordPos, next)) {
    // Nothing of the old record is left to be heard or edited if the new
    // file holds no entry at all.
    ForgetCurrentRecord();
    OpenIndexOf(next);
    NextRecord();
  }
  SayMixed(Msg::OrderBy, Db().Fields[next].Name, PString());
}

// The paper card index opened at a letter: the first value of the order's
// field at or after the typed text, small and capital letters alike, read
// whole as a found search reads it. Nothing found leaves the user where
// they were.
static void JumpToValue() {
  Say(Msg::JumpTo);
  PString answer;
  const uint8_t length = Db().Fields[Order].Length;
  ReadLine(answer, length > 0 ? length : 1, true);
  if (answer.Length == 0) {
    SignalCancel();
    return;
  }
  const CursorMark before = MarkCursor();
  if (!JumpToKey(Order, answer)) {
    ReturnToMark(before);
    Say(Msg::NotFoundText);
    return;
  }
  CurrentField = Order;
  SpeakRecord();
}

// ---- Where am I ----

static void SayWhereAmI() {
  PString text = Concat(Msg::RecordWord, NumberText(At().RecordNo), Msg::LineEnd);
  Append(text, Msg::FieldWord);
  Say(text);
  SayVerbatim(Db().Fields[CurrentField].Name);
}

void BrowseCommand(uint16_t key) {
  switch (key) {
    case KeyPrevRecord: StepToPreviousRecord(); break;
    case KeyNextRecord: StepToNextRecord(); break;
    case KeyFirstRecord: GoToFirstRecord(); break;
    case KeyLastRecord: GoToLastRecord(); break;
    case KeyFirstField:
      CurrentField = 1;
      SignalBoundary();
      AnnounceField = true;
      break;
    case KeyLastField:
      CurrentField = Db().Header.FieldCount;
      SignalBoundary();
      AnnounceField = true;
      break;
    case KeyPrevField:
      if (CurrentField > 1) CurrentField--;
      else CurrentField = 1;
      AnnounceField = true;
      break;
    case KeyNextField:
      if (CurrentField < Db().Header.FieldCount) CurrentField++;
      else CurrentField = Db().Header.FieldCount;
      AnnounceField = true;
      break;
    case KeyFirstChar: GoToFirstChar(); break;
    case KeyLastChar: GoToLastChar(); break;
    case KeyPrevChar: StepToPreviousChar(); break;
    case KeyNextChar: StepToNextChar(); break;
    case KeyWhereAmI: SayWhereAmI(); break;
    case KeyEnter:
    case KeyReadRecord: SpeakRecord(); break;
    case KeyReadWithNames: SpeakRecordWithNames(); break;
    case KeyOrder: ChangeOrder(); break;
    case KeyJump: JumpToValue(); break;
    default: break;
  }
}
