// tests/support/db_check.cpp — see db_check.h.
#include "tests/support/db_check.h"

#include "tests/support/e2e.h"

static uint32_t Get32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

CheckedIndex ParseIndex(const std::string& bytes) {
  CheckedIndex index;
  if (bytes.size() < 4 || bytes.compare(0, 4, "\x3F\x25\xAD\x7E", 4) != 0) return index;
  size_t at = 4;
  while (at < bytes.size()) {
    const size_t n = static_cast<uint8_t>(bytes[at]);
    if (at + n + 6 > bytes.size() || static_cast<uint8_t>(bytes[at + 5 + n]) != n) return index;
    index.Entries.push_back({static_cast<int32_t>(Get32(bytes, at + 1)), bytes.substr(at + 5, n)});
    at += n + 6;
  }
  index.Valid = true;
  return index;
}

CheckedIndex ReadIndex(const std::string& path) { return ParseIndex(ReadWholeFile(path)); }

CheckedList ParseDeletionList(const std::string& bytes) {
  CheckedList list;
  if (bytes.size() < 4 || bytes.compare(0, 4, "\xDC\x12\x06\x3B", 4) != 0) return list;
  for (size_t at = 4; at + 4 <= bytes.size(); at += 4)
    list.Positions.push_back(static_cast<int32_t>(Get32(bytes, at)));
  list.Valid = true;
  return list;
}

std::string Le32(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8 & 0xFF),
                     static_cast<char>(u >> 16 & 0xFF), static_cast<char>(u >> 24 & 0xFF)};
}

int32_t LiveCountOf(const std::string& dataFile) {
  if (dataFile.size() < 17) return -1;
  return static_cast<int32_t>(Get32(dataFile, 12));
}

std::string SlotValue(const std::string& dataFile, int32_t position,
                      const std::vector<uint8_t>& lengths, int field) {
  size_t at = static_cast<size_t>(position);
  for (int k = 1; k < field; k++) at += lengths[k - 1] + 1u;
  if (at >= dataFile.size()) return "<outside>";
  const size_t n = static_cast<uint8_t>(dataFile[at]);
  return dataFile.substr(at + 1, n);
}
