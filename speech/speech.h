// speech/speech.h — what the program says and asks, and the code-page rule.
// Owns: ConversionOn, VerbatimOutput, ConversionTable, and the shared string
// and file routines.
// Used by: every module that talks to the user; none calls the driver's
// text entries directly.
// Messages are Kamenický (speech/messages.h); with ConversionOn they are
// converted to Latin-2 on their way out. User data goes out as typed.
#pragma once

#include <cstdint>

#include "base/pstring.h"

extern bool ConversionOn;
extern bool VerbatimOutput;
// The CP852 byte of each Kamenický letter 80h–ABh (index = code − 80h).
extern const uint8_t ConversionTable[44];

void Say(const PString& text);
void SayVerbatim(const PString& text);
// One text of the program's words around user data (a name in a sentence):
// before and after converted by Say's rule, data as typed, then spoken
// unconverted. Cut at 255 like every concatenation.
void SayMixed(const PString& before, const PString& data, const PString& after);
// Says message, then ends the program with code through EndProgram, so the
// exit steps close what is open.
[[noreturn]] void SayAndEnd(const PString& message, int code);
bool Ask(const PString& question);
void ReadLine(PString& line, uint8_t maximum, bool clear);
void SignalCancel();
PString NumberText(int32_t n);
PString UpperCopy(const PString& text);
// Erases the file and discards any error, so the next file operation
// starts with none pending. True when no file of that name is left (erased,
// or there was none); false when it failed for another reason.
bool DeleteFileQuietly(const PString& name);
uint8_t MinLength(uint8_t a, uint8_t b);
// In place: bytes 80h–ABh through ConversionTable; bytes ACh–FFh stay.
void ConvertToLatin2(PString& text);
