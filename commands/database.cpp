// commands/database.cpp — choosing, creating, opening and deleting the one
// database a run works on.
// Owns: the name prompt and its checks, the field dialogue with its length
// conversion, the opening announcement, and the deletion of every file of
// the database.
// Used by: start-up (CreateDatabase, then OpenDatabase), the first-record
// command (OpenDatabase again) and KeyDeleteDatabase (DeleteDatabase).
// Leaves to the store: every file operation and its messages; the new
// database's files are made whole or not at all by CreateDatabaseFiles.
// When CreateDatabase returns, a data file named after the database exists;
// when OpenDatabase returns, the data file and the index file of the
// browsing order are open, the first record (if any) in that order is
// loaded in the cursor and
// AnnounceField is set.
#include "commands/commands.h"
#include "dos/exit.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/store.h"

// ---- The name ----

// Asks until the name is acceptable, and names the database so. An empty
// answer ends the program.
static void AskDatabaseName() {
  for (;;) {
    Say(Msg::EnterDatabaseName);
    PString name;
    ReadLine(name, 8, true);
    if (name.Length == 0) {
      SignalCancel();
      EndProgram(0);
    }
    if (DatabaseNameAcceptable(name)) {
      NameDatabase(name);
      return;
    }
    Say(Msg::BadDatabaseName);
  }
}

// ---- The field dialogue ----

static int HexDigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A length answer: leading blanks, an optional sign, then decimal digits or
// "$" and hexadecimal digits, and nothing after them. The length is the low
// eight bits of the number (300 gives 44, -1 gives 255). False when the
// answer is not such a number.
static bool ConvertLength(const PString& answer, uint8_t* length) {
  int i = 1;
  const int n = answer.Length;
  while (i <= n && CharAt(answer, i) == ' ') i++;
  bool negative = false;
  if (i <= n && (CharAt(answer, i) == '+' || CharAt(answer, i) == '-')) {
    negative = CharAt(answer, i) == '-';
    i++;
  }
  const bool hex = i <= n && CharAt(answer, i) == '$';
  if (hex) i++;
  if (i > n) return false;
  // Unsigned arithmetic wraps modulo 2^32, which keeps the low eight bits.
  uint32_t value = 0;
  for (; i <= n; i++) {
    const int digit = HexDigitValue(CharAt(answer, i));
    if (digit < 0 || (!hex && digit > 9)) return false;
    value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
  }
  if (negative) value = 0u - value;
  *length = static_cast<uint8_t>(value & 0xFF);
  return true;
}

// Field names and lengths from field 1 up, into made's definitions and
// FieldCount, until an empty name or the sixteenth field.
static void DefineFields(DatabaseLayout& made) {
  made.Header.FieldCount = 0;
  for (uint8_t i = 1; i <= MaxFields; i++) {
    Say(Concat(Msg::EnterFieldName, NumberText(i)));
    ReadLine(made.Fields[i].Name, 16, true);
    if (made.Fields[i].Name.Length == 0) break;
    PString answer;
    do {
      Say(Concat(Msg::EnterFieldLength, NumberText(i)));
      ReadLine(answer, 3, true);
    } while (!ConvertLength(answer, &made.Fields[i].Length));
    made.Header.FieldCount++;
  }
  if (made.Header.FieldCount == MaxFields) Say(Msg::NoMoreFields);
}

// "Jmeno: 20." for each field, the whole line as typed.
static void ReadBackFields(const DatabaseLayout& made) {
  Say(Msg::FieldListFollows);
  for (uint8_t i = 1; i <= made.Header.FieldCount; i++) {
    PString line = Concat(made.Fields[i].Name, Msg::NameLengthSeparator, NumberText(made.Fields[i].Length));
    Append(line, Msg::FullStop);
    SayVerbatim(line);
  }
}

// ---- The three operations ----

void CreateDatabase() {
  AskDatabaseName();
  // False means no data file of that name exists; any other failure has
  // already ended the program, so an existing file is never offered for
  // creation and never replaced.
  if (OpenDataFile()) return;
  if (!Ask(Msg::OfferCreation)) {
    SayAndEnd(Msg::NotCreated, 0);
  }
  DatabaseLayout made;
  do {
    DefineFields(made);
    ReadBackFields(made);
  } while (!Ask(Msg::IsThatRight));
  // A database without fields could never be opened nor deleted by voice.
  if (made.Header.FieldCount == 0) {
    SayAndEnd(Msg::NotCreated, 0);
  }
  made.Header.Created = StampNow();
  // A database whose name could not be flushed to disk stands, but is not
  // confirmed, as a record command's commit is not.
  if (!CreateDatabaseFiles(made)) SayAndEnd(Msg::CannotCreateFile, 0);
}

// A data file that is not found has been said; the definitions' read then
// fails on the file that is not open and ends the program.
void OpenDatabase() {
  (void)OpenDataFile();
  ReadFieldDefs();
  OpenIndexOf(BrowseOrder());
  if (FirstOpen) {
    // The name is user data, already in the driver's code page.
    SayMixed(PString(), Db().Name, Msg::Ready);
    FirstOpen = false;
  }
  // Once, so that the user knows to check the last change.
  if (TakeRecoveryNotice()) Say(Msg::CommandUndone);
  if (Db().Header.LiveRecordCount > 0) NextRecord();
  AnnounceField = true;
}

// The files are erased while they are still open (the host allows it), so
// the database lock is held until the database is gone and no other
// program can open it in between; the exit steps close them. The store
// erases the data file first and flushes the directory before the erasure
// is confirmed.
void DeleteDatabase() {
  if (!Ask(Msg::ConfirmDeleteDatabase)) {
    SignalCancel();
    return;
  }
  SayAndEnd(EraseDatabaseFiles() ? Msg::DatabaseDeleted : Msg::DatabaseNotWhollyDeleted, 0);
}
