// tulka/console_driver.h — the interactive front end of tulka: a person at a
// Linux terminal hears (or reads, through a screen reader) every text as
// appended UTF-8 lines, and answers with keys, typed lines and yes/no.
// Owns: the console options and the FrontEnd table that serves the link.
// Used by: tulka/main.cpp when no --script is given; the tests.
// Leaves to console_keys the terminal, to console_keymap the key map, menu
// and help, to console_editor the line editor and yes/no, to console_line
// the line shown in place, to console_text the in-text commands, to
// console_speech the synthesiser, to console_config the remembered key map.
#pragma once


#include "base/codepage.h"
#include "tulka/console_keymap.h"

struct ConsoleOptions {
  bool Speech = false;   // --speech: speak through speech-dispatcher as well
  int EscWaitMs = 60;    // --esc-wait MS: how long a lone Esc waits for the rest of a sequence
  // --keys MAP: the key map, remembered for later runs; without the option
  // the remembered map is used.
  bool KeysGiven = false;
  KeyMap Keys = KeyMap::Standard;
};

// Takes the console option at argv[at]. Returns how many arguments it used,
// 0 when argv[at] is not a console option, -1 when its value is bad.
int TakeConsoleOption(int argc, char** argv, int at, ConsoleOptions* options);
extern const char ConsoleOptionsUsage[];

// Serves programArgv under the link with the terminal on standard input and
// output; restores the terminal on every way out. Returns ServeProgram's code.
int RunConsoleDriver(CodePage page, const ConsoleOptions& options, char* const programArgv[]);

