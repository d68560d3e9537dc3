// tool/table.cpp — reading and writing the rows of CSV and TSV tables.
// Owns: the reader's buffer and line count, the texts of its errors.
// Used by: export and import, through tool/table.h.
// A file is read in chunks of ChunkSize; standard input is read whole, so
// that a second pass needs no seeking. Cells are taken from the buffer in
// runs of plain bytes (up to the next byte that means something in the
// format), each run appended at once, so that the common byte costs one
// table look-up. A cell is checked for UTF-8 when it is complete.
#include "tool/table.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t ChunkSize = 64 * 1024;

const char* const UnclosedQuote = "neuzavřené uvozovky";
const char* const AfterClosingQuote = "znak za uzavíracími uvozovkami";
const char* const QuoteInBareCell = "uvozovky uvnitř hodnoty bez uvozovek";
const char* const BadUtf8 = "neplatné UTF-8";
const char* const BadEscape = "neplatná sekvence se zpětným lomítkem";
const char* const CannotOpen = "soubor nelze otevřít";
const char* const CannotRead = "chyba při čtení souboru";
const char* const CannotRewind = "soubor nelze číst znovu od začátku";

// The bytes that end a run of plain bytes.
struct ByteSet {
  bool Has[256] = {};
};

constexpr ByteSet SetOf(const char* bytes) {
  ByteSet set;
  for (; *bytes != '\0'; bytes++) set.Has[static_cast<unsigned char>(*bytes)] = true;
  return set;
}

constexpr ByteSet CsvBare = SetOf(",\"\r\n");     // in a cell without quotes; also what makes the writer quote
constexpr ByteSet CsvQuoted = SetOf("\"\r\n");    // in a quoted cell (line ends, for the line count)
constexpr ByteSet TsvStops = SetOf("\t\\\r\n");   // in a cell; also what the writer escapes

// Records the first error; a later one (met while ending the row) is dropped.
int Fail(TableReader& r, const std::string& text, int64_t line, int32_t column) {
  if (r.Error.empty()) {
    r.Error = text;
    r.ErrorLine = line;
    r.ErrorColumn = column;
  }
  return -1;
}

// The next chunk of the file into Buffer; false when nothing more is there
// (standard input: always, being in Buffer whole).
bool Fill(TableReader& r) {
  if (r.File == nullptr || r.AtEnd) return false;
  if (r.Buffer.size() < ChunkSize) r.Buffer.resize(ChunkSize);
  const size_t n = std::fread(r.Buffer.data(), 1, ChunkSize, r.File);
  if (n < ChunkSize) {
    r.AtEnd = true;
    if (std::ferror(r.File)) Fail(r, std::string(CannotRead) + ": " + FileErrorText(errno), r.Line, 0);
  }
  r.Pos = 0;
  r.End = n;
  return n > 0;
}

// The byte at Pos, or -1 at the end of the input.
inline int Peek(TableReader& r) {
  if (r.Pos == r.End && !Fill(r)) return -1;
  return static_cast<unsigned char>(r.Buffer[r.Pos]);
}

// Appends to cell the bytes up to the first one in stops, which is left at
// Pos and returned; -1 at the end of the input.
inline int TakeRun(TableReader& r, const ByteSet& stops, std::string& cell) {
  for (;;) {
    if (r.Pos == r.End && !Fill(r)) return -1;
    const char* data = r.Buffer.data();
    size_t i = r.Pos;
    const size_t end = r.End;
    while (i < end && !stops.Has[static_cast<unsigned char>(data[i])]) i++;
    cell.append(data + r.Pos, i - r.Pos);
    r.Pos = i;
    if (i < end) return static_cast<unsigned char>(data[i]);
  }
}

// Passes the line end at Pos (CR LF, LF or CR), appending it to kept when given.
inline void TakeLineEnd(TableReader& r, std::string* kept) {
  const char c = r.Buffer[r.Pos++];
  if (kept != nullptr) kept->push_back(c);
  if (c == '\r' && Peek(r) == '\n') {
    r.Pos++;
    if (kept != nullptr) kept->push_back('\n');
  }
  r.Line++;
}

// The offset of the first byte of s that does not belong to a well-formed
// UTF-8 sequence (overlong forms, surrogates and code points past 10FFFFh
// are not), or npos.
size_t InvalidUtf8At(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char b = p[i];
    if (b < 0x80) {
      i++;
      continue;
    }
    size_t need;
    unsigned char low = 0x80, high = 0xBF;   // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (i + need >= n) return i;   // cut short
    if (p[i + 1] < low || p[i + 1] > high) return i;
    for (size_t k = 2; k <= need; k++)
      if ((p[i + k] & 0xC0) != 0x80) return i;
    i += need + 1;
  }
  return std::string::npos;
}

// Checks a complete cell that began on line; a CSV cell may hold line breaks,
// which move the line of a bad byte past them.
bool CheckUtf8(TableReader& r, const std::string& cell, int64_t line, int32_t column, bool countBreaks) {
  const size_t bad = InvalidUtf8At(cell);
  if (bad == std::string::npos) return true;
  if (countBreaks) {
    for (size_t i = 0; i < bad; i++) {
      if (cell[i] == '\n' || (cell[i] == '\r' && (i + 1 >= cell.size() || cell[i + 1] != '\n'))) line++;
    }
  }
  Fail(r, BadUtf8, line, column);
  return false;
}

// The next cell of cells (a string kept from an earlier row, emptied, or a
// new one), counted in n.
std::string& NextCell(std::vector<std::string>* cells, size_t* n) {
  if (*n < cells->size()) {
    (*cells)[*n].clear();
  } else {
    cells->emplace_back();
  }
  return (*cells)[(*n)++];
}

// A row from Pos, which is at neither a line end nor the end of the input.
int ReadCsvRow(TableReader& r, std::vector<std::string>* cells) {
  size_t n = 0;
  for (;;) {
    std::string& cell = NextCell(cells, &n);
    const auto column = static_cast<int32_t>(n);
    const int64_t cellLine = r.Line;
    int c = Peek(r);
    if (c == '"') {
      r.Pos++;
      for (;;) {
        c = TakeRun(r, CsvQuoted, cell);
        if (c == -1) return Fail(r, UnclosedQuote, cellLine, column);
        if (c == '"') {
          r.Pos++;
          if (Peek(r) != '"') break;
          cell.push_back('"');
          r.Pos++;
        } else {
          TakeLineEnd(r, &cell);
        }
      }
      c = Peek(r);
      if (c != ',' && c != '\r' && c != '\n' && c != -1) return Fail(r, AfterClosingQuote, r.Line, column);
    } else {
      c = TakeRun(r, CsvBare, cell);
      if (c == '"') return Fail(r, QuoteInBareCell, r.Line, column);
    }
    if (!CheckUtf8(r, cell, cellLine, column, true)) return -1;
    if (c == ',') {
      r.Pos++;
      continue;
    }
    if (c != -1) TakeLineEnd(r, nullptr);
    cells->resize(n);
    return 1;
  }
}

int ReadTsvRow(TableReader& r, std::vector<std::string>* cells) {
  size_t n = 0;
  for (;;) {
    std::string& cell = NextCell(cells, &n);
    const auto column = static_cast<int32_t>(n);
    int c;
    while ((c = TakeRun(r, TsvStops, cell)) == '\\') {
      r.Pos++;
      switch (Peek(r)) {
        case '\\': cell.push_back('\\'); break;
        case 't': cell.push_back('\t'); break;
        case 'n': cell.push_back('\n'); break;
        case 'r': cell.push_back('\r'); break;
        default: return Fail(r, BadEscape, r.Line, column);
      }
      r.Pos++;
    }
    if (!CheckUtf8(r, cell, r.Line, column, false)) return -1;
    if (c == '\t') {
      r.Pos++;
      continue;
    }
    if (c != -1) TakeLineEnd(r, nullptr);
    cells->resize(n);
    return 1;
  }
}

// Puts the reader at the start of its input, nothing read.
void Restart(TableReader& r) {
  r.Pos = 0;
  if (r.File != nullptr) r.End = 0;
  r.AtEnd = false;
  r.Started = false;
  r.Line = 1;
  r.PendingBlanks = 0;
  r.BlankLine = 0;
  r.RowLine = 0;
  r.ErrorLine = 0;
  r.ErrorColumn = 0;
  r.Error.clear();
}

}  // namespace

bool OpenTable(TableReader& reader, const std::string& path, TableFormat format) {
  CloseTable(reader);
  Restart(reader);
  reader.Format = format;
  reader.End = 0;
  if (path != "-") {
    reader.File = std::fopen(path.c_str(), "rb");
    if (reader.File == nullptr) {
      Fail(reader, std::string(CannotOpen) + ": " + FileErrorText(errno), 0, 0);
      return false;
    }
    // A directory opens, and fails only at its first read.
    struct stat status = {};
    if (fstat(fileno(reader.File), &status) != 0 || !S_ISDIR(status.st_mode)) return true;
    CloseTable(reader);
    Fail(reader, std::string(CannotOpen) + ": " + FileErrorText(EISDIR), 0, 0);
    return false;
  }
  size_t size = 0;
  for (;;) {
    reader.Buffer.resize(size + ChunkSize);
    const size_t n = std::fread(reader.Buffer.data() + size, 1, ChunkSize, stdin);
    size += n;
    if (n < ChunkSize) break;
  }
  reader.Buffer.resize(size);
  reader.End = size;
  if (!std::ferror(stdin)) return true;
  Fail(reader, std::string(CannotRead) + ": " + FileErrorText(errno), 0, 0);
  return false;
}

bool RewindTable(TableReader& reader) {
  Restart(reader);
  if (reader.File == nullptr) return true;
  std::clearerr(reader.File);
  if (std::fseek(reader.File, 0, SEEK_SET) == 0) return true;
  Fail(reader, std::string(CannotRewind) + ": " + FileErrorText(errno), 0, 0);
  return false;
}

void CloseTable(TableReader& reader) {
  if (reader.File != nullptr) std::fclose(reader.File);
  reader.File = nullptr;
  reader.Buffer = std::string();
  reader.Pos = 0;
  reader.End = 0;
}

int ReadRow(TableReader& reader, std::vector<std::string>* cells) {
  TableReader& r = reader;
  if (!r.Error.empty()) return -1;
  if (!r.Started) {
    r.Started = true;
    // The first chunk holds the whole mark unless the input is shorter.
    if (Peek(r) == 0xEF && r.End - r.Pos >= 3 && std::memcmp(r.Buffer.data() + r.Pos, "\xEF\xBB\xBF", 3) == 0)
      r.Pos += 3;
  }
  // Blank lines count as rows only when a row follows them.
  if (r.PendingBlanks == 0) {
    for (;;) {
      const int c = Peek(r);
      if (c == -1) return r.Error.empty() ? 0 : -1;
      if (c != '\r' && c != '\n') break;
      if (r.PendingBlanks++ == 0) r.BlankLine = r.Line;
      TakeLineEnd(r, nullptr);
    }
  }
  if (r.PendingBlanks > 0) {
    r.PendingBlanks--;
    r.RowLine = r.BlankLine++;
    cells->resize(1);
    (*cells)[0].clear();
    return 1;
  }
  r.RowLine = r.Line;
  const int got = r.Format == TableFormat::Csv ? ReadCsvRow(r, cells) : ReadTsvRow(r, cells);
  return r.Error.empty() ? got : -1;   // a read error ends the row as the end of the input would
}

std::string RowText(TableFormat format, const std::vector<std::string>& cells) {
  size_t size = 2;
  for (const std::string& v : cells) size += v.size() + 3;
  std::string out;
  out.reserve(size);
  if (format == TableFormat::Csv) {
    for (size_t i = 0; i < cells.size(); i++) {
      if (i > 0) out.push_back(',');
      const std::string& v = cells[i];
      // The one cell of a row holding only it, empty, would be a blank line.
      bool quote = v.empty() ? cells.size() == 1 : (v.front() == ' ' || v.back() == ' ');
      for (size_t k = 0; k < v.size() && !quote; k++) quote = CsvBare.Has[static_cast<unsigned char>(v[k])];
      if (!quote) {
        out += v;
        continue;
      }
      out.push_back('"');
      for (size_t from = 0;;) {
        const size_t quoteAt = v.find('"', from);
        if (quoteAt == std::string::npos) {
          out.append(v, from, std::string::npos);
          break;
        }
        out.append(v, from, quoteAt + 1 - from);
        out.push_back('"');
        from = quoteAt + 1;
      }
      out.push_back('"');
    }
    out += "\r\n";
    return out;
  }
  for (size_t i = 0; i < cells.size(); i++) {
    if (i > 0) out.push_back('\t');
    const std::string& v = cells[i];
    size_t from = 0;
    for (size_t k = 0; k < v.size(); k++) {
      const char c = v[k];
      if (!TsvStops.Has[static_cast<unsigned char>(c)]) continue;
      out.append(v, from, k - from);
      out.push_back('\\');
      out.push_back(c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\');
      from = k + 1;
    }
    out.append(v, from, std::string::npos);
  }
  out.push_back('\n');
  return out;
}

TableFormat FormatOfName(const std::string& path) {
  if (path.size() < 4) return TableFormat::Csv;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == ".tsv" || ext == ".tab" ? TableFormat::Tsv : TableFormat::Csv;
}
