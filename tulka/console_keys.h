// tulka/console_keys.h — the terminal side of the console driver's keys:
// raw mode and its restoring, and keys decoded from escape sequences.
// Owns: the saved terminal settings, the key reader (libtermkey when the
// build found it, else DecodeKey), the stop flag set by SIGTERM, the
// descriptor watched for the program's end while a key is awaited.
// Used by: console_driver.cpp. Which key code a key becomes is the driver's
// business, not this module's.
#pragma once

#include <csignal>
#include <cstdint>
#include <string_view>

enum class KeyName : uint8_t {
  None,  // a sequence that names no key we use
  Char,  // CodePoint, with Ctrl or Alt when they were held
  Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete,
  Enter, Escape, Tab, Backspace,
  Function,  // F1 to F24 in Function
};

struct ConsoleKey {
  KeyName Name = KeyName::None;
  uint32_t CodePoint = 0;  // for Char: lower case for Ctrl+letter
  uint8_t Function = 0;
  bool Shift = false, Alt = false, Ctrl = false;
};

// Decodes the key at the start of bytes: xterm's and tmux's CSI and SS3
// sequences with their modifiers, the Linux console's F1–F5, VT220's
// Find/Select as Home/End, C0 controls as Ctrl+letter, ESC before a key as
// Alt, UTF-8 characters. Returns the bytes used, or 0 when bytes may be the
// start of a longer sequence and more may still come (final false). With
// final true, a lone ESC is Escape.
size_t DecodeKey(std::string_view bytes, bool final, ConsoleKey* key);

// Terminals send Shift+F1–F12 as higher function keys: xterm and tmux as
// F13–F24, the Linux console as F11–F20. Turns those into Shift+Fn.
void FoldShiftedFunction(ConsoleKey* key, bool linuxConsole);

// Puts fd (the terminal) into raw mode when it is one: no echo, no line
// buffering, no signals from keys (Ctrl+C is a key), output processing kept
// so that "\n" still starts a new line. escWaitMs is how long a lone ESC
// waits for the rest of a sequence.
void OpenKeyboard(int fd, int escWaitMs);
// Restores the terminal (safe in a signal handler) and frees the reader.
void CloseKeyboard();
void RestoreTerminal();

// Every wait for a key also watches fd (-1: nothing; CloseKeyboard forgets
// it): the driver's end of the link, which the program never writes
// unasked, so that it turns readable while a person is awaited only when
// the program has gone. It is only polled, never read.
void WatchProgram(int fd);

enum class KeyRead : uint8_t { Key, End, Stopped, ProgramGone };
// Waits for the next key. End: end of file or the terminal hung up.
// Stopped: ConsoleStop was set while waiting. ProgramGone: the watched
// descriptor became readable or hung up; a key typed meanwhile stays unread.
KeyRead ReadKey(ConsoleKey* key);

extern volatile sig_atomic_t ConsoleStop;
