// link/link.h — the contract between the program and a driver stand-in, in
// one place: the link's descriptor, the frames on it (a u16 little-endian
// body length, 1 to 65535, then the body), the request kinds, the driver's
// entry numbers, the signal, the key codes, and the byte helpers for frame
// bodies.
// Owns: LinkSend, LinkReceive and the numbers below; nothing else.
// Used by: dos/ (the program's side of the link), driver/ (the entries),
// commands/ (the key codes), speech/ (the signal) and tulka/ (every driver
// stand-in). Sees only the standard library.
// Both functions repeat partial transfers. When stop is given and *stop
// becomes nonzero while they wait (a signal interrupted the wait), they give
// up and return false, as for a broken connection.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

// The software interrupt the driver sits on; the link's descriptor is
// numbered after it.
inline constexpr uint8_t DriverInterrupt = 0x60;
inline constexpr int LinkFd = DriverInterrupt;

// The kind of a request: its body's first byte.
inline constexpr uint8_t RequestVector = 0x35;      // u8 interrupt; reply u16 offset, u16 segment
inline constexpr uint8_t RequestInterrupt = 0x60;   // u16 AX, u16 CX; reply u16 AX, u16 DX
inline constexpr uint8_t RequestEntryCall = 0xCA;   // u8 entry, its arguments; reply u16 result, data
// The AX of an interrupt request that asks for the address of entry CX.
inline constexpr uint16_t GiveEntryAddress = 0x0100;

// The driver's entries that the program calls: the entry byte of an
// entry-call request. Each entry's arguments follow it in the frame.
enum DriverEntryNumber : uint8_t {
  EntryReadKey = 12,        // none; result the next KeyCode
  EntryExit = 14,           // none; the first step of the program's end
  EntryRegister1 = 15,      // none; registration, call 1
  EntryRegister3 = 16,      // 4 zero bytes; registration, call 3
  EntryRegister2 = 17,      // 4 zero bytes; registration, call 2
  EntryCommandNames = 18,   // 16 texts: the command names by slot
  EntryTitle = 20,          // a text: the program's title
  EntryInputLine = 25,      // u16 maximum, text initial; result, data text the line
  EntrySignal = 36,         // u16 signal
  EntrySpeak = 38,          // a text, with the speech commands it carries
  EntryYesNo = 78,          // u16 mode (0), text question; result nonzero for yes
};

// The one signal of EntrySignal: a cancelled or declined action.
inline constexpr uint16_t SignalCancelled = 11;

// The key codes that the driver's key entry (EntryReadKey) returns and the commands
// act on; a driver stand-in sends them for the keys it is given.
enum KeyCode : uint16_t {
  KeyBackspace = 8,
  KeyEnter = 13,
  KeyEscape = 27,
  KeySpace = 32,
  KeyPrevRecord = 385,
  KeyNextRecord = 386,
  KeyPrevChar = 388,
  KeyFirstField = 389,
  KeyPrevField = 390,
  KeyNextChar = 392,
  KeyLastField = 393,
  KeyNextField = 394,
  KeyFirstRecord = 397,
  KeyLastRecord = 398,
  KeyFirstChar = 404,
  KeyLastChar = 408,
  KeySearch = 448,
  KeyWhereAmI = 449,
  KeyInsertRecord = 450,
  KeyChangeField = 451,
  KeyOrder = 452,
  KeyJump = 454,
  KeyReadRecord = 455,  // the code of the name "Přečtu záznam": reads, never restores
  KeySearchNext = 464,
  KeyReadWithNames = 465,
  KeyDeleteDatabase = 466,
  KeyDeleteRecord = 469,
  KeyCopyRecord = 470,
  KeyStatus = 471,
  KeyShutdown = 16974,
};

bool LinkSend(int fd, const std::string& body, volatile sig_atomic_t* stop = nullptr);
bool LinkReceive(int fd, std::string* body, volatile sig_atomic_t* stop = nullptr);

// Little-endian pieces of a frame body.
void PutU8(std::string* body, uint8_t v);
void PutU16(std::string* body, uint16_t v);
void PutText(std::string* body, const std::string& bytes);  // u8 n, then n bytes (n <= 255)
// Readers advance *at; false when the body ends too soon.
bool GetU8(const std::string& body, size_t* at, uint8_t* v);
bool GetU16(const std::string& body, size_t* at, uint16_t* v);
bool GetText(const std::string& body, size_t* at, std::string* bytes);
