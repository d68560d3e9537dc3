// base/pstring.h — the length-prefixed text that every message, name,
// value and key of the program is held in.
// Owns: PString and the few operations on it that every module shares.
// Used by: every module, the platform layer and the driver stand-ins included.
// A PString holds at most 255 bytes; every operation that would make it
// longer cuts the result at 255. Bytes are raw code-page bytes: nothing here
// knows or changes an encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Laid out as the original's strings: the length byte, then the characters,
// so &s.Length is the start of a 1 + Length byte run as it stands in a
// record slot or an index key.
struct PString {
  uint8_t Length = 0;
  uint8_t Chars[255] = {};
};
static_assert(sizeof(PString) == 256, "PString must be the length byte and 255 characters");

// Character i, 1-based as the program counts characters.
inline uint8_t& CharAt(PString& s, int i) { return s.Chars[i - 1]; }
inline uint8_t CharAt(const PString& s, int i) { return s.Chars[i - 1]; }

// The bytes of a zero-terminated C string (no conversion), cut at 255.
constexpr PString Str(const char* bytes) {
  PString s;
  while (bytes[s.Length] != 0 && s.Length < 255) {
    s.Chars[s.Length] = static_cast<uint8_t>(bytes[s.Length]);
    s.Length++;
  }
  return s;
}

// The first n bytes at data (cut at 255).
PString BytesText(const void* data, size_t n);
inline PString BytesText(std::string_view v) { return BytesText(v.data(), v.size()); }

// Appends t (or one byte) to s, cut at 255.
void Append(PString& s, const PString& t);
void AppendChar(PString& s, uint8_t c);
PString Concat(const PString& a, const PString& b);
PString Concat(const PString& a, const PString& b, const PString& c);

// Byte-wise equality, lengths included.
bool SameText(const PString& a, const PString& b);

// Where pattern (not empty) first stands wholly inside the bytes [from, end);
// nullptr when it does not.
const uint8_t* FindBytes(const uint8_t* from, const uint8_t* end, const PString& pattern);

// The characters as a view or a copy, for the host side and for tests.
inline std::string_view View(const PString& s) {
  return std::string_view(reinterpret_cast<const char*>(s.Chars), s.Length);
}
inline std::string ToStdString(const PString& s) { return std::string(View(s)); }
