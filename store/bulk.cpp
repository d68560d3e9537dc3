// store/bulk.cpp — bulk work on a whole database, for zaznam-tool: many
// records added at once, every index file made again from the data file,
// the listed records dropped for good. Each is all or nothing under one
// journal, as the record operations are.
// Owns: the key list of the field at work, the rewrite files of a bulk
// pass (an index file's, the data file's), and the scratch files of a
// rebuild with their runs.
// Used by: zaznam-tool (tool/), through store/store.h.
// Leaves to others: the journal (journal.cpp), the layouts (layout.h), the
// collation (KeyNotLess) and the orders of many keys (order.cpp), the
// messages of the failures.
// Memory: a rebuild holds the keys of one field within its budget of
// bytes, the rest sorted in runs through two scratch files and merged; a
// pack holds a bit a record and streams the files through. An import
// holds the keys of one field of the records it adds (their bytes and
// about 60 bytes each), and into a database with records those of the old
// index file too, each new key's place among them being decided on its own.
#include <algorithm>
#include <bit>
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

struct ListedSlots;
static bool GatherKeysWithin(uint8_t field, int64_t from, int64_t to, const ListedSlots* listed, int64_t budget);

// Keys: those of field of the records from position from up to to in the
// data file, in the order of the records.
static void GatherKeys(uint8_t field, int64_t from, int64_t to) { GatherKeysWithin(field, from, to, nullptr, INT64_MAX); }

// Keys as GatherKeys has them, then sorted: the order that adding the
// records one by one in the order of the data file gives their entries.
static void CollectKeys(uint8_t field, int64_t from, int64_t to) {
  GatherKeys(field, from, to);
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

static void PutKeys(DosFile& index) {
  int64_t written = MagicSize;
  for (const ArenaKey& item : Keys) PutEntry(index, &written, item.Pos, KeyOf(item));
}

void WriteSortedEntries(uint8_t field, DosFile& index) {
  CollectKeys(field, RecordAreaStart(), FileSize(DataFile()));
  PutKeys(index);
}

// Whether no key of Keys stands behind one that no inserts and removals
// could have left in front of it.
static bool KeysInPossibleOrder() {
  StartOrderCheck();
  bool possible = true;
  for (size_t r = 0; r < Keys.size() && possible; r++) {
    const uint8_t* key = KeyArena.data() + Keys[r].At;
    possible = CheckKeyOrder(key + 1, key[0], static_cast<int64_t>(r)) < 0;
  }
  EndOrderCheck();
  return possible;
}

void WriteEntriesKeepingOrder(uint8_t field, DosFile& index) {
  GatherKeys(field, RecordAreaStart(), FileSize(DataFile()));
  KeyArena.resize(KeyArena.size() + sizeof(PString));
  if (!KeysInPossibleOrder()) SortKeys();
  PutKeys(index);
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
  GatherKeys(field, from, to);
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

// A bit for each record slot of the data file, set for a listed one, and
// how many are set in the words before each word: a record's place in the
// file once the listed ones are gone, without a search.
struct ListedSlots {
  std::vector<uint64_t> Bits;
  std::vector<int64_t> Before;
  int64_t Count = 0;
};

static bool SlotListed(const ListedSlots& listed, int64_t slot) {
  return (listed.Bits[static_cast<size_t>(slot / 64)] >> (slot % 64) & 1) != 0;
}

static int64_t ListedBefore(const ListedSlots& listed, int64_t slot) {
  const uint64_t below = listed.Bits[static_cast<size_t>(slot / 64)] & ((uint64_t{1} << (slot % 64)) - 1);
  return listed.Before[static_cast<size_t>(slot / 64)] + std::popcount(below);
}

// The positions of the deletion list that stand on a record of the data
// file, each once, in their order (*inOrder), and the slots they name
// (*listed). Returns whether the file needs writing again to hold just
// them: a wrong magic, stray bytes, positions dropped, or none left.
static bool ReadListedPositions(std::vector<int32_t>* inOrder, ListedSlots* listed, RebuildReport* report,
                                bool* exists) {
  const RecordGrid grid = DataFileGrid();
  inOrder->clear();
  *listed = ListedSlots{};
  listed->Bits.assign(static_cast<size_t>(grid.Slots / 64 + 1), 0);
  ListedFile list;
  OpenListedFile(&list);
  *exists = list.Found != ListFound::Missing;
  bool rewrite = list.Found == ListFound::Read && (!list.MagicSound || (list.Size - MagicSize) % 4 != 0);
  int32_t position = 0;
  while (NextListed(&list, &position)) {
    const int64_t slot = SlotAt(grid, position);
    if (slot < 0 || SlotListed(*listed, slot)) {
      report->ListDropped++;
      rewrite = true;
      continue;
    }
    listed->Bits[static_cast<size_t>(slot / 64)] |= uint64_t{1} << (slot % 64);
    inOrder->push_back(position);
  }
  CloseListedFile(&list);
  if (list.Found == ListFound::Unreadable) SayAndEnd(Msg::CannotReadDeletionList, 0);
  listed->Count = static_cast<int64_t>(inOrder->size());
  listed->Before.resize(listed->Bits.size());
  int64_t before = 0;
  for (size_t w = 0; w < listed->Bits.size(); w++) {
    listed->Before[w] = before;
    before += std::popcount(listed->Bits[w]);
  }
  return *exists && (rewrite || inOrder->empty());
}

// ---- Scratch files: keys sorted in runs, merged ----
// A rebuild whose keys do not fit its budget sorts them in runs, each as
// many as fit, written one after another to a scratch file, and merges
// them, as many at once as their read buffers fit, through the other
// scratch file when there are more. A record in a scratch file is its
// size (2 bytes) and its bytes. The scratch files are the database's
// (ScratchNameOf), left by a stop for the next opening to erase, and
// erased by the rebuild when it is done or has failed.

// What a key held costs besides its bytes: its place in the list and what
// sorts it, the trie of OrderAsAdded included.
static constexpr int64_t KeyCost = 96;
// A record of a run, framed: the size, an order key, a key, its position.
static constexpr uint32_t MaxRunRecordSize = 2 + 2 + MaxOrderKeySize + 1 + 4 + 255;

struct SortPlan {
  int64_t Budget = 0;
  uint32_t BufferSize = 0;  // a run's read buffer during a merge
  int32_t FanIn = 0;        // the runs merged at once
};

// Half of the budget for the runs being read, half for the run being made.
static SortPlan PlanOf(int64_t budget) {
  SortPlan plan;
  plan.Budget = std::max<int64_t>(budget, 1);
  plan.BufferSize = static_cast<uint32_t>(std::clamp<int64_t>(plan.Budget / 128, 2 * MaxRunRecordSize, FileBlockSize));
  plan.FanIn = static_cast<int32_t>(std::clamp<int64_t>(plan.Budget / 2 / plan.BufferSize, 2, 64));
  return plan;
}

struct RunSpan {
  int64_t At, End;
};
struct Scratch {
  DosFile File;
  int64_t Size = 0;
  std::vector<RunSpan> Runs;
};
static Scratch Scratches[2];
static bool ScratchStepRegistered = false;

// Closed and erased; what cannot be erased is left for the next opening.
static void DropScratch() {
  for (uint8_t which = 0; which < 2; which++) {
    Scratch& s = Scratches[which];
    if (s.File.IsOpen) FileClose(s.File);
    if (s.File.Name.Length > 0) FileErase(s.File.Name);
    s.File = DosFile{};
    s.Size = 0;
    s.Runs.clear();
  }
  TakePendingIoError();
}

// Made anew, empty, never through what stands under its name.
static void OpenScratch(uint8_t which) {
  if (!ScratchStepRegistered) {
    RegisterExitStep(DropScratch);
    ScratchStepRegistered = true;
  }
  Scratch& s = Scratches[which];
  FileBind(s.File, ScratchNameOf(which + 1));
  const uint16_t erased = FileErase(s.File.Name);
  if (erased == 0 || erased == DosErrNotFound) TakePendingIoError();
  FileCreateNew(s.File);
  FatalCheck(Msg::CannotWriteIndex);
  s.Size = 0;
  s.Runs.clear();
}

// The runs of s gone; the file stays, empty.
static void EmptyScratch(Scratch& s) {
  FileTruncate(s.File, 0);
  FileSeek(s.File, 0);
  FatalCheck(Msg::CannotWriteIndex);
  s.Size = 0;
  s.Runs.clear();
}

static void StartRun(Scratch& s) { s.Runs.push_back({s.Size, s.Size}); }

static void PutRunRecord(Scratch& s, const uint8_t* bytes, uint32_t size) {
  const uint8_t head[2] = {static_cast<uint8_t>(size & 0xFF), static_cast<uint8_t>(size >> 8)};
  FileWrite(s.File, head, 2);
  FileWrite(s.File, bytes, size);
  FatalCheck(Msg::CannotWriteIndex);
  s.Size += 2 + size;
  s.Runs.back().End = s.Size;
}

// One run as a merge reads it: the bytes [At, Len) of Buf are read and not
// yet taken, Next up to End are still in the file.
struct RunReader {
  int64_t Next = 0, End = 0;
  uint8_t* Buf = nullptr;
  uint32_t At = 0, Len = 0;
};

static void Refill(RunReader& r, DosFile& file, uint32_t bufferSize) {
  std::memmove(r.Buf, r.Buf + r.At, r.Len - r.At);
  r.Len -= r.At;
  r.At = 0;
  const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(bufferSize - r.Len, r.End - r.Next));
  if (n == 0) return;
  FileSeek(file, r.Next);
  FileRead(file, r.Buf + r.Len, n);
  FatalCheck(Msg::CannotReadIndex);
  r.Next += n;
  r.Len += n;
}

// The next record of the run (false: none left), whole in the buffer.
static bool RunHead(RunReader& r, DosFile& file, uint32_t bufferSize, const uint8_t** bytes, uint32_t* size) {
  if (r.Len - r.At < 2) Refill(r, file, bufferSize);
  if (r.Len - r.At < 2) return false;
  *size = static_cast<uint32_t>(r.Buf[r.At] | r.Buf[r.At + 1] << 8);
  if (r.Len - r.At < 2 + *size) Refill(r, file, bufferSize);
  if (r.Len - r.At < 2 + *size) SayAndEnd(Msg::CannotReadIndex, 0);
  *bytes = r.Buf + r.At + 2;
  return true;
}

static std::vector<uint8_t> MergeBuffers;

// The runs [first, last) of from merged, each record handed to sink(bytes,
// size) in the order before(a, aSize, b, bSize) gives, which is total on
// the records.
template <typename Before, typename Sink>
static void MergeRuns(Scratch& from, size_t first, size_t last, const SortPlan& plan, Before before, Sink sink) {
  const size_t count = last - first;
  MergeBuffers.resize(count * plan.BufferSize);
  std::vector<RunReader> readers(count);
  struct Head {
    const uint8_t* Bytes;
    uint32_t Size;
    size_t Run;
  };
  std::vector<Head> heap;
  const auto later = [&](const Head& x, const Head& y) { return before(y.Bytes, y.Size, x.Bytes, x.Size); };
  for (size_t r = 0; r < count; r++) {
    readers[r] = {from.Runs[first + r].At, from.Runs[first + r].End, MergeBuffers.data() + r * plan.BufferSize, 0, 0};
    Head head = {nullptr, 0, r};
    if (RunHead(readers[r], from.File, plan.BufferSize, &head.Bytes, &head.Size)) heap.push_back(head);
  }
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    Head& head = heap.back();
    sink(head.Bytes, head.Size);
    RunReader& reader = readers[head.Run];
    reader.At += 2 + head.Size;
    if (RunHead(reader, from.File, plan.BufferSize, &head.Bytes, &head.Size)) {
      std::push_heap(heap.begin(), heap.end(), later);
    } else {
      heap.pop_back();
    }
  }
}

// Merges the runs of scratch which, FanIn at a time, through the other
// scratch file, until at most FanIn are left; returns the one that holds
// them.
template <typename Before>
static uint8_t ReduceRuns(uint8_t which, const SortPlan& plan, Before before) {
  while (Scratches[which].Runs.size() > static_cast<size_t>(plan.FanIn)) {
    Scratch& from = Scratches[which];
    Scratch& to = Scratches[1 - which];
    EmptyScratch(to);
    for (size_t first = 0; first < from.Runs.size(); first += static_cast<size_t>(plan.FanIn)) {
      const size_t last = std::min(from.Runs.size(), first + static_cast<size_t>(plan.FanIn));
      StartRun(to);
      MergeRuns(from, first, last, plan, before, [&](const uint8_t* bytes, uint32_t size) { PutRunRecord(to, bytes, size); });
    }
    EmptyScratch(from);
    which = static_cast<uint8_t>(1 - which);
  }
  return which;
}

// ---- The records of the two sorts ----
// A key's record: its length, its position (4 bytes), its bytes. An order
// key's: the order key's size (2 bytes), the order key, then the key's
// record.

static constexpr uint32_t KeyRecordHead = 5;

static uint32_t PutKeyRecord(uint8_t* out, const uint8_t* key, uint8_t length, int32_t position) {
  out[0] = length;
  PutInt32(out + 1, position);
  std::memcpy(out + KeyRecordHead, key, length);
  return KeyRecordHead + length;
}

// The reverse of the letter order: the key later in it first.
static bool LaterInLetters(const uint8_t* a, uint32_t, const uint8_t* b, uint32_t) {
  return CompareLetterOrder(a + KeyRecordHead, a[0], GetInt32(a + 1), b + KeyRecordHead, b[0], GetInt32(b + 1)) > 0;
}

static uint32_t OrderKeySize(const uint8_t* record) { return static_cast<uint32_t>(record[0] | record[1] << 8); }

static bool OrderKeyFirst(const uint8_t* a, uint32_t, const uint8_t* b, uint32_t) {
  const uint32_t as = OrderKeySize(a), bs = OrderKeySize(b);
  const int c = std::memcmp(a + 2, b + 2, std::min(as, bs));
  return c != 0 ? c < 0 : as < bs;
}

// The run of order keys being made: the records, and where each begins.
static std::vector<uint8_t> OrderedBytes;
static std::vector<uint32_t> OrderedAt;

static void WriteOrderedRun(Scratch& to) {
  if (OrderedAt.empty()) return;
  std::sort(OrderedAt.begin(), OrderedAt.end(), [](uint32_t x, uint32_t y) {
    return OrderKeyFirst(OrderedBytes.data() + x, 0, OrderedBytes.data() + y, 0);
  });
  StartRun(to);
  for (const uint32_t at : OrderedAt) {
    const uint8_t* record = OrderedBytes.data() + at;
    const uint32_t size = 2 + OrderKeySize(record);
    PutRunRecord(to, record, size + KeyRecordHead + record[size]);
  }
  OrderedBytes.clear();
  OrderedAt.clear();
}

// The keys, the runs being made, the merge's buffers and the order's work
// given back, once a bulk pass is through with them: what comes after (the
// tool's check) has memory of its own to fill.
static void ReleaseKeys() {
  std::vector<uint8_t>().swap(KeyArena);
  std::vector<ArenaKey>().swap(Keys);
  std::vector<ArenaKey>().swap(OldKeys);
  std::vector<uint8_t>().swap(OrderedBytes);
  std::vector<uint32_t>().swap(OrderedAt);
  std::vector<uint8_t>().swap(MergeBuffers);
  ReleaseOrderWork();
}

// ---- Repair ----

// Keys of a run, in the order of their records: Keys, their bytes in
// KeyArena.
static int64_t HeldBytes() { return static_cast<int64_t>(KeyArena.size()) + KeyCost * static_cast<int64_t>(Keys.size()); }

static void WriteKeyRun(Scratch& to) {
  SortLettersReversed(KeyArena.data(), Keys.data(), static_cast<int32_t>(Keys.size()));
  StartRun(to);
  uint8_t record[KeyRecordHead + 255];
  for (const ArenaKey& item : Keys) {
    const uint32_t size = PutKeyRecord(record, KeyArena.data() + item.At + 1, KeyArena[item.At], item.Pos);
    PutRunRecord(to, record, size);
  }
  KeyArena.clear();
  Keys.clear();
}

// Keys: those of field of the records from position from up to to in the
// data file, those listed left out (listed: null for none), in the order of
// the records, read in blocks of whole records. When they pass the budget
// they go in runs to scratch 0 (made at the first); returns whether they
// did, and then none are held.
static bool GatherKeysWithin(uint8_t field, int64_t from, int64_t to, const ListedSlots* listed, int64_t budget) {
  const int32_t size = RecordSize();
  const uint8_t length = Db().Fields[field].Length;
  const int32_t offset = SlotOffset(field);
  const int64_t start = RecordAreaStart();
  KeyArena.clear();
  Keys.clear();
  bool spilled = false;
  static std::vector<uint8_t> block;
  const int64_t perBlock = std::max<int64_t>(1, FileBlockSize / std::max(size, 1));
  block.resize(static_cast<size_t>(perBlock * size));
  for (int64_t at = from; size > 0 && at + size <= to;) {
    const int64_t records = std::min<int64_t>(perBlock, (to - at) / size);
    FileSeek(DataFile(), at);
    FileRead(DataFile(), block.data(), static_cast<uint32_t>(records * size));
    FatalCheck(Msg::CannotReadRecord);
    for (int64_t r = 0; r < records; r++, at += size) {
      if (listed != nullptr && SlotListed(*listed, (at - start) / size)) continue;
      PString value;
      DecodeSlot(block.data() + r * size + offset, length, value);
      if (!Keys.empty() && HeldBytes() + KeyCost + 1 + value.Length > budget) {
        if (!spilled) OpenScratch(0);
        spilled = true;
        WriteKeyRun(Scratches[0]);
      }
      PushKey(Keys, static_cast<int32_t>(at), value);
    }
  }
  if (spilled) WriteKeyRun(Scratches[0]);
  return spilled;
}

// The keys of field in the order of OrderAsAdded, by the two sorts
// order.cpp tells of, each entry handed to put(position, key): the runs of
// scratch 0 merged into the reverse of the letter order, each key given its
// order key, those sorted in runs within half the budget and merged.
template <typename Put>
static void MergeKeysInOrder(const SortPlan& plan, Put put) {
  if (!Scratches[1].File.IsOpen) OpenScratch(1);
  const uint8_t keysIn = ReduceRuns(0, plan, LaterInLetters);
  Scratch& ordered = Scratches[1 - keysIn];
  EmptyScratch(ordered);
  StartOrderKeys();
  OrderedBytes.clear();
  OrderedAt.clear();
  uint8_t orderKey[MaxOrderKeySize];
  MergeRuns(Scratches[keysIn], 0, Scratches[keysIn].Runs.size(), plan, LaterInLetters,
            [&](const uint8_t* record, uint32_t size) {
              const int32_t keySize = NextOrderKey(record + KeyRecordHead, record[0], GetInt32(record + 1), orderKey);
              const int64_t held = static_cast<int64_t>(OrderedBytes.size()) + 16 * static_cast<int64_t>(OrderedAt.size());
              if (!OrderedAt.empty() && held + 2 + keySize + size + 16 > plan.Budget / 2) WriteOrderedRun(ordered);
              OrderedAt.push_back(static_cast<uint32_t>(OrderedBytes.size()));
              OrderedBytes.push_back(static_cast<uint8_t>(keySize & 0xFF));
              OrderedBytes.push_back(static_cast<uint8_t>(keySize >> 8));
              OrderedBytes.insert(OrderedBytes.end(), orderKey, orderKey + keySize);
              OrderedBytes.insert(OrderedBytes.end(), record, record + size);
            });
  WriteOrderedRun(ordered);
  EmptyScratch(Scratches[keysIn]);
  const uint8_t orderIn = ReduceRuns(static_cast<uint8_t>(1 - keysIn), plan, OrderKeyFirst);
  MergeRuns(Scratches[orderIn], 0, Scratches[orderIn].Runs.size(), plan, OrderKeyFirst,
            [&](const uint8_t* record, uint32_t) {
              const uint8_t* key = record + 2 + OrderKeySize(record);
              put(GetInt32(key + 1), BytesText(key + KeyRecordHead, key[0]));
            });
  EmptyScratch(Scratches[orderIn]);
}

void RebuildFromDataFile(RebuildReport* report, BulkProgress progress, int64_t keyBudget) {
  *report = RebuildReport{};
  report->Slots = RecordSlotCount();
  std::vector<int32_t> inOrder;
  ListedSlots listed;
  bool listExists = false;
  const bool listRewrite = ReadListedPositions(&inOrder, &listed, report, &listExists);
  report->Listed = listed.Count;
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

  const SortPlan sort = PlanOf(keyBudget);
  const int64_t start = RecordAreaStart();
  const int64_t end = start + report->Slots * RecordSize();
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) {
    const bool spilled = GatherKeysWithin(k, start, end, &listed, sort.Budget);
    StartIndexRewrite(k);
    int64_t written = MagicSize;
    if (spilled) {
      MergeKeysInOrder(sort, [&](int32_t position, const PString& key) { PutEntry(BulkRewrite, &written, position, key); });
    } else {
      KeyArena.resize(KeyArena.size() + sizeof(PString));
      SortKeys();
      for (const ArenaKey& item : Keys) PutEntry(BulkRewrite, &written, item.Pos, KeyOf(item));
    }
    FinishIndexRewrite((plan.Made & IndexBit(k)) != 0);
    Tell(progress, k, Db().Header.FieldCount);
  }
  DropScratch();
  ReleaseKeys();
  if (listRewrite) RewriteDeletionList(inOrder.data(), static_cast<int64_t>(inOrder.size()));
  SetRecordCount(static_cast<int32_t>(report->Slots - report->Listed));
  WriteHeader();
  report->CommitFlushed = CommitChange();
}

// ---- Pack ----

static DosFile DataRewrite;
static bool DataRewriteStepRegistered = false;

static void DiscardDataRewrite() {
  if (DataRewrite.IsOpen || DataRewrite.IsRewrite) FileDiscardRewrite(DataRewrite);
}

// The packed data file under its rewrite name: the header (its count
// stays: only listed records go), the definitions, and the records that
// are not listed, in their order, read and written in large blocks.
static int64_t WritePackedDataFile(const ListedSlots& listed, BulkProgress progress, int64_t total) {
  if (!DataRewriteStepRegistered) {
    RegisterExitStep(DiscardDataRewrite);
    DataRewriteStepRegistered = true;
  }
  const int64_t start = RecordAreaStart(), slots = RecordSlotCount();
  const int32_t size = RecordSize();
  FileCreateRewrite(DataRewrite, DataFileName());
  FatalCheck(Msg::CannotWriteRecord);
  WriteHeaderInto(DataRewrite);
  FatalCheck(Msg::CannotWriteRecord);
  static std::vector<uint8_t> block;
  block.resize(static_cast<size_t>(std::max<int64_t>(start - HeaderSize, 0)));
  FileSeek(DataFile(), HeaderSize);
  FileRead(DataFile(), block.data(), static_cast<uint32_t>(block.size()));
  FatalCheck(Msg::CannotReadRecord);
  FileWrite(DataRewrite, block.data(), static_cast<uint32_t>(block.size()));
  FatalCheck(Msg::CannotWriteRecord);

  const int64_t perBlock = std::max<int64_t>(1, 4 * FileBlockSize / size);
  block.resize(static_cast<size_t>(perBlock * size));
  int64_t kept = 0;
  FileSeek(DataFile(), start);
  for (int64_t j = 0; j < slots;) {
    const int64_t records = std::min(perBlock, slots - j);
    FileRead(DataFile(), block.data(), static_cast<uint32_t>(records * size));
    FatalCheck(Msg::CannotReadRecord);
    // Each stretch of records not listed in one write.
    for (int64_t r = 0; r < records;) {
      if (SlotListed(listed, j + r)) {
        r++;
        continue;
      }
      int64_t last = r + 1;
      while (last < records && !SlotListed(listed, j + last)) last++;
      FileWrite(DataRewrite, block.data() + r * size, static_cast<uint32_t>((last - r) * size));
      FatalCheck(Msg::CannotWriteRecord);
      kept += last - r;
      r = last;
    }
    j += records;
    Tell(progress, j, total);
  }
  FileWriteOut(DataRewrite);
  FatalCheck(Msg::CannotWriteRecord);
  return kept;
}

// Index file field rewritten from the old one where its entries stand,
// each moved down by a record for each listed one before it; an entry at a
// listed record is dropped.
static void PackIndexFile(uint8_t field, const ListedSlots& listed) {
  const RecordGrid grid = DataFileGrid();
  StartIndexRewrite(field);
  OpenIndexOf(field);
  uint8_t moved[MaxIndexEntrySize];
  WalkIndexEntries(
      [&](const uint8_t* entry, int64_t, int64_t) {
        const int32_t position = GetInt32(entry + 1);
        const int64_t slot = SlotAt(grid, position);
        if (slot < 0) SayAndEnd(Msg::FileDamaged, 1);
        if (SlotListed(listed, slot)) return false;
        const uint32_t size = IndexEntryOverhead + entry[0];
        std::memcpy(moved, entry, size);
        PutInt32(moved + 1, static_cast<int32_t>(position - ListedBefore(listed, slot) * grid.RecordSize));
        FileWrite(BulkRewrite, moved, size);
        return false;
      },
      [] { FatalCheck(Msg::CannotWriteIndex); });
  FatalCheck(Msg::CannotWriteIndex);
  FinishIndexRewrite(false);
}

BulkResult PackDataFile(BulkProgress progress) {
  RebuildReport listReport;
  std::vector<int32_t> inOrder;
  ListedSlots listed;
  bool listExists = false;
  ReadListedPositions(&inOrder, &listed, &listReport, &listExists);
  BulkResult result;
  if (listed.Count == 0) return result;

  ChangePlan plan;
  plan.DataReplaced = true;
  plan.BackedUp = AllIndexBits() | JournalListBit;
  BeginChange(plan);

  const int64_t slots = RecordSlotCount();
  const int64_t total = slots + Db().Header.FieldCount * slots;
  WritePackedDataFile(listed, progress, total);
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) {
    PackIndexFile(k, listed);
    Tell(progress, slots + k * slots, total);
  }
  RewriteDeletionList(nullptr, 0);
  result.Records = listed.Count;
  result.CommitFlushed = CommitReplacingDataFile(DataRewrite);
  return result;
}
