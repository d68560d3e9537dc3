// store/maintenance.cpp — index maintenance: every insert, change, delete
// and restore rewrites each index file whole, streaming its entries through
// a rewrite file with the current record's entry placed or left out.
// Owns: the rewrite file.
// Used by: the record operations (store/records.cpp), which run its passes
// under their journal and learn from each where the record's entry went in
// the index file of the order the user browses in.
// Leaves to others: the journal, the header and the counts, the cursor's
// steps back onto a record.
// What holds after every call: each index file is its old content under its
// own name or under its backup name, or its new content whole under its own
// name (the journal's swap); an appended record's bytes are written out to
// the host before any entry points at them, and reach the disk with the
// header's flush, before the journal's commit makes the entries lasting
// (one flush of the data file a command, not two); IndexFile is open on
// the order's index file before its first entry with the cursor's RecordNo 0.
// No index is held in memory: the entries are looked at where they stand in
// the index file's block, and those that pass unchanged are copied to the
// rewrite as runs of raw bytes; only the new entry is encoded.
#include <cstring>

#include "dos/exit.h"
#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/journal.h"
#include "store/layout.h"
#include "store/own.h"
#include "store/store.h"

// ---- The rewrite file ----

static DosFile RewriteFile;
static bool RewriteExitStepRegistered = false;

// An end of the program during a pass (any check that fires, the cursor's
// included) takes the unfinished rewrite file with it; the index file it
// was to replace is untouched.
static void DiscardUnfinishedRewrite() {
  if (RewriteFile.IsOpen || RewriteFile.IsRewrite) FileDiscardRewrite(RewriteFile);
}

// Appends bytes to the rewrite file, whose size the caller keeps in
// *written. A file that would grow past MaxFileSize is refused as a failed
// write, so every offset in it stays a RecordPos-sized number.
static void WriteToRewrite(const void* bytes, int32_t count, int64_t* written) {
  if (*written + count > MaxFileSize) {
    RecordIoError(DosErrShort);
    return;
  }
  FileWrite(RewriteFile, bytes, static_cast<uint32_t>(count));
  *written += count;
}

static void WriteEntry(const IndexEntry& entry, int64_t* written) {
  uint8_t bytes[MaxIndexEntrySize];
  const int32_t size = EncodeIndexEntry(entry, bytes);
  WriteToRewrite(bytes, size, written);
  FatalCheck(Msg::CannotWriteIndex);
}

// ---- One pass over one index file ----

// Rewrites index file k (field k + 1). The record's own entry is the one
// at its position, whatever key it stands under: a key that no longer
// matches the value (a change cut short) must not keep a deleted record
// listed. No two live records share a position, so identical records never
// lose each other's entries.
// The new entry goes in front of the first remaining old entry whose key is
// not less than the new key, or at the end: the streaming rule, which is
// the only placement KeyNotLess allows.
// Returns the offset of the entry placed, or for a remove pass of the entry
// that followed the one dropped (0: none).
static int32_t RewriteIndexFile(uint8_t k, IndexPass kind, int32_t position, const PString* values) {
  IndexEntry fresh;
  fresh.RecordPos = position;
  if (kind != IndexPass::Remove) fresh.Key = values[k + 1];
  fresh.TrailingLength = fresh.Key.Length;
  int32_t entryAt = 0;

  FileCreateRewrite(RewriteFile, IndexFileNameOf(static_cast<uint8_t>(k + 1)));
  FatalCheck(Msg::CannotWriteRewrite);
  OpenIndexOf(static_cast<uint8_t>(k + 1));
  int64_t written = 0;
  // The magic goes to the host at once, so that a disk already full is
  // told here, under its own message.
  WriteToRewrite(IndexMagic, MagicSize, &written);
  FileWriteOut(RewriteFile);
  FatalCheck(Msg::CannotWriteMagic);

  bool placed = kind == IndexPass::Remove;
  const auto place = [&] {
    entryAt = static_cast<int32_t>(written);
    WriteEntry(fresh, &written);
    placed = true;
  };
  // The entries that pass unchanged go out as runs of the bytes read, one
  // write a run; a run lies in the index file's block, so it is written
  // at the block's end, before the block can be loaded anew.
  const uint8_t* run = nullptr;
  uint32_t runLength = 0;
  const auto endRun = [&] {
    if (runLength == 0) return;
    WriteToRewrite(run, static_cast<int32_t>(runLength), &written);
    FatalCheck(Msg::CannotWriteIndex);
    runLength = 0;
  };
  // What happens to one old entry; false when it is dropped. Whatever goes
  // in front of it ends the run before it.
  const auto keep = [&](int32_t at, const uint8_t* key, uint8_t keyLength) {
    if (kind != IndexPass::Add && at == fresh.RecordPos) {
      endRun();
      // Dropped: the entry that followed it now begins here.
      if (kind == IndexPass::Remove && entryAt == 0) entryAt = static_cast<int32_t>(written);
      return false;
    }
    if (!placed && KeyBytesNotLess(key, keyLength, fresh.Key)) {
      endRun();
      place();
    }
    return true;
  };
  WalkIndexEntries(
      [&](const uint8_t* entry, int64_t, int64_t) {
        if (keep(GetInt32(entry + 1), entry + 5, entry[0])) {
          if (runLength == 0) run = entry;
          runLength += entry[0] + static_cast<uint32_t>(IndexEntryOverhead);
        }
        return false;
      },
      endRun);
  if (!placed) place();

  // The old file is only read; it is closed first so that nothing holds
  // it once its name has gone over to the new content.
  FileClose(IndexFile());
  JournalSwapIn(RewriteFile);
  FatalCheck(Msg::CannotWriteIndex);
  return entryAt;
}

// ---- Appending a record ----

// Appends the record's slots at position (the end of the last whole
// record, as the caller took it) and writes them out to the
// host, so that a full disk is told here; the header's flush takes them to
// disk. A record that would end past MaxFileSize is refused before any file
// is touched; on a failed append the data file is cut back to its old size
// (bytes of a cut-off record written over come back with the journal).
static void AppendRecord(int64_t position, const PString* values) {
  const int32_t size = RecordSize();
  if (!RecordFitsAt(position)) {
    RecordIoError(DosErrShort);
    FatalCheck(Msg::CannotAppendData);
  }
  uint8_t record[MaxFields * MaxSlotSize];
  EncodeRecord(values, record);
  const int64_t oldSize = FileSize(DataFile());
  uint16_t failed = oldSize < 0 ? DosErrNotOpen : 0;
  // A write whose positioning failed is not carried out.
  if (failed == 0) failed = FileSeek(DataFile(), position);
  if (failed == 0) failed = FileWrite(DataFile(), record, static_cast<uint32_t>(size));
  if (failed == 0) failed = FileWriteOut(DataFile());
  if (failed != 0 && oldSize >= 0) {
    FileTruncate(DataFile(), oldSize);
    FileFlush(DataFile());
  }
  FatalCheck(Msg::CannotAppendData);
}

// ---- The rebuilds ----

int32_t RebuildIndexes(IndexPass pass, int32_t position, const PString* values, uint8_t order) {
  if (!RewriteExitStepRegistered) {
    RegisterExitStep(DiscardUnfinishedRewrite);
    RewriteExitStepRegistered = true;
  }
  if (pass == IndexPass::Add) AppendRecord(position, values);
  int32_t entryAt = 0;
  for (uint8_t k = 0; k < Db().Header.FieldCount; k++) {
    const int32_t at = RewriteIndexFile(k, pass, position, values);
    if (k + 1 == order) entryAt = at;
  }
  OpenIndexOf(order);
  return entryAt;
}
