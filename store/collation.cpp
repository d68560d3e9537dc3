// store/collation.cpp — the one order test of the program: whether a key
// sorts at or after another in the 84-letter Czech alphabet.
// Owns: CollationAlphabet and its two versions; the start-up chooses one
// (ChooseCollation) before any key is compared.
// Used by: index maintenance, which places a new entry in front of the
// first old key that the test finds not less than the new key; the orders
// of many keys at once (order.cpp), which read the places and the folded
// place at a difference, so that they decide as the test does.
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

// Each byte with a small letter of the alphabet taken as its capital, the
// letter 42 places before it (the digraph's FEh as FFh); every other byte
// as itself.
struct CapitalTable {
  uint8_t Of[256];
};
static constexpr CapitalTable CapitalsOf(const uint8_t (&letters)[AlphabetLength]) {
  CapitalTable t = {};
  for (int b = 0; b < 256; b++) t.Of[b] = static_cast<uint8_t>(b);
  for (int k = AlphabetLength / 2; k < AlphabetLength; k++) t.Of[letters[k]] = letters[k - AlphabetLength / 2];
  return t;
}
static constexpr CapitalTable KamenickyCapitals = CapitalsOf(KamenickyAlphabet);
static constexpr CapitalTable Latin2Capitals = CapitalsOf(Latin2Alphabet);

// CollationAlphabet, the version in force, held as its places: the one of
// the build's code page, Kamenický until the start-up says otherwise;
// Capitals goes with it.
static const PlaceTable* CollationAlphabet = &KamenickyPlaces;
static const CapitalTable* Capitals = &KamenickyCapitals;

void ChooseCollation(CodePage page) {
  const bool latin2 = page == CodePage::Cp852;
  CollationAlphabet = latin2 ? &Latin2Places : &KamenickyPlaces;
  Capitals = latin2 ? &Latin2Capitals : &KamenickyCapitals;
}

void CapitalsInto(PString& out, const uint8_t* key, uint8_t length) {
  const uint8_t* const of = Capitals->Of;
  out.Length = length;
  for (int i = 0; i < length; i++) out.Chars[i] = of[key[i]];
}

// ---- Folding ----
// The case-blind match of "CH" in an upper-case copy of the key, byte by
// byte: only a-z become A-Z in such a copy, so C matches C and c, H matches
// H and h, and nothing else matches either.
static bool IsC(uint8_t b) { return b == 'C' || b == 'c'; }
static bool IsH(uint8_t b) { return b == 'H' || b == 'h'; }

// Folds chars[0, length) in place and gives the folded length. Each fold
// shifts the bytes behind the digraph one place forward; the last place
// keeps its byte.
static int FoldInPlace(uint8_t* chars, int length) {
  for (;;) {
    int p = 0;
    while (p + 1 < length && !(IsC(chars[p]) && IsH(chars[p + 1]))) p++;
    if (p + 1 >= length) return length;
    chars[p] = chars[p] == 'C' ? 0xFF : 0xFE;
    std::memmove(chars + p + 1, chars + p + 2, static_cast<size_t>(length - p - 2));
    length--;
  }
}

void FoldDigraphs(PString& buffer) { buffer.Length = static_cast<uint8_t>(FoldInPlace(buffer.Chars, buffer.Length)); }

// ---- The test ----

// Whether a digraph starts at one of the places 0 to i.
// Only such a fold changes place i: a fold further on shifts only the bytes
// behind it, and the byte it leaves is never a C, so it makes no digraph in
// front of it.
static bool DigraphUpTo(const uint8_t* key, int length, int i) {
  for (int p = 0; p <= i && p + 1 < length; p++)
    if (IsC(key[p]) && IsH(key[p + 1])) return true;
  return false;
}

// The byte at place i (0-based) once the key is folded. Place i lies within
// the key, so the folded copy answers it whatever length the fold leaves.
static uint8_t FoldedByteAt(const uint8_t* key, int length, int i) {
  if (!DigraphUpTo(key, length, i)) return key[i];
  uint8_t work[256];
  std::memcpy(work, key, static_cast<size_t>(length));
  FoldInPlace(work, length);
  return work[i];
}

bool KeyBytesNotLess(const uint8_t* a, uint8_t aLength, const PString& b) {
  const int m = MinLength(aLength, b.Length);
  // The first raw difference: most pairs are told apart there, and no key
  // is folded unless a digraph may stand up to it.
  // A digraph that changes place i starts at a C up to it; the places
  // before i are the same in both keys, so one look at each byte tells
  // whether either key needs folding.
  int i = 0;
  bool c = false;
  while (i < m && a[i] == b.Chars[i]) c |= IsC(a[i++]);
  if (i >= m) return b.Length <= aLength;
  const PlaceTable& places = *CollationAlphabet;
  if (!c && !IsC(a[i]) && !IsC(b.Chars[i])) return places.Of[a[i]] > places.Of[b.Chars[i]];
  return places.Of[FoldedByteAt(a, aLength, i)] > places.Of[FoldedByteAt(b.Chars, b.Length, i)];
}

bool KeyNotLess(const PString& a, const PString& b) { return KeyBytesNotLess(a.Chars, a.Length, b); }

// The capitals copied into a buffer of the module's own: a PString made
// for each call would be cleared whole first.
[[gnu::noinline]] static bool FoldedCopyNotLess(const uint8_t* key, uint8_t length, const PString& b) {
  static PString folded;
  CapitalsInto(folded, key, length);
  return KeyNotLess(folded, b);
}

// Most keys differ from b in their first byte, where no digraph can stand
// in front of the difference: the places there decide, with nothing copied
// (the copy is a function of its own, so that this path costs no frame).
bool CapitalsNotLess(const uint8_t* key, uint8_t length, const PString& b) {
  if (length > 0 && b.Length > 0) {
    const uint8_t first = Capitals->Of[key[0]];
    if (first != b.Chars[0] && !IsC(first) && !IsC(b.Chars[0]))
      return CollationAlphabet->Of[first] > CollationAlphabet->Of[b.Chars[0]];
  }
  return FoldedCopyNotLess(key, length, b);
}

const uint8_t* CollationPlaces() { return CollationAlphabet->Of; }

uint8_t FoldedPlaceAt(const uint8_t* key, uint8_t length, int32_t i) {
  return CollationAlphabet->Of[FoldedByteAt(key, length, i)];
}
