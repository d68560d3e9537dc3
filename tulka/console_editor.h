// tulka/console_editor.h — the console driver's line editor (entry 25) and
// its yes/no keys (entry 78): what each key does to the line and what is
// said about it.
// Owns: nothing beyond its functions; the line is the caller's LineEditor.
// Used by: console_driver.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "base/codepage.h"
#include "tulka/console_keys.h"
#include "tulka/console_text.h"

struct LineEditor {
  CodePage Page;
  uint16_t Maximum;
  std::string Bytes;  // the line in the code page
  size_t Cursor;      // 0 to Bytes.size()
};
enum class EditOutcome : uint8_t { Editing, Done, Cancelled };
// Starts from the initial text, cut at a zero byte and to the maximum, with
// the cursor at its end; *said is what to say first.
LineEditor OpenEditor(CodePage page, uint16_t maximum, const std::string& initial, Utterance* said);
// One key: *said gets what to say about the edit (a refusal is the tone).
EditOutcome EditKey(LineEditor* editor, const ConsoleKey& key, Utterance* said);

// ---- Yes/no (entry 78) ----
enum class Answer : uint8_t { None, Yes, No };
Answer YesNoKey(const ConsoleKey& key);
