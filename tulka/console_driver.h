// tulka/console_driver.h — the interactive front end of tulka: a person at a
// Linux terminal hears (or reads, through a screen reader) every text as
// appended UTF-8 lines, and answers with keys, typed lines and yes/no.
// Owns: the console options, the key map, the command menu, the line editor
// and the FrontEnd table that serves the link.
// Used by: tulka/main.cpp when no --script is given; the tests.
// Leaves to console_keys the terminal, to console_text the in-text commands,
// to console_speech the synthesiser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "tulka/console_keys.h"
#include "tulka/console_text.h"

struct ConsoleOptions {
  bool Speech = false;   // --speech: speak through speech-dispatcher as well
  int EscWaitMs = 60;    // --esc-wait MS: how long a lone Esc waits for the rest of a sequence
};

// Takes the console option at argv[at]. Returns how many arguments it used,
// 0 when argv[at] is not a console option, -1 when its value is bad.
int TakeConsoleOption(int argc, char** argv, int at, ConsoleOptions* options);
extern const char ConsoleOptionsUsage[];

// Serves programArgv under the link with the terminal on standard input and
// output; restores the terminal on every way out. Returns ServeProgram's code.
int RunConsoleDriver(CodePage page, const ConsoleOptions& options, char* const programArgv[]);

// ---- The key map ----

enum class KeyAction : uint8_t { Ignore, Send, Menu, Help, EmptySlot };
// What a key does in the command loop; code is set for Send. names are the
// 16 registered slot names (UTF-8; fewer or none before registration).
KeyAction MapKey(const ConsoleKey& key, const std::vector<std::string>& names, uint16_t* code);
// The key code that command-name slot 0–15 sends (slots 5 and 7, restore
// and read, send Backspace and Enter).
uint16_t SlotCode(int slot);
// The key that sends a slot's command, as the help says it ("F2", "Shift+F2").
std::string SlotKeyName(int slot);
// The help text: one line per key.
std::vector<std::string> HelpLines(const std::vector<std::string>& names);

// ---- The command menu ----

struct CommandMenu {
  std::vector<int> Slots;  // the named slots, in slot order
  size_t At = 0;
};
enum class MenuOutcome : uint8_t { Stay, Send, Leave };
// Opens the menu over the named slots; *said is what to say first.
CommandMenu OpenMenu(const std::vector<std::string>& names, Utterance* said);
MenuOutcome MenuKey(CommandMenu* menu, const ConsoleKey& key, const std::vector<std::string>& names,
                    uint16_t* code, Utterance* said);

// ---- The line editor (entry 25) ----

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
