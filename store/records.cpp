// store/records.cpp — the record operations: add a record, change a field,
// delete the current record, restore a listed one, erase the database. Each
// does its whole sequence of files under one journal, so that a stop at any
// point leaves the database as before the operation or as after it, and
// puts the cursor back on a record.
// Owns: the order of every file change of these operations and the walk
// back onto a record after index maintenance.
// Used by: the record commands and the restore command, which ask, speak
// and call these; nothing here speaks beyond the store's failure messages.
// Leaves to others: the index passes (maintenance.cpp), the journal
// (journal.cpp), the deletion list's file (deletions.cpp).
// When an operation returns, its change is committed and durable, so the
// caller may confirm it.
#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/journal.h"
#include "store/layout.h"
#include "store/own.h"
#include "store/store.h"

// ---- Counts ----

static void CountRecords(int delta) {
  SetRecordCount(static_cast<int32_t>(Db().Header.LiveRecordCount + delta));
}

// The record of values at position becomes live: its entries placed in
// every index file, the count one up, the header written. A new record is
// appended by the add pass; a listed one goes through the change pass,
// which first drops any entry already at its position (a deletion cut short
// may have left some behind). Returns where its entry went in order's index
// file.
static int32_t BecomeLive(bool listed, int32_t position, const PString* values, uint8_t order) {
  const int32_t entryAt = RebuildIndexes(listed ? IndexPass::Change : IndexPass::Add, position, values, order);
  CountRecords(1);
  WriteHeader();
  return entryAt;
}

// ---- The operations ----

void AddRecord(const PString* values, uint8_t order) {
  // The record goes behind the last whole one: on the record grid, over the
  // bytes of a record cut off at the end, if any (the journal keeps them).
  if (FileSize(DataFile()) < 0) FatalCheck(Msg::CannotAppendData);
  const int64_t position = RecordAreaEnd();
  if (!RecordFitsAt(position) || !CountFits(1)) SayAndEnd(Msg::CannotAppendData, 0);
  ChangePlan plan;
  plan.BackedUp = AllIndexBits();
  plan.AppendAtMost = RecordSize();
  BeginChange(plan);

  const int32_t entryAt = BecomeLive(false, static_cast<int32_t>(position), values, order);
  CommitChangeOrEnd();
  StepOntoPendingEntry(entryAt, true);
}

void ChangeCurrentField(uint8_t field, const PString& value, uint8_t order) {
  const int32_t position = At().Entry.RecordPos;
  ChangePlan plan;
  plan.BackedUp = AllIndexBits();
  plan.SlotPos = position;
  BeginChange(plan);

  // One rewrite of each index file takes the record's entry out by its
  // position and places it under the new value.
  PString values[MaxFields + 1];
  for (uint8_t k = 1; k <= MaxFields; k++) values[k] = At().Values[k];
  values[field] = value;
  const int32_t entryAt = RebuildIndexes(IndexPass::Change, position, values, order);
  FileSeek(DataFile(), position);
  // Every slot whole: the length byte, the value and the buffer's filler.
  uint8_t record[MaxFields * MaxSlotSize];
  EncodeRecord(values, record);
  FileWrite(DataFile(), record, static_cast<uint32_t>(RecordSize()));
  FatalCheck(Msg::CannotWriteRecord);
  // A buffered write fails only when it reaches the disk: make that happen
  // here, under this command's message.
  FileFlush(DataFile());
  FatalCheck(Msg::CannotWriteRecord);
  CommitChangeOrEnd();
  StepOntoPendingEntry(entryAt, true);
}

void DeleteCurrentRecord(uint8_t order) {
  OpenDeletionListBeforeAppend();
  ChangePlan plan;
  plan.BackedUp = AllIndexBits();
  plan.ListAppended = true;
  BeginChange(plan);

  OpenDeletionList(true);
  AppendDeletion(At().Entry.RecordPos);
  const int32_t entryAt = RebuildIndexes(IndexPass::Remove, At().Entry.RecordPos, nullptr, order);
  CountRecords(-1);
  WriteHeader();
  CommitChangeOrEnd();

  if (Db().Header.LiveRecordCount == 0) {
    ForgetCurrentRecord();
  } else if (!StepOntoPendingEntry(entryAt, false)) {
    // The deleted record stood first: no entry ends where it began. Step
    // onto the record now first, so that no command acts on the deleted one.
    NextRecord();
    if (At().RecordNo == 0) ForgetCurrentRecord();
  }
}

// The deletion list without position, the others in their order (compacted
// in place); erased when none is left.
static void TakeOffList(int32_t position, int32_t* listed, int32_t count) {
  int32_t kept = 0;
  for (int32_t i = 0; i < count; i++) {
    if (listed[i] != position) listed[kept++] = listed[i];
  }
  RewriteDeletionList(listed, kept);
}

void RestoreListedRecord(int32_t position, int32_t* listed, int32_t count, uint8_t order) {
  const bool live = FindLiveEntry(position, order);
  if (!live && !CountFits(1)) SayAndEnd(Msg::CannotAppendData, 0);
  ChangePlan plan;
  plan.BackedUp = JournalListBit | (live ? 0 : AllIndexBits());
  BeginChange(plan);

  // The listed record's values, as the restore browser loaded them.
  const int32_t entryAt = live ? 0 : BecomeLive(true, position, At().Values, order);
  TakeOffList(position, listed, count);
  CommitChangeOrEnd();
  if (!live) StepOntoPendingEntry(entryAt, true);
}

bool EraseDatabaseFiles() {
  // The journal held as a creation holds it: no creation of the name starts
  // (and has its files erased here) while these go.
  if (!HoldJournalForDeletion()) return false;
  // The data file first: without it no start takes the rest for a database,
  // and what is left is litter that a new creation or this erasure clears.
  if (!DeleteFileQuietly(DataFileName()) || FileSyncDirectory(Db().Name) != 0) {
    DropCreationJournal();
    TakePendingIoError();
    return false;
  }
  // Every file of the name: index files of all 16 fields, rewrite and backup
  // files (spares too: the program ends), the list, and last the journal.
  bool allGone = EraseLitter(0, true);
  allGone &= DeleteFileQuietly(DeletionListName());
  allGone &= DropCreationJournal();
  if (FileSyncDirectory(Db().Name) != 0) allGone = false;
  TakePendingIoError();
  return allGone;
}
