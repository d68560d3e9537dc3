// store/collation.cpp — the one order test of the program: whether a key
// sorts at or after another in the 84-letter Czech alphabet.
// Owns: CollationAlphabet and its two versions, the two working buffers of
// KeyNotLess.
// Used by: index maintenance, which places a new entry in front of the
// first old key that the test finds not less than the new key.
// Leaves to others: keys are raw bytes in the environment's code page; this
// module folds nothing in the keys it is given and converts nothing.
// The test is not a total order (bytes outside the alphabet never sort
// against each other, and folding the digraph CH breaks transitivity), so
// nothing may sort or search a file with it; it only answers one question.
#include <cstring>

#include "speech/speech.h"
#include "store/store.h"

// ---- The alphabet ----
// Places 1 to 84: capitals with the CH digraph byte FFh at 14, then small
// letters with the ch digraph byte FEh at 56. Plain ASCII letters are the
// same in both versions; the others are each code page's own bytes.
static constexpr uint8_t AlphabetLength = 84;

static constexpr uint8_t KamenickyAlphabet[AlphabetLength] = {
    'A', 0x8F, 'B', 'C', 0x80, 'D', 0x85, 'E', 0x90, 0x89, 'F', 'G', 'H', 0xFF,
    'I', 0x8B, 'J', 'K', 'L', 'M', 'N', 0xA5, 'O', 0x95, 'P', 'Q', 'R', 0x9E,
    'S', 0x9B, 'T', 0x86, 'U', 0x97, 0xA6, 'V', 'W', 'X', 'Y', 0x9D, 'Z', 0x92,
    'a', 0xA0, 'b', 'c', 0x87, 'd', 0x83, 'e', 0x82, 0x88, 'f', 'g', 'h', 0xFE,
    'i', 0xA1, 'j', 'k', 'l', 'm', 'n', 0xA4, 'o', 0xA2, 'p', 'q', 'r', 0xA9,
    's', 0xA8, 't', 0x9F, 'u', 0xA3, 0x96, 'v', 'w', 'x', 'y', 0x98, 'z', 0x91,
};

static constexpr uint8_t Latin2Alphabet[AlphabetLength] = {
    'A', 0xB5, 'B', 'C', 0xAC, 'D', 0xD2, 'E', 0x90, 0xB7, 'F', 'G', 'H', 0xFF,
    'I', 0xD6, 'J', 'K', 'L', 'M', 'N', 0xD5, 'O', 0xE0, 'P', 'Q', 'R', 0xFC,
    'S', 0xE6, 'T', 0x9B, 'U', 0xE9, 0xDE, 'V', 'W', 'X', 'Y', 0xED, 'Z', 0xA6,
    'a', 0xA0, 'b', 'c', 0x9F, 'd', 0xD4, 'e', 0x82, 0xD8, 'f', 'g', 'h', 0xFE,
    'i', 0xA1, 'j', 'k', 'l', 'm', 'n', 0xE5, 'o', 0xA2, 'p', 'q', 'r', 0xFD,
    's', 0xE7, 't', 0x9C, 'u', 0xA3, 0x85, 'v', 'w', 'x', 'y', 0xEC, 'z', 0xA7,
};

// The places of all 256 bytes under each version: the position of a byte's
// first occurrence in the alphabet, 0 when it does not occur.
struct PlaceTable {
  uint8_t Of[256];
};
static constexpr PlaceTable PlacesOf(const uint8_t (&letters)[AlphabetLength]) {
  PlaceTable t = {};
  for (int k = AlphabetLength - 1; k >= 0; k--) t.Of[letters[k]] = static_cast<uint8_t>(k + 1);
  return t;
}
static constexpr PlaceTable KamenickyPlaces = PlacesOf(KamenickyAlphabet);
static constexpr PlaceTable Latin2Places = PlacesOf(Latin2Alphabet);

// CollationAlphabet, the version in force, held as its places: Kamenický
// until the first test in a build with ConversionOn, which puts the Latin-2
// version in force for good.
static const PlaceTable* CollationAlphabet = &KamenickyPlaces;

// ---- Folding ----
// The case-blind match of "CH" in an upper-case copy of the key, byte by
// byte: only a-z become A-Z in such a copy, so C matches C and c, H matches
// H and h, and nothing else matches either.
static bool IsC(uint8_t b) { return b == 'C' || b == 'c'; }
static bool IsH(uint8_t b) { return b == 'H' || b == 'h'; }

void FoldDigraphs(PString& buffer) {
  for (;;) {
    const int length = buffer.Length;
    int p = 1;
    while (p < length && !(IsC(CharAt(buffer, p)) && IsH(CharAt(buffer, p + 1)))) p++;
    if (p >= length) return;
    CharAt(buffer, p) = CharAt(buffer, p) == 'C' ? 0xFF : 0xFE;
    // Places p+1 to L-1 take the bytes of p+2 to L; place L keeps its byte.
    std::memmove(&CharAt(buffer, p + 1), &CharAt(buffer, p + 2), static_cast<size_t>(length - p - 1));
    buffer.Length = static_cast<uint8_t>(length - 1);
  }
}

// ---- The test ----
// The two working buffers. Only the places up to each key's length are
// filled by a call; what stands behind them is left from earlier calls and
// never read, since the place compared lies within both original lengths.
static PString WorkA, WorkB;

// Whether a digraph starts at one of the places 1 to i. Only such a fold
// changes place i: a fold further on shifts only the bytes behind it, and
// the byte it leaves is never a C, so it makes no digraph in front of it.
static bool DigraphUpTo(const PString& key, int i) {
  for (int p = 1; p <= i && p < key.Length; p++)
    if (IsC(CharAt(key, p)) && IsH(CharAt(key, p + 1))) return true;
  return false;
}

// The byte at place i once the key is folded, read from the key's working
// buffer when folding can change it.
static uint8_t FoldedByteAt(const PString& key, int i, PString& work) {
  if (!DigraphUpTo(key, i)) return CharAt(key, i);
  work.Length = key.Length;
  std::memcpy(work.Chars, key.Chars, key.Length);
  FoldDigraphs(work);
  // Place i may now lie behind the folded length: it holds what the shifts
  // left there, and is compared as it stands.
  return CharAt(work, i);
}

bool KeyNotLess(const PString& a, const PString& b) {
  if (ConversionOn) CollationAlphabet = &Latin2Places;
  const int m = MinLength(a.Length, b.Length);
  // The first raw difference, before any folding.
  int i = 1;
  while (i <= m && CharAt(a, i) == CharAt(b, i)) i++;
  if (i > m) return b.Length <= a.Length;
  const PlaceTable& places = *CollationAlphabet;
  return places.Of[FoldedByteAt(a, i, WorkA)] > places.Of[FoldedByteAt(b, i, WorkB)];
}

bool KeySortsAfter(const PString& a, const PString& b) { return KeyNotLess(a, b) && !KeyNotLess(b, a); }
