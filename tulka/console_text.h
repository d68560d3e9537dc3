// tulka/console_text.h — what the console driver makes of a spoken text:
// the driver's in-text commands taken out and interpreted, the code page
// turned into UTF-8, and the result laid out as whole lines.
// Owns: SpokenPiece and the parse, the spelling of characters, the lines.
// Used by: the console driver (printing) and its speech output (synthesis).
// Leaves to its callers: writing the lines and sounding the tone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/codepage.h"

enum class PieceKind : uint8_t {
  Text,       // UTF-8, free of in-text commands and control characters
  Tone,       // the boundary tone, "!<TO…>"
  Character,  // one character to be spelled, "!<SC…>" or "!<sc…>", in UTF-8
  LineEnd,    // CR LF (or a lone CR or LF)
};

struct SpokenPiece {
  PieceKind Kind;
  std::string Utf8;
};
using Utterance = std::vector<SpokenPiece>;

// Splits a text in the code page into pieces. "!<" opens a command that the
// next ">" closes; an unknown command is dropped, an unclosed "!<" is text.
// Other control bytes are dropped, so nothing reaches the terminal raw.
Utterance ParseSpoken(CodePage page, const std::string& bytes);

// One Text piece of the driver's own words (UTF-8).
Utterance Words(const std::string& utf8);

// The way a character is said: "velké A" for a capital, "mezera" for a
// space, the character itself otherwise.
std::string SpellCharacter(const std::string& utf8);

// The printed form: one line per LineEnd, the tone shown as "[tón]", a
// character spelled. Always at least one line (an empty text prints an
// empty line); a trailing LineEnd adds no empty line.
std::vector<std::string> PrintedLines(const Utterance& pieces);

bool HasTone(const Utterance& pieces);

void AddPiece(Utterance* u, PieceKind kind, const std::string& utf8 = "");

// Bytes in the code page as readable UTF-8, control bytes left out.
std::string ReadableText(CodePage page, const std::string& bytes);
// One byte of the code page as UTF-8.
std::string CharacterText(CodePage page, char c);

inline constexpr const char* ToneMark = "[tón]";
