// tests/support/db_writer.cpp — database files written straight to the host
// in their on-disk layout; see db_writer.h.
#include "tests/support/db_writer.h"

#include <cstdio>

#include "store/layout.h"
#include "store/store.h"

namespace {

// A file of the layout being written: buffered, its first failure kept.
struct LayoutFile {
  FILE* Out = nullptr;
  // Once set it stays set until the next Begin, so callers can write on without testing each Put
  // and learn the outcome from End.
  bool Failed = false;
};

bool Begin(LayoutFile& file, const std::string& path) {
  file.Out = std::fopen(path.c_str(), "wb");
  file.Failed = file.Out == nullptr;
  return !file.Failed;
}

// After a failure nothing more is written, which also keeps a null Out from reaching fwrite.
void Put(LayoutFile& file, const uint8_t* bytes, size_t n) {
  if (!file.Failed && std::fwrite(bytes, 1, n, file.Out) != n) file.Failed = true;
}

// Closes the file; false, with a line on stderr, when any of it failed.
bool End(LayoutFile& file, const std::string& path) {
  // fclose writes out what is still buffered, so a full disk may show only here; its result counts
  // as much as that of a write.
  if (file.Out != nullptr && std::fclose(file.Out) != 0) file.Failed = true;
  file.Out = nullptr;
  if (file.Failed) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return !file.Failed;
}

// A slot takes one length byte besides the field's full length: fields of 10 and 5 bytes give 11 +
// 6 = 17.
int32_t RecordSizeOf(const std::vector<FixtureField>& fields) {
  int32_t size = 0;
  for (const FixtureField& f : fields) size += f.Length + 1;
  return size;
}

// Data slots and index keys both come through here, so an over-long value is cut alike in both and
// the key matches the stored field.
PString ValueOf(const FixtureValue& value, int32_t record, int field, uint8_t length) {
  PString v = BytesText(value(record, field));
  if (v.Length > length) v.Length = length;
  return v;
}

}  // namespace

// Records have a fixed size, so the position follows from the 0-based number: with fields of 10
// and 5 bytes, record 3 starts 51 bytes after the last definition. j is not checked against the
// record count.
int32_t FixtureRecordPos(const std::vector<FixtureField>& fields, int32_t j) {
  return HeaderSize + FieldDefSize * static_cast<int32_t>(fields.size()) + j * RecordSizeOf(fields);
}

// Stops at the first file that fails, leaving those already written in place. orders needs one
// list per field, and its sequence is written as given, without sorting or checking.
bool WriteLayoutFiles(const std::string& stem, const std::vector<FixtureField>& fields, int32_t records,
                      const FixtureValue& value, const std::vector<std::vector<int32_t>>& orders,
                      const std::vector<int32_t>& deleted, uint32_t created, uint32_t lastChange) {
  const int fieldCount = static_cast<int>(fields.size());

  // The data file: header, definitions, every record in order.
  const std::string dataPath = stem + ".DTA";
  LayoutFile data;
  // End is called even though nothing was opened, because it prints the message and returns false.
  if (!Begin(data, dataPath)) return End(data, dataPath);
  DatabaseHeaderT header = {};
  for (int i = 0; i < 4; i++) header.Magic[i] = DataFileMagic[i];
  header.Created = created;
  header.LastChange = lastChange;
  // Deleted records keep their place in the data file and are only left out of this count: 5
  // records with 2 deleted give 3. A number listed twice in deleted would be subtracted twice.
  header.LiveRecordCount = records - static_cast<int32_t>(deleted.size());
  header.FieldCount = static_cast<uint8_t>(fieldCount);
  uint8_t head[HeaderSize];
  EncodeHeader(header, head);
  Put(data, head, HeaderSize);
  for (const FixtureField& f : fields) {
    FieldDef def;
    def.Name = BytesText(f.Name);
    def.Length = f.Length;
    uint8_t bytes[FieldDefSize];
    EncodeFieldDef(def, bytes);
    Put(data, bytes, FieldDefSize);
  }
  std::vector<uint8_t> record(static_cast<size_t>(RecordSizeOf(fields)));
  for (int32_t j = 0; j < records; j++) {
    size_t at = 0;
    for (int k = 1; k <= fieldCount; k++) {
      const uint8_t length = fields[k - 1].Length;
      // A value's PString is zero behind its length: the filler is zero.
      EncodeSlot(ValueOf(value, j, k, length), length, record.data() + at);
      at += length + 1u;
    }
    Put(data, record.data(), record.size());
  }
  if (!End(data, dataPath)) return false;

  // One index file per field, its entries in the order given.
  for (int k = 1; k <= fieldCount; k++) {
    const std::string path = stem + ".IX" + IndexSuffixes[k - 1];
    LayoutFile index;
    if (!Begin(index, path)) return End(index, path);
    Put(index, IndexMagic, MagicSize);
    uint8_t bytes[MaxIndexEntrySize];
    for (int32_t j : orders[static_cast<size_t>(k - 1)]) {
      IndexEntry entry;
      entry.RecordPos = FixtureRecordPos(fields, j);
      entry.Key = ValueOf(value, j, k, fields[k - 1].Length);
      entry.TrailingLength = entry.Key.Length;
      // Entries vary in size with their key, so only the length that EncodeIndexEntry returns is
      // written, not the whole buffer.
      Put(index, bytes, static_cast<size_t>(EncodeIndexEntry(entry, bytes)));
    }
    if (!End(index, path)) return false;
  }

  if (deleted.empty()) return true;
  const std::string listPath = stem + ".DRI";
  LayoutFile list;
  if (!Begin(list, listPath)) return End(list, listPath);
  Put(list, DeletionListMagic, MagicSize);
  for (int32_t j : deleted) {
    uint8_t bytes[4];
    // The list holds file positions, not record numbers, computed by the same function as those in
    // the index entries.
    PutInt32(bytes, FixtureRecordPos(fields, j));
    Put(list, bytes, 4);
  }
  return End(list, listPath);
}
