// base/codepage.cpp — conversions between code-page bytes and UTF-8; the
// tables are in codepage.h.
#include "base/codepage.h"

void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Worked example: 0x10D gives 0xC0 | 4 = 0xC4 here, then 0x80 | 0x0D = 0x8D.
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string CodePageToUtf8(CodePage page, std::string_view bytes) {
  std::string out;
  // Two bytes per character suffice for code points below 0x800; a longer result only makes the
  // string grow.
  out.reserve(bytes.size() * 2);
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  for (char c : bytes) AppendUtf8(&out, CodePointOf(page, static_cast<uint8_t>(c)));
  return out;
}

bool Utf8ToCodePage(CodePage page, std::string_view utf8, std::string* out) {
  out->clear();
  size_t at = 0;
  while (at < utf8.size()) {
    // The call moves at forward itself; the loop has no other step.
    int b = ByteOf(page, NextCodePoint(utf8, &at));
    // On failure out keeps the characters converted before the one the page lacks.
    if (b < 0) return false;
    out->push_back(static_cast<char>(b));
  }
  return true;
}
