// tests/store_layout_test.cpp — the byte codings of the header, field
// definitions, record slots, index entries and packed dates.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "store/layout.h"
#include "store/store.h"
#include "tests/support/store_env.h"

namespace {

// Checks the store's byte codings in memory, with no files or fixture. Known values are encoded
// and compared with bytes written out in hex, and bytes, some of them damaged, are decoded and
// compared with the expected values. AsString takes an explicit length, so zero bytes are compared
// too and do not end the text early.
std::string AsString(const uint8_t* bytes, size_t n) { return std::string(reinterpret_cast<const char*>(bytes), n); }

TEST(LayoutTest, HeaderIsLittleEndianAtFixedOffsets) {
  DatabaseHeaderT header = {};
  std::memcpy(header.Magic, DataFileMagic, 4);
  header.Created = 0x006570E0;
  header.LastChange = 0x12345678;
  // A negative count shows that the sign survives: -2 is stored as FEFFFFFF and must not come back
  // as a large positive number.
  header.LiveRecordCount = -2;
  header.FieldCount = 3;
  uint8_t bytes[HeaderSize];
  EncodeHeader(header, bytes);
  EXPECT_EQ(Unhex("0D3FE301 E0706500 78563412 FEFFFFFF 03"), AsString(bytes, HeaderSize));

  DatabaseHeaderT back = {};
  DecodeHeader(bytes, back);
  EXPECT_EQ(0, std::memcmp(back.Magic, DataFileMagic, 4));
  EXPECT_EQ(0x006570E0u, back.Created);
  EXPECT_EQ(0x12345678u, back.LastChange);
  EXPECT_EQ(-2, back.LiveRecordCount);
  EXPECT_EQ(3, back.FieldCount);
}

TEST(LayoutTest, OnlyASoundHeaderIsAccepted) {
  // The cases sit on both sides of each limit: 16 fields pass and 17 fail, 2147483647 records pass
  // and -1 fails.
  const struct { const char* Bytes; bool Sound; } Cases[] = {
      {"0D3FE301 00000000 00000000 00000000 10", true},    // 16 fields, no records
      {"0D3FE301 00000000 00000000 FFFFFF7F 00", true},    // the largest count
      {"0D3FE301 00000000 00000000 00000000 11", false},   // 17 fields
      {"0D3FE301 00000000 00000000 FFFFFFFF 01", false},   // a negative count
      {"0D3FE302 00000000 00000000 00000000 01", false},   // a wrong magic
      {"3F0D01E3 00000000 00000000 00000000 01", false},   // the magic's words swapped
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Bytes);
    DatabaseHeaderT header = {};
    // The string made by Unhex lives until the end of this statement, so the pointer into it holds
    // for the whole call.
    DecodeHeader(reinterpret_cast<const uint8_t*>(Unhex(c.Bytes).data()), header);
    EXPECT_EQ(c.Sound, HeaderIsSound(header));
  }
}

TEST(LayoutTest, FieldDefinitionHasZeroFillerAndItsNameIsCutAt16) {
  FieldDef def;
  def.Name = Str("Jmeno");
  def.Length = 20;
  uint8_t bytes[FieldDefSize];
  EncodeFieldDef(def, bytes);
  // One length byte, 16 bytes of name and one field length make 18. "Jmeno" fills 5 of the 16; the
  // buffer was not cleared beforehand, so the 11 zeros must come from EncodeFieldDef.
  EXPECT_EQ(Unhex("05 4A6D656E6F 0000000000000000000000 14"), AsString(bytes, FieldDefSize));

  // A damaged length byte of 200 gives the 16 characters that are there.
  const std::string damaged = Unhex("C8 41424344454647484950515253545556 FF");
  DecodeFieldDef(reinterpret_cast<const uint8_t*>(damaged.data()), def);
  EXPECT_EQ("ABCDEFGHIPQRSTUV", ToStdString(def.Name));
  EXPECT_EQ(255, def.Length);
}

TEST(LayoutTest, SlotValueIsCutToTheFieldLengthAndFillerIsNotCopied) {
  // Filled with z beforehand so that a copy running past the value's 3 characters would show.
  PString value = Str("zzzzzzzz");
  const std::string slot = Unhex("03 616263 7878");   // "abc" and filler "xx" in a field of length 5
  DecodeSlot(reinterpret_cast<const uint8_t*>(slot.data()), 5, value);
  EXPECT_EQ("abc", ToStdString(value));
  EXPECT_EQ('z', value.Chars[3]);                    // bytes behind the value keep what they held

  const std::string damaged = Unhex("FF 6162636465");  // value length 255 in a field of length 5
  // The stored length 255 is limited to the field's 5, which keeps the read inside the 6-byte
  // slot.
  DecodeSlot(reinterpret_cast<const uint8_t*>(damaged.data()), 5, value);
  EXPECT_EQ("abcde", ToStdString(value));

  PString shortened = Str("abcde");
  // Lowering only Length leaves "cde" in Chars, and EncodeSlot writes all 5 characters of the
  // field whatever the length: 02, "ab", then "cde".
  shortened.Length = 2;
  uint8_t out[6];
  EncodeSlot(shortened, 5, out);
  EXPECT_EQ(Unhex("02 6162 636465"), AsString(out, 6));  // filler: what the buffer held behind the value
}

TEST(LayoutTest, IndexEntriesOfEmptyAndLongestKeys) {
  IndexEntry empty;
  empty.RecordPos = 71;
  uint8_t bytes[MaxIndexEntrySize];
  // An entry is a length byte, a 4-byte position, the key and the length again, so it takes 6
  // bytes more than its key: 6 for an empty key, 261 for one of 255.
  ASSERT_EQ(6, EncodeIndexEntry(empty, bytes));
  EXPECT_EQ(Unhex("00 47000000 00"), AsString(bytes, 6));

  IndexEntry longest;
  longest.RecordPos = 0x01020304;
  longest.Key.Length = 255;
  std::memset(longest.Key.Chars, 'k', 255);
  longest.TrailingLength = 255;
  ASSERT_EQ(261, EncodeIndexEntry(longest, bytes));
  EXPECT_EQ(Unhex("FF 04030201"), AsString(bytes, 5));
  EXPECT_EQ(std::string(255, 'k'), AsString(bytes + 5, 255));
  EXPECT_EQ(0xFF, bytes[260]);

  IndexEntry back;
  DecodeIndexEntry(bytes, back);
  EXPECT_EQ(0x01020304, back.RecordPos);
  EXPECT_TRUE(SameText(longest.Key, back.Key));
  EXPECT_EQ(255, back.TrailingLength);
}

TEST(LayoutTest, PackedDateTimeHoldsTwoSecondSteps) {
  // The date is the high word, (year - 1980) << 9 | month << 5 | day, and the time the low word,
  // hour << 11 | minute << 5 | second / 2. For 5 March 1980, 14:07:00, that gives 0x0065 and
  // 0x70E0. An odd second loses one: 59 is stored as 29 and comes back as 58. The year has 7 bits,
  // so 2107 is the last that fits.
  const struct { DosDateTime When; uint32_t Packed; uint8_t SecondBack; } Cases[] = {
      {{1980, 3, 5, 14, 7, 0}, 0x006570E0, 0},
      {{1980, 1, 1, 0, 0, 59}, 0x0021001D, 58},
      {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7D, 58},
      {{2024, 2, 29, 12, 30, 31}, 0x585D63CF, 30},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(testing::Message() << c.When.Year << "-" << int(c.When.Month) << "-" << int(c.When.Day));
    EXPECT_EQ(c.Packed, PackDateTime(c.When));
    const DosDateTime back = UnpackDateTime(c.Packed);
    EXPECT_EQ(c.When.Year, back.Year);
    EXPECT_EQ(c.When.Month, back.Month);
    EXPECT_EQ(c.When.Day, back.Day);
    EXPECT_EQ(c.When.Hour, back.Hour);
    EXPECT_EQ(c.When.Minute, back.Minute);
    EXPECT_EQ(c.SecondBack, back.Second);
  }
}

}  // namespace
