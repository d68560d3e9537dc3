// store/cursor.cpp — walks one index file entry by entry, in the file, and
// loads the record an entry points at.
// Owns: the cursor (At(): its entry, its record number, the record's values;
// only this module writes it), the walk of the index file, which field's
// index file is open, and whether an entry was read since it was opened.
// Used by: browsing, opening a database, search (NextRecordOnList, with the
// list of store/scan.cpp; MarkCursor and ReturnToMark), restore and index
// maintenance.
// Leaves to callers: which index file to walk and what to say beyond the
// cursor's own failure messages.
// When a step ends: the cursor stands at the end of the entry in Entry, and
// RecordNo is that entry's 1-based ordinal (0 before the first read).
// Positions read from files are used only where they stay inside the file
// they point into.
#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/layout.h"
#include "store/own.h"
#include "store/store.h"

static Cursor TheCursor;
static bool EntryReadSinceOpen = false;
static uint8_t OpenField = 0;   // the field whose index file is open, 0 none

const Cursor& At() { return TheCursor; }

bool IndexAtEnd() { return FileEof(IndexFile()); }

CursorMark MarkCursor() {
  CursorMark mark;
  mark.Kept = TheCursor;
  if (IndexFile().IsOpen) {
    mark.Field = OpenField;
    mark.IndexPos = FilePos(IndexFile());
  }
  return mark;
}

// The index file is opened again only when another is open now, and the
// place sought only when the walk moved: a mark taken and given back with
// nothing read between costs nothing. A seek error stays pending for the
// next check.
void ReturnToMark(const CursorMark& mark) {
  if (mark.Field != 0) {
    if (!IndexFile().IsOpen || OpenField != mark.Field) OpenIndexOf(mark.Field);
    if (mark.IndexPos >= MagicSize && FilePos(IndexFile()) != mark.IndexPos) FileSeek(IndexFile(), mark.IndexPos);
  }
  TheCursor = mark.Kept;
}

void OpenIndexOf(uint8_t field) {
  if (IndexFile().IsOpen) FileClose(IndexFile());
  FileBind(IndexFile(), IndexFileNameOf(field));
  FileOpen(IndexFile());
  FatalCheck(Msg::IndexNotFound);
  uint8_t magic[MagicSize];
  if (FileRead(IndexFile(), magic, MagicSize) != 0 || !SameMagic(magic, IndexMagic)) {
    TakePendingIoError();
    FileClose(IndexFile());
    TakePendingIoError();
    SayAndEnd(Msg::IndexDamaged, 0);
  }
  TheCursor.RecordNo = 0;
  EntryReadSinceOpen = false;
  OpenField = field;
}

// RecordNo after passed steps forward from number, each capped at the
// header's count as ReadEntry caps it.
static int32_t NumberAfter(int32_t number, int64_t passed) {
  const int32_t live = Db().Header.LiveRecordCount;
  if (live <= 0) return 1;
  return number + passed < live ? static_cast<int32_t>(number + passed) : live;
}

void CountEntriesPassed(int64_t passed) {
  if (passed == 0) return;
  TheCursor.RecordNo = NumberAfter(TheCursor.RecordNo, passed);
  EntryReadSinceOpen = true;
}

static void NothingAtBlockEnd() {}

// Moves the cursor from the end of an entry to its start, by the entry's
// TrailingLength. A start that would fall before the first entry (a length
// that does not match its entry) is not sought: false, and the step counts
// as a failed read. Errors of the seeks and the read stay pending for the
// entry read that follows.
static bool BackStep() {
  const int64_t at = FilePos(IndexFile());
  if (at < MagicSize + 1) return false;
  uint8_t trailing = 0;
  FileSeek(IndexFile(), at - 1);
  if (FileRead(IndexFile(), &trailing, 1) != 0) return false;
  const int64_t start = at - trailing - IndexEntryOverhead;
  if (start < MagicSize) return false;
  FileSeek(IndexFile(), start);
  return true;
}

// A step back fromEnd starts at the file's end, with RecordNo one
// past the count, and goes back over one entry only.
static void ReadEntry(bool forward, bool fromEnd) {
  if (forward && FileEof(IndexFile())) return;
  bool sound = true;
  if (!forward && !fromEnd && FilePos(IndexFile()) == MagicSize) {
    // Nothing to go back over: read entry 1, as a step back from record 1 does.
    TheCursor.RecordNo = 1;
  } else {
    if (!forward) sound = BackStep();
    TheCursor.RecordNo += forward ? 1 : -1;
    if (TheCursor.RecordNo > Db().Header.LiveRecordCount) TheCursor.RecordNo = Db().Header.LiveRecordCount;
    if (!forward && sound && TheCursor.RecordNo > 0 && !fromEnd) sound = BackStep();
    if (TheCursor.RecordNo == 0) TheCursor.RecordNo = 1;
  }

  // The key length, then the rest of the entry: the position, the key and
  // its trailing length fail alike, with one message.
  uint8_t bytes[MaxIndexEntrySize];
  FileRead(IndexFile(), bytes, 1);
  if (TakePendingIoError() != 0 || !sound) SayAndEnd(Msg::CannotReadIndexLength, 0);
  FileRead(IndexFile(), bytes + 1, 4 + bytes[0] + 1u);
  FatalCheck(Msg::CannotReadIndex);
  DecodeIndexEntry(bytes, TheCursor.Entry);
  EntryReadSinceOpen = true;
}

void ReadIndexEntry(bool forward) { ReadEntry(forward, false); }

// A step that reads an entry moves the position; one at the end of the
// file, or on a file that is not open, moves nothing.
bool NextIndexEntry() {
  const int64_t at = FilePos(IndexFile());
  ReadIndexEntry(true);
  return FilePos(IndexFile()) != at;
}

// A record is loaded only from a record's own place: a position before the
// first record, one off a record boundary (it would take parts of two
// records, and a change would write over both), or one whose record would
// end past the end of the data file, is a failed read.
bool RecordPositionSound(int64_t at) {
  const RecordGrid grid = DataFileGrid();
  if (grid.RecordSize > 0) return SlotAt(grid, at) >= 0;
  // Records of no fields are empty: any place in the record area.
  return at >= grid.Start && at <= FileSize(DataFile());
}

// The record at position at into the cursor's values; a position that is not sound
// or a failed read ends with "nelze číst záznam".
static void ReadRecordAt(int64_t at) {
  if (!RecordPositionSound(at)) SayAndEnd(Msg::CannotReadRecord, 0);
  FileSeek(DataFile(), at);
  const uint8_t n = Db().Header.FieldCount <= MaxFields ? Db().Header.FieldCount : MaxFields;
  if (n == 0) return;
  // The slots in one read: every slot's failure has the same message and
  // ends the program, so reading them one by one would tell nothing more.
  static uint8_t record[MaxFields * MaxSlotSize];
  FileRead(DataFile(), record, static_cast<uint32_t>(RecordSize()));
  FatalCheck(Msg::CannotReadRecord);
  const uint8_t* slot = record;
  for (uint8_t k = 1; k <= n; k++) {
    DecodeSlot(slot, Db().Fields[k].Length, TheCursor.Values[k]);
    slot += Db().Fields[k].Length + 1;
  }
}

static void StepAndLoad(bool forward, bool fromEnd, int32_t position) {
  if (position == 0) {
    ReadEntry(forward, fromEnd);
    if (!EntryReadSinceOpen) return;   // no entry yet: nothing to load
  }
  if (Db().Header.LiveRecordCount <= 0 && position <= 0) return;
  ReadRecordAt(position != 0 ? position : TheCursor.Entry.RecordPos);
}

void LoadRecord(bool forward, int32_t position) { StepAndLoad(forward, false, position); }

bool NextRecordOnList(const HoldingList& list) {
  if (!list.Made) {
    NextRecord();
    return true;
  }
  // NextRecord's steps, with the read of the slots left out when the list
  // does not hold the entry's position.
  ReadIndexEntry(true);
  if (!EntryReadSinceOpen) return true;   // no entry yet: nothing to load, as NextRecord
  const int32_t live = Db().Header.LiveRecordCount;
  if (live <= 0) return true;   // NextRecord loads nothing either
  // The entries the list does not hold are passed in one walk, each
  // position tested as a load would test it, up to one the list holds or to
  // the last the header counts, where a scan of steps ends.
  const auto sound = [](int32_t at) {
    if (!RecordPositionSound(at)) SayAndEnd(Msg::CannotReadRecord, 0);
  };
  while (!ListHolds(list, TheCursor.Entry.RecordPos)) {
    sound(TheCursor.Entry.RecordPos);
    if (TheCursor.RecordNo >= live) return false;
    const int32_t from = TheCursor.RecordNo;
    const bool stopped = WalkIndexEntries(
        [&](const uint8_t* entry, int64_t, int64_t passed) {
          const int32_t at = GetInt32(entry + 1);
          if (!ListHolds(list, at) && NumberAfter(from, passed) < live) {
            sound(at);
            return false;
          }
          DecodeIndexEntry(entry, TheCursor.Entry);
          return true;
        },
        NothingAtBlockEnd);
    if (!stopped) return false;
  }
  ReadRecordAt(TheCursor.Entry.RecordPos);
  return true;
}

void NextRecord() { LoadRecord(true, 0); }

void PreviousRecord() { LoadRecord(false, 0); }

void LastRecord() {
  FileSeek(IndexFile(), FileSize(IndexFile()));
  TheCursor.RecordNo = Db().Header.LiveRecordCount + 1;
  StepAndLoad(false, true, 0);
}

// ---- Onto a record after a change ----

bool StepOntoPendingEntry(int32_t entryAt, bool throughEntry) {
  if (entryAt <= 0) return false;
  TheCursor.RecordNo = 0;
  const auto notYetThere = [&] {
    const int64_t at = FilePos(IndexFile());
    return throughEntry ? at <= entryAt : at < entryAt;
  };
  bool read = false;
  // A file that failed reads no entry; its error is left for the load.
  while (notYetThere() && NextIndexEntry()) read = true;
  if (read) LoadRecord(true, TheCursor.Entry.RecordPos);
  return read;
}

// ---- Walks that load no record on the way ----

bool FindEntryOf(int32_t position, uint8_t field) {
  OpenIndexOf(field);
  return WalkIndexEntries(
      [&](const uint8_t* entry, int64_t, int64_t) {
        if (GetInt32(entry + 1) != position) return false;
        DecodeIndexEntry(entry, TheCursor.Entry);
        return true;
      },
      NothingAtBlockEnd);
}

bool FindLiveEntry(int32_t position, uint8_t field) {
  if (!FindEntryOf(position, field)) return false;
  LoadRecord(true, position);
  return true;
}

bool JumpToKey(uint8_t field, const PString& text) {
  PString wanted;
  CapitalsInto(wanted, text.Chars, text.Length);
  OpenIndexOf(field);
  // Of the keys not less than the text, the first that no other is less
  // than; an equal one later in the walk does not displace it. The best is
  // kept as it stands in the file, and copied only when it changes.
  bool found = false;
  PString best;
  IndexEntry bestEntry;
  int64_t bestEnd = 0;
  int64_t bestPassed = 0;
  WalkIndexEntries(
      [&](const uint8_t* entry, int64_t end, int64_t passed) {
        if (!CapitalsNotLess(entry + 5, entry[0], wanted)) return false;
        if (found && CapitalsNotLess(entry + 5, entry[0], best)) return false;
        found = true;
        CapitalsInto(best, entry + 5, entry[0]);
        DecodeIndexEntry(entry, bestEntry);
        bestEnd = end;
        bestPassed = passed;
        return false;
      },
      NothingAtBlockEnd);
  if (!found) return false;
  // Back to where the entry ends, as a step onto it leaves the walk.
  FileSeek(IndexFile(), bestEnd);
  TheCursor.RecordNo = NumberAfter(0, bestPassed);
  TheCursor.Entry = bestEntry;
  LoadRecord(true, bestEntry.RecordPos);
  return true;
}

void ForgetCurrentRecord() {
  for (PString& value : TheCursor.Values) value = PString{};
  TheCursor.Entry = IndexEntry{};
  TheCursor.RecordNo = 0;
}
