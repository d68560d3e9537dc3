// store/layout.h — the bytes of every database file layout, encoded and
// decoded one byte at a time.
// Owns: the three magics, the header, field-definition, slot and index-entry
// codings, and the packing of PackedDateTime.
// Used by: the data file, the index cursor, the deletion list, index
// maintenance and the test fixtures.
// Leaves to callers: all file access; nothing here reads or writes a file.
// All numbers are little-endian. No structure is ever copied over file bytes.
//
// Data file header, 17 bytes at offset 0:
//   0  4  DataFileMagic 0D 3F E3 01
//   4  4  Created        PackedDateTime
//   8  4  LastChange     PackedDateTime
//  12  4  LiveRecordCount signed
//  16  1  FieldCount
// Field definition, 18 bytes, definition i at 17 + 18 * (i - 1):
//   0  1  name length (1 to 16)
//   1 16  name characters, then filler (written as zeros)
//  17  1  Length
// Record slot of a field of length L, L + 1 bytes:
//   0  1  value length (0 to L)
//   1  L  the value's characters, then filler
// Index file: IndexMagic 3F 25 AD 7E, then entries of KeyLength + 6 bytes:
//   0  1  KeyLength
//   1  4  RecordPos signed
//   5  K  Key
// 5+K  1  TrailingLength
// Deletion list: DeletionListMagic DC 12 06 3B, then 4-byte RecordPos values.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "store/store.h"

inline constexpr uint8_t DataFileMagic[4] = {0x0D, 0x3F, 0xE3, 0x01};
inline constexpr uint8_t IndexMagic[4] = {0x3F, 0x25, 0xAD, 0x7E};
inline constexpr uint8_t DeletionListMagic[4] = {0xDC, 0x12, 0x06, 0x3B};
inline constexpr int32_t MagicSize = 4;
inline constexpr uint8_t MaxFieldNameLength = 16;
inline constexpr int32_t IndexEntryOverhead = 6;    // KeyLength, RecordPos, TrailingLength
inline constexpr int32_t MaxIndexEntrySize = 255 + IndexEntryOverhead;
inline constexpr int32_t MaxSlotSize = 256;

bool SameMagic(const uint8_t* bytes, const uint8_t magic[4]);

void PutInt32(uint8_t* out, int32_t value);
void PutUint32(uint8_t* out, uint32_t value);
int32_t GetInt32(const uint8_t* in);
uint32_t GetUint32(const uint8_t* in);

// The 17 header bytes, magic included as the header holds it.
void EncodeHeader(const DatabaseHeaderT& header, uint8_t out[HeaderSize]);
void DecodeHeader(const uint8_t in[HeaderSize], DatabaseHeaderT& header);
// True when the header is one the program can work with: the data file's
// magic, FieldCount at most 16, LiveRecordCount not negative.
bool HeaderIsSound(const DatabaseHeaderT& header);

// Filler after the name is zero. A name longer than 16 is cut to 16.
void EncodeFieldDef(const FieldDef& def, uint8_t out[FieldDefSize]);
// A name length above 16 is cut to 16.
void DecodeFieldDef(const uint8_t in[FieldDefSize], FieldDef& def);

// Bytes one record of the count fields (1-based, at most 16 counted) takes:
// the sum of Length + 1.
int32_t RecordSizeOf(const FieldDef* fields, uint8_t count);
// Where field's slot begins in such a record: the sum of Length + 1 before it.
int32_t SlotOffsetOf(const FieldDef* fields, uint8_t field);
// The offset of the first record: 17 + 18 * count.
int64_t RecordAreaStartOf(uint8_t count);
// The grid of a data file of size bytes with the count fields.
RecordGrid GridOf(const FieldDef* fields, uint8_t count, int64_t size);
// The slot (0-based) of a position on a record of the grid, or -1 for one
// before the first record, off a record boundary or past the last whole
// record: the one test of a position read from a file.
int64_t SlotAt(const RecordGrid& grid, int64_t position);

// The slot of a field of the given length: the value's length byte and the
// Length bytes that follow it in the buffer (the filler is what the buffer
// holds behind the value, as the program always wrote it).
void EncodeSlot(const PString& value, uint8_t length, uint8_t* out);
// Sets value's length and characters from the slot; a value length above the
// field's length is cut to it. Bytes behind the value are left as they were.
void DecodeSlot(const uint8_t* in, uint8_t length, PString& value);

// Writes the entry's Key.Length + 6 bytes; returns that size.
int32_t EncodeIndexEntry(const IndexEntry& entry, uint8_t* out);
// Decodes one entry whose first byte is its KeyLength and which holds
// KeyLength + 6 bytes.
void DecodeIndexEntry(const uint8_t* in, IndexEntry& entry);

PackedDateTime PackDateTime(const DosDateTime& when);
DosDateTime UnpackDateTime(PackedDateTime packed);
