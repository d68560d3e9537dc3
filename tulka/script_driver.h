// tulka/script_driver.h — the scripted front end of tulka: answers the
// program's requests from a script and writes a transcript of every call.
// Owns: the script, its position and the transcript.
// Used by: tulka/main.cpp (`--script`), and through it the end-to-end tests.
// The script and transcript formats are those of docs/tulka.md.
#pragma once

#include <string>

#include "base/codepage.h"

struct ScriptOptions {
  CodePage Page = CodePage::Cp852;
  std::string ScriptPath;
  std::string TranscriptPath;  // empty: standard output
  int TimeoutSeconds = 30;
};

// Plays the script against argv (PROGRAM [ARG...], null-terminated). Returns
// tulka's exit code: the program's, 2 when the script or transcript cannot
// be used (the program is not started), 3 when a request did not fit the
// script, 124 on the time limit.
int RunScriptDriver(const ScriptOptions& options, char* const argv[]);

// The code of a key name of the command loop's table ("KeyEscape"), or -1.
int KeyCodeOfName(const std::string& name);
// The name of a key code, or "" when it has none.
const char* KeyNameOfCode(uint16_t code);
