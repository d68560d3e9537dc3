// commands/browse.cpp — moving through the open database by ear: records
// in index-0 order, the fields of the current record, the characters of the
// current field; where the user is; the whole record.
// Owns: no state of its own. Moves the index cursor, CurrentField,
// CurrentChar and AnnounceField; writes nothing to disk.
// Used by: the command loop (BrowseCommand), search and the restore browser
// (SpeakRecord), every command that marks an edge (SignalBoundary).
// Leaves to the loop: refusing these keys on an empty database, zeroing
// CurrentChar before every key but the two character steps, and speaking
// the current field when AnnounceField is set.
// Field values, field names and characters of values are user data and go
// out unconverted.
#include "commands/commands.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/store.h"

void SignalBoundary() { Say(Msg::BoundaryTone); }

// One call per field, each value followed by CR LF as far as the 255
// characters of a text allow.
void SpeakRecord() {
  VerbatimOutput = true;
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) Say(Concat(At().Values[k], Msg::LineEnd));
  VerbatimOutput = false;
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
    default: break;
  }
}
