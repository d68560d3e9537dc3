// base/pstring.cpp — operations on PString; see pstring.h.
#include "base/pstring.h"

#include <cstring>

PString BytesText(const void* data, size_t n) {
  PString s;
  s.Length = static_cast<uint8_t>(n > 255 ? 255 : n);
  // Length is cut before the copy, so Chars cannot overflow; with n zero, data is not touched.
  if (s.Length > 0) std::memcpy(s.Chars, data, s.Length);
  return s;
}

void Append(PString& s, const PString& t) {
  // With 250 bytes in s and 10 in t, room is 5 and the last 5 of t are dropped.
  size_t room = 255 - s.Length;
  size_t n = t.Length < room ? t.Length : room;
  std::memcpy(s.Chars + s.Length, t.Chars, n);
  s.Length = static_cast<uint8_t>(s.Length + n);
}

void AppendChar(PString& s, uint8_t c) {
  if (s.Length < 255) s.Chars[s.Length++] = c;
}

PString Concat(const PString& a, const PString& b) {
  PString s = a;
  Append(s, b);
  return s;
}

PString Concat(const PString& a, const PString& b, const PString& c) {
  PString s = Concat(a, b);
  Append(s, c);
  return s;
}

bool SameText(const PString& a, const PString& b) {
  return a.Length == b.Length && std::memcmp(a.Chars, b.Chars, a.Length) == 0;
}

const uint8_t* FindBytes(const uint8_t* from, const uint8_t* end, const PString& pattern) {
  const size_t length = pattern.Length;
  // Tested before last is formed, since end - length would otherwise point before from.
  if (end - from < static_cast<ptrdiff_t>(length)) return nullptr;
  const uint8_t* const last = end - length;  // the last place it fits
  for (const uint8_t* at = from; at <= last; at++) {
    // Jumps to the next place holding the first pattern byte. The count includes last itself, and
    // no start beyond it is tried, so the comparison below stays inside the range. An empty
    // pattern would make length - 1 wrap around.
    at = static_cast<const uint8_t*>(std::memchr(at, pattern.Chars[0], static_cast<size_t>(last - at) + 1));
    if (at == nullptr) return nullptr;
    if (std::memcmp(at + 1, pattern.Chars + 1, length - 1) == 0) return at;
  }
  return nullptr;
}
