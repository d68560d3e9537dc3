// dos/dos.h — the program's only way to the host: files by DOS name, the
// clock, free disk space, the database lock, standard output and the
// driver's link.
// Owns: the seam Dos, a table of plain function pointers, and HostDos, the
// table that reaches Linux.
// Used by: the file layer (dos/files.h) and the few services above it; no
// module above dos/ calls the host by any other road, so `grep 'Dos\.'`
// finds every crossing.
// Every call returns 0 or a positive host error code (an errno, or one of
// the fixed codes below) and touches no program state. Dos starts out as
// HostDos; a test swaps single entries and restores them in TearDown.
//
// Names: a DOS name is bytes in the build's code page (DosNameCodePage). It
// is mapped to a UTF-8 host name in the current directory; an existing file
// is found without regard to ASCII case; a new file gets its name with the
// ASCII letters in upper case ("knihy.dta" creates KNIHY.DTA), unless it
// comes by RenameAsSpelt, which keeps the spelling it is given. A name that
// holds "/" or a zero byte, or that is "." or "..", is refused (DosErrBadName).
// The one name outside the current directory is ClipboardName.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "base/codepage.h"
#include "base/pstring.h"

using DosHandle = int32_t;  // a host descriptor; DosNoHandle when none
inline constexpr DosHandle DosNoHandle = -1;

// Fixed codes besides errno values; all are positive.
inline constexpr uint16_t DosErrShort = 1000;     // a transfer ended short (end of file, full disk)
inline constexpr uint16_t DosErrNotOpen = 1001;   // an operation on a file that is not open
inline constexpr uint16_t DosErrBadName = 1002;   // a name the host cannot take as a file here
inline constexpr uint16_t DosErrNotFound = 2;     // ENOENT: no file of that name
inline constexpr uint16_t DosErrExists = 17;      // EEXIST
inline constexpr uint16_t DosErrLocked = 11;      // EAGAIN: another program holds the lock

// The local date and time of one clock reading.
struct DosDateTime {
  uint16_t Year;  // 1980 to 2107 (clamped by the layer)
  uint8_t Month, Day, Hour, Minute, Second;
};

// What a name found on the host is.
enum class DosEntryKind : uint8_t { Missing, Regular, Directory, Other };

struct DosCalls {
  // Opens an existing file for reading and writing.
  uint16_t (*Open)(const PString& name, DosHandle* handle);
  // Creates a file, or empties an existing one, for reading and writing.
  uint16_t (*Create)(const PString& name, DosHandle* handle);
  // Creates a file that must not exist yet (DosErrExists otherwise), never
  // through a symbolic link; mode is the permission bits (0 for the default).
  uint16_t (*CreateNew)(const PString& name, uint32_t mode, DosHandle* handle);
  // Opens an existing file to be written over whole, as a rewrite file:
  // only a regular file of this user with no other link, never through a
  // symbolic link. Its permission bits become mode (when nonzero) and *size
  // is what it holds. DosErrExists when what stands there is not such a file.
  uint16_t (*OpenToReuse)(const PString& name, uint32_t mode, DosHandle* handle, int64_t* size);
  uint16_t (*Close)(DosHandle handle);
  // Transfers at a 64-bit offset. Partial and interrupted transfers are
  // repeated; *done < count only at end of file or when the disk is full.
  uint16_t (*ReadAt)(DosHandle handle, int64_t pos, void* buf, uint32_t count, uint32_t* done);
  uint16_t (*WriteAt)(DosHandle handle, int64_t pos, const void* buf, uint32_t count, uint32_t* done);
  uint16_t (*Size)(DosHandle handle, int64_t* size);
  uint16_t (*Truncate)(DosHandle handle, int64_t size);
  uint16_t (*Sync)(DosHandle handle);        // to disk
  // Flushes to disk the directory that holds the named file, so that a name
  // that Rename or PlaceNew gave survives a power loss.
  uint16_t (*SyncDirectory)(const PString& name);
  uint16_t (*Erase)(const PString& name);
  // Renames from over to, replacing to in one atomic step.
  uint16_t (*Rename)(const PString& from, const PString& to);
  // Rename, but a to that names no existing file takes the spelling it is
  // given instead of upper-case letters: a name Spelling gave comes back as
  // it was spelt.
  uint16_t (*RenameAsSpelt)(const PString& from, const PString& to);
  // The name of an existing file as the host spells it (the case of its
  // ASCII letters), in DosNameCodePage; DosErrNotFound when there is none.
  uint16_t (*Spelling)(const PString& name, PString* spelt);
  // Gives from the name to only when no file of that name exists
  // (DosErrExists otherwise); from is gone afterwards.
  uint16_t (*PlaceNew)(const PString& from, const PString& to);
  // What the name is on the host (for the clipboard file's directory search).
  uint16_t (*Find)(const PString& name, DosEntryKind* kind);
  // The permission bits of an existing file (for a rewrite file).
  uint16_t (*Mode)(const PString& name, uint32_t* mode);
  // Takes an exclusive advisory lock on the open file without waiting
  // (DosErrLocked when another program holds it).
  uint16_t (*Lock)(DosHandle handle);
  void (*LocalDateTime)(DosDateTime* now);
  // Bytes available to the user on the file system of the current
  // directory, or -1 when it cannot be told.
  int64_t (*FreeSpace)();
  // Writes bytes to standard output (DOS handle 1), repeating partial writes
  // and giving up silently on a failing one.
  void (*WriteStandardOutput)(const char* bytes, uint32_t count);
  // Whether the driver's link (LinkFd of link/link.h) is there: an open socket.
  bool (*LinkPresent)();
  // One request frame to the driver and its reply frame; false on a broken
  // link, end of file, or a stop requested while waiting (dos/exit.h).
  bool (*LinkExchange)(const std::string& request, std::string* reply);
};

extern DosCalls Dos;
extern const DosCalls HostDos;

// The code page DOS names are in; the start-up sets it with ConversionOn.
extern CodePage DosNameCodePage;

// "d:\clipbord.txt", the fixed clipboard path, which names clipbord.txt in
// the user's home directory ($HOME, else the password database's entry).
extern const PString ClipboardName;

// A broken-down local time as the layer's clock gives it: years before 1980
// become 1 January 1980 00:00:00, years after 2107 become 31 December 2107
// 23:59:58, a leap second becomes 59.
DosDateTime DosDateTimeOf(const std::tm& t);
