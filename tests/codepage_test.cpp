// tests/codepage_test.cpp — the two code-page tables and the conversions
// between their bytes and UTF-8.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/codepage.h"
#include "speech/speech.h"

namespace {

// The CP852 byte of each Kamenický letter 80h–ABh, as the conversion of the
// program's messages lists them.
const uint8_t KamenickyToLatin2[44] = {
    0xAC, 0x81, 0x82, 0xD4, 0x84, 0xD2, 0x9B, 0x9F, 0xD8, 0xB7, 0x91, 0xD6, 0x96, 0x92, 0x8E,
    0xB5, 0x90, 0xA7, 0xA6, 0x93, 0x94, 0xE0, 0x85, 0xE9, 0xEC, 0x99, 0x9A, 0xE6, 0x95, 0xED,
    0xFC, 0x9C, 0xA0, 0xA1, 0xA2, 0xA3, 0xE5, 0xD5, 0xDE, 0xE2, 0xE7, 0xFD, 0xEA, 0xE8,
};

std::string Utf8Of(uint32_t cp) {
  std::string s;
  AppendUtf8(&s, cp);
  return s;
}

// The host converter's UTF-8 for one byte of the page, or "" when it has none.
std::string Iconv(const char* page, uint8_t b) {
  char cmd[96];
  std::snprintf(cmd, sizeof cmd, "printf '\\%03o' | iconv -f %s -t UTF-8 2>/dev/null", b, page);
  FILE* p = popen(cmd, "r");
  if (p == nullptr) return "";
  std::string out;
  char buf[16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) return "";
  return out;
}

TEST(CodePages, Cp852AgreesWithTheHostConverter) {
  if (Iconv("CP852", 'A') != "A") GTEST_SKIP() << "iconv with CP852 is not available";
  for (int b = 0x80; b <= 0xFF; b++) {
    SCOPED_TRACE(testing::Message() << std::hex << b);
    EXPECT_EQ(Utf8Of(CodePointOf(CodePage::Cp852, static_cast<uint8_t>(b))), Iconv("CP852", static_cast<uint8_t>(b)));
  }
}

TEST(CodePages, KamenickyPastTheLettersIsCp437) {
  if (Iconv("CP437", 'A') != "A") GTEST_SKIP() << "iconv with CP437 is not available";
  for (int b = 0xAC; b <= 0xFF; b++) {
    SCOPED_TRACE(testing::Message() << std::hex << b);
    EXPECT_EQ(Utf8Of(CodePointOf(CodePage::Kamenicky, static_cast<uint8_t>(b))), Iconv("CP437", static_cast<uint8_t>(b)));
  }
}

TEST(CodePages, KamenickyLettersAreTheOnesTheMessageConversionPicks) {
  for (int b = 0x80; b <= 0xAB; b++) {
    SCOPED_TRACE(testing::Message() << std::hex << b);
    EXPECT_EQ(KamenickyToLatin2[b - 0x80], ConversionTable[b - 0x80]);
    EXPECT_EQ(KamenickyUpper[b - 0x80], Cp852Upper[KamenickyToLatin2[b - 0x80] - 0x80]);
  }
  // Past the letters the page is CP437's; ADh is pinned to the inverted
  // exclamation mark.
  EXPECT_EQ(CodePointOf(CodePage::Kamenicky, 0xAC), 0x00BCu);
  EXPECT_EQ(CodePointOf(CodePage::Kamenicky, 0xAD), 0x00A1u);
  EXPECT_EQ(CodePointOf(CodePage::Kamenicky, 0xE1), 0x00DFu);
  EXPECT_EQ(CodePointOf(CodePage::Kamenicky, 0xFF), 0x00A0u);
}

TEST(CodePages, EveryByteSurvivesTheWayToUtf8AndBack) {
  for (CodePage page : {CodePage::Kamenicky, CodePage::Cp852}) {
    std::string all;
    for (int b = 0; b <= 0xFF; b++) all.push_back(static_cast<char>(b));
    std::string back;
    EXPECT_TRUE(Utf8ToCodePage(page, CodePageToUtf8(page, all), &back));
    EXPECT_EQ(back, all);
  }
}

TEST(CodePages, Utf8ThatAPageCannotHoldStopsTheConversion) {
  const struct { CodePage Page; std::string Utf8; bool Ok; std::string Bytes; } Cases[] = {
      {CodePage::Cp852, "\xC4\x8D" "ep", true, "\x9F" "ep"},            // čep
      {CodePage::Kamenicky, "\xC4\x8D" "ep", true, "\x87" "ep"},
      {CodePage::Kamenicky, "a\xC4\x85" "b", false, "a"},                 // ą is not in Kamenický
      {CodePage::Cp852, "a\xE2\x82\xAC", false, "a"},                     // €
      {CodePage::Cp852, "x\xC4", false, "x"},                             // cut sequence
      {CodePage::Cp852, "x\xC4" "y", false, "x"},                         // bad continuation
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Utf8);
    std::string out;
    EXPECT_EQ(Utf8ToCodePage(c.Page, c.Utf8, &out), c.Ok);
    EXPECT_EQ(out, c.Bytes);
  }
}

}  // namespace
