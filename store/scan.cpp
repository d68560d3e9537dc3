// store/scan.cpp — the search's one pass over the data file: which records'
// values may hold a piece of text.
// Owns: the pass's buffer for a record that runs past the end of the data
// file's block, and the widest scan the processor has (asked once).
// Used by: the search (commands/search.cpp), before it walks the browsing
// order's index file with NextRecordOnList (store/cursor.cpp), or instead
// of that walk when the list it makes is empty.
// Leaves to the index cursor: the walk, the loads, and every failure
// message; the pass itself says nothing and ends nothing.
// The records are looked at where they stand in the data file's block
// (FilePeek), and no byte is upper-cased on the way: the pattern's first
// and last bytes are looked for in both their cases at once, 64 places at a
// time with the vector unit, and only the places where both stand are
// compared whole. Memory is fixed: one record's buffer and the caller's
// list, whatever the number of records.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dos/files.h"
#include "store/layout.h"
#include "store/own.h"
#include "store/store.h"

// ---- The pattern in bytes whose a-z count as A-Z ----

// A byte as the search compares it: a-z as A-Z, every other byte (those of
// 80h and above too) as it is.
static uint8_t Folded(uint8_t c) {
  return static_cast<uint8_t>(static_cast<uint8_t>(c - 'a') < 26 ? c - ('a' - 'A') : c);
}

// The quick test of one byte of the pattern: a byte b may be it when
// (b | Or) == Is. A capital A-Z is met by itself and its small letter,
// which differ in bit 5 alone; any other byte by itself only (a small a-z
// in the pattern is met by nothing once folded, so that test lets through
// more than it needs, which the whole comparison then turns down).
struct ByteTest {
  uint8_t Or, Is;
};

static ByteTest TestOf(uint8_t p) {
  if (p >= 'A' && p <= 'Z') return {0x20, static_cast<uint8_t>(p | 0x20)};
  return {0, p};
}

static bool FoldsTo(const uint8_t* at, const PString& pattern) {
  for (int i = 0; i < pattern.Length; i++)
    if (Folded(at[i]) != pattern.Chars[i]) return false;
  return true;
}

// ---- The places taken 64 at a time ----
// Each gives the first of places [0, *done) of from where pattern stands
// whole (null when none does), *done a multiple of 64: of each 64, the
// places where the pattern's first and last bytes pass their quick tests
// are compared whole, in their order. Both run the same steps, SSE2 on 16
// bytes at once, AVX2 on 32.

#if defined(__x86_64__)
// Lane k set: place at + k passes both quick tests (k < 16).
static __m128i Passing16(const uint8_t* at, ptrdiff_t length, const __m128i test[4]) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + length - 1));
  return _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(first, test[0]), test[1]),
                       _mm_cmpeq_epi8(_mm_or_si128(last, test[2]), test[3]));
}

static const uint8_t* FindBy16(const uint8_t* from, ptrdiff_t places, const PString& pattern, ByteTest head,
                               ByteTest tail, ptrdiff_t* done) {
  const ptrdiff_t length = pattern.Length;
  const __m128i test[4] = {_mm_set1_epi8(static_cast<char>(head.Or)), _mm_set1_epi8(static_cast<char>(head.Is)),
                           _mm_set1_epi8(static_cast<char>(tail.Or)), _mm_set1_epi8(static_cast<char>(tail.Is))};
  ptrdiff_t i = 0;
  for (; i + 64 <= places; i += 64) {
    const uint8_t* const at = from + i;
    const __m128i a = Passing16(at, length, test), b = Passing16(at + 16, length, test);
    const __m128i c = Passing16(at + 32, length, test), d = Passing16(at + 48, length, test);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
    uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(a))) |
                    static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(b))) << 16 |
                    static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(c))) << 32 |
                    static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(d))) << 48;
    for (; bits != 0; bits &= bits - 1) {
      const uint8_t* const place = at + std::countr_zero(bits);
      if (FoldsTo(place, pattern)) return place;
    }
  }
  *done = i;
  return nullptr;
}

// Lane k set: place at + k passes both quick tests (k < 32).
__attribute__((target("avx2"))) static __m256i Passing32(const uint8_t* at, ptrdiff_t length,
                                                         const __m256i test[4]) {
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + length - 1));
  return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(first, test[0]), test[1]),
                          _mm256_cmpeq_epi8(_mm256_or_si256(last, test[2]), test[3]));
}

__attribute__((target("avx2"))) static const uint8_t* FindBy32(const uint8_t* from, ptrdiff_t places,
                                                               const PString& pattern, ByteTest head,
                                                               ByteTest tail, ptrdiff_t* done) {
  const ptrdiff_t length = pattern.Length;
  const __m256i test[4] = {
      _mm256_set1_epi8(static_cast<char>(head.Or)), _mm256_set1_epi8(static_cast<char>(head.Is)),
      _mm256_set1_epi8(static_cast<char>(tail.Or)), _mm256_set1_epi8(static_cast<char>(tail.Is))};
  ptrdiff_t i = 0;
  for (; i + 64 <= places; i += 64) {
    const uint8_t* const at = from + i;
    const __m256i a = Passing32(at, length, test), b = Passing32(at + 32, length, test);
    const __m256i any = _mm256_or_si256(a, b);
    if (_mm256_testz_si256(any, any)) continue;
    uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(a))) |
                    static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(b))) << 32;
    for (; bits != 0; bits &= bits - 1) {
      const uint8_t* const place = at + std::countr_zero(bits);
      if (FoldsTo(place, pattern)) return place;
    }
  }
  *done = i;
  return nullptr;
}
#endif

ScanWidth WidestScan() {
#if defined(__x86_64__)
  static const ScanWidth widest =
      (__builtin_cpu_init(), __builtin_cpu_supports("avx2")) ? ScanWidth::Avx2 : ScanWidth::Sse2;
  return widest;
#else
  return ScanWidth::One;
#endif
}

const uint8_t* FindFoldedBytes(const uint8_t* from, const uint8_t* end, const PString& pattern, ScanWidth width) {
  const ptrdiff_t length = pattern.Length;
  if (length == 0 || end - from < length) return nullptr;
  const ptrdiff_t places = end - from - length + 1;
  const ByteTest head = TestOf(pattern.Chars[0]);
  const ByteTest tail = TestOf(pattern.Chars[length - 1]);
  ptrdiff_t i = 0;
#if defined(__x86_64__)
  const uint8_t* found = nullptr;
  if (width == ScanWidth::Avx2 && WidestScan() == ScanWidth::Avx2)
    found = FindBy32(from, places, pattern, head, tail, &i);
  else if (width != ScanWidth::One)
    found = FindBy16(from, places, pattern, head, tail, &i);
  if (found != nullptr) return found;
#else
  (void)width;
#endif
  for (; i < places; i++)
    if ((from[i] | head.Or) == head.Is && FoldsTo(from + i, pattern)) return from + i;
  return nullptr;
}

// ---- The pass ----

// A record that runs past the end of the block FilePeek gives.
static uint8_t Straddling[MaxFields * MaxSlotSize];

// Whether any slot value of the record at record holds pattern: each value
// as DecodeSlot gives it (cut to its field's length), its a-z upper-cased as
// the search upper-cases them; the length byte and the filler take no part.
static bool RecordHolds(const uint8_t* record, uint8_t fieldCount, const PString& pattern, ScanWidth width) {
  const uint8_t* slot = record;
  for (uint8_t k = 1; k <= fieldCount; k++) {
    const uint8_t length = Db().Fields[k].Length;
    const uint8_t n = slot[0] < length ? slot[0] : length;
    if (FindFoldedBytes(slot + 1, slot + 1 + n, pattern, width) != nullptr) return true;
    slot += length + 1;
  }
  return false;
}

// Lists the records of the count whole ones at bytes, the first at
// position from, that hold pattern. The quick test: the pattern anywhere in
// their bytes, folded (every value that holds it is among them); each record
// where it stands is then tested value by value, and the search goes on
// after it. False when the list is full.
static bool ListHoldersIn(const uint8_t* bytes, int64_t count, int64_t from, int32_t recordSize, uint8_t fieldCount,
                          const PString& pattern, HoldingList& list) {
  const ScanWidth width = WidestScan();
  const uint32_t size = static_cast<uint32_t>(recordSize);
  const uint32_t total = static_cast<uint32_t>(count) * size;
  for (uint32_t at = 0;;) {
    const uint8_t* const hit = FindFoldedBytes(bytes + at, bytes + total, pattern, width);
    if (hit == nullptr) return true;
    const uint32_t r = static_cast<uint32_t>(hit - bytes) / size;
    at = (r + 1) * size;
    if (!RecordHolds(bytes + static_cast<size_t>(r) * size, fieldCount, pattern, width)) continue;
    if (list.Count == MaxHoldingRecords) return false;
    list.Positions[list.Count++] = static_cast<int32_t>(from + static_cast<int64_t>(r) * size);
  }
}

bool ListRecordsHolding(const PString& pattern, HoldingList& list) {
  list.Made = false;
  list.Count = 0;
  DosFile& data = DataFile();
  if (pattern.Length == 0 || !data.IsOpen || data.Dirty) return false;
  const uint8_t fieldCount = Db().Header.FieldCount <= MaxFields ? Db().Header.FieldCount : MaxFields;
  const int32_t recordSize = RecordSize();
  if (fieldCount == 0 || recordSize <= 0 || recordSize > static_cast<int32_t>(sizeof Straddling)) return false;

  const int64_t start = RecordAreaStart();
  // Records past what an entry's RecordPos reaches are never loaded.
  const int64_t slots = std::min(RecordSlotCount(), (INT32_MAX - start) / recordSize + 1);
  if (FileSeek(data, start) != 0) {
    TakePendingIoError();
    return false;
  }
  // The whole records of each block where they stand; one that runs past
  // the block is read on its own, which loads the next block.
  for (int64_t done = 0; done < slots;) {
    const uint8_t* bytes = nullptr;
    uint32_t available = 0;
    if (FilePeek(data, &bytes, &available) != 0 || available == 0) {
      TakePendingIoError();
      return false;
    }
    int64_t count = std::min<int64_t>(available / static_cast<uint32_t>(recordSize), slots - done);
    const bool whole = count > 0;
    if (!whole) {
      if (FileRead(data, Straddling, static_cast<uint32_t>(recordSize)) != 0) {
        TakePendingIoError();
        return false;
      }
      bytes = Straddling;
      count = 1;
    }
    if (!ListHoldersIn(bytes, count, start + done * recordSize, recordSize, fieldCount, pattern, list)) return false;
    if (whole) FileSkip(data, static_cast<uint32_t>(count * recordSize));
    done += count;
  }
  list.Made = true;
  return true;
}

bool ListHolds(const HoldingList& list, int32_t position) {
  return !list.Made || std::binary_search(list.Positions, list.Positions + list.Count, position);
}
