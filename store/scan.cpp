// store/scan.cpp — the search's one pass over the data file: which records'
// values may hold a piece of text.
// Owns: the pass's two block buffers (the bytes read, and upper-cased).
// Used by: the search (commands/search.cpp), before it walks index file 0
// with NextRecordOnList (store/cursor.cpp).
// Leaves to the index cursor: the walk, the loads, and every failure
// message; the pass itself says nothing and ends nothing.
// Memory is fixed: the two block buffers and the caller's list, whatever the
// number of records.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dos/files.h"
#include "store/layout.h"
#include "store/own.h"
#include "store/store.h"

// Whole records only, so that no record is split between two reads: the
// bytes as read, and the same with a-z upper-cased for the quick test.
static uint8_t Block[FileBlockSize];
static uint8_t Upper[FileBlockSize];

// The n bytes of in, a-z upper-cased (only they: bytes of 80h and above
// stay as they are), into out. Eight bytes at a time: a byte whose low
// seven bits lie in a-z and whose top bit is clear loses bit 5.
static void UpperBlock(const uint8_t* in, uint8_t* out, uint32_t n) {
  constexpr uint64_t Ones = 0x0101010101010101ULL;
  constexpr uint64_t Tops = 0x80 * Ones;
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, in + i, 8);
    const uint64_t low = x & ~Tops;
    const uint64_t fromA = low + (0x80 - 'a') * Ones;     // top bit: low >= 'a'
    const uint64_t pastZ = low + (0x7F - 'z') * Ones;     // top bit: low > 'z'
    const uint64_t small = fromA & ~pastZ & ~x & Tops;
    x ^= small >> 2;                                       // 80h >> 2 is 20h
    std::memcpy(out + i, &x, 8);
  }
  for (; i < n; i++) {
    const uint8_t c = in[i];
    out[i] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  }
}

// Whether any slot value of the record at record holds pattern: each value
// as DecodeSlot gives it (cut to its field's length), its a-z upper-cased as
// the search upper-cases them; the length byte and the filler take no part.
static bool RecordHolds(const uint8_t* record, uint8_t fieldCount, const PString& pattern) {
  static PString value;
  const uint8_t* slot = record;
  for (uint8_t k = 1; k <= fieldCount; k++) {
    DecodeSlot(slot, Db().Fields[k].Length, value);
    UpperBlock(value.Chars, value.Chars, value.Length);
    if (FindBytes(value.Chars, value.Chars + value.Length, pattern) != nullptr) return true;
    slot += Db().Fields[k].Length + 1;
  }
  return false;
}

bool ListRecordsHolding(const PString& pattern, HoldingList& list) {
  list.Made = false;
  list.Count = 0;
  if (pattern.Length == 0 || !DataFile().IsOpen || DataFile().Dirty) return false;
  const uint8_t fieldCount = Db().Header.FieldCount <= MaxFields ? Db().Header.FieldCount : MaxFields;
  const int32_t recordSize = RecordSize();
  if (fieldCount == 0 || recordSize <= 0 || recordSize > static_cast<int32_t>(FileBlockSize)) return false;

  const int64_t start = RecordAreaStart();
  // Records past what an entry's RecordPos reaches are never loaded.
  const int64_t slots = std::min(RecordSlotCount(), (INT32_MAX - start) / recordSize + 1);
  const int64_t perBlock = FileBlockSize / recordSize;
  for (int64_t done = 0; done < slots;) {
    const int64_t count = std::min(perBlock, slots - done);
    const int64_t from = start + done * recordSize;
    if (FileSeek(DataFile(), from) != 0 ||
        FileRead(DataFile(), Block, static_cast<uint32_t>(count * recordSize)) != 0) {
      TakePendingIoError();
      return false;
    }
    // The quick test: the pattern anywhere in the block's bytes, upper-cased
    // (every value that holds it is among them); each record where it
    // stands is then tested value by value, and the search goes on after it.
    const uint32_t bytes = static_cast<uint32_t>(count * recordSize);
    UpperBlock(Block, Upper, bytes);
    for (uint32_t at = 0;;) {
      const uint8_t* const hit = FindBytes(Upper + at, Upper + bytes, pattern);
      if (hit == nullptr) break;
      const uint32_t r = static_cast<uint32_t>(hit - Upper) / static_cast<uint32_t>(recordSize);
      at = (r + 1) * static_cast<uint32_t>(recordSize);
      if (!RecordHolds(Block + static_cast<size_t>(r) * recordSize, fieldCount, pattern)) continue;
      if (list.Count == MaxHoldingRecords) return false;
      list.Positions[list.Count++] = static_cast<int32_t>(from + static_cast<int64_t>(r) * recordSize);
    }
    done += count;
  }
  list.Made = true;
  return true;
}

bool ListHolds(const HoldingList& list, int32_t position) {
  return !list.Made || std::binary_search(list.Positions, list.Positions + list.Count, position);
}
