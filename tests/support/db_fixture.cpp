// tests/support/db_fixture.cpp — database files written straight to the
// host in their on-disk layout; see db_fixture.h.
// Owns: nothing but the files it writes. It writes with the standard
// library, not through the Dos seam, so faults injected there never reach it.
#include "tests/support/db_fixture.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "speech/speech.h"
#include "store/layout.h"
#include "store/store.h"
#include "tests/support/host_name.h"

// Builds a database on disk from field definitions and records: a data file, one index file per
// field and, when records are deleted, a deletion list. Record positions tie them together:
// FixtureRecordPos computes the offset where the data file's appends put record j, and the indexes
// and the deletion list store that number. Values are cut to the field's length in the data file
// and the indexes alike, so a key matches its slot. Key order depends on the chosen collation,
// which is switched while the indexes are built.
static PString Bytes(const std::string& s) { return BytesText(s); }

static std::string HostPath(const std::string& dir, const std::string& dosName, bool latin2) {
  return dir + "/" + NewHostName(dosName, latin2 ? CodePage::Cp852 : CodePage::Kamenicky);
}

static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // ADD_FAILURE records the failure and returns, so the remaining files are still written.
  if (!out) ADD_FAILURE() << "fixture cannot write " << path;
}

static int32_t FixtureRecordSize(const std::vector<FixtureField>& fields) {
  int32_t size = 0;
  // A slot is a length byte and then the text, so fields of 10 and 4 give records of 11 + 5 = 16
  // bytes.
  for (const FixtureField& f : fields) size += f.Length + 1;
  return size;
}

// j counts deleted records too, since they keep their place in the data file.
int32_t FixtureRecordPos(const std::vector<FixtureField>& fields, int j) {
  return HeaderSize + FieldDefSize * static_cast<int32_t>(fields.size()) +
         j * FixtureRecordSize(fields);
}

void WriteDatabaseFiles(const std::string& dir, const std::string& name,
                        const std::vector<FixtureField>& fields,
                        const std::vector<std::vector<std::string>>& records, bool latin2,
                        const std::vector<int>& deleted, uint32_t created, uint32_t lastChange) {
  std::vector<bool> isDeleted(records.size(), false);
  // at() throws on a number outside the records, before any file is written.
  for (int j : deleted) isDeleted.at(j) = true;

  // The data file: header, definitions, every record in order (zero filler).
  DatabaseHeaderT header = {};
  for (int i = 0; i < 4; i++) header.Magic[i] = DataFileMagic[i];
  header.Created = created;
  header.LastChange = lastChange;
  // Subtracts the size of deleted, so the list must not name a record twice.
  header.LiveRecordCount = static_cast<int32_t>(records.size() - deleted.size());
  header.FieldCount = static_cast<uint8_t>(fields.size());
  std::vector<uint8_t> data(HeaderSize);
  EncodeHeader(header, data.data());
  for (const FixtureField& f : fields) {
    FieldDef def;
    def.Name = Bytes(f.Name);
    def.Length = f.Length;
    uint8_t bytes[FieldDefSize];
    EncodeFieldDef(def, bytes);
    data.insert(data.end(), bytes, bytes + FieldDefSize);
  }
  for (const auto& record : records) {
    for (size_t k = 0; k < fields.size(); k++) {
      // A record with fewer values than fields gets empty text in the rest.
      PString value = Bytes(k < record.size() ? record[k] : std::string());
      if (value.Length > fields[k].Length) value.Length = fields[k].Length;
      uint8_t slot[MaxSlotSize] = {};
      EncodeSlot(value, fields[k].Length, slot);
      // Clears the bytes after the text, so the file does not depend on the encoder's filler: 3
      // bytes in a field of 5 clear slot[4] and slot[5].
      for (int i = 1 + value.Length; i <= fields[k].Length; i++) slot[i] = 0;
      data.insert(data.end(), slot, slot + fields[k].Length + 1);
    }
  }
  WriteFile(HostPath(dir, name + ".DTA", latin2), data);

  // One index file per field, each entry placed as an insert places it.
  // Placed in the fixture's code page; the test's own is put back after.
  ChooseCollation(latin2 ? CodePage::Cp852 : CodePage::Kamenicky);
  for (size_t k = 0; k < fields.size(); k++) {
    std::vector<IndexEntry> entries;
    for (size_t j = 0; j < records.size(); j++) {
      if (isDeleted[j]) continue;
      IndexEntry entry;
      entry.RecordPos = FixtureRecordPos(fields, static_cast<int>(j));
      entry.Key = Bytes(k < records[j].size() ? records[j][k] : std::string());
      if (entry.Key.Length > fields[k].Length) entry.Key.Length = fields[k].Length;
      entry.TrailingLength = entry.Key.Length;
      // Stops at the first key not less than the new one, so an equal key goes in front of the
      // earlier ones: B, A, B as records 0, 1, 2 gives the order 1, 2, 0.
      size_t at = 0;
      while (at < entries.size() && !KeyNotLess(entries[at].Key, entry.Key)) at++;
      entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), entry);
    }
    std::vector<uint8_t> index(IndexMagic, IndexMagic + MagicSize);
    for (const IndexEntry& e : entries) {
      uint8_t bytes[MaxIndexEntrySize];
      const int32_t n = EncodeIndexEntry(e, bytes);
      index.insert(index.end(), bytes, bytes + n);
    }
    std::string ext = ".IX";
    ext += IndexSuffixes[k];
    WriteFile(HostPath(dir, name + ext, latin2), index);
  }
  // The page is derived from ConversionOn; no earlier choice is saved before the switch.
  ChooseCollation(ConversionOn ? CodePage::Cp852 : CodePage::Kamenicky);

  if (!deleted.empty()) {
    std::vector<uint8_t> list(DeletionListMagic, DeletionListMagic + MagicSize);
    for (int j : deleted) {
      uint8_t bytes[4];
      PutInt32(bytes, FixtureRecordPos(fields, j));
      list.insert(list.end(), bytes, bytes + 4);
    }
    WriteFile(HostPath(dir, name + ".DRI", latin2), list);
  }
}
