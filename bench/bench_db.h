// bench/bench_db.h — large databases written straight in their on-disk
// layout, for the benchmarks (typing 100 000 records in through the program
// would take longer than what is measured).
// Owns: nothing but the files it writes, in the current directory.
// Used by: the benchmarks in bench/.
// Leaves to store/layout.h: every byte of every layout.
// Index order: the collation test is not a total order and may not be used
// to sort, so the caller gives an order that agrees with it on its values
// (byte order by default, which does for ASCII letters without c, h and ch
// in values of one length per field); equal keys stand latest first, as
// repeated inserts leave them. The writer checks every neighbouring pair
// with KeyNotLess and refuses a file the program would not have made.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "store/layout.h"
#include "store/store.h"

struct BenchField {
  const char* Name;
  uint8_t Length;
};

// value(record, field) gives the bytes of field (1-based) of record
// (0-based), at most the field's Length; less, when given, is the strict
// order of the values (else their byte order). Returns false, with a
// message on stderr, when a file cannot be written or the order does not
// agree with the collation. The files are flushed to disk before it
// returns, so that no measurement pays for the writer.
using BenchValueOrder = std::function<bool(const std::string&, const std::string&)>;

inline bool WriteBenchDatabase(const std::string& name, const std::vector<BenchField>& fields,
                               int32_t records,
                               const std::function<std::string(int32_t, int)>& value,
                               const BenchValueOrder& less = nullptr) {
  const BenchValueOrder before =
      less ? less : [](const std::string& a, const std::string& b) { return a < b; };
  const int fieldCount = static_cast<int>(fields.size());
  int64_t recordSize = 0;
  for (const BenchField& f : fields) recordSize += f.Length + 1;
  const int64_t recordStart = HeaderSize + FieldDefSize * fieldCount;
  auto PositionOf = [&](int32_t j) { return static_cast<int32_t>(recordStart + j * recordSize); };

  // The data file: header, definitions, records.
  FILE* data = std::fopen((name + ".DTA").c_str(), "wb");
  if (data == nullptr) {
    std::perror("data file");
    return false;
  }
  DatabaseHeaderT header = {};
  std::memcpy(header.Magic, DataFileMagic, 4);
  header.Created = header.LastChange = 0x006570E0;   // 5 March 1980 14:07
  header.LiveRecordCount = records;
  header.FieldCount = static_cast<uint8_t>(fieldCount);
  uint8_t bytes[HeaderSize];
  EncodeHeader(header, bytes);
  std::fwrite(bytes, 1, HeaderSize, data);
  for (const BenchField& f : fields) {
    FieldDef def;
    def.Name = Str(f.Name);
    def.Length = f.Length;
    uint8_t out[FieldDefSize];
    EncodeFieldDef(def, out);
    std::fwrite(out, 1, FieldDefSize, data);
  }
  std::vector<uint8_t> record(static_cast<size_t>(recordSize));
  for (int32_t j = 0; j < records; j++) {
    size_t at = 0;
    for (int k = 1; k <= fieldCount; k++) {
      const PString v = BytesText(value(j, k));
      EncodeSlot(v, fields[k - 1].Length, record.data() + at);
      at += fields[k - 1].Length + 1u;
    }
    std::fwrite(record.data(), 1, record.size(), data);
  }
  if (std::fclose(data) != 0) {
    std::perror("data file");
    return false;
  }

  // One index file per field.
  std::vector<std::pair<std::string, int32_t>> entries(static_cast<size_t>(records));
  for (int k = 1; k <= fieldCount; k++) {
    for (int32_t j = 0; j < records; j++) entries[static_cast<size_t>(j)] = {value(j, k), j};
    std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
      return a.first != b.first ? before(a.first, b.first) : a.second > b.second;
    });
    for (size_t i = 1; i < entries.size(); i++) {
      if (!KeyNotLess(BytesText(entries[i].first), BytesText(entries[i - 1].first))) {
        std::fprintf(stderr, "field %d: \"%s\" does not collate after \"%s\"\n", k,
                     entries[i].first.c_str(), entries[i - 1].first.c_str());
        return false;
      }
    }
    const std::string indexName = name + ".IX" + IndexSuffixes[k - 1];
    FILE* index = std::fopen(indexName.c_str(), "wb");
    if (index == nullptr) {
      std::perror("index file");
      return false;
    }
    std::fwrite(IndexMagic, 1, MagicSize, index);
    uint8_t out[MaxIndexEntrySize];
    for (const auto& e : entries) {
      IndexEntry entry;
      entry.RecordPos = PositionOf(e.second);
      entry.Key = BytesText(e.first);
      entry.TrailingLength = entry.Key.Length;
      std::fwrite(out, 1, static_cast<size_t>(EncodeIndexEntry(entry, out)), index);
    }
    if (std::fclose(index) != 0) {
      std::perror("index file");
      return false;
    }
  }
  sync();
  return true;
}
