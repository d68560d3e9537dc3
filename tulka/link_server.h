// tulka/link_server.h — the driver's side of the link: starts the program
// with its end of the socket on descriptor 96 and answers its requests
// until it exits.
// Owns: the socket pair, the child process, the request loop.
// Used by: every front end (the scripted driver, the console driver), which
// supplies the answers through a FrontEnd table.
// Texts cross here as code-page bytes (std::string); converting them for a
// person is the front end's business.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FrontEnd {
  void* Context;
  // Each returns false to close the link at once, as a driver that went away.
  bool (*Key)(void* ctx, uint16_t* key);                                   // entry 12
  bool (*Speak)(void* ctx, const std::string& text);                       // entry 38
  bool (*InputLine)(void* ctx, uint16_t maximum, const std::string& initial,
                    std::string* line, uint16_t* result);                  // entry 25
  bool (*YesNo)(void* ctx, uint16_t mode, const std::string& question, bool* yes);  // entry 78
  bool (*Signal)(void* ctx, uint16_t argument);                            // entry 36
  bool (*CommandNames)(void* ctx, const std::vector<std::string>& names);  // entry 18, 16 slots
  bool (*Title)(void* ctx, const std::string& title);                      // entry 20
  // Entries 14, 15, 16, 17 and any other number, with their argument bytes.
  bool (*OtherCall)(void* ctx, uint8_t entry, const std::string& args);
  // The entry numbers the program fetched with interrupt 60h, in order;
  // told once, before the first entry call.
  void (*Bound)(void* ctx, const std::vector<uint8_t>& entries);
  // The program has ended: its wait status.
  void (*Ended)(void* ctx, int status);
  // The driver's end of the link, told once before the first request; may
  // be null. The program never sends unasked, so while a front end waits
  // for a person the descriptor turns readable (end of file, or a hang-up)
  // only when the program has gone: the front end may poll it then and end
  // the wait by returning false; the server closes the link and reaps the
  // program. The descriptor stays the server's: never read, written or
  // closed by a front end.
  void (*Linked)(void* ctx, int linkFd);
};

// Starts argv[0] (searched in PATH when it has no "/") under the link and
// serves it. A malformed request ends the link. timeoutSeconds > 0 kills a
// program still running after that long. Returns the program's exit code,
// 128 + the signal when a signal ended it, 124 on the time limit, 127 when
// it could not be started. On the time limit the program is killed and
// Ended is not called.
int ServeProgram(char* const argv[], const FrontEnd& frontEnd, int timeoutSeconds);

// The segment and offset the vector request answers with, and the address
// DX:AX given for entry n: the driver's own business, fixed here so every
// front end answers alike.
inline constexpr uint16_t LinkVectorSegment = 0x1234;
inline constexpr uint16_t LinkVectorOffset = 0x0000;
constexpr uint16_t LinkEntryOffset(uint8_t entry) { return static_cast<uint16_t>(0x0100 + entry * 4); }
