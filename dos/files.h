// dos/files.h — byte-addressed files by DOS name, with a block buffer each,
// and the program's one pending I/O error.
// Owns: DosFile, PendingIoError and every file operation of the program.
// Used by: the record store, the speech front end (DeleteFileQuietly), the
// clipboard copy. Reaches the host only through Dos (dos/dos.h).
// The pending-error rule: each operation that fails stores its code in
// PendingIoError through RecordIoError, replacing what was there; a success
// leaves it alone. A
// read or write that moves fewer bytes than asked is a failure; so is any
// operation on a file that is not open. Every operation also returns its own
// code (0 on success), for the few callers that test one operation directly.
// Only TakePendingIoError reads the slot, and reading clears it.
// Buffering: streaming a file entry by entry costs memory copies, not
// system calls; what the program sees, errors included, is a plain file
// (a write error may surface at the next write-back: a seek away from the
// block, a read or write outside it, a truncation, a close or FileFlush,
// whichever comes first). A DosFile owns its block from open to close; it
// is not to be copied while open.
#pragma once

#include <cstdint>

#include "base/pstring.h"
#include "dos/dos.h"

inline constexpr uint32_t FileBlockSize = 64 * 1024;

struct DosFile {
  PString Name;                 // as bound; the DOS name
  DosHandle Handle = DosNoHandle;
  bool IsOpen = false;
  int64_t Pos = 0;              // the file position the program sees
  int64_t HostSize = 0;         // the size on the host, less unflushed bytes
  // One block: bytes [BufStart, BufStart + BufLen) of the file; Dirty when
  // they have not reached the host yet.
  uint8_t* Buf = nullptr;
  int64_t BufStart = 0;
  uint32_t BufLen = 0;
  uint32_t LastLoadSize = 0;     // the size of the last block read, grown while streaming
  bool Dirty = false;
  uint32_t DirtyFrom = 0, DirtyTo = 0;  // the unwritten bytes, offsets in Buf
  bool IsRewrite = false;       // made by FileCreateRewrite
  // A rewrite written over an old file in place: the host bytes from
  // HostSize up to here are that file's and not the program's; they are
  // never read, and are cut off before the file is closed.
  int64_t StaleEnd = 0;
  PString RewriteTarget;        // the name it will replace
};

extern uint16_t PendingIoError;
uint16_t TakePendingIoError();
// Makes code (positive) pending as a failed operation does, and returns it:
// also for a transfer its caller refuses (a file that may not pass a size).
uint16_t RecordIoError(uint16_t code);

// Binds the file to a name (no host call); the binding outlives a close.
void FileBind(DosFile& f, const PString& name);
// Opens the bound name, an existing file, for reading and writing; position 0.
uint16_t FileOpen(DosFile& f);
// Creates the bound name or empties an existing file; position 0.
uint16_t FileCreate(DosFile& f);
// Creates the bound name only when no file of that name exists.
uint16_t FileCreateNew(DosFile& f);
// Flushes what is buffered and closes; the binding stays.
uint16_t FileClose(DosFile& f);
uint16_t FileSeek(DosFile& f, int64_t pos);
uint16_t FileRead(DosFile& f, void* buf, uint32_t count);   // short: DosErrShort
uint16_t FileWrite(DosFile& f, const void* buf, uint32_t count);
// Position and size of an open file; -1 (and the error pending) when not open.
int64_t FilePos(DosFile& f);
int64_t FileSize(DosFile& f);
// Position not below the size; inline, since every walk of a file asks it
// once an entry.
bool FileEofNotOpen();
inline bool FileEof(DosFile& f) {
  if (!f.IsOpen) return FileEofNotOpen();
  const int64_t blockEnd = f.BufStart + f.BufLen;
  return f.Pos >= (f.BufLen > 0 && blockEnd > f.HostSize ? blockEnd : f.HostSize);
}
// A walk over a file in place. FilePeek gives the bytes from the position to
// the end of the block (loading the block that starts there when the
// position is outside it); *count is 0 only on a failure, which is left
// pending like a read's, or at the end of the file. The bytes stay valid
// until the next operation on f. FileSkip moves the position over count of
// them.
uint16_t FilePeek(DosFile& f, const uint8_t** bytes, uint32_t* count);
inline void FileSkip(DosFile& f, uint32_t count) { f.Pos += count; }
uint16_t FileTruncate(DosFile& f, int64_t size);
uint16_t FileFlush(DosFile& f);           // buffered bytes to the host and to disk
// Buffered bytes to the host only (no flush to disk), so that a write that
// cannot be made fails here rather than at a later write-back.
uint16_t FileWriteOut(DosFile& f);
uint16_t FileErase(const PString& name);
uint16_t FileRename(const PString& from, const PString& to);
// FileRename whose new name keeps the spelling it is given
// (Dos.RenameAsSpelt), for a name FileSpelling gave.
uint16_t FileRenameAsSpelt(const PString& from, const PString& to);
// The name as the existing file of that name is spelt on the host, in
// *spelt (name itself on any failure, DosErrNotFound among them).
uint16_t FileSpelling(const PString& name, PString* spelt);
// The size of the named file, opened and closed again: -1 when no file of
// that name exists, -2 when one may exist but cannot be opened; no error is
// left pending. The one test of whether a file is there by opening it.
int64_t FileSizeOf(const PString& name);
// What stands under the name (Missing when nothing does; a dangling link is
// nothing). A name that cannot be looked up fails, and the failure is left
// pending: it is not a missing file.
uint16_t FileFind(const PString& name, DosEntryKind* kind);
// Flushes to disk the directory that holds name, so that the names given,
// taken or changed in it survive a power loss.
uint16_t FileSyncDirectory(const PString& name);

// The rewrite of a whole file under its old name. FileCreateRewrite binds f
// to a rewrite file of target's own in the current directory (never shared
// with another database's rewrite, never through a symbolic link, with the
// permission bits of target when it exists) and creates it; a plain file
// already standing under that name (a spare, see FileKeepAsSpare) is
// written over in place instead, and anything else is removed first.
// FileReplace flushes it to disk, closes it and renames it over target in one atomic
// step: the old file is never erased first and stays whole on any failure,
// in which case the rewrite file is removed. FilePlace does the same but
// refuses to replace an existing target (DosErrExists). FileDiscardRewrite
// closes and removes an unfinished rewrite file. After a successful
// FileReplace or FilePlace, f is closed and bound to target, and the
// directory holding target has been flushed to disk. A failure of that
// flush alone leaves the new file in place (f closed and bound to target)
// and is reported like any other.
uint16_t FileCreateRewrite(DosFile& f, const PString& target);
// The name of target's rewrite file.
PString RewriteNameOf(const PString& target);
uint16_t FileReplace(DosFile& f);
uint16_t FilePlace(DosFile& f);
void FileDiscardRewrite(DosFile& f);
// The rewrite put in place under a journal: flushed to disk and closed like
// FileReplace, then the old target is renamed to its backup (the target's
// own spelling followed by backupSuffix) and the rewrite file to the
// target, spelt as the old one was; the directory is not flushed (the
// journal's commit flushes it once for all its files). The old content
// therefore always stands whole under target or under backup. On a failure
// before the first rename the rewrite file is removed; after it, what
// stands is left for the journal to undo. f ends closed and bound to
// target.
uint16_t FileSwapIn(DosFile& f, const PString& backupSuffix);

// Gives the closed file name the rewrite name of target, so that the next
// rewrite of target writes over it in place instead of freeing one file and
// allocating another. The caller erases the spare when it is done with it.
uint16_t FileKeepAsSpare(const PString& name, const PString& target);

// An exclusive lock on an open file, held until it is closed.
uint16_t FileLock(DosFile& f);
