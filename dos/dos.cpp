// dos/dos.cpp — HostDos: the DOS services the program expects, over POSIX.
// Owns: the seam Dos, HostDos, DosNameCodePage, the mapping of DOS names to
// host names, the clipboard's place in the home directory.
// Used by: the file layer (dos/files.cpp) and the few services above it.
// Leaves to others: buffering, positions and the pending error (files.cpp);
// every call here only returns a code and touches no program state.
#include "dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/exit.h"
#include "link/link.h"

CodePage DosNameCodePage = CodePage::Cp852;

const PString ClipboardName = Str("d:\\clipbord.txt");

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

// The clipboard's file name in the home directory, as a new file gets it and
// as an existing one is matched (without regard to case).
static const char ClipboardHostName[] = "CLIPBORD.TXT";

static uint16_t ErrnoCode() {
  int e = errno;
  return static_cast<uint16_t>(e > 0 && e < 65536 ? e : EIO);
}

static uint8_t AsciiUpper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

static bool SameIgnoringAsciiCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != 0; i++) {
    if (i >= b.size()) return false;
    if (AsciiUpper(static_cast<uint8_t>(a[i])) != AsciiUpper(static_cast<uint8_t>(b[i]))) return false;
  }
  return i == b.size();
}

static bool IsClipboardName(const PString& name) {
  if (name.Length != ClipboardName.Length) return false;
  for (int i = 0; i < name.Length; i++)
    if (AsciiUpper(name.Chars[i]) != AsciiUpper(ClipboardName.Chars[i])) return false;
  return true;
}

static std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != 0) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr && pw.pw_dir != nullptr)
    return pw.pw_dir;
  return "";
}

// A DOS name resolved to a host path: Dir is "" for the current directory or
// the home directory with a trailing "/", Leaf the file name in it.
struct HostName {
  std::string Dir, Leaf;
  std::string Path() const { return Dir.empty() ? Leaf : Dir + Leaf; }
};

// The leaf of an existing entry in dir that equals leaf without regard to
// ASCII case; the exact leaf when it exists, the smallest of several
// otherwise, "" when none. The upper-cased spelling, which every name this
// program makes has, is the smallest of its variants, so when it exists it
// is the answer without reading the directory.
static std::string FindIgnoringCase(const std::string& dir, const std::string& leaf) {
  struct stat st;
  if (lstat((dir + leaf).c_str(), &st) == 0) return leaf;
  std::string upper = leaf;
  for (char& c : upper) c = static_cast<char>(AsciiUpper(static_cast<uint8_t>(c)));
  if (upper != leaf && lstat((dir + upper).c_str(), &st) == 0) return upper;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return "";
  std::string best;
  while (struct dirent* e = readdir(d)) {
    if (!SameIgnoringAsciiCase(e->d_name, leaf)) continue;
    if (best.empty() || best.compare(e->d_name) > 0) best = e->d_name;
  }
  closedir(d);
  return best;
}

// Maps a DOS name to a host name. With existing set, a file already there
// under any ASCII case is taken as it is spelt on the host, and a missing one
// keeps the converted spelling; otherwise the name is the new file's, with
// its ASCII letters upper-cased. *exists tells whether an entry was found
// (only looked up when existing is set). False for a refused name.
static bool MapName(const PString& name, bool existing, HostName* out, bool* exists = nullptr) {
  if (exists != nullptr) *exists = false;
  std::string leaf;
  if (IsClipboardName(name)) {
    std::string home = HomeDirectory();
    if (home.empty()) return false;
    out->Dir = home.back() == '/' ? home : home + "/";
    leaf = ClipboardHostName;
  } else {
    if (name.Length == 0) return false;
    for (int i = 0; i < name.Length; i++)
      if (name.Chars[i] == 0 || name.Chars[i] == '/') return false;
    std::string_view v = View(name);
    if (v == "." || v == "..") return false;
    out->Dir.clear();
    leaf = CodePageToUtf8(DosNameCodePage, v);
  }
  if (existing) {
    std::string found = FindIgnoringCase(out->Dir, leaf);
    if (!found.empty()) {
      out->Leaf = found;
      if (exists != nullptr) *exists = true;
      return true;
    }
  }
  for (char& c : leaf) c = static_cast<char>(AsciiUpper(static_cast<uint8_t>(c)));
  out->Leaf = leaf;
  return true;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

static uint16_t HostOpen(const PString& name, DosHandle* handle) {
  *handle = DosNoHandle;
  HostName h;
  if (!MapName(name, true, &h)) return DosErrBadName;
  int fd = open(h.Path().c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return ErrnoCode();
  *handle = fd;
  return 0;
}

// An existing file of the name (any case) is emptied in place, as DOS does;
// otherwise the file is made under the upper-cased name.
static uint16_t HostCreate(const PString& name, DosHandle* handle) {
  *handle = DosNoHandle;
  HostName h;
  if (!MapName(name, true, &h)) return DosErrBadName;
  int fd = open(h.Path().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return ErrnoCode();
  *handle = fd;
  return 0;
}

static uint16_t HostCreateNew(const PString& name, uint32_t mode, DosHandle* handle) {
  *handle = DosNoHandle;
  HostName h;
  bool exists = false;
  if (!MapName(name, true, &h, &exists)) return DosErrBadName;
  if (exists) return DosErrExists;
  int fd = open(h.Path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                mode != 0 ? static_cast<mode_t>(mode & 07777) : 0666);
  if (fd < 0) return ErrnoCode();
  // O_CREAT's mode passes through the umask; a rewrite file must end with
  // the bits of the file it replaces.
  if (mode != 0 && fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
    uint16_t code = ErrnoCode();
    close(fd);
    unlink(h.Path().c_str());
    return code;
  }
  *handle = fd;
  return 0;
}

// Writing over a file in place costs the disk far less than freeing it and
// allocating a new one. Only a plain file of this user's, linked nowhere
// else, is taken: what is written cannot reach any other file.
static uint16_t HostOpenToReuse(const PString& name, uint32_t mode, DosHandle* handle, int64_t* size) {
  *handle = DosNoHandle;
  *size = 0;
  HostName h;
  if (!MapName(name, true, &h)) return DosErrBadName;
  struct stat before;
  if (lstat(h.Path().c_str(), &before) != 0) return ErrnoCode();
  if (!S_ISREG(before.st_mode)) return DosErrExists;
  int fd = open(h.Path().c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? DosErrExists : ErrnoCode();
  struct stat st;
  uint16_t code = fstat(fd, &st) != 0 ? ErrnoCode() : 0;
  if (code == 0 && (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid() ||
                    st.st_ino != before.st_ino || st.st_dev != before.st_dev)) {
    code = DosErrExists;
  }
  if (code == 0 && mode != 0 && fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) code = ErrnoCode();
  if (code != 0) {
    close(fd);
    return code;
  }
  *handle = fd;
  *size = st.st_size;
  return 0;
}

// On Linux the descriptor is released even when close reports an error, and
// EINTR means only that, so it is not an error here.
static uint16_t HostClose(DosHandle handle) {
  if (close(handle) != 0 && errno != EINTR) return ErrnoCode();
  return 0;
}

static uint16_t HostReadAt(DosHandle handle, int64_t pos, void* buf, uint32_t count, uint32_t* done) {
  *done = 0;
  while (*done < count) {
    ssize_t n = pread(handle, static_cast<uint8_t*>(buf) + *done, count - *done, pos + *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoCode();
    }
    if (n == 0) break;  // end of file
    *done += static_cast<uint32_t>(n);
  }
  return 0;
}

static uint16_t HostWriteAt(DosHandle handle, int64_t pos, const void* buf, uint32_t count, uint32_t* done) {
  *done = 0;
  while (*done < count) {
    ssize_t n = pwrite(handle, static_cast<const uint8_t*>(buf) + *done, count - *done, pos + *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoCode();
    }
    if (n == 0) return DosErrShort;
    *done += static_cast<uint32_t>(n);
  }
  return 0;
}

static uint16_t HostSize(DosHandle handle, int64_t* size) {
  struct stat st;
  if (fstat(handle, &st) != 0) return ErrnoCode();
  *size = st.st_size;
  return 0;
}

static uint16_t HostTruncate(DosHandle handle, int64_t size) {
  while (ftruncate(handle, size) != 0)
    if (errno != EINTR) return ErrnoCode();
  return 0;
}

static uint16_t HostSync(DosHandle handle) {
  while (fsync(handle) != 0)
    if (errno != EINTR) return ErrnoCode();
  return 0;
}

// Only the directory is wanted, so the name itself is not looked up. A file
// system that cannot flush a directory (EINVAL) has nothing more to give;
// that is not a failure.
static uint16_t HostSyncDirectory(const PString& name) {
  HostName h;
  if (!MapName(name, false, &h)) return DosErrBadName;
  int fd = open(h.Dir.empty() ? "." : h.Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoCode();
  uint16_t code = 0;
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno != EINVAL) code = ErrnoCode();
    break;
  }
  close(fd);
  return code;
}

static uint16_t HostErase(const PString& name) {
  HostName h;
  if (!MapName(name, true, &h)) return DosErrBadName;
  if (unlink(h.Path().c_str()) != 0) return ErrnoCode();
  return 0;
}

static uint16_t HostRename(const PString& from, const PString& to) {
  HostName f, t;
  if (!MapName(from, true, &f) || !MapName(to, true, &t)) return DosErrBadName;
  if (rename(f.Path().c_str(), t.Path().c_str()) != 0) return ErrnoCode();
  return 0;
}

static uint16_t HostRenameAsSpelt(const PString& from, const PString& to) {
  HostName f, t;
  bool exists = false;
  if (!MapName(from, true, &f) || !MapName(to, true, &t, &exists)) return DosErrBadName;
  if (!exists && !IsClipboardName(to)) t.Leaf = CodePageToUtf8(DosNameCodePage, View(to));
  if (rename(f.Path().c_str(), t.Path().c_str()) != 0) return ErrnoCode();
  return 0;
}

static uint16_t HostSpelling(const PString& name, PString* spelt) {
  *spelt = name;
  HostName h;
  bool exists = false;
  if (!MapName(name, true, &h, &exists)) return DosErrBadName;
  if (!exists) return DosErrNotFound;
  if (IsClipboardName(name)) return 0;
  // The host name is the DOS name converted, but for the case of its ASCII
  // letters, so it converts back.
  std::string bytes;
  if (!Utf8ToCodePage(DosNameCodePage, h.Leaf, &bytes) || bytes.size() > 255) return DosErrBadName;
  *spelt = BytesText(bytes);
  return 0;
}

static uint16_t HostPlaceNew(const PString& from, const PString& to) {
  HostName f, t;
  bool exists = false;
  if (!MapName(from, true, &f) || !MapName(to, true, &t, &exists)) return DosErrBadName;
  if (exists) return DosErrExists;
  if (renameat2(AT_FDCWD, f.Path().c_str(), AT_FDCWD, t.Path().c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return ErrnoCode();
  // File systems without RENAME_NOREPLACE: link refuses an existing name too.
  if (link(f.Path().c_str(), t.Path().c_str()) != 0) return ErrnoCode();
  if (unlink(f.Path().c_str()) != 0) return ErrnoCode();
  return 0;
}

static uint16_t HostFind(const PString& name, DosEntryKind* kind) {
  *kind = DosEntryKind::Missing;
  HostName h;
  bool exists = false;
  if (!MapName(name, true, &h, &exists)) return DosErrBadName;
  if (!exists) return 0;
  struct stat st;
  if (stat(h.Path().c_str(), &st) != 0) {
    if (errno == ENOENT) return 0;  // a dangling link is no file
    return ErrnoCode();
  }
  *kind = S_ISREG(st.st_mode) ? DosEntryKind::Regular : S_ISDIR(st.st_mode) ? DosEntryKind::Directory
                                                                             : DosEntryKind::Other;
  return 0;
}

static uint16_t HostMode(const PString& name, uint32_t* mode) {
  *mode = 0;
  HostName h;
  if (!MapName(name, true, &h)) return DosErrBadName;
  struct stat st;
  if (stat(h.Path().c_str(), &st) != 0) return ErrnoCode();
  *mode = st.st_mode & 07777;
  return 0;
}

// flock belongs to the open file description, so a second open of the same
// file, in this program or another, is refused.
static uint16_t HostLock(DosHandle handle) {
  while (flock(handle, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return DosErrLocked;
    if (errno != EINTR) return ErrnoCode();
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Clock and free space
// ---------------------------------------------------------------------------

DosDateTime DosDateTimeOf(const std::tm& t) {
  int year = t.tm_year + 1900;
  if (year < 1980) return DosDateTime{1980, 1, 1, 0, 0, 0};
  if (year > 2107) return DosDateTime{2107, 12, 31, 23, 59, 58};
  DosDateTime d;
  d.Year = static_cast<uint16_t>(year);
  d.Month = static_cast<uint8_t>(t.tm_mon + 1);
  d.Day = static_cast<uint8_t>(t.tm_mday);
  d.Hour = static_cast<uint8_t>(t.tm_hour);
  d.Minute = static_cast<uint8_t>(t.tm_min);
  d.Second = static_cast<uint8_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
  return d;
}

// The date and the time come from one reading, so a stamp never pairs one
// day's date with the next day's time.
static void HostLocalDateTime(DosDateTime* now) {
  time_t t = time(nullptr);
  std::tm local;
  if (localtime_r(&t, &local) == nullptr) {
    *now = DosDateTime{1980, 1, 1, 0, 0, 0};
    return;
  }
  *now = DosDateTimeOf(local);
}

static int64_t HostFreeSpace() {
  struct statvfs sv;
  if (statvfs(".", &sv) != 0) return -1;
  unsigned __int128 bytes = static_cast<unsigned __int128>(sv.f_bavail) * sv.f_frsize;
  if (bytes > static_cast<unsigned __int128>(INT64_MAX)) return INT64_MAX;
  return static_cast<int64_t>(bytes);
}

// ---------------------------------------------------------------------------
// Standard output and the driver's link
// ---------------------------------------------------------------------------

static void HostWriteStandardOutput(const char* bytes, uint32_t count) {
  while (count > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<uint32_t>(n);
  }
}

static bool HostLinkPresent() {
  struct stat st;
  return fstat(LinkFd, &st) == 0 && S_ISSOCK(st.st_mode);
}

static bool HostLinkExchange(const std::string& request, std::string* reply) {
  return LinkSend(LinkFd, request, &StopRequested) && LinkReceive(LinkFd, reply, &StopRequested);
}

// ---------------------------------------------------------------------------
// The seam
// ---------------------------------------------------------------------------

const DosCalls HostDos = {
    .Open = HostOpen,
    .Create = HostCreate,
    .CreateNew = HostCreateNew,
    .OpenToReuse = HostOpenToReuse,
    .Close = HostClose,
    .ReadAt = HostReadAt,
    .WriteAt = HostWriteAt,
    .Size = HostSize,
    .Truncate = HostTruncate,
    .Sync = HostSync,
    .SyncDirectory = HostSyncDirectory,
    .Erase = HostErase,
    .Rename = HostRename,
    .RenameAsSpelt = HostRenameAsSpelt,
    .Spelling = HostSpelling,
    .PlaceNew = HostPlaceNew,
    .Find = HostFind,
    .Mode = HostMode,
    .Lock = HostLock,
    .LocalDateTime = HostLocalDateTime,
    .FreeSpace = HostFreeSpace,
    .WriteStandardOutput = HostWriteStandardOutput,
    .LinkPresent = HostLinkPresent,
    .LinkExchange = HostLinkExchange,
};

DosCalls Dos = HostDos;
