// tulka/console_config.h — what the console driver remembers between runs:
// the key map last chosen with --keys, as the one line "keys=NAME" (NAME as
// KeyMapName gives it) in the file zaznam/tulka of $XDG_CONFIG_HOME, or of
// $HOME/.config when XDG_CONFIG_HOME is unset or not an absolute path.
// Owns: the file's place and format.
// Used by: console_driver.cpp.
#pragma once

#include <string>

#include "tulka/console_keymap.h"

// The file's path; "" when neither variable gives a place.
std::string ConfigPath();

// The remembered map. A missing or unreadable file is the standard map; a
// file that names no map is the standard map, with *note (Czech) saying so.
KeyMap RememberedKeyMap(std::string* note);

// Remembers map: the folders made as needed, a temporary file written in
// full and renamed over the old one, so that the file is always whole.
// False, with *why (Czech), when it cannot be written.
bool RememberKeyMap(KeyMap map, std::string* why);
