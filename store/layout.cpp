// store/layout.cpp — byte-by-byte coding of the database file layouts.
// Owns: nothing but the codings declared in store/layout.h.
// Used by: every store module and the test fixtures.
// Leaves to callers: reading and writing the bytes.
#include "store/layout.h"

#include <cstring>

// Turns headers, field definitions, record slots, index entries and timestamps into file bytes and
// back, one byte at a time, so the layout depends neither on the host's byte order nor on
// structure padding. Every multi-byte number goes through PutUint32 and GetUint32. Decoding a
// header takes the bytes as they are, so HeaderIsSound has to judge the result before it is relied
// on. The position arithmetic builds up in steps: field lengths give the record size, GridOf adds
// the file size, and SlotAt tests positions against that grid. No state is kept between calls.
bool SameMagic(const uint8_t* bytes, const uint8_t magic[4]) {
  return bytes[0] == magic[0] && bytes[1] == magic[1] && bytes[2] == magic[2] &&
         bytes[3] == magic[3];
}

void PutUint32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}

void PutInt32(uint8_t* out, int32_t value) { PutUint32(out, static_cast<uint32_t>(value)); }

uint32_t GetUint32(const uint8_t* in) {
  // Each byte is widened before its shift: left as a promoted int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

int32_t GetInt32(const uint8_t* in) { return static_cast<int32_t>(GetUint32(in)); }

// ---- Header and field definitions ----

void EncodeHeader(const DatabaseHeaderT& header, uint8_t out[HeaderSize]) {
  for (int i = 0; i < 4; i++) out[i] = header.Magic[i];
  PutUint32(out + 4, header.Created);
  PutUint32(out + 8, header.LastChange);
  PutInt32(out + 12, header.LiveRecordCount);
  out[16] = header.FieldCount;
}

void DecodeHeader(const uint8_t in[HeaderSize], DatabaseHeaderT& header) {
  for (int i = 0; i < 4; i++) header.Magic[i] = in[i];
  header.Created = GetUint32(in + 4);
  header.LastChange = GetUint32(in + 8);
  header.LiveRecordCount = GetInt32(in + 12);
  header.FieldCount = in[16];
}

bool HeaderIsSound(const DatabaseHeaderT& header) {
  return SameMagic(header.Magic, DataFileMagic) && header.FieldCount <= MaxFields &&
         header.LiveRecordCount >= 0;
}

void EncodeFieldDef(const FieldDef& def, uint8_t out[FieldDefSize]) {
  const uint8_t n = def.Name.Length < MaxFieldNameLength ? def.Name.Length : MaxFieldNameLength;
  // Cleared first, so the filler behind a short name is the same on every write.
  std::memset(out, 0, FieldDefSize);
  out[0] = n;
  for (uint8_t i = 0; i < n; i++) out[1 + i] = def.Name.Chars[i];
  out[17] = def.Length;
}

void DecodeFieldDef(const uint8_t in[FieldDefSize], FieldDef& def) {
  const uint8_t n = in[0] < MaxFieldNameLength ? in[0] : MaxFieldNameLength;
  def.Name = PString{};
  def.Name.Length = n;
  for (uint8_t i = 0; i < n; i++) def.Name.Chars[i] = in[1 + i];
  def.Length = in[17];
}

// ---- Record slots ----

void EncodeSlot(const PString& value, uint8_t length, uint8_t* out) {
  out[0] = value.Length;
  for (int i = 0; i < length; i++) out[1 + i] = value.Chars[i];
}

void DecodeSlot(const uint8_t* in, uint8_t length, PString& value) {
  // The length byte comes from the file, so it is cut to the field's length to keep the copy
  // inside the slot.
  const uint8_t n = in[0] < length ? in[0] : length;
  value.Length = n;
  for (uint8_t i = 0; i < n; i++) value.Chars[i] = in[1 + i];
}

// ---- Index entries ----

int32_t EncodeIndexEntry(const IndexEntry& entry, uint8_t* out) {
  const uint8_t k = entry.Key.Length;
  out[0] = k;
  PutInt32(out + 1, entry.RecordPos);
  for (uint8_t i = 0; i < k; i++) out[5 + i] = entry.Key.Chars[i];
  // The key length is repeated behind the key, so an entry can also be measured from its end. A
  // 3-byte key puts it at offset 8 and makes the entry 9 bytes.
  out[5 + k] = entry.TrailingLength;
  return k + IndexEntryOverhead;
}

void DecodeIndexEntry(const uint8_t* in, IndexEntry& entry) {
  const uint8_t k = in[0];
  entry.RecordPos = GetInt32(in + 1);
  entry.Key.Length = k;
  for (uint8_t i = 0; i < k; i++) entry.Key.Chars[i] = in[5 + i];
  entry.TrailingLength = in[5 + k];
}

// ---- PackedDateTime ----

PackedDateTime PackDateTime(const DosDateTime& when) {
  // Seconds are halved to fit five bits, so an odd second is lost: 13:45:31 packs to 0x6DAF and
  // unpacks as 13:45:30.
  const uint32_t time = static_cast<uint32_t>(when.Second / 2) |
                        static_cast<uint32_t>(when.Minute) << 5 |
                        static_cast<uint32_t>(when.Hour) << 11;
  // Seven bits hold the year counted from 1980, which reaches 2107. 15 March 2024 gives 15 + 96 +
  // 22528, or 0x586F.
  const uint32_t date = static_cast<uint32_t>(when.Day) | static_cast<uint32_t>(when.Month) << 5 |
                        static_cast<uint32_t>(when.Year - 1980) << 9;
  // With the date in the high half, packed values compare as plain numbers in order of time.
  return (date & 0xFFFF) << 16 | (time & 0xFFFF);
}

DosDateTime UnpackDateTime(PackedDateTime packed) {
  const uint32_t time = packed & 0xFFFF;
  const uint32_t date = packed >> 16;
  DosDateTime when;
  when.Second = static_cast<uint8_t>((time & 0x1F) * 2);
  when.Minute = static_cast<uint8_t>((time >> 5) & 0x3F);
  when.Hour = static_cast<uint8_t>(time >> 11);
  when.Day = static_cast<uint8_t>(date & 0x1F);
  when.Month = static_cast<uint8_t>((date >> 5) & 0x0F);
  when.Year = static_cast<uint16_t>(1980 + (date >> 9));
  return when;
}

int32_t RecordSizeOf(const FieldDef* fields, uint8_t count) {
  int32_t size = 0;
  // Definitions are 1-based, so fields[0] is not read.
  for (uint8_t k = 1; k <= count && k <= MaxFields; k++) size += fields[k].Length + 1;
  return size;
}

int32_t SlotOffsetOf(const FieldDef* fields, uint8_t field) {
  int32_t offset = 0;
  // Stops before the field itself: with lengths 10, 5 and 20, field 3 begins at 11 + 6 = 17 and
  // field 1 at 0.
  for (uint8_t k = 1; k < field && k <= MaxFields; k++) offset += fields[k].Length + 1;
  return offset;
}

int64_t RecordAreaStartOf(uint8_t count) { return HeaderSize + static_cast<int64_t>(FieldDefSize) * count; }

RecordGrid GridOf(const FieldDef* fields, uint8_t count, int64_t size) {
  RecordGrid grid;
  grid.Start = RecordAreaStartOf(count);
  grid.RecordSize = RecordSizeOf(fields, count);
  const int64_t area = size - grid.Start;
  // The division drops a record cut off at the end. Fields of 10 and 5 start the records at 53
  // with size 17, so a file of 100 bytes has 2 slots and 13 bytes over.
  grid.Slots = area <= 0 || grid.RecordSize == 0 ? 0 : area / grid.RecordSize;
  return grid;
}

int64_t SlotAt(const RecordGrid& grid, int64_t position) {
  // The size test comes first because the remainder would otherwise divide by zero.
  if (grid.RecordSize <= 0 || position < grid.Start || (position - grid.Start) % grid.RecordSize != 0) return -1;
  const int64_t slot = (position - grid.Start) / grid.RecordSize;
  // In that grid position 70 is slot 1, while 87 lies on a boundary but would be slot 2, past the
  // last whole record, and gives -1.
  return slot < grid.Slots ? slot : -1;
}
