// tests/support/db_check.h — reading what a run left on disk: the entries of
// an index file, the positions of a deletion list, the header's count; and
// the bytes of an index file, for damaging one.
// Owns: nothing; it reads files with the standard library, never through
// the Dos seam, so injected faults never reach it.
// Used by: the tests of the record commands, of restoring, of searching and
// of zaznam-tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CheckedEntry {
  int32_t RecordPos;
  std::string Key;
  bool operator==(const CheckedEntry&) const = default;
};

// The entries of an index file's bytes, in file order. Valid is false when
// the magic is wrong or an entry is cut short or its two lengths differ.
struct CheckedIndex {
  bool Valid = false;
  std::vector<CheckedEntry> Entries;
};
CheckedIndex ParseIndex(const std::string& bytes);
CheckedIndex ReadIndex(const std::string& path);
// The bytes of an index file of the entries, in their order: what
// ParseIndex reads back. A key is cut to 255 bytes.
std::string IndexBytes(const std::vector<CheckedEntry>& entries);

// The whole 4-byte positions after a deletion list's magic; Valid false
// when the magic is wrong or the file is shorter than it.
struct CheckedList {
  bool Valid = false;
  std::vector<int32_t> Positions;
};
CheckedList ParseDeletionList(const std::string& bytes);

// The 4 little-endian bytes of v.
std::string Le32(int32_t v);
// The header's LiveRecordCount of a data file's bytes (-1 when too short).
int32_t LiveCountOf(const std::string& dataFile);
// The value of field (1-based) of the record at position, with the field
// lengths given.
std::string SlotValue(const std::string& dataFile, int32_t position,
                      const std::vector<uint8_t>& lengths, int field);
