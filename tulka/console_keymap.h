// tulka/console_keymap.h — which key sends which of the program's codes in
// the console driver, the command menu over the registered names, and the
// help that tells the keys.
// Owns: nothing beyond its functions; the names are the caller's.
// Used by: console_driver.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tulka/console_keys.h"
#include "tulka/console_text.h"

// ---- The key map ----

enum class KeyAction : uint8_t { Ignore, Send, Menu, Help, EmptySlot };
// What a key does in the command loop; code is set for Send. names are the
// 16 registered slot names (UTF-8; fewer or none before registration).
KeyAction MapKey(const ConsoleKey& key, const std::vector<std::string>& names, uint16_t* code);
// The key code that command-name slot 0–15 sends (slot 5, restore, sends
// Backspace).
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
