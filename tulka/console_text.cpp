// tulka/console_text.cpp — in-text commands, spelling and the printed lines
// of the console driver.
// Owns: nothing beyond its functions.
// Used by: console_driver.cpp, console_speech.cpp.
#include "tulka/console_text.h"

// Turns code-page bytes into an ordered list of pieces and lays such a list out as printable
// lines. ParseSpoken collects plain text in a buffer and lets TakeCommand interpret each "!<" it
// meets; PrintedLines later walks the pieces and has SpellCharacter word the single characters.
// The functions share no state, so the order of the pieces carries all the meaning. Adjacent texts
// are merged here, so "ab!<XX>cd" becomes the one piece "abcd".
static void AddText(Utterance* out, const std::string& utf8) {
  if (utf8.empty()) return;
  if (!out->empty() && out->back().Kind == PieceKind::Text)
    out->back().Utf8 += utf8;
  else
    out->push_back({PieceKind::Text, utf8});
}

// Reads the command that starts at bytes[at] ("!<"); on success adds its
// piece (or nothing for an unknown one) and returns the position after ">".
// Returns at itself when no ">" closes it.
static size_t TakeCommand(CodePage page, const std::string& bytes, size_t at, Utterance* out) {
  // May equal bytes.size() when the text ends in "!<"; compare and find accept that position, but
  // one further would make compare throw.
  size_t body = at + 2;
  if (bytes.compare(body, 2, "SC") == 0 || bytes.compare(body, 2, "sc") == 0) {
    // The character may itself be ">", so it is the one byte after the letters.
    if (body + 3 < bytes.size() && bytes[body + 3] == '>') {
      std::string ch;
      // Control bytes are not filtered here as they are in plain text; SpellCharacter puts them
      // into words before they are printed.
      AppendUtf8(&ch, CodePointOf(page, static_cast<uint8_t>(bytes[body + 2])));
      out->push_back({PieceKind::Character, ch});
      // For "!<SC>>" at 0, body is 2, the character is byte 4, the closing ">" is byte 5, and
      // parsing resumes at 6.
      return body + 4;
    }
  }
  // An SC command without exactly one byte before its ">" also lands here and is dropped like an
  // unknown one.
  size_t close = bytes.find('>', body);
  if (close == std::string::npos) return at;
  if (bytes.compare(body, 2, "TO") == 0) out->push_back({PieceKind::Tone, ""});
  return close + 1;
}

Utterance ParseSpoken(CodePage page, const std::string& bytes) {
  Utterance out;
  std::string text;
  auto flush = [&] {
    AddText(&out, text);
    text.clear();
  };
  for (size_t i = 0; i < bytes.size();) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b == '!' && i + 1 < bytes.size() && bytes[i + 1] == '<') {
      Utterance command;
      size_t next = TakeCommand(page, bytes, i, &command);
      if (next != i) {
        // Pending text must go out before the command's piece, or the two would swap places.
        flush();
        out.insert(out.end(), command.begin(), command.end());
        i = next;
        continue;
      }
    }
    if (b == '\r' || b == '\n') {
      flush();
      out.push_back({PieceKind::LineEnd, ""});
      i += (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (b >= 0x20 && b != 0x7F) AppendUtf8(&text, CodePointOf(page, b));
    i++;
  }
  flush();
  return out;
}

void AddPiece(Utterance* u, PieceKind kind, const std::string& utf8) { u->push_back({kind, utf8}); }

std::string ReadableText(CodePage page, const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b != 0x7F) AppendUtf8(&out, CodePointOf(page, b));
  }
  return out;
}

std::string CharacterText(CodePage page, char c) {
  std::string out;
  AppendUtf8(&out, CodePointOf(page, static_cast<uint8_t>(c)));
  return out;
}

Utterance Words(const std::string& utf8) { return {{PieceKind::Text, utf8}}; }

static bool IsCapital(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return true;
  if (cp >= 0xC0 && cp <= 0xDE) return cp != 0xD7;
  // Capitals and small letters alternate here, but the parity flips after 0x138, which has no
  // partner: Č is 0x10C, even, while Ň is 0x147, odd.
  if (cp >= 0x100 && cp <= 0x137) return cp % 2 == 0;
  if (cp >= 0x139 && cp <= 0x148) return cp % 2 == 1;
  if (cp >= 0x14A && cp <= 0x177) return cp % 2 == 0;
  if (cp == 0x178) return true;
  if (cp >= 0x179 && cp <= 0x17E) return cp % 2 == 1;
  if (cp >= 0x391 && cp <= 0x3A9) return true;
  return false;
}

std::string SpellCharacter(const std::string& utf8) {
  if (utf8.empty()) return utf8;
  size_t at = 0;
  uint32_t cp = NextCodePoint(utf8, &at);
  if (cp == ' ') return "mezera";
  if (cp < 0x20 || cp == 0x7F) return "znak " + std::to_string(cp);
  if (cp == 0xA0) return "pevná mezera";
  if (IsCapital(cp)) return "velké " + utf8;
  return utf8;
}

bool HasTone(const Utterance& pieces) {
  for (const SpokenPiece& p : pieces)
    if (p.Kind == PieceKind::Tone) return true;
  return false;
}

std::vector<std::string> PrintedLines(const Utterance& pieces) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // the line holds something or was started
  auto add = [&](const std::string& s, bool word) {
    if (word && !line.empty() && line.back() != ' ') line += ' ';
    line += s;
    open = true;
  };
  bool lastWasWord = false;
  for (const SpokenPiece& p : pieces) {
    switch (p.Kind) {
      case PieceKind::Text:
        // A space is added only after a tone or spelled character, so "!<TO>Ano" prints "[tón]
        // Ano" while consecutive texts join unchanged.
        add(p.Utf8, lastWasWord && p.Utf8[0] != ' ');
        lastWasWord = false;
        break;
      case PieceKind::Tone:
        add(ToneMark, true);
        lastWasWord = true;
        break;
      case PieceKind::Character:
        add(SpellCharacter(p.Utf8), true);
        lastWasWord = true;
        break;
      case PieceKind::LineEnd:
        lines.push_back(line);
        line.clear();
        open = false;
        lastWasWord = false;
        break;
    }
  }
  // Testing open rather than line keeps a final line that was started with an empty text.
  if (open || lines.empty()) lines.push_back(line);
  return lines;
}
