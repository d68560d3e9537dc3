// speech/speech.cpp — what the program says and asks, and the code-page
// rule for its own messages.
// Owns: ConversionOn, VerbatimOutput, ConversionTable.
// Used by: every module that talks to the user; none calls the driver's text
// entries directly.
// Leaves to the driver wrappers: the zero-terminated copy a text becomes on
// its way to the driver (cut at its first zero byte).
// Messages are stored in Kamenický; with ConversionOn set and VerbatimOutput
// clear, Say and Ask convert a copy to Latin-2. Bytes ACh–FFh have no letter
// in the table and are passed on as they are.
#include "speech/speech.h"

#include "dos/exit.h"
#include "dos/files.h"
#include "driver/driver.h"
#include "link/link.h"

bool ConversionOn = false;
bool VerbatimOutput = false;

// ---- Conversion ----

const uint8_t ConversionTable[44] = {
    0xAC, 0x81, 0x82, 0xD4, 0x84, 0xD2, 0x9B, 0x9F,  // 80h–87h
    0xD8, 0xB7, 0x91, 0xD6, 0x96, 0x92, 0x8E, 0xB5,  // 88h–8Fh
    0x90, 0xA7, 0xA6, 0x93, 0x94, 0xE0, 0x85, 0xE9,  // 90h–97h
    0xEC, 0x99, 0x9A, 0xE6, 0x95, 0xED, 0xFC, 0x9C,  // 98h–9Fh
    0xA0, 0xA1, 0xA2, 0xA3, 0xE5, 0xD5, 0xDE, 0xE2,  // A0h–A7h
    0xE7, 0xFD, 0xEA, 0xE8,                          // A8h–ABh
};

void ConvertToLatin2(PString& text) {
  for (int i = 1; i <= text.Length; i++) {
    uint8_t c = CharAt(text, i);
    if (c >= 0x80 && c < 0x80 + sizeof ConversionTable) CharAt(text, i) = ConversionTable[c - 0x80];
  }
}

// The text as the driver is to get it: a copy, converted when the rule says.
static PString OutgoingCopy(const PString& text) {
  PString copy = text;
  if (ConversionOn && !VerbatimOutput) ConvertToLatin2(copy);
  return copy;
}

// ---- Speaking and asking ----

void Say(const PString& text) { DriverSpeak(OutgoingCopy(text)); }

void SayVerbatim(const PString& text) {
  VerbatimOutput = true;
  Say(text);
  VerbatimOutput = false;
}

void SayAndEnd(const PString& message, int code) {
  Say(message);
  EndProgram(code);
}

bool Ask(const PString& question) { return DriverYesNo(0, OutgoingCopy(question)); }

void ReadLine(PString& line, uint8_t maximum, bool clear) {
  if (clear) line.Length = 0;
  DriverInputLine(line, maximum);
}

void SignalCancel() { DriverSignal(SignalCancelled); }

// ---- Strings ----

PString NumberText(int32_t n) {
  // Widened, so that the most negative number has a magnitude too.
  int64_t v = n;
  bool negative = v < 0;
  if (negative) v = -v;
  uint8_t digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<uint8_t>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  PString s;
  if (negative) AppendChar(s, '-');
  while (count > 0) AppendChar(s, digits[--count]);
  return s;
}

PString UpperCopy(const PString& text) {
  PString s = text;
  for (int i = 1; i <= s.Length; i++)
    if (CharAt(s, i) >= 'a' && CharAt(s, i) <= 'z') CharAt(s, i) = static_cast<uint8_t>(CharAt(s, i) - 'a' + 'A');
  return s;
}

uint8_t MinLength(uint8_t a, uint8_t b) { return a < b ? a : b; }

// ---- Files ----

bool DeleteFileQuietly(const PString& name) {
  uint16_t code = FileErase(name);
  TakePendingIoError();
  return code == 0 || code == DosErrNotFound;
}

// Converting the whole sentence would run the typed name through the
// Kamenický-to-Latin-2 table and garble its Czech letters; only the
// program's own words are converted.
void SayMixed(const PString& before, const PString& data, const PString& after) {
  PString head = before;
  PString tail = after;
  if (ConversionOn) {
    ConvertToLatin2(head);
    ConvertToLatin2(tail);
  }
  SayVerbatim(Concat(head, data, tail));
}
