// store/bulk.cpp — bulk work on a whole database, for zaznam-tool: many
// records added at once, every index file made again from the data file,
// the listed records dropped for good. Each is all or nothing under one
// journal, as the record operations are.
// Owns: the key list of the field at work, the rewrite file of a bulk pass.
// Used by: zaznam-tool (tool/), through store/store.h.
// Leaves to others: the journal (journal.cpp), the layouts (layout.h), the
// collation (KeyNotLess) and the orders of many keys (order.cpp), the
// messages of the failures.
// Memory: the keys of one field of the records at work (their bytes and 8
// bytes each) and what orders them (some 50 bytes a key); an import into
// a database with records holds the keys of the old index file too, each
// new key's place among them being decided on its own.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/exit.h"
#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/journal.h"
#include "store/layout.h"
#include "store/own.h"
#include "store/store.h"

static void Tell(BulkProgress progress, int64_t done, int64_t total) {
  if (progress != nullptr) progress(done, total);
}

// ---- The keys of one field, sorted ----

static std::vector<uint8_t> KeyArena;
static std::vector<ArenaKey> Keys, OldKeys;

// A key seen as the PString it is laid out as; the arena ends in 256 spare
// bytes, so the view never passes its end.
static const PString& KeyOf(const ArenaKey& item) {
  return *reinterpret_cast<const PString*>(KeyArena.data() + item.At);
}

static void PushKey(std::vector<ArenaKey>& keys, int32_t position, const PString& key) {
  keys.push_back({position, static_cast<uint32_t>(KeyArena.size())});
  KeyArena.insert(KeyArena.end(), &key.Length, &key.Length + 1 + key.Length);
}

// Keys, collected in the order of their records, put in the order adding
// those records one by one gives.
static void SortKeys() { OrderAsAdded(KeyArena.data(), Keys.data(), static_cast<int32_t>(Keys.size())); }

static bool IsListed(const std::vector<int32_t>& listed, int64_t position) {
  return std::binary_search(listed.begin(), listed.end(), static_cast<int32_t>(position));
}

// Keys: those of field of the records from position from up to to in file,
// those listed left out, in the order of the records.
static void GatherKeys(DosFile& file, uint8_t field, int64_t from, int64_t to, const std::vector<int32_t>& listed) {
  const int32_t size = RecordSize();
  const uint8_t length = Db().Fields[field].Length;
  const int32_t offset = SlotOffset(field);
  KeyArena.clear();
  Keys.clear();
  uint8_t slot[MaxSlotSize];
  for (int64_t at = from; size > 0 && at + size <= to; at += size) {
    if (IsListed(listed, at)) continue;
    FileSeek(file, at + offset);
    FileRead(file, slot, length + 1u);
    FatalCheck(Msg::CannotReadRecord);
    PString value;
    DecodeSlot(slot, length, value);
    PushKey(Keys, static_cast<int32_t>(at), value);
  }
}

// Keys as GatherKeys has them, then sorted: the order that adding the
// records one by one in the order of the data file gives their entries.
static void CollectKeys(DosFile& file, uint8_t field, int64_t from, int64_t to,
                        const std::vector<int32_t>& listed) {
  GatherKeys(file, field, from, to, listed);
  KeyArena.resize(KeyArena.size() + sizeof(PString));
  SortKeys();
}

// ---- Writing an index file ----

static DosFile BulkRewrite;
static bool RewriteStepRegistered = false;

static void DiscardBulkRewrite() {
  if (BulkRewrite.IsOpen || BulkRewrite.IsRewrite) FileDiscardRewrite(BulkRewrite);
}

// Appends one entry; an index file that would pass MaxFileSize is refused.
static void PutEntry(DosFile& out, int64_t* written, int32_t position, const PString& key) {
  uint8_t bytes[MaxIndexEntrySize];
  IndexEntry entry;
  entry.RecordPos = position;
  entry.Key = key;
  entry.TrailingLength = key.Length;
  const int32_t size = EncodeIndexEntry(entry, bytes);
  if (*written + size > MaxFileSize) RecordIoError(DosErrShort);
  else FileWrite(out, bytes, static_cast<uint32_t>(size));
  *written += size;
  FatalCheck(Msg::CannotWriteIndex);
}

void WriteSortedEntries(uint8_t field, DosFile& index) {
  CollectKeys(DataFile(), field, RecordAreaStart(), FileSize(DataFile()), {});
  int64_t written = MagicSize;
  for (const ArenaKey& item : Keys) PutEntry(index, &written, item.Pos, KeyOf(item));
}

// Starts the rewrite of index file field with its magic, which goes to the
// host at once so that a full disk is told under its own message.
static void StartIndexRewrite(uint8_t field) {
  if (!RewriteStepRegistered) {
    RegisterExitStep(DiscardBulkRewrite);
    RewriteStepRegistered = true;
  }
  FileCreateRewrite(BulkRewrite, IndexFileNameOf(field));
  FatalCheck(Msg::CannotWriteRewrite);
  FileWrite(BulkRewrite, IndexMagic, MagicSize);
  FileWriteOut(BulkRewrite);
  FatalCheck(Msg::CannotWriteMagic);
}

// The rewrite in place of the old file (made: where none stood).
static void FinishIndexRewrite(bool made) {
  if (IndexFile().IsOpen) FileClose(IndexFile());
  if (made) JournalPlaceNew(BulkRewrite);
  else JournalSwapIn(BulkRewrite);
  FatalCheck(Msg::CannotWriteIndex);
}

// Index file field with the entries of the records from position from up
// to to in the data file merged in. Each new key goes in front of the first
// old entry whose key is not less than it, as adding it alone would place
// it, whatever the other new keys; the new keys that go in front of one old
// entry (or at the end) stand among themselves as adding them one by one
// in the order of their records places them.
static void MergeIntoIndexFile(uint8_t field, int64_t from, int64_t to) {
  GatherKeys(DataFile(), field, from, to, {});
  StartIndexRewrite(field);
  OpenIndexOf(field);
  OldKeys.clear();
  while (NextIndexEntry()) PushKey(OldKeys, At().Entry.RecordPos, At().Entry.Key);
  KeyArena.resize(KeyArena.size() + sizeof(PString));
  const int32_t oldCount = static_cast<int32_t>(OldKeys.size());
  const int32_t freshCount = static_cast<int32_t>(Keys.size());
  std::vector<int32_t> gaps(Keys.size());
  FindGaps(KeyArena.data(), OldKeys.data(), oldCount, Keys.data(), freshCount, gaps.data());

  // The new keys grouped by their gap, each group in the order of its
  // records, then ordered as added.
  std::vector<int32_t> groupStart(static_cast<size_t>(oldCount) + 2, 0);
  for (int32_t gap : gaps) groupStart[static_cast<size_t>(gap) + 1]++;
  for (size_t g = 1; g < groupStart.size(); g++) groupStart[g] += groupStart[g - 1];
  std::vector<ArenaKey> grouped(Keys.size());
  {
    std::vector<int32_t> next(groupStart.begin(), groupStart.end() - 1);
    for (int32_t j = 0; j < freshCount; j++) grouped[static_cast<size_t>(next[gaps[j]]++)] = Keys[j];
  }
  for (int32_t g = 0; g <= oldCount; g++) {
    const int32_t count = groupStart[g + 1] - groupStart[g];
    if (count > 1) OrderAsAdded(KeyArena.data(), grouped.data() + groupStart[g], count);
  }

  int64_t written = MagicSize;
  for (int32_t g = 0; g <= oldCount; g++) {
    for (int32_t j = groupStart[g]; j < groupStart[g + 1]; j++) {
      PutEntry(BulkRewrite, &written, grouped[j].Pos, KeyOf(grouped[j]));
    }
    if (g < oldCount) PutEntry(BulkRewrite, &written, OldKeys[g].Pos, KeyOf(OldKeys[g]));
  }
  FinishIndexRewrite(false);
}

// ---- Adding records ----

BulkResult AddRecords(bool (*next)(PString* values), int64_t count, BulkProgress progress) {
  if (FileSize(DataFile()) < 0) FatalCheck(Msg::CannotAppendData);
  // The records go behind the last whole one, as one insert puts its own.
  const int64_t first = RecordAreaEnd();
  const int32_t size = RecordSize();
  if (count < 0 || count > INT32_MAX || (count > 0 && !RecordFitsAt(first + (count - 1) * size)) || !CountFits(count)) {
    SayAndEnd(Msg::CannotAppendData, 0);
  }
  ChangePlan plan;
  plan.BackedUp = AllIndexBits();
  plan.AppendAtMost = count * size;
  BeginChange(plan);

  // The records first, flushed: no entry ever points at data not on disk.
  int64_t at = first;
  int64_t added = 0;
  FileSeek(DataFile(), first);
  PString values[MaxFields + 1];
  while (next(values)) {
    if (added == count) SayAndEnd(Msg::CannotAppendData, 0);
    uint8_t record[MaxFields * MaxSlotSize];
    EncodeRecord(values, record);
    FileWrite(DataFile(), record, static_cast<uint32_t>(size));
    FatalCheck(Msg::CannotAppendData);
    at += size;
    added++;
  }
  FileFlush(DataFile());
  FatalCheck(Msg::CannotAppendData);

  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) {
    MergeIntoIndexFile(k, first, at);
    Tell(progress, k, Db().Header.FieldCount);
  }
  SetRecordCount(static_cast<int32_t>(Db().Header.LiveRecordCount + added));
  WriteHeader();
  BulkResult result;
  result.Records = added;
  result.CommitFlushed = CommitChange();
  return result;
}

// ---- The deletion list as it stands ----

// The positions of the deletion list that stand on a record of the data
// file, each once, in their order (*inOrder) and sorted (*sorted). Returns
// whether the file needs writing again to hold just them: a wrong magic,
// stray bytes, positions dropped, or none left.
static bool ReadListedPositions(std::vector<int32_t>* inOrder, std::vector<int32_t>* sorted,
                                RebuildReport* report, bool* exists) {
  inOrder->clear();
  sorted->clear();
  const ListedFile list = ReadDeletionListFile();
  *exists = list.Found != WholeFile::Missing;
  if (list.Found == WholeFile::Unreadable) SayAndEnd(Msg::CannotReadDeletionList, 0);
  if (list.Found == WholeFile::Missing) return false;
  bool rewrite = !list.MagicSound || (list.Size - MagicSize) % 4 != 0;
  const RecordGrid grid = DataFileGrid();
  std::vector<int32_t> seen;
  for (const int32_t position : list.Positions) {
    if (SlotAt(grid, position) < 0 || std::find(seen.begin(), seen.end(), position) != seen.end()) {
      report->ListDropped++;
      rewrite = true;
      continue;
    }
    seen.push_back(position);
  }
  *inOrder = seen;
  *sorted = seen;
  std::sort(sorted->begin(), sorted->end());
  return rewrite || seen.empty();
}

// ---- Repair ----

void RebuildFromDataFile(RebuildReport* report, BulkProgress progress) {
  *report = RebuildReport{};
  report->Slots = RecordSlotCount();
  std::vector<int32_t> inOrder, listed;
  bool listExists = false;
  const bool listRewrite = ReadListedPositions(&inOrder, &listed, report, &listExists) && listExists;
  report->Listed = static_cast<int64_t>(listed.size());
  report->ListRewritten = listRewrite;
  if (report->Slots - report->Listed > INT32_MAX) SayAndEnd(Msg::FileDamaged, 1);

  ChangePlan plan;
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) {
    if (FileSizeOf(IndexFileNameOf(k)) != -1) plan.BackedUp |= IndexBit(k);
    else plan.Made |= IndexBit(k);
  }
  if (listRewrite) plan.BackedUp |= JournalListBit;
  report->IndexesMade = plan.Made;
  BeginChange(plan);

  const int64_t start = RecordAreaStart();
  const int64_t end = start + report->Slots * RecordSize();
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) {
    CollectKeys(DataFile(), k, start, end, listed);
    StartIndexRewrite(k);
    int64_t written = MagicSize;
    for (const ArenaKey& item : Keys) PutEntry(BulkRewrite, &written, item.Pos, KeyOf(item));
    FinishIndexRewrite((plan.Made & IndexBit(k)) != 0);
    Tell(progress, k, Db().Header.FieldCount);
  }
  if (listRewrite) RewriteDeletionList(inOrder.data(), static_cast<int64_t>(inOrder.size()));
  SetRecordCount(static_cast<int32_t>(report->Slots - report->Listed));
  WriteHeader();
  report->CommitFlushed = CommitChange();
}

// ---- Pack ----

BulkResult PackDataFile(BulkProgress progress) {
  RebuildReport listReport;
  std::vector<int32_t> inOrder, listed;
  bool listExists = false;
  ReadListedPositions(&inOrder, &listed, &listReport, &listExists);
  BulkResult result;
  if (listed.empty()) return result;

  CopyDataFileAside();
  ChangePlan plan;
  plan.DataCopied = true;
  plan.BackedUp = AllIndexBits() | JournalListBit;
  BeginChange(plan);

  // Live records move down over the listed ones, in their order. They are
  // read through a file of their own: every byte read lies at or after the
  // place being written, so no write has reached it yet.
  const int64_t start = RecordAreaStart(), slots = RecordSlotCount();
  const int32_t size = RecordSize();
  DosFile reader;
  FileBind(reader, DataFileName());
  FileOpen(reader);
  FatalCheck(Msg::CannotReadRecord);
  int64_t kept = (listed.front() - start) / size;
  FileSeek(DataFile(), start + kept * size);
  uint8_t record[MaxFields * MaxSlotSize];
  for (int64_t j = kept; j < slots; j++) {
    const int64_t at = start + j * size;
    if (IsListed(listed, at)) continue;
    FileSeek(reader, at);
    FileRead(reader, record, static_cast<uint32_t>(size));
    FatalCheck(Msg::CannotReadRecord);
    FileWrite(DataFile(), record, static_cast<uint32_t>(size));
    FatalCheck(Msg::CannotWriteRecord);
    kept++;
    if (j % 4096 == 0) Tell(progress, j, slots + Db().Header.FieldCount * slots);
  }
  FileClose(reader);
  FileTruncate(DataFile(), start + kept * size);
  FileFlush(DataFile());
  FatalCheck(Msg::CannotWriteRecord);

  // Every entry moves down by one record for each listed one before it.
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) {
    StartIndexRewrite(k);
    OpenIndexOf(k);
    int64_t written = MagicSize;
    while (NextIndexEntry()) {
      const int32_t position = At().Entry.RecordPos;
      if (IsListed(listed, position)) continue;
      const int64_t below = std::lower_bound(listed.begin(), listed.end(), position) - listed.begin();
      PutEntry(BulkRewrite, &written, static_cast<int32_t>(position - below * size), At().Entry.Key);
    }
    FinishIndexRewrite(false);
    Tell(progress, slots + k * slots, slots + Db().Header.FieldCount * slots);
  }
  RewriteDeletionList(nullptr, 0);
  WriteHeader();
  result.Records = static_cast<int64_t>(listed.size());
  result.CommitFlushed = CommitChange();
  return result;
}
