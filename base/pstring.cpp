// base/pstring.cpp — operations on PString; see pstring.h.
#include "base/pstring.h"

#include <cstring>

PString BytesText(const void* data, size_t n) {
  PString s;
  s.Length = static_cast<uint8_t>(n > 255 ? 255 : n);
  if (s.Length > 0) std::memcpy(s.Chars, data, s.Length);
  return s;
}

void Append(PString& s, const PString& t) {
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
