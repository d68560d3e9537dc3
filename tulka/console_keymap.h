// tulka/console_keymap.h — which key sends which of the program's codes in
// the console driver's two key maps, the command menu over the registered
// names, and the help that tells the keys of the map in use.
// Owns: nothing beyond its functions; the names and the map in use are the
// caller's.
// Used by: console_driver.cpp, console_config.cpp (the maps' names).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tulka/console_keys.h"
#include "tulka/console_text.h"

// ---- The key maps ----

// Standard: the function keys, Esc, Alt+H and Alt+M. Letters: all of those
// and a letter for each of zaznam's commands, for help, the menu and
// leaving, for a screen reader that keeps the function keys and Esc to
// itself.
enum class KeyMap : uint8_t { Standard, Letters };
// A map's name in --keys and in the remembered choice: "standard", "letters".
const char* KeyMapName(KeyMap map);
bool KeyMapNamed(std::string_view name, KeyMap* map);

enum class KeyAction : uint8_t { Ignore, Send, Menu, Help, EmptySlot };
// What a key does in the command loop; code is set for Send. names are the
// 16 registered slot names (UTF-8; fewer or none before registration).
KeyAction MapKey(KeyMap map, const ConsoleKey& key, const std::vector<std::string>& names, uint16_t* code);
// The key code that command-name slot 0–15 sends (slot 5, restore, sends
// Backspace).
uint16_t SlotCode(int slot);
// The key of the map that sends a slot's command, as the menu says it: "F2",
// "Shift+F2"; in the letter map "h", "velké R", or the function key of a
// slot without a letter.
std::string SlotKeyName(KeyMap map, int slot);
// The help text: which map is in use and how to choose the other, then one
// line per key; no line is wider than HelpWidth code points.
std::vector<std::string> HelpLines(KeyMap map, const std::vector<std::string>& names);
inline constexpr size_t HelpWidth = 80;
// What the driver says once, with the program's title.
std::string KeyHint(KeyMap map);

// ---- The command menu ----

struct CommandMenu {
  KeyMap Map = KeyMap::Standard;
  std::vector<int> Slots;  // the named slots, in slot order
  size_t At = 0;
};
enum class MenuOutcome : uint8_t { Stay, Send, Leave };
// Opens the menu over the named slots; *said is what to say first.
CommandMenu OpenMenu(KeyMap map, const std::vector<std::string>& names, Utterance* said);
MenuOutcome MenuKey(CommandMenu* menu, const ConsoleKey& key, const std::vector<std::string>& names,
                    uint16_t* code, Utterance* said);
// The menu's keys in the map, as its help key says them.
std::vector<std::string> MenuHelpLines(KeyMap map);
