// tulka/console_line.h — the line being typed shown in place, for a screen
// reader (the console driver without its own speech): the terminal bytes
// that take the screen from the line editor's state before a key to its
// state after, the way a shell's line editor redraws, wrapping at the
// terminal's width.
// Owns: nothing beyond its functions; the view and the editor are the
// caller's. Writes nothing: the caller writes the bytes.
// Used by: console_driver.cpp.
// A byte of the line is one character and one column on screen (the code
// pages hold no wide or combining characters); the terminal cursor stands
// where the editor's cursor is. The terminal is taken to wrap late (a
// character written in the last column leaves the cursor there until the
// next one), as the Linux console, xterm and tmux do.
#pragma once

#include <string>

#include "base/codepage.h"
#include "tulka/console_editor.h"

struct LineView {
  CodePage Page;
  int Width;           // the terminal's columns; 0 when unknown: one row without end
  std::string Prompt;  // UTF-8, on the line's first row before it; "" for a row of its own
  int Start;           // the column the line's first character is in
};

// The columns of the terminal on fd, 0 when fd is no terminal (a pipe, a
// file) or does not tell.
int TerminalWidth(int fd);

LineView OpenLineView(CodePage page, int width, const std::string& prompt);

// The prompt and the line from the start of a row, the cursor put at
// editor.Cursor.
std::string ShowLine(const LineView& view, const LineEditor& editor);

// What one key shows: EditKey took the line from before to after with
// outcome. An edit rewrites only what changed; a refusal, or a key that
// changes nothing on screen, rings the bell; Up and Down write the line
// again in place. Enter shows nothing: LeaveLine, written before whatever
// is printed next, ends the row, so that a screen reader does not read a
// new empty row as "blank" meanwhile. Esc clears the line (the prompt
// stays) and leaves the cursor where "zrušeno" is to be printed.
std::string ShowKey(const LineView& view, const LineEditor& before, const LineEditor& after, EditOutcome outcome);

// The cursor taken past the line and to the next row, so that what is
// printed next starts a row of its own below the line.
std::string LeaveLine(const LineView& view, const LineEditor& editor);
