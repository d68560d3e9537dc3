// driver/driver.cpp — finds the resident speech driver and calls its entries
// over the link of link/link.h, through the Dos seam.
// Owns: DriverEntryTable, DriverIsLost, DriverLostHandler and the transport.
// Used by: start-up (BindDriver), the speech front end, the command layer.
// Leaves to the command layer: what to do before the program ends on a lost
// driver (DriverLostHandler); to the seam: the link's descriptor and its
// frames on the host.
// What the driver sends is outside input: every reply is checked against its
// kind, and one that does not fit counts as a lost driver. Once the driver is
// lost no request is sent again, so requests and replies never get out of
// step.
#include "driver/driver.h"

#include <cstring>

#include "dos/dos.h"
#include "dos/exit.h"
#include "link/link.h"

DriverEntry DriverEntryTable[256];

const uint8_t DriverEntryNumbers[96] = {
    0,   1,   2,   3,   4,   5,   6,   7,                                     // 0–7
    10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  // 10–32
    25,  26,  27,  28,  29,  30,  31,  32,
    34,                                                                       // 34
    36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,       // 36–63
    50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,
    68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,       // 68–81
    89,  90,  92,  96,  97,  101, 103, 107, 117,
    119, 120, 121, 122, 123, 124, 125,                                        // 119–125
    135, 137, 138, 140, 146, 147,
};

static void EndWithoutHeader() { EndProgram(0); }

void (*DriverLostHandler)() = EndWithoutHeader;
bool DriverIsLost = false;

// ---- Requests and replies on the link ----

static bool LinkEntryCall(uint8_t entry, const std::string& args, uint16_t* result, std::string* data) {
  std::string request;
  PutU8(&request, RequestEntryCall);
  PutU8(&request, entry);
  request += args;
  std::string reply;
  size_t at = 0;
  if (!Dos.LinkExchange(request, &reply) || !GetU16(reply, &at, result)) return false;
  data->assign(reply, at, std::string::npos);
  return true;
}

bool (*DriverEntryTransport)(uint8_t entry, const std::string& args, uint16_t* result,
                             std::string* data) = LinkEntryCall;

// The vector of interrupt 60h: 0000:0000 when descriptor 96 is not an open
// socket or the exchange fails or its reply is malformed.
static DriverEntry ReadLinkVector() {
  DriverEntry none = {0, 0};
  if (!Dos.LinkPresent()) return none;
  std::string request;
  PutU8(&request, RequestVector);
  PutU8(&request, DriverInterrupt);
  std::string reply;
  size_t at = 0;
  DriverEntry vector;
  if (!Dos.LinkExchange(request, &reply) || !GetU16(reply, &at, &vector.Offset) ||
      !GetU16(reply, &at, &vector.Segment) || at != reply.size())
    return none;
  return vector;
}

// ---- Losing the driver ----

static void LoseDriver() {
  if (DriverIsLost) return;
  DriverIsLost = true;
  DriverLostHandler();
}

// An entry call whose reply must carry no result data. False (and the
// driver lost) when it could not be made.
static bool CallEntry(uint8_t entry, const std::string& args, uint16_t* result, std::string* data) {
  if (DriverIsLost) return false;
  if (StopRequested != 0 || !DriverEntryTransport(entry, args, result, data)) {
    LoseDriver();
    return false;
  }
  return true;
}

static bool CallPlain(uint8_t entry, const std::string& args, uint16_t* result) {
  std::string data;
  if (!CallEntry(entry, args, result, &data)) return false;
  if (!data.empty()) {
    LoseDriver();
    return false;
  }
  return true;
}

// ---- Binding ----

// A segment of 0 or in the ROM area (F000h and above) is no driver.
static bool DriverVectorAbsent(uint16_t segment) { return segment == 0 || segment >= 0xF000; }

bool BindDriver() {
  DriverEntry vector = ReadLinkVector();
  if (DriverVectorAbsent(vector.Segment)) return false;
  for (uint8_t entry : DriverEntryNumbers) {
    std::string request;
    PutU8(&request, RequestInterrupt);
    PutU16(&request, GiveEntryAddress);
    PutU16(&request, entry);
    std::string reply;
    size_t at = 0;
    DriverEntry address;
    if (DriverIsLost) return true;
    if (StopRequested != 0 || !Dos.LinkExchange(request, &reply) || !GetU16(reply, &at, &address.Offset) ||
        !GetU16(reply, &at, &address.Segment) || at != reply.size()) {
      LoseDriver();
      return true;
    }
    DriverEntryTable[entry] = address;
  }
  return true;
}

// ---- Entry wrappers ----

// The bytes the driver gets for a text: the zero-terminated copy ends at its
// first zero byte.
static std::string TextBytes(const PString& text) {
  const void* zero = std::memchr(text.Chars, 0, text.Length);
  size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - text.Chars) : text.Length;
  return std::string(reinterpret_cast<const char*>(text.Chars), n);
}

static std::string CStringBytes(const char* text) {
  size_t n = std::strlen(text);
  return std::string(text, n > 255 ? 255 : n);
}

uint16_t DriverReadKey() {
  uint16_t key = 0;
  if (!CallPlain(EntryReadKey, std::string(), &key)) return KeyEscape;
  return key;
}

void DriverCall(uint8_t entry) {
  uint16_t result;
  CallPlain(entry, std::string(), &result);
}

void DriverCallZeroArgs(uint8_t entry) {
  uint16_t result;
  CallPlain(entry, std::string(4, '\0'), &result);
}

void DriverCommandNames(const char* const names[16]) {
  std::string args;
  for (int slot = 0; slot < 16; slot++) PutText(&args, CStringBytes(names[slot]));
  uint16_t result;
  CallPlain(EntryCommandNames, args, &result);
}

void DriverTitle(const char* title) {
  std::string args;
  PutText(&args, CStringBytes(title));
  uint16_t result;
  CallPlain(EntryTitle, args, &result);
}

void DriverSignal(uint16_t argument) {
  std::string args;
  PutU16(&args, argument);
  uint16_t result;
  CallPlain(EntrySignal, args, &result);
}

void DriverSpeak(const PString& text) {
  std::string args;
  PutText(&args, TextBytes(text));
  uint16_t result;
  CallPlain(EntrySpeak, args, &result);
}

uint16_t DriverInputLine(PString& line, uint8_t maximum) {
  std::string args;
  PutU16(&args, maximum);
  PutText(&args, TextBytes(line));
  uint16_t result = 0;
  std::string data, edited;
  size_t at = 0;
  if (!CallEntry(EntryInputLine, args, &result, &data)) {
    line.Length = 0;
    return 0;
  }
  if (!GetText(data, &at, &edited) || at != data.size()) {
    line.Length = 0;
    LoseDriver();
    return 0;
  }
  // The line ends where the driver's buffer held its terminator.
  size_t zero = edited.find('\0');
  if (zero != std::string::npos) edited.resize(zero);
  if (edited.size() > maximum) edited.resize(maximum);
  line = BytesText(edited);
  return result;
}

bool DriverYesNo(int8_t mode, const PString& question) {
  std::string args;
  PutU16(&args, static_cast<uint16_t>(static_cast<int16_t>(mode)));
  PutText(&args, TextBytes(question));
  uint16_t result = 0;
  if (!CallPlain(EntryYesNo, args, &result)) return false;
  return result != 0;
}
