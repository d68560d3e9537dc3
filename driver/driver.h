// driver/driver.h — the resident speech driver: finding it and calling its
// entries, over the link of link/link.h.
// Owns: DriverEntryTable, the link's state, and the entry wrappers.
// Used by: start-up (BindDriver), the speech front end (speak, line input,
// yes/no, signal), the command layer (keys, registration, exit entry).
// A lost driver (end of file, a broken connection, a malformed reply, or a
// stop signal while waiting) ends the program through DriverLostHandler;
// after the loss no further request is sent: every wrapper returns at once
// (a key read gives KeyEscape's code 27, a question "no", a line empty).
#pragma once

#include <cstdint>
#include <string>

#include "base/pstring.h"

struct DriverEntry {
  uint16_t Segment, Offset;
};
extern DriverEntry DriverEntryTable[256];

// The 96 entry numbers fetched at binding, in the order they are fetched.
extern const uint8_t DriverEntryNumbers[96];

// Reads the vector of interrupt 60h through the link. A segment of 0 or of
// F000h and above (or no link) is no driver: false, and the start-up says so
// and ends. Otherwise fetches the 96 entry addresses and gives true.
bool BindDriver();

// Set by the command layer: what ends the program when the driver is lost
// (it writes the header when a database is open). Until then EndProgram(0).
extern void (*DriverLostHandler)();
extern bool DriverIsLost;

// How an entry call reaches the driver: an entry-call frame on the link by
// default. Tests put a fake here (tests/support/fake_driver.h). args are the
// entry's argument bytes as they follow the entry number in the frame;
// returns false when the driver is lost, else the result and result data.
extern bool (*DriverEntryTransport)(uint8_t entry, const std::string& args, uint16_t* result,
                                    std::string* data);

uint16_t DriverReadKey();                       // EntryReadKey
void DriverCall(uint8_t entry);                 // EntryExit, EntryRegister1: no arguments
void DriverCallZeroArgs(uint8_t entry);         // EntryRegister2, 3: 4 zero bytes
void DriverCommandNames(const char* const names[16]);  // EntryCommandNames; zero-terminated
void DriverTitle(const char* title);            // EntryTitle; zero-terminated
void DriverSignal(uint16_t argument);           // EntrySignal
void DriverSpeak(const PString& text);          // EntrySpeak
// EntryInputLine: the line starts as line and comes back edited, cut at its first
// zero byte and at maximum. Returns the driver's result.
uint16_t DriverInputLine(PString& line, uint8_t maximum);
bool DriverYesNo(int8_t mode, const PString& question);   // EntryYesNo
