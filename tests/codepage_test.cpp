// tests/codepage_test.cpp — the two code-page tables and the conversions
// between their bytes and UTF-8.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "base/codepage.h"

namespace {

std::string Utf8Of(uint32_t cp) {
  std::string s;
  AppendUtf8(&s, cp);
  return s;
}

// glibc's converter from one page to UTF-8; Has() is false where it lacks
// the page.
class HostConverter {
 public:
  explicit HostConverter(const char* page) : Cd(iconv_open("UTF-8", page)) {}
  ~HostConverter() {
    if (Has()) iconv_close(Cd);
  }
  HostConverter(const HostConverter&) = delete;
  HostConverter& operator=(const HostConverter&) = delete;
  bool Has() const { return Cd != reinterpret_cast<iconv_t>(-1); }
  // The UTF-8 of byte b, or "" when the converter has none for it.
  std::string Utf8(uint8_t b) {
    char in = static_cast<char>(b);
    char out[8];
    char* inAt = &in;
    char* outAt = out;
    size_t inLeft = 1, outLeft = sizeof out;
    if (iconv(Cd, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1)) return "";
    return std::string(out, static_cast<size_t>(outAt - out));
  }

 private:
  iconv_t Cd;
};

std::string BytesFrom(int first, int last) {
  std::string s;
  for (int b = first; b <= last; b++) s.push_back(static_cast<char>(b));
  return s;
}

TEST(CodePages, Cp852AgreesWithTheHostConverterAtEveryByte) {
  HostConverter host("CP852");
  if (!host.Has()) GTEST_SKIP() << "iconv has no CP852";
  for (int b = 0; b <= 0xFF; b++) {
    SCOPED_TRACE(testing::Message() << std::hex << b);
    EXPECT_EQ(host.Utf8(static_cast<uint8_t>(b)), Utf8Of(CodePointOf(CodePage::Cp852, static_cast<uint8_t>(b))));
  }
}

// Kamenický's point: the 44 Czech and Slovak letters at 80h–ABh, in this
// order. No host converter knows the page, so the list pins them.
TEST(CodePages, KamenickyHoldsTheLettersAt80hToABh) {
  EXPECT_EQ("ČüéďäĎŤčěĚĹÍľĺÄÁ"
            "ÉžŽôöÓůÚýÖÜŠĽÝŘť"
            "áíóúňŇŮÔšřŕŔ",
            CodePageToUtf8(CodePage::Kamenicky, BytesFrom(0x80, 0xAB)));
}

TEST(CodePages, KamenickyPastTheLettersIsCp437) {
  // ADh is the inverted exclamation mark, as in CP437, whatever the host has.
  EXPECT_EQ("¡", CodePageToUtf8(CodePage::Kamenicky, "\xAD"));
  HostConverter host("CP437");
  if (!host.Has()) GTEST_SKIP() << "iconv has no CP437";
  for (int b = 0xAC; b <= 0xFF; b++) {
    SCOPED_TRACE(testing::Message() << std::hex << b);
    EXPECT_EQ(host.Utf8(static_cast<uint8_t>(b)), Utf8Of(CodePointOf(CodePage::Kamenicky, static_cast<uint8_t>(b))));
  }
}

// Both cases of every Czech and Slovak letter, in each page: Kamenický
// holds them in its letter block, CP852 at its own places (what the files
// of zaznam hold), whether or not the host has a converter.
TEST(CodePages, EachPageHoldsTheCzechAndSlovakLetters) {
  const struct { const char* Letter; uint8_t Cp852; } Letters[] = {
      {"á", 0xA0}, {"Á", 0xB5}, {"ä", 0x84}, {"Ä", 0x8E}, {"č", 0x9F}, {"Č", 0xAC},
      {"ď", 0xD4}, {"Ď", 0xD2}, {"é", 0x82}, {"É", 0x90}, {"ě", 0xD8}, {"Ě", 0xB7},
      {"í", 0xA1}, {"Í", 0xD6}, {"ĺ", 0x92}, {"Ĺ", 0x91}, {"ľ", 0x96}, {"Ľ", 0x95},
      {"ň", 0xE5}, {"Ň", 0xD5}, {"ó", 0xA2}, {"Ó", 0xE0}, {"ô", 0x93}, {"Ô", 0xE2},
      {"ö", 0x94}, {"Ö", 0x99}, {"ŕ", 0xEA}, {"Ŕ", 0xE8}, {"ř", 0xFD}, {"Ř", 0xFC},
      {"š", 0xE7}, {"Š", 0xE6}, {"ť", 0x9C}, {"Ť", 0x9B}, {"ú", 0xA3}, {"Ú", 0xE9},
      {"ů", 0x85}, {"Ů", 0xDE}, {"ü", 0x81}, {"Ü", 0x9A}, {"ý", 0xEC}, {"Ý", 0xED},
      {"ž", 0xA7}, {"Ž", 0xA6},
  };
  for (const auto& l : Letters) {
    SCOPED_TRACE(l.Letter);
    std::string bytes;
    ASSERT_TRUE(Utf8ToCodePage(CodePage::Cp852, l.Letter, &bytes));
    EXPECT_EQ(std::string(1, static_cast<char>(l.Cp852)), bytes);
    ASSERT_TRUE(Utf8ToCodePage(CodePage::Kamenicky, l.Letter, &bytes));
    ASSERT_EQ(1u, bytes.size());
    EXPECT_GE(static_cast<uint8_t>(bytes[0]), 0x80);
    EXPECT_LE(static_cast<uint8_t>(bytes[0]), 0xAB);
  }
}

// The lower half is ASCII in both pages, each way.
TEST(CodePages, TheLowerHalfIsAscii) {
  const std::string ascii = BytesFrom(0x00, 0x7F);
  for (CodePage page : {CodePage::Kamenicky, CodePage::Cp852}) {
    SCOPED_TRACE(page == CodePage::Kamenicky ? "Kamenicky" : "CP852");
    EXPECT_EQ(ascii, CodePageToUtf8(page, ascii));
    std::string back;
    EXPECT_TRUE(Utf8ToCodePage(page, ascii, &back));
    EXPECT_EQ(ascii, back);
  }
}

TEST(CodePages, EveryByteSurvivesTheWayToUtf8AndBack) {
  for (CodePage page : {CodePage::Kamenicky, CodePage::Cp852}) {
    const std::string all = BytesFrom(0x00, 0xFF);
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
