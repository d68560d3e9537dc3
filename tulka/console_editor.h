// tulka/console_editor.h — the console driver's line editor (entry 25) and
// its yes/no keys (entry 78): what each key does to the line and what is
// said about it, and the help that tells those keys.
// Owns: nothing beyond its functions; the line is the caller's LineEditor.
// Used by: console_driver.cpp; console_line.cpp shows the line in place.
// What is said serves the driver's own speech; shown in place for a screen
// reader, the line itself tells the edits, and only the outcome counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "tulka/console_keys.h"
#include "tulka/console_text.h"

struct LineEditor {
  CodePage Page;
  uint16_t Maximum;
  std::string Bytes;  // the line in the code page
  size_t Cursor;      // 0 to Bytes.size()
};
enum class EditOutcome : uint8_t {
  Editing,    // the line or its cursor changed (or stayed, as Home at the start)
  Refused,    // the key does nothing here; *said is the tone
  Read,       // Up or Down: *said reads the line, which stays as it is
  Done,       // Enter
  Cancelled,  // Esc or Ctrl+C: the line is emptied
};
// Starts from the initial text, cut at a zero byte and to the maximum, with
// the cursor at its end; *said is what to say first.
LineEditor OpenEditor(CodePage page, uint16_t maximum, const std::string& initial, Utterance* said);
// One key: *said gets what to say about the edit (a refusal is the tone).
EditOutcome EditKey(LineEditor* editor, const ConsoleKey& key, Utterance* said);

// ---- Yes/no (entry 78) ----
enum class Answer : uint8_t { None, Yes, No };
Answer YesNoKey(const ConsoleKey& key);

// ---- Help ----
// What F1 tells while a line is typed and at a question: the keys that work
// there, a line each, none wider than 80 columns.
std::vector<std::string> EditorHelpLines();
std::vector<std::string> YesNoHelpLines();
// What the menu key says there, since the menu is only between commands.
inline constexpr const char* EditorMenuLine = "Nabídka příkazů až po Enter nebo Esc; F1 nápověda.";
inline constexpr const char* YesNoMenuLine = "Nabídka příkazů až po odpovědi; F1 nápověda.";
