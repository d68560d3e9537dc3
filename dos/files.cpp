// dos/files.cpp — byte-addressed files with one block buffer each, and the
// pending I/O error.
// Owns: PendingIoError and every DosFile operation.
// Used by: the record store, the speech front end, the clipboard copy.
// Leaves to others: the host calls (Dos, dos/dos.cpp) and what a failure
// means to the program (the checks that take the pending error).
// What holds between operations, for an open file: (1) the file the program
// sees is the host file with Buf[0, BufLen) laid over it at BufStart; (2)
// when Dirty, Buf[DirtyFrom, DirtyTo) has not reached the host yet, and
// every other byte of the block equals the host's; (3) HostSize is the host
// size as last known, so the size the program sees is the larger of it and
// the block's end.
#include "dos/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

uint16_t PendingIoError = 0;

uint16_t TakePendingIoError() {
  uint16_t code = PendingIoError;
  PendingIoError = 0;
  return code;
}

uint16_t RecordIoError(uint16_t code) {
  PendingIoError = code;
  return code;
}

// ---------------------------------------------------------------------------
// The block
// ---------------------------------------------------------------------------

static int64_t BlockEnd(const DosFile& f) { return f.BufStart + f.BufLen; }

static int64_t VisibleSize(const DosFile& f) {
  return f.BufLen > 0 && BlockEnd(f) > f.HostSize ? BlockEnd(f) : f.HostSize;
}

static void EmptyBlock(DosFile& f) {
  f.BufStart = f.Pos;
  f.BufLen = 0;
  f.Dirty = false;
  f.DirtyFrom = f.DirtyTo = 0;
}

// Writes the unwritten bytes to the host. On failure the block is dropped,
// so that what is read afterwards is what the host holds.
static uint16_t CutStaleBytes(DosFile& f);

static uint16_t WriteBack(DosFile& f) {
  if (!f.Dirty) return 0;
  const uint32_t count = f.DirtyTo - f.DirtyFrom;
  const int64_t at = f.BufStart + f.DirtyFrom;
  // Bytes skipped past the end read as zeros, never as a reused file's old
  // content.
  if (at > f.HostSize) {
    const uint16_t cut = CutStaleBytes(f);
    if (cut != 0) {
      EmptyBlock(f);
      return cut;
    }
  }
  uint32_t done = 0;
  uint16_t code = Dos.WriteAt(f.Handle, at, f.Buf + f.DirtyFrom, count, &done);
  if (done > 0 && at + done > f.HostSize) f.HostSize = at + done;
  if (code == 0 && done < count) code = DosErrShort;
  if (code != 0) {
    EmptyBlock(f);
    return code;
  }
  f.Dirty = false;
  f.DirtyFrom = f.DirtyTo = 0;
  return 0;
}

// How far a block loaded for a step back reaches past the block it follows,
// so that an entry read across that boundary (a key of up to 255 bytes and
// its frame) is still inside it.
static constexpr uint32_t BackStepReach = 512;

// Fills the block for a read at Pos. Reading on from where the block ended,
// or after a jump, the block starts at Pos; stepping back to just before the
// block, it ends a little past the old start, so that walking a file
// backwards entry by entry costs one host read per block, as forwards does.
// A jump reads a small block, no smaller than the read that asked for it
// (want, its bytes still to come); a load that streams on from the last one
// reads at least StreamReadSize and doubles the last size up to
// FileBlockSize: loading a record scattered over a data file costs one host
// read of about its own size, streaming an index whole blocks.
static constexpr uint32_t JumpReadSize = 512;
static constexpr uint32_t StreamReadSize = 4096;

static uint16_t LoadBlock(DosFile& f, uint32_t want) {
  const bool streaming = f.BufLen > 0 && (f.Pos == BlockEnd(f) ||
                                          (f.Pos < f.BufStart && f.BufStart - f.Pos <= BackStepReach));
  uint32_t size = want > JumpReadSize ? (want < FileBlockSize ? want : FileBlockSize) : JumpReadSize;
  if (streaming && f.LastLoadSize > 0) {
    uint32_t grown = f.LastLoadSize >= FileBlockSize / 2 ? FileBlockSize : f.LastLoadSize * 2;
    if (grown < StreamReadSize) grown = StreamReadSize;
    if (grown > size) size = grown;
  }
  int64_t start = f.Pos;
  if (f.BufLen > 0 && f.Pos < f.BufStart && f.BufStart - f.Pos <= size - BackStepReach) {
    start = f.BufStart + BackStepReach - static_cast<int64_t>(size);
    if (start < 0) start = 0;
  }
  uint16_t code = WriteBack(f);
  if (code != 0) return code;
  uint32_t done = 0;
  code = Dos.ReadAt(f.Handle, start, f.Buf, size, &done);
  if (code != 0) {
    EmptyBlock(f);
    return code;
  }
  // A reused rewrite's old bytes are not the program's to see.
  if (f.StaleEnd > f.HostSize && start + done > f.HostSize)
    done = start < f.HostSize ? static_cast<uint32_t>(f.HostSize - start) : 0;
  f.BufStart = start;
  f.BufLen = done;
  f.LastLoadSize = size;
  if (done > 0 && start + done > f.HostSize) f.HostSize = start + done;
  return 0;
}

static void Release(DosFile& f) {
  std::free(f.Buf);
  f.Buf = nullptr;
  f.Handle = DosNoHandle;
  f.IsOpen = false;
  f.Pos = 0;
  EmptyBlock(f);
}

// Makes f the open file of handle h, at position 0.
static uint16_t Opened(DosFile& f, DosHandle h, int64_t size) {
  f.Buf = static_cast<uint8_t*>(std::malloc(FileBlockSize));
  if (f.Buf == nullptr) {
    Dos.Close(h);
    return RecordIoError(ENOMEM);
  }
  f.Handle = h;
  f.IsOpen = true;
  f.Pos = 0;
  f.HostSize = size;
  f.StaleEnd = 0;
  f.LastLoadSize = 0;
  EmptyBlock(f);
  return 0;
}

// The host file cut to the size the program sees, once the block is out.
static uint16_t CutStaleBytes(DosFile& f) {
  if (f.StaleEnd <= f.HostSize) return 0;
  const uint16_t code = Dos.Truncate(f.Handle, f.HostSize);
  if (code == 0) f.StaleEnd = 0;
  return code;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

void FileBind(DosFile& f, const PString& name) {
  f.Name = name;
  f.IsRewrite = false;
}

uint16_t FileOpen(DosFile& f) {
  if (f.IsOpen) FileClose(f);
  DosHandle h = DosNoHandle;
  uint16_t code = Dos.Open(f.Name, &h);
  if (code != 0) return RecordIoError(code);
  int64_t size = 0;
  code = Dos.Size(h, &size);
  if (code != 0) {
    Dos.Close(h);
    return RecordIoError(code);
  }
  return Opened(f, h, size);
}

uint16_t FileCreate(DosFile& f) {
  if (f.IsOpen) FileClose(f);
  DosHandle h = DosNoHandle;
  uint16_t code = Dos.Create(f.Name, &h);
  if (code != 0) return RecordIoError(code);
  return Opened(f, h, 0);
}

uint16_t FileCreateNew(DosFile& f) {
  if (f.IsOpen) FileClose(f);
  DosHandle h = DosNoHandle;
  uint16_t code = Dos.CreateNew(f.Name, 0, &h);
  if (code != 0) return RecordIoError(code);
  return Opened(f, h, 0);
}

uint16_t FileClose(DosFile& f) {
  if (!f.IsOpen) return RecordIoError(DosErrNotOpen);
  uint16_t code = WriteBack(f);
  uint16_t closed = Dos.Close(f.Handle);
  Release(f);
  if (code == 0) code = closed;
  return code != 0 ? RecordIoError(code) : 0;
}

// ---------------------------------------------------------------------------
// Positions and transfers
// ---------------------------------------------------------------------------

uint16_t FileSeek(DosFile& f, int64_t pos) {
  if (!f.IsOpen) return RecordIoError(DosErrNotOpen);
  if (pos < 0) return RecordIoError(EINVAL);
  f.Pos = pos;
  if (f.Dirty && (pos < f.BufStart || pos > BlockEnd(f))) {
    uint16_t code = WriteBack(f);
    if (code != 0) return RecordIoError(code);
  }
  return 0;
}

uint16_t FileRead(DosFile& f, void* buf, uint32_t count) {
  if (!f.IsOpen) return RecordIoError(DosErrNotOpen);
  uint8_t* out = static_cast<uint8_t*>(buf);
  uint32_t left = count;
  while (left > 0) {
    if (f.BufLen > 0 && f.Pos >= f.BufStart && f.Pos < BlockEnd(f)) {
      const uint32_t off = static_cast<uint32_t>(f.Pos - f.BufStart);
      const uint32_t n = left < f.BufLen - off ? left : f.BufLen - off;
      std::memcpy(out, f.Buf + off, n);
      out += n;
      left -= n;
      f.Pos += n;
      continue;
    }
    uint16_t code = LoadBlock(f, left);
    if (code != 0) return RecordIoError(code);
    if (f.Pos >= BlockEnd(f)) return RecordIoError(DosErrShort);  // end of file
  }
  return 0;
}

uint16_t FileWrite(DosFile& f, const void* buf, uint32_t count) {
  if (!f.IsOpen) return RecordIoError(DosErrNotOpen);
  const uint8_t* in = static_cast<const uint8_t*>(buf);
  uint32_t left = count;
  while (left > 0) {
    const bool inBlock = f.Pos >= f.BufStart && f.Pos <= BlockEnd(f) && f.Pos < f.BufStart + FileBlockSize;
    if (!inBlock) {
      uint16_t code = WriteBack(f);
      if (code != 0) return RecordIoError(code);
      EmptyBlock(f);
    }
    const uint32_t off = static_cast<uint32_t>(f.Pos - f.BufStart);
    const uint32_t n = left < FileBlockSize - off ? left : FileBlockSize - off;
    std::memcpy(f.Buf + off, in, n);
    if (!f.Dirty) {
      f.Dirty = true;
      f.DirtyFrom = off;
      f.DirtyTo = off + n;
    } else {
      if (off < f.DirtyFrom) f.DirtyFrom = off;
      if (off + n > f.DirtyTo) f.DirtyTo = off + n;
    }
    if (off + n > f.BufLen) f.BufLen = off + n;
    in += n;
    left -= n;
    f.Pos += n;
  }
  return 0;
}

int64_t FilePos(DosFile& f) {
  if (!f.IsOpen) {
    RecordIoError(DosErrNotOpen);
    return -1;
  }
  return f.Pos;
}

int64_t FileSize(DosFile& f) {
  if (!f.IsOpen) {
    RecordIoError(DosErrNotOpen);
    return -1;
  }
  return VisibleSize(f);
}

bool FileEofNotOpen() {
  RecordIoError(DosErrNotOpen);
  return true;
}

uint16_t FilePeek(DosFile& f, const uint8_t** bytes, uint32_t* count) {
  *bytes = nullptr;
  *count = 0;
  if (!f.IsOpen) return RecordIoError(DosErrNotOpen);
  if (f.Pos >= VisibleSize(f)) return 0;
  if (f.BufLen == 0 || f.Pos < f.BufStart || f.Pos >= BlockEnd(f)) {
    uint16_t code = LoadBlock(f, 1);
    if (code != 0) return RecordIoError(code);
    if (f.Pos < f.BufStart || f.Pos >= BlockEnd(f)) return RecordIoError(DosErrShort);
  }
  const uint32_t off = static_cast<uint32_t>(f.Pos - f.BufStart);
  *bytes = f.Buf + off;
  *count = f.BufLen - off;
  return 0;
}

uint16_t FileTruncate(DosFile& f, int64_t size) {
  if (!f.IsOpen) return RecordIoError(DosErrNotOpen);
  if (size < 0) return RecordIoError(EINVAL);
  uint16_t code = WriteBack(f);
  if (code == 0 && size > f.HostSize) code = CutStaleBytes(f);
  if (code != 0) return RecordIoError(code);
  code = Dos.Truncate(f.Handle, size);
  if (code != 0) return RecordIoError(code);
  f.HostSize = size;
  if (f.StaleEnd > size) f.StaleEnd = 0;
  if (f.BufStart >= size)
    f.BufLen = 0;
  else if (BlockEnd(f) > size)
    f.BufLen = static_cast<uint32_t>(size - f.BufStart);
  return 0;
}

uint16_t FileFlush(DosFile& f) {
  if (!f.IsOpen) return RecordIoError(DosErrNotOpen);
  uint16_t code = WriteBack(f);
  if (code == 0) code = Dos.Sync(f.Handle);
  return code != 0 ? RecordIoError(code) : 0;
}

uint16_t FileWriteOut(DosFile& f) {
  if (!f.IsOpen) return RecordIoError(DosErrNotOpen);
  uint16_t code = WriteBack(f);
  return code != 0 ? RecordIoError(code) : 0;
}

// ---------------------------------------------------------------------------
// Files by name
// ---------------------------------------------------------------------------

uint16_t FileErase(const PString& name) {
  uint16_t code = Dos.Erase(name);
  return code != 0 ? RecordIoError(code) : 0;
}

uint16_t FileRename(const PString& from, const PString& to) {
  uint16_t code = Dos.Rename(from, to);
  return code != 0 ? RecordIoError(code) : 0;
}

uint16_t FileRenameAsSpelt(const PString& from, const PString& to) {
  uint16_t code = Dos.RenameAsSpelt(from, to);
  return code != 0 ? RecordIoError(code) : 0;
}

uint16_t FileSpelling(const PString& name, PString* spelt) {
  uint16_t code = Dos.Spelling(name, spelt);
  if (code != 0) *spelt = name;
  return code != 0 ? RecordIoError(code) : 0;
}

int64_t FileSizeOf(const PString& name) {
  DosFile file;
  FileBind(file, name);
  const uint16_t code = FileOpen(file);
  const int64_t size = code == 0 ? FileSize(file) : code == DosErrNotFound ? -1 : -2;
  if (file.IsOpen) FileClose(file);
  TakePendingIoError();
  return size;
}

uint16_t FileFind(const PString& name, DosEntryKind* kind) {
  uint16_t code = Dos.Find(name, kind);
  if (code != 0) *kind = DosEntryKind::Missing;
  return code != 0 ? RecordIoError(code) : 0;
}

uint16_t FileSyncDirectory(const PString& name) {
  uint16_t code = Dos.SyncDirectory(name);
  return code != 0 ? RecordIoError(code) : 0;
}

uint16_t FileLock(DosFile& f) {
  if (!f.IsOpen) return RecordIoError(DosErrNotOpen);
  uint16_t code = Dos.Lock(f.Handle);
  return code != 0 ? RecordIoError(code) : 0;
}

// ---------------------------------------------------------------------------
// Rewriting a file under its old name
// ---------------------------------------------------------------------------

// The rewrite file is the target's name with ".$$$" after it, so two
// databases in one directory never share one.
static const PString RewriteSuffix = Str(".$$$");

PString RewriteNameOf(const PString& target) { return Concat(target, RewriteSuffix); }

uint16_t FileCreateRewrite(DosFile& f, const PString& target) {
  if (f.IsOpen) FileClose(f);
  if (target.Length == 0 || target.Length > 255 - RewriteSuffix.Length) return RecordIoError(DosErrBadName);
  FileBind(f, RewriteNameOf(target));
  f.IsRewrite = true;
  f.RewriteTarget = target;
  uint32_t mode = 0;
  uint16_t code = Dos.Mode(target, &mode);
  if (code != 0 && code != DosErrNotFound) return RecordIoError(code);
  DosHandle h = DosNoHandle;
  code = Dos.CreateNew(f.Name, mode, &h);
  if (code != DosErrExists) return code != 0 ? RecordIoError(code) : Opened(f, h, 0);
  int64_t oldSize = 0;
  code = Dos.OpenToReuse(f.Name, mode, &h, &oldSize);
  if (code == 0) {
    code = Opened(f, h, 0);
    if (code == 0) f.StaleEnd = oldSize;
    return code;
  }
  if (code != DosErrExists) return RecordIoError(code);
  // Anything else planted under the name is removed (a symbolic link
  // itself, not what it points at), and the file made anew.
  code = Dos.Erase(f.Name);
  if (code == 0 || code == DosErrNotFound) code = Dos.CreateNew(f.Name, mode, &h);
  if (code != 0) return RecordIoError(code);
  return Opened(f, h, 0);
}

uint16_t FileKeepAsSpare(const PString& name, const PString& target) {
  uint16_t code = Dos.Rename(name, RewriteNameOf(target));
  return code != 0 ? RecordIoError(code) : 0;
}

// A closed rewrite file that will not be put in place.
static void DropRewriteFile(DosFile& f) {
  Dos.Erase(f.Name);
  f.IsRewrite = false;
}

// The rewrite file's content flushed to disk and the file closed; on a
// failure it is removed. The failure is not yet made pending.
static uint16_t CloseRewrite(DosFile& f) {
  if (!f.IsOpen) return DosErrNotOpen;
  if (!f.IsRewrite) return EINVAL;
  uint16_t code = WriteBack(f);
  if (code == 0) code = CutStaleBytes(f);
  if (code == 0) code = Dos.Sync(f.Handle);
  uint16_t closed = Dos.Close(f.Handle);
  Release(f);
  if (code == 0) code = closed;
  if (code != 0) DropRewriteFile(f);
  return code;
}

static uint16_t FinishRewrite(DosFile& f, bool mayReplace) {
  uint16_t code = CloseRewrite(f);
  if (code != 0) return RecordIoError(code);
  code = mayReplace ? Dos.Rename(f.Name, f.RewriteTarget) : Dos.PlaceNew(f.Name, f.RewriteTarget);
  if (code != 0) {
    DropRewriteFile(f);
    return RecordIoError(code);
  }
  FileBind(f, f.RewriteTarget);
  // The new name must reach the disk as the content did, or a power loss
  // could bring back the old file (or none). When only this fails, the new
  // file stands whole under the target's name and the failure is reported.
  code = Dos.SyncDirectory(f.Name);
  return code != 0 ? RecordIoError(code) : 0;
}

uint16_t FileReplace(DosFile& f) { return FinishRewrite(f, true); }

uint16_t FilePlace(DosFile& f) { return FinishRewrite(f, false); }

// The old file is moved aside before the new one takes its name, so the
// name would come back upper-cased as a new file's does: both renames keep
// the spelling the old file had.
uint16_t FileSwapIn(DosFile& f, const PString& backupSuffix) {
  uint16_t code = CloseRewrite(f);
  if (code != 0) return RecordIoError(code);
  PString spelt;
  code = Dos.Spelling(f.RewriteTarget, &spelt);
  if (code == 0) code = Dos.RenameAsSpelt(f.RewriteTarget, Concat(spelt, backupSuffix));
  if (code != 0) {
    DropRewriteFile(f);
    return RecordIoError(code);
  }
  f.IsRewrite = false;
  code = Dos.RenameAsSpelt(f.Name, spelt);
  FileBind(f, spelt);
  return code != 0 ? RecordIoError(code) : 0;
}

void FileDiscardRewrite(DosFile& f) {
  if (f.IsOpen) {
    Dos.Close(f.Handle);
    Release(f);
  }
  if (f.IsRewrite) DropRewriteFile(f);
}
