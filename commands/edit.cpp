// commands/edit.cpp — the record commands: insert a record, change a field,
// delete a record, copy a record to the clipboard file.
// Owns: no state; each command reads the store's cursor (At()) and changes the
// database only through the record operations, which leave the cursor on
// one record.
// Used by: the command loop (KeyInsertRecord, KeyChangeField,
// KeyDeleteRecord, KeyCopyRecord).
// Leaves to the store's record operations every change of the database's
// files, with their failure messages and program ends; a confirmation is
// said only once the operation has returned, committed.
// When a command ends: an insert or a change leaves the cursor on the edited
// record; a deletion on the record before the deleted one, or on the record
// now first, or (none left) before the first entry with its values empty.
#include <cstring>

#include "commands/commands.h"
#include "dos/dos.h"
#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/store.h"

// True when the cursor stands on a record, so that the cursor's entry
// and values are a live record's. Index file 0 can hold no entry while the
// header counts records (an interrupted deletion of the last one): then
// nothing was loaded, and a change would write its slots at position 0.
static bool RecordIsLoaded() {
  if (At().RecordNo > 0 && At().Entry.RecordPos > 0) return true;
  SayDatabaseEmpty();
  return false;
}

// Asks for field's value: "Vlož " and the field's name, then a line of at
// most the field's Length, started from value (emptied first when clear).
// An answer longer than the field is asked for again from the same start,
// so that no value ever exceeds its slot.
static void AskValue(uint8_t field, PString& value, bool clear) {
  const PString start = value;
  for (;;) {
    Say(Msg::EnterValue);
    SayVerbatim(Db().Fields[field].Name);
    value = start;
    ReadLine(value, Db().Fields[field].Length, clear);
    if (value.Length <= Db().Fields[field].Length) return;
  }
}

// ---- Insert, change, delete ----

void InsertRecord() {
  PString answers[MaxFields + 1];
  for (uint8_t i = 1; i <= Db().Header.FieldCount; i++) {
    AskValue(i, answers[i], true);
    if (i == 1 && answers[1].Length == 0) {
      SignalCancel();
      return;
    }
  }
  AddRecord(answers, BrowseOrder());
  Say(Msg::Okay);
}

void ChangeField() {
  if (!RecordIsLoaded()) return;
  const uint8_t f = CurrentField;
  PString edit = At().Values[f];
  AskValue(f, edit, false);
  if (edit.Length == 0) {
    SignalCancel();
    return;
  }

  ChangeCurrentField(f, edit, BrowseOrder());
  Say(Msg::Okay);
}

void DeleteRecord() {
  if (!RecordIsLoaded()) return;
  if (!Ask(Msg::ConfirmDeleteRecord)) return;
  DeleteCurrentRecord(BrowseOrder());
  Say(Msg::RecordDeleted);
  AnnounceField = true;
}

// ---- Copy to the clipboard file ----

// Opens the clipboard file at the place where a new line goes: the end of an
// existing regular file, or, when its last 128 bytes hold the end mark 1Ah,
// the first such byte, the file cut there. A missing file is created.
// Returns false when the file is not a regular file or an operation failed
// (the file is then closed). *created tells whether this call made it,
// *at where the line goes.
static bool OpenClipboardForAppend(DosFile& clip, bool* created, int64_t* at) {
  *created = false;
  *at = 0;
  DosEntryKind kind = DosEntryKind::Missing;
  uint16_t found = Dos.Find(ClipboardName, &kind);
  FileBind(clip, ClipboardName);
  if (found == DosErrNotFound || (found == 0 && kind == DosEntryKind::Missing)) {
    // Never empties a file that appeared since the search.
    *created = FileCreateNew(clip) == 0;
    return *created;
  }
  if (found != 0 || kind != DosEntryKind::Regular) return false;
  if (FileOpen(clip) != 0) return false;

  bool ok = true;
  int64_t size = FileSize(clip);
  if (size < 0) ok = false;
  int64_t end = size;
  if (ok && size > 0) {
    uint8_t tail[128];
    const uint32_t n = static_cast<uint32_t>(size < 128 ? size : 128);
    ok = FileSeek(clip, size - n) == 0 && FileRead(clip, tail, n) == 0;
    const void* mark = ok ? std::memchr(tail, 0x1A, n) : nullptr;
    if (mark != nullptr) {
      end = size - n + (static_cast<const uint8_t*>(mark) - tail);
      ok = FileTruncate(clip, end) == 0;
    }
  }
  if (ok) ok = FileSeek(clip, end) == 0;
  if (!ok) FileClose(clip);
  *at = end;
  return ok;
}

void CopyRecord() {
  if (!RecordIsLoaded()) return;
  DosFile clip;
  bool created = false;
  int64_t at = 0;
  bool ok = OpenClipboardForAppend(clip, &created, &at);
  if (ok) {
    // The values as typed, ";" between them, CR LF after the last.
    static uint8_t line[MaxFields * 256 + 2];
    uint32_t n = 0;
    for (uint8_t i = 1; i <= Db().Header.FieldCount; i++) {
      std::memcpy(line + n, At().Values[i].Chars, At().Values[i].Length);
      n += At().Values[i].Length;
      if (i < Db().Header.FieldCount) line[n++] = ';';
    }
    line[n++] = '\r';
    line[n++] = '\n';
    // The line on disk, and a new file's name in its directory, before the
    // copy is confirmed: only a flush and a close that succeed confirm it.
    // A copy that fails takes its part of a line out again, or the file it
    // made.
    ok = FileWrite(clip, line, n) == 0 && FileFlush(clip) == 0;
    if (!ok && !created && FileTruncate(clip, at) == 0) FileFlush(clip);
    if (FileClose(clip) != 0) ok = false;
    if (ok && created) ok = FileSyncDirectory(ClipboardName) == 0;
    if (!ok && created) FileErase(ClipboardName);
  }
  if (ok) {
    Say(Msg::RecordCopied);
  } else {
    // The failure is answered here; no later check is to report it.
    TakePendingIoError();
    Say(Msg::CannotCopyRecord);
  }
}
