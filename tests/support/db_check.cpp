// tests/support/db_check.cpp — see db_check.h.
#include "tests/support/db_check.h"

#include "store/layout.h"
#include "tests/support/e2e.h"

// Turns the bytes of index files, deletion lists and data files into values a test can compare,
// and builds index bytes from entries. Bad input is reported through Valid or a marker value and
// not by failing the test. Get32 checks no bounds itself, so its callers test the size first.
static int32_t Get32(const std::string& b, size_t at) {
  return GetInt32(reinterpret_cast<const uint8_t*>(b.data()) + at);
}

CheckedIndex ParseIndex(const std::string& bytes) {
  CheckedIndex index;
  if (bytes.size() < 4 || bytes.compare(0, 4, "\x3F\x25\xAD\x7E", 4) != 0) return index;
  size_t at = 4;
  while (at < bytes.size()) {
    const size_t n = static_cast<uint8_t>(bytes[at]);
    // An entry takes n + 6 bytes, 9 for a key of 3. The size is tested before the trailing length
    // is read; entries before a bad one stay in the result, with Valid false.
    if (at + n + 6 > bytes.size() || static_cast<uint8_t>(bytes[at + 5 + n]) != n) return index;
    index.Entries.push_back({Get32(bytes, at + 1), bytes.substr(at + 5, n)});
    at += n + 6;
  }
  index.Valid = true;
  return index;
}

CheckedIndex ReadIndex(const std::string& path) { return ParseIndex(ReadWholeFile(path)); }

std::string IndexBytes(const std::vector<CheckedEntry>& entries) {
  std::string bytes("\x3F\x25\xAD\x7E", 4);
  for (const CheckedEntry& e : entries) {
    const std::string key = e.Key.substr(0, 255);
    const char n = static_cast<char>(key.size());
    bytes += n + Le32(e.RecordPos) + key + n;
  }
  return bytes;
}

CheckedList ParseDeletionList(const std::string& bytes) {
  CheckedList list;
  if (bytes.size() < 4 || bytes.compare(0, 4, "\xDC\x12\x06\x3B", 4) != 0) return list;
  // Stray bytes at the end are ignored: 13 bytes give the positions at 4 and 8.
  for (size_t at = 4; at + 4 <= bytes.size(); at += 4)
    list.Positions.push_back(Get32(bytes, at));
  list.Valid = true;
  return list;
}

std::string Le32(int32_t v) {
  uint8_t bytes[4];
  PutInt32(bytes, v);
  return std::string(reinterpret_cast<const char*>(bytes), 4);
}

int32_t LiveCountOf(const std::string& dataFile) {
  if (dataFile.size() < 17) return -1;
  return Get32(dataFile, 12);
}

std::string SlotValue(const std::string& dataFile, int32_t position,
                      const std::vector<uint8_t>& lengths, int field) {
  size_t at = static_cast<size_t>(position);
  // With lengths 10, 5 and 0, field 3 starts 11 + 6 = 17 bytes into the record.
  for (int k = 1; k < field; k++) at += lengths[k - 1] + 1u;
  if (at >= dataFile.size()) return "<outside>";
  const size_t n = static_cast<uint8_t>(dataFile[at]);
  return dataFile.substr(at + 1, n);
}
