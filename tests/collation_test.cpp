// tests/collation_test.cpp — the order test and digraph folding, in both
// code pages.
// Each code page runs in a child process of its own: once a test has run
// with ConversionOn, the Latin-2 alphabet stays in force for the process.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "dos/codepage.h"
#include "speech/speech.h"
#include "store/store.h"

namespace {

const char* PageName(CodePage page) { return page == CodePage::Kamenicky ? "Kamenicky" : "Latin-2"; }

// The bytes of a UTF-8 text in the code page; \xFF and \xFE stand for the
// digraph bytes and are taken as they are.
PString Key(CodePage page, const std::string& utf8) {
  PString key;
  std::string piece;
  for (size_t at = 0; at < utf8.size();) {
    const uint8_t b = static_cast<uint8_t>(utf8[at]);
    if (b == 0xFF || b == 0xFE) {
      AppendChar(key, b);
      at++;
      continue;
    }
    size_t next = at;
    NextCodePoint(utf8, &next);
    piece.clear();
    EXPECT_TRUE(Utf8ToCodePage(page, utf8.substr(at, next - at), &piece)) << utf8;
    for (char c : piece) AppendChar(key, static_cast<uint8_t>(c));
    at = next;
  }
  return key;
}

// Runs check once per code page, each in a fresh child with ConversionOn
// set as the build of that code page sets it.
void InBothCodePages(const std::function<void(CodePage)>& check) {
  for (CodePage page : {CodePage::Kamenicky, CodePage::Cp852}) {
    SCOPED_TRACE(PageName(page));
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ConversionOn = page == CodePage::Cp852;
      check(page);
      std::fflush(stdout);
      _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "see the child's failures above";
  }
}

TEST(CollationTest, TableOfResultsHoldsInBothCodePages) {
  const struct { const char *A, *B; bool Result; } Cases[] = {
      {"Hora", "Chata", false}, {"Chata", "Hora", true},   {"XCH", "XD", true},
      {"CHA", "CIA", false},    {"XCH", "XCI", false},     {"Ch", "CH", true},
      {"CH", "Ch", false},      {"Zuzana", "adam", false}, {"abc", "ab", true},
      {"ab", "abc", false},     {"abc", "abc", true},      {"a1", "a2", false},
      {"a2", "a1", false},      {"", "a", false},          {"a", "", true},
      {"", "", true},           {"Novák", "Novak", true},
  };
  InBothCodePages([&](CodePage page) {
    for (const auto& c : Cases) {
      SCOPED_TRACE(testing::Message() << PageName(page) << ": " << c.A << " / " << c.B);
      const PString a = Key(page, c.A), b = Key(page, c.B);
      EXPECT_EQ(c.Result, KeyNotLess(a, b));
      // The keys are the caller's and stay as they were.
      EXPECT_TRUE(SameText(a, Key(page, c.A)));
      EXPECT_TRUE(SameText(b, Key(page, c.B)));
    }
  });
}

// Every letter ranks strictly after the one before it; this also holds the
// alphabet's bytes against the code-page tables.
TEST(CollationTest, AlphabetRanksEveryLetterAfterThePrevious) {
  const std::string Letters[] = {
      "A", "Á", "B", "C", "Č", "D", "Ď", "E", "É", "Ě", "F", "G", "H", "\xFF", "I", "Í", "J", "K",
      "L", "M", "N", "Ň", "O", "Ó", "P", "Q", "R", "Ř", "S", "Š", "T", "Ť", "U", "Ú", "Ů", "V",
      "W", "X", "Y", "Ý", "Z", "Ž", "a", "á", "b", "c", "č", "d", "ď", "e", "é", "ě", "f", "g",
      "h", "\xFE", "i", "í", "j", "k", "l", "m", "n", "ň", "o", "ó", "p", "q", "r", "ř", "s", "š",
      "t", "ť", "u", "ú", "ů", "v", "w", "x", "y", "ý", "z", "ž"};
  static_assert(std::size(Letters) == 84);
  InBothCodePages([&](CodePage page) {
    for (size_t k = 1; k < std::size(Letters); k++) {
      SCOPED_TRACE(testing::Message() << PageName(page) << ": " << Letters[k - 1] << " < " << Letters[k]);
      const PString before = Key(page, Letters[k - 1]), after = Key(page, Letters[k]);
      ASSERT_EQ(1, before.Length);
      ASSERT_EQ(1, after.Length);
      EXPECT_TRUE(KeyNotLess(after, before));
      EXPECT_FALSE(KeyNotLess(before, after));
    }
    // A letter outside the alphabet has place 0: below every letter.
    const PString outside = Key(page, "ä"), a = Key(page, "A");
    EXPECT_FALSE(KeyNotLess(outside, a));
    EXPECT_TRUE(KeyNotLess(a, outside));
  });
}

TEST(CollationTest, LongKeysAndDigraphBytes) {
  InBothCodePages([](CodePage page) {
    PString full, fullLater;
    for (int k = 0; k < 255; k++) AppendChar(full, 'a');
    fullLater = full;
    CharAt(fullLater, 255) = 'b';
    EXPECT_TRUE(KeyNotLess(full, full));
    EXPECT_TRUE(KeyNotLess(fullLater, full));
    EXPECT_FALSE(KeyNotLess(full, fullLater));

    // FFh and FEh typed as such have the digraph's places, 14 and 56.
    const struct { const char *A, *B; bool Result; } Cases[] = {
        {"\xFF", "H", true},  {"\xFF", "I", false}, {"I", "\xFF", true},
        {"\xFE", "h", true},  {"\xFE", "i", false}, {"\xFE", "\xFF", true},
        {"CH", "\xFF", false}, {"\xFF", "CH", false},  // both the same place once folded
        {"x\xFE", "xch", false}, {"xch", "x\xFE", false},
    };
    for (const auto& c : Cases) {
      SCOPED_TRACE(testing::Message() << PageName(page) << ": case " << (&c - Cases));
      EXPECT_EQ(c.Result, KeyNotLess(Key(page, c.A), Key(page, c.B)));
    }
  });
}

TEST(CollationTest, FoldingShiftsInPlaceAndKeepsTheBytesBehind) {
  const struct { std::string In, Out; uint8_t Length; } Cases[] = {
      {"XCH", "X\xFFH", 2},
      {"chCHcHCh", "\xFE\xFF\xFE\xFFhhhh", 4},
      {"CCHH", "C\xFFHH", 3},
      {"abc", "abc", 3},
      {"cXh", "cXh", 3},
      {"C", "C", 1},
      {"", "", 0},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.In);
    PString buffer = BytesText(c.In);
    FoldDigraphs(buffer);
    EXPECT_EQ(c.Length, buffer.Length);
    EXPECT_EQ(c.Out, std::string(reinterpret_cast<const char*>(buffer.Chars), c.In.size()));
  }
}

}  // namespace
