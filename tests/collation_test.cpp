// tests/collation_test.cpp — the order test and digraph folding, in both
// code pages.
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "speech/speech.h"
#include "store/store.h"
#include "tests/support/store_env.h"

namespace {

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

// The 84 letters in their order.
const std::string Letters[] = {
    "A", "Á", "B", "C", "Č", "D", "Ď", "E", "É", "Ě", "F", "G", "H", "\xFF", "I", "Í", "J", "K",
    "L", "M", "N", "Ň", "O", "Ó", "P", "Q", "R", "Ř", "S", "Š", "T", "Ť", "U", "Ú", "Ů", "V",
    "W", "X", "Y", "Ý", "Z", "Ž", "a", "á", "b", "c", "č", "d", "ď", "e", "é", "ě", "f", "g",
    "h", "\xFE", "i", "í", "j", "k", "l", "m", "n", "ň", "o", "ó", "p", "q", "r", "ř", "s", "š",
    "t", "ť", "u", "ú", "ů", "v", "w", "x", "y", "ý", "z", "ž"};
static_assert(std::size(Letters) == 84);

// Every letter ranks strictly after the one before it; this also holds the
// alphabet's bytes against the code-page tables.
TEST(CollationTest, AlphabetRanksEveryLetterAfterThePrevious) {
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

// The test as its algorithm reads, step by step, on 256-byte buffers: the
// fast test must give the same answer for every pair of keys.
struct PlainCollation {
  PString Alphabet;   // the letters' bytes in the code page, in order

  explicit PlainCollation(CodePage page) {
    for (const std::string& letter : Letters) AppendChar(Alphabet, Key(page, letter).Chars[0]);
  }

  // buffer[0] is the length, buffer[1..255] the places.
  static void Fold(uint8_t* buffer) {
    for (;;) {
      PString text;
      text.Length = buffer[0];
      std::memcpy(text.Chars, buffer + 1, buffer[0]);
      const PString upper = UpperCopy(text);
      int p = 0;
      for (int at = 1; at < upper.Length; at++)
        if (upper.Chars[at - 1] == 'C' && upper.Chars[at] == 'H') {
          p = at;
          break;
        }
      if (p == 0) return;
      const int length = buffer[0];
      buffer[p] = buffer[p] == 0x43 ? 0xFF : 0xFE;
      for (int q = p + 1; q <= length - 1; q++) buffer[q] = buffer[q + 1];
      buffer[0] = static_cast<uint8_t>(length - 1);
    }
  }

  int Place(uint8_t byte) const {
    for (int k = 0; k < Alphabet.Length; k++)
      if (Alphabet.Chars[k] == byte) return k + 1;
    return 0;
  }

  bool NotLess(const PString& a, const PString& b) const {
    uint8_t copyA[256], copyB[256];
    std::memset(copyA, 0xAA, sizeof copyA);   // places behind the keys hold anything
    std::memset(copyB, 0x55, sizeof copyB);
    copyA[0] = a.Length;
    std::memcpy(copyA + 1, a.Chars, a.Length);
    copyB[0] = b.Length;
    std::memcpy(copyB + 1, b.Chars, b.Length);
    const int m = MinLength(a.Length, b.Length);
    int i = 0;
    for (int at = 1; at <= m; at++)
      if (copyA[at] != copyB[at]) {
        i = at;
        break;
      }
    if (i == 0) return m == b.Length;
    Fold(copyA);
    Fold(copyB);
    return Place(copyA[i]) > Place(copyB[i]);
  }
};

// Each small letter of the alphabet is taken as its capital, the digraph's
// byte too; every other byte stays, a small letter outside the alphabet
// too.
TEST(CollationTest, CapitalsAreTheLettersFortyTwoPlacesBefore) {
  InBothCodePages([](CodePage page) {
    const PString small = Key(page, "aážčďéěchíňóřšťúůýz\xFE" "1 ä");
    const PString capital = Key(page, "AÁŽČĎÉĚCHÍŇÓŘŠŤÚŮÝZ\xFF" "1 ä");
    PString taken;
    CapitalsInto(taken, small.Chars, small.Length);
    EXPECT_EQ(ToStdString(capital), ToStdString(taken)) << PageName(page);
  });
}

// Keys of letters with many C and H of both cases, digits, a space, the
// code page's Czech letters, the digraph bytes and a letter outside the
// alphabet; the second key of a pair often shares a start with the first.
TEST(CollationTest, TheFastTestAgreesWithThePlainAlgorithmOnRandomKeys) {
  InBothCodePages([](CodePage page) {
    const PlainCollation plain(page);
    std::string pool = "CHchCHchCHchaAbBxX19 \xFF\xFE";
    for (const char* letter : {"Č", "č", "Ř", "ř", "Ž", "ž", "á", "Ů", "ů", "ä", "Ý"}) {
      const PString b = Key(page, letter);
      pool.push_back(static_cast<char>(b.Chars[0]));
    }
    std::mt19937 random(20240601);
    auto Draw = [&](int length) {
      PString key;
      for (int k = 0; k < length; k++) AppendChar(key, static_cast<uint8_t>(pool[random() % pool.size()]));
      return key;
    };
    auto Length = [&] { return random() % 8 == 0 ? static_cast<int>(random() % 256) : static_cast<int>(random() % 9); };
    int mismatches = 0;
    for (int n = 0; n < 200000 && mismatches < 10; n++) {
      const PString a = Draw(Length());
      PString b;
      if (random() % 2 == 0) {
        b = a;
        b.Length = static_cast<uint8_t>(random() % (a.Length + 1));
        const PString tail = Draw(Length());
        for (int k = 0; k < tail.Length && b.Length < 255; k++) AppendChar(b, tail.Chars[k]);
      } else {
        b = Draw(Length());
      }
      const bool expected = plain.NotLess(a, b);
      if (KeyNotLess(a, b) != expected) {
        mismatches++;
        ADD_FAILURE() << PageName(page) << ": \"" << ToStdString(a) << "\" / \"" << ToStdString(b)
                      << "\" should give " << expected;
      }
      // The case-blind test without its copy, against the copies compared.
      PString capitalA, capitalB;
      CapitalsInto(capitalA, a.Chars, a.Length);
      CapitalsInto(capitalB, b.Chars, b.Length);
      if (CapitalsNotLess(a.Chars, a.Length, capitalB) != KeyNotLess(capitalA, capitalB)) {
        mismatches++;
        ADD_FAILURE() << PageName(page) << ": case-blind \"" << ToStdString(a) << "\" / \"" << ToStdString(b)
                      << "\"";
      }
      // Folding alone, on the whole buffer: the bytes behind the length too.
      PString folded = a;
      uint8_t buffer[256];
      buffer[0] = a.Length;
      std::memcpy(buffer + 1, a.Chars, 255);
      FoldDigraphs(folded);
      PlainCollation::Fold(buffer);
      if (folded.Length != buffer[0] || std::memcmp(folded.Chars, buffer + 1, 255) != 0) {
        mismatches++;
        ADD_FAILURE() << PageName(page) << ": folding \"" << ToStdString(a) << "\"";
      }
    }
  });
}

}  // namespace
