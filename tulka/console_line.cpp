// tulka/console_line.cpp — the line shown in place for a screen reader.
// Owns: nothing beyond its functions.
// Used by: console_driver.cpp.
// Positions are counted in columns from the start of the prompt's row: the
// line's character i is at Start + i, row (Start + i) / Width. The cursor
// moves by relative steps only, so the rows may have scrolled meanwhile.
// When a write ends right after the last column, the cursor is taken to the
// next row at once ("\r\n"): a late-wrapping terminal would otherwise keep
// it on the last column, where the next erase or step would miss by one.
#include "tulka/console_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

int TerminalWidth(int fd) {
  struct winsize size = {};
  if (!isatty(fd) || ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

static int Columns(const std::string& utf8) {
  int n = 0;
  for (size_t at = 0; at < utf8.size();) {
    NextCodePoint(utf8, &at);
    n++;
  }
  return n;
}

LineView OpenLineView(CodePage page, int width, const std::string& prompt) {
  int start = Columns(prompt);
  return {page, width, prompt, width > 0 ? start % width : start};
}

static std::string Csi(int n, char final) { return "\x1b[" + (n == 1 ? "" : std::to_string(n)) + final; }

// The characters bytes[from, to) as UTF-8; a control byte, which has no
// glyph, keeps its column as U+FFFD.
static std::string Shown(const LineView& v, const std::string& bytes, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; i++) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    AppendUtf8(&out, b < 0x20 || b == 0x7F ? 0xFFFD : CodePointOf(v.Page, b));
  }
  return out;
}

static bool AtRowStart(const LineView& v, size_t i) { return v.Width > 0 && (v.Start + i) % v.Width == 0; }

static int Row(const LineView& v, size_t i) { return v.Width > 0 ? static_cast<int>((v.Start + i) / v.Width) : 0; }

// From character position from to to.
static std::string Move(const LineView& v, size_t from, size_t to) {
  std::string out;
  int fromColumn = static_cast<int>(v.Start + from), toColumn = static_cast<int>(v.Start + to);
  if (v.Width > 0) {
    int rows = Row(v, to) - Row(v, from);
    if (rows < 0) out += Csi(-rows, 'A');
    if (rows > 0) out += Csi(rows, 'B');
    fromColumn %= v.Width;
    toColumn %= v.Width;
  }
  if (toColumn < fromColumn) out += toColumn == 0 ? "\r" : Csi(fromColumn - toColumn, 'D');
  if (toColumn > fromColumn) out += Csi(toColumn - fromColumn, 'C');
  return out;
}

// Writes the line from position from to its end, the cursor then after it.
static std::string WriteTail(const LineView& v, const std::string& bytes, size_t from) {
  std::string out = Shown(v, bytes, from, bytes.size());
  if (bytes.size() > from && AtRowStart(v, bytes.size())) out += "\r\n";
  return out;
}

std::string ShowLine(const LineView& v, const LineEditor& e) {
  std::string out = v.Prompt;
  if (!v.Prompt.empty() && v.Start == 0 && v.Width > 0) out += "\r\n";  // the prompt filled its rows
  out += WriteTail(v, e.Bytes, 0);
  return out + Move(v, e.Bytes.size(), e.Cursor);
}

std::string LeaveLine(const LineView& v, const LineEditor& e) {
  std::string out = Move(v, e.Cursor, e.Bytes.size());
  // A line that ends right at a row's end has already taken the cursor to
  // the next row.
  if (e.Bytes.empty() || !AtRowStart(v, e.Bytes.size())) out += "\n";
  return out;
}

// One edit: what before and after share at their start and at their end
// tells what was put in or taken out between.
static std::string ShowEdit(const LineView& v, const LineEditor& before, const LineEditor& after) {
  const std::string &old = before.Bytes, &now = after.Bytes;
  if (old == now) return Move(v, before.Cursor, after.Cursor);
  size_t shorter = std::min(old.size(), now.size());
  size_t head = 0;
  while (head < shorter && old[head] == now[head]) head++;
  size_t tail = 0;
  while (tail < shorter - head && old[old.size() - 1 - tail] == now[now.size() - 1 - tail]) tail++;
  std::string out;
  // Characters put in or taken out before the text that follows, all on the
  // row the change starts in: the terminal shifts that text itself (insert
  // or delete characters), as a shell does, and a screen reader hears only
  // the change. Across rows it would not carry the text over, so the rest
  // is written again.
  if (head + tail == old.size() && tail > 0 && Row(v, head) == Row(v, now.size() - 1)) {
    size_t put = now.size() - old.size();
    out = Move(v, before.Cursor, head) + Csi(static_cast<int>(put), '@') + Shown(v, now, head, head + put);
    return out + Move(v, head + put, after.Cursor);
  }
  if (head + tail == now.size() && tail > 0 && Row(v, head) == Row(v, old.size() - 1)) {
    out = Move(v, before.Cursor, head) + Csi(static_cast<int>(old.size() - now.size()), 'P');
    return out + Move(v, head, after.Cursor);
  }
  out = Move(v, before.Cursor, head) + WriteTail(v, now, head);
  if (now.size() < old.size()) out += "\x1b[J";  // what is left of the longer line, to the end of the screen
  return out + Move(v, now.size(), after.Cursor);
}

std::string ShowKey(const LineView& v, const LineEditor& before, const LineEditor& after, EditOutcome outcome) {
  switch (outcome) {
    case EditOutcome::Editing:
      // Home at the start, End at the end: nothing would show.
      if (before.Bytes == after.Bytes && before.Cursor == after.Cursor) return "\a";
      return ShowEdit(v, before, after);
    case EditOutcome::Refused: return "\a";
    case EditOutcome::Read: {
      if (after.Bytes.empty()) return "\a";
      // Written again where it stands, so that a screen reader that speaks
      // what is written reads it; the screen stays as it was.
      std::string out = Move(v, before.Cursor, 0) + WriteTail(v, after.Bytes, 0);
      return out + Move(v, after.Bytes.size(), after.Cursor);
    }
    case EditOutcome::Done: return "";
    case EditOutcome::Cancelled: {
      std::string out = Move(v, before.Cursor, 0) + "\x1b[J";
      if (v.Start > 0) out += "\n";  // "zrušeno" goes below the prompt, not after it
      return out;
    }
  }
  return "";
}
