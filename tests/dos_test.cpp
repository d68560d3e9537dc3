// tests/dos_test.cpp — the platform layer: the pending error, names, the
// block buffer, atomic replacement, the lock, the clock, the program's end.
#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <strings.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/exit.h"
#include "dos/files.h"
#include "tests/support/e2e.h"
#include "tests/support/fault_dos.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The names in the current directory, sorted, without "." and "..".
std::set<std::string> Listing(const std::string& dir = ".") {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != ".." && n != "home") names.insert(n);
  }
  closedir(d);
  return names;
}

// Writes bytes as the whole file named name, through the layer.
void WriteThrough(const PString& name, const std::string& bytes) {
  DosFile f;
  FileBind(f, name);
  ASSERT_EQ(FileCreate(f), 0);
  ASSERT_EQ(FileWrite(f, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  ASSERT_EQ(FileClose(f), 0);
}

class DosFiles : public DosTestDir {};

// ---------------------------------------------------------------------------
// The pending error
// ---------------------------------------------------------------------------

TEST_F(DosFiles, AFailureStaysPendingThroughLaterSuccessesUntilTaken) {
  DosFile missing, good;
  FileBind(missing, Str("NONE.DTA"));
  EXPECT_EQ(FileOpen(missing), DosErrNotFound);
  // (a) later operations still run and succeed, (b) their success leaves the
  // code alone.
  FileBind(good, Str("GOOD.DTA"));
  EXPECT_EQ(FileCreate(good), 0);
  EXPECT_EQ(FileWrite(good, "abc", 3), 0);
  EXPECT_EQ(FileClose(good), 0);
  EXPECT_EQ(ReadWholeFile("GOOD.DTA"), "abc");
  EXPECT_EQ(PendingIoError, DosErrNotFound);
  // (c) a second failure replaces the code; (d) taking it clears the slot.
  uint8_t b;
  EXPECT_EQ(FileRead(missing, &b, 1), DosErrNotOpen);
  EXPECT_EQ(TakePendingIoError(), DosErrNotOpen);
  EXPECT_EQ(TakePendingIoError(), 0);
}

TEST_F(DosFiles, ReadsThatEndShortFail) {
  WriteWholeFile("TEN.DTA", "0123456789");
  DosFile f;
  FileBind(f, Str("ten.dta"));
  ASSERT_EQ(FileOpen(f), 0);
  const struct { int64_t At; uint32_t Count; uint16_t Code; } Cases[] = {
      {0, 10, 0}, {5, 6, DosErrShort}, {10, 1, DosErrShort}, {20, 1, DosErrShort}, {9, 1, 0}, {3, 0, 0},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(testing::Message() << c.Count << " bytes at " << c.At);
    char buf[16] = {};
    ASSERT_EQ(FileSeek(f, c.At), 0);
    EXPECT_EQ(FileRead(f, buf, c.Count), c.Code);
    EXPECT_EQ(TakePendingIoError(), c.Code);
    if (c.Code == 0) {
      EXPECT_EQ(std::string(buf, c.Count), std::string("0123456789").substr(c.At, c.Count));
    }
  }
  EXPECT_EQ(FileClose(f), 0);
}

// A disk that fills up takes fewer bytes than asked with no error of its own.
static uint16_t HalfWriteAt(DosHandle h, int64_t pos, const void* buf, uint32_t count, uint32_t* done) {
  return HostDos.WriteAt(h, pos, buf, count / 2, done);
}

TEST_F(DosFiles, AWriteThatEndsShortFailsByTheCloseAtLatest) {
  DosFile f;
  FileBind(f, Str("FULL.DTA"));
  ASSERT_EQ(FileCreate(f), 0);
  Dos.WriteAt = HalfWriteAt;
  FileWrite(f, "abcdefgh", 8);
  EXPECT_EQ(FileClose(f), DosErrShort);
  EXPECT_EQ(TakePendingIoError(), DosErrShort);
  EXPECT_FALSE(f.IsOpen);
}

TEST_F(DosFiles, EveryOperationOnAClosedFileFails) {
  WriteWholeFile("X.DTA", "data");
  DosFile f;
  FileBind(f, Str("X.DTA"));
  ASSERT_EQ(FileOpen(f), 0);
  ASSERT_EQ(FileClose(f), 0);
  char buf[4];
  const struct { const char* Op; std::function<void()> Run; } Ops[] = {
      {"read", [&] { EXPECT_EQ(FileRead(f, buf, 1), DosErrNotOpen); }},
      {"write", [&] { EXPECT_EQ(FileWrite(f, "z", 1), DosErrNotOpen); }},
      {"seek", [&] { EXPECT_EQ(FileSeek(f, 0), DosErrNotOpen); }},
      {"position", [&] { EXPECT_EQ(FilePos(f), -1); }},
      {"size", [&] { EXPECT_EQ(FileSize(f), -1); }},
      {"end of file", [&] { EXPECT_TRUE(FileEof(f)); }},
      {"truncate", [&] { EXPECT_EQ(FileTruncate(f, 0), DosErrNotOpen); }},
      {"flush", [&] { EXPECT_EQ(FileFlush(f), DosErrNotOpen); }},
      {"close", [&] { EXPECT_EQ(FileClose(f), DosErrNotOpen); }},
      {"lock", [&] { EXPECT_EQ(FileLock(f), DosErrNotOpen); }},
      {"replace", [&] { EXPECT_EQ(FileReplace(f), DosErrNotOpen); }},
  };
  for (const auto& op : Ops) {
    SCOPED_TRACE(op.Op);
    op.Run();
    EXPECT_EQ(TakePendingIoError(), DosErrNotOpen);
  }
  EXPECT_EQ(ReadWholeFile("X.DTA"), "data");
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

TEST_F(DosFiles, AnExistingFileIsFoundWithoutRegardToCase) {
  WriteWholeFile("knihy.dta", "lower");
  for (const char* spelling : {"knihy.dta", "KNIHY.DTA", "Knihy.Dta"}) {
    SCOPED_TRACE(spelling);
    DosFile f;
    FileBind(f, Str(spelling));
    ASSERT_EQ(FileOpen(f), 0);
    char buf[5];
    EXPECT_EQ(FileRead(f, buf, 5), 0);
    EXPECT_EQ(std::string(buf, 5), "lower");
    EXPECT_EQ(FileClose(f), 0);
  }
  // Creating under another spelling empties that file instead of adding one.
  WriteThrough(Str("KNIHY.DTA"), "new");
  EXPECT_EQ(Listing(), std::set<std::string>{"knihy.dta"});
  EXPECT_EQ(ReadWholeFile("knihy.dta"), "new");
  // Erase and rename find it too.
  EXPECT_EQ(FileRename(Str("Knihy.DTA"), Str("kopie.dta")), 0);
  EXPECT_EQ(Listing(), std::set<std::string>{"KOPIE.DTA"});
  EXPECT_EQ(FileErase(Str("kopie.DTA")), 0);
  EXPECT_TRUE(Listing().empty());
  EXPECT_EQ(PendingIoError, 0);
}

TEST_F(DosFiles, NewFilesGetUpperCaseAsciiAndCodePageLettersAsUtf8) {
  const struct { CodePage Page; const char* Dos; const char* Host; } Cases[] = {
      {CodePage::Cp852, "knihy.dta", "KNIHY.DTA"},
      {CodePage::Cp852, "temp.$$$", "TEMP.$$$"},
      {CodePage::Cp852, "\x9Ftenka.ix0", "\xC4\x8DTENKA.IX0"},        // č
      {CodePage::Kamenicky, "\x87tenka.ix0", "\xC4\x8DTENKA.IX0"},    // č
      {CodePage::Kamenicky, "\x80\x9F.dri", "\xC4\x8C\xC5\xA5.DRI"},  // Č ť
      {CodePage::Cp852, "\xAC\x9C.dri", "\xC4\x8C\xC5\xA5.DRI"},      // Č ť
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Host);
    DosNameCodePage = c.Page;
    WriteThrough(Str(c.Dos), "x");
    EXPECT_EQ(Listing(), std::set<std::string>{c.Host});
    DosEntryKind kind;
    EXPECT_EQ(Dos.Find(Str(c.Dos), &kind), 0);
    EXPECT_EQ(kind, DosEntryKind::Regular);
    EXPECT_EQ(FileErase(Str(c.Dos)), 0);
  }
  DosNameCodePage = CodePage::Cp852;
}

TEST_F(DosFiles, ACodePageNameFindsTheUtf8FileThatACopyLeft) {
  WriteWholeFile("\xC4\x8Dtenka.dta", "kam");  // čtenka.dta
  DosNameCodePage = CodePage::Kamenicky;
  DosFile f;
  FileBind(f, Str("\x87TENKA.DTA"));
  EXPECT_EQ(FileOpen(f), 0);
  EXPECT_EQ(FileSize(f), 3);
  EXPECT_EQ(FileClose(f), 0);
  DosNameCodePage = CodePage::Cp852;
  FileBind(f, Str("\x9F" "TENKA.dta"));
  EXPECT_EQ(FileOpen(f), 0);
  EXPECT_EQ(FileClose(f), 0);
}

TEST_F(DosFiles, NamesTheHostCannotTakeAreRefused) {
  const PString Refused[] = {Str(""), Str("."), Str(".."), Str("a/b"), Str("../KNIHY.DTA"), BytesText("a\0b", 3)};
  for (const PString& name : Refused) {
    SCOPED_TRACE(ToStdString(name));
    DosFile f;
    FileBind(f, name);
    EXPECT_EQ(FileCreate(f), DosErrBadName);
    EXPECT_EQ(FileOpen(f), DosErrBadName);
    EXPECT_EQ(FileErase(name), DosErrBadName);
    EXPECT_EQ(TakePendingIoError(), DosErrBadName);
    DosEntryKind kind = DosEntryKind::Regular;
    EXPECT_EQ(Dos.Find(name, &kind), DosErrBadName);
    EXPECT_EQ(kind, DosEntryKind::Missing);
    EXPECT_EQ(Dos.SyncDirectory(name), DosErrBadName);  // maps without a look-up
  }
  EXPECT_TRUE(Listing().empty());
  EXPECT_FALSE(Exists("../KNIHY.DTA"));
}

TEST_F(DosFiles, TheClipboardLivesInTheHomeDirectory) {
  WriteThrough(ClipboardName, "one\r\n");
  EXPECT_EQ(ReadWholeFile(Home + "/CLIPBORD.TXT"), "one\r\n");
  std::rename((Home + "/CLIPBORD.TXT").c_str(), (Home + "/clipbord.txt").c_str());
  DosFile f;
  FileBind(f, Str("D:\\CLIPBORD.TXT"));
  ASSERT_EQ(FileOpen(f), 0);
  EXPECT_EQ(FileSize(f), 5);
  EXPECT_EQ(FileClose(f), 0);
  DosEntryKind kind;
  EXPECT_EQ(Dos.Find(ClipboardName, &kind), 0);
  EXPECT_EQ(kind, DosEntryKind::Regular);
  EXPECT_TRUE(Listing().empty());  // nothing in the current directory

  // Without HOME the home is the password database's entry: neither the
  // clipboard left in the old home nor one in the current directory is found.
  WriteWholeFile("CLIPBORD.TXT", "here");
  unsetenv("HOME");
  const struct passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  bool inPasswdHome = false;
  for (const std::string& n : FilesIn(pw->pw_dir)) inPasswdHome |= strcasecmp(n.c_str(), "clipbord.txt") == 0;
  EXPECT_EQ(Dos.Find(ClipboardName, &kind), 0);
  EXPECT_EQ(kind, inPasswdHome ? DosEntryKind::Regular : DosEntryKind::Missing);
  EXPECT_EQ(Dos.SyncDirectory(ClipboardName), 0);
}

// ---------------------------------------------------------------------------
// The block buffer
// ---------------------------------------------------------------------------

int32_t HostTransfers = 0;
uint16_t CountedReadAt(DosHandle h, int64_t pos, void* buf, uint32_t count, uint32_t* done) {
  HostTransfers++;
  return HostDos.ReadAt(h, pos, buf, count, done);
}
uint16_t CountedWriteAt(DosHandle h, int64_t pos, const void* buf, uint32_t count, uint32_t* done) {
  HostTransfers++;
  return HostDos.WriteAt(h, pos, buf, count, done);
}

// Index-like entries: a length byte, that many key bytes, a 4-byte value and
// the length again at the end, so the file can be walked backwards.
std::string Entry(int i) {
  std::string key = std::to_string(i * 7919 % 100003);
  std::string e(1, static_cast<char>(key.size()));
  e += key;
  e.append(reinterpret_cast<const char*>(&i), 4);
  e += static_cast<char>(key.size());
  return e;
}

TEST_F(DosFiles, StreamingEntriesCostsCopiesNotHostCalls) {
  constexpr int Count = 100000;
  std::string model;
  HostTransfers = 0;
  Dos.ReadAt = CountedReadAt;
  Dos.WriteAt = CountedWriteAt;
  DosFile f;
  FileBind(f, Str("STREAM.IX0"));
  ASSERT_EQ(FileCreate(f), 0);
  for (int i = 0; i < Count; i++) {
    std::string e = Entry(i);
    ASSERT_EQ(FileWrite(f, e.data(), static_cast<uint32_t>(e.size())), 0);
    model += e;
  }
  ASSERT_EQ(FileSize(f), static_cast<int64_t>(model.size()));
  ASSERT_EQ(FileClose(f), 0);
  const int32_t blocks = static_cast<int32_t>(model.size() / FileBlockSize) + 1;
  EXPECT_LE(HostTransfers, blocks);
  EXPECT_EQ(ReadWholeFile("STREAM.IX0"), model);

  // Forward, entry by entry, with the end-of-file test before each.
  HostTransfers = 0;
  ASSERT_EQ(FileOpen(f), 0);
  int read = 0;
  while (!FileEof(f)) {
    uint8_t len;
    char rest[64];
    ASSERT_EQ(FileRead(f, &len, 1), 0);
    ASSERT_EQ(FileRead(f, rest, len + 5u), 0);
    ASSERT_EQ(std::string(1, static_cast<char>(len)) + std::string(rest, len + 5u), Entry(read));
    read++;
  }
  EXPECT_EQ(read, Count);
  // A read after opening starts small and grows up to a whole block
  // (0.5, 4, 8, 16, 32 KiB first), so streaming costs a handful more.
  EXPECT_LE(HostTransfers, blocks + 5);

  // Backwards by back steps: to P - 1 for the trailing length, then to the
  // entry's start, read it, and return there.
  HostTransfers = 0;
  int64_t p = FilePos(f);
  for (int i = Count - 1; i >= 0; i--) {
    uint8_t len;
    ASSERT_EQ(FileSeek(f, p - 1), 0);
    ASSERT_EQ(FileRead(f, &len, 1), 0);
    p = p - len - 6;
    ASSERT_EQ(FileSeek(f, p), 0);
    char whole[64];
    ASSERT_EQ(FileRead(f, whole, len + 6u), 0);
    ASSERT_EQ(std::string(whole, len + 6u), Entry(i));
  }
  EXPECT_EQ(p, 0);
  EXPECT_LE(HostTransfers, blocks + blocks / 64 + 2);
  EXPECT_EQ(FileClose(f), 0);
  EXPECT_EQ(PendingIoError, 0);
}

// Records loaded from scattered places: one host read each, of about the
// record's own size, whether it is short or the longest (4096 bytes).
int64_t HostBytesAsked = 0;
uint16_t SizedReadAt(DosHandle h, int64_t pos, void* buf, uint32_t count, uint32_t* done) {
  HostTransfers++;
  HostBytesAsked += count;
  return HostDos.ReadAt(h, pos, buf, count, done);
}

TEST_F(DosFiles, AReadAfterAJumpIsOneHostReadOfAboutItsSize) {
  std::string model(4 << 20, '\0');
  std::mt19937 random(7);
  for (char& c : model) c = static_cast<char>(random());
  WriteWholeFile("KNIHY.DTA", model);
  DosFile f;
  FileBind(f, Str("KNIHY.DTA"));
  ASSERT_EQ(FileOpen(f), 0);
  Dos.ReadAt = SizedReadAt;
  for (uint32_t size : {18u, 336u, 4096u}) {
    SCOPED_TRACE(size);
    HostTransfers = 0;
    HostBytesAsked = 0;
    constexpr int Loads = 200;
    for (int n = 0; n < Loads; n++) {
      const int64_t at = static_cast<int64_t>(random() % (model.size() - size));
      std::vector<char> got(size);
      ASSERT_EQ(FileSeek(f, at), 0);
      ASSERT_EQ(FileRead(f, got.data(), size), 0);
      ASSERT_EQ(std::string(got.data(), size), model.substr(static_cast<size_t>(at), size));
    }
    EXPECT_LE(HostTransfers, Loads);
    EXPECT_LE(HostBytesAsked, static_cast<int64_t>(Loads) * std::max(size, 512u));
  }
  EXPECT_EQ(FileClose(f), 0);
}

// Random seeks, reads, writes and truncations against a string that plays
// the plain file; writes past the end leave zero bytes as a host file does.
TEST_F(DosFiles, MixedAccessBehavesAsAPlainFile) {
  std::mt19937 rng(12345);
  std::string model = "seed";
  WriteWholeFile("MIX.DTA", model);
  DosFile f;
  FileBind(f, Str("MIX.DTA"));
  ASSERT_EQ(FileOpen(f), 0);
  int64_t pos = 0;
  const int64_t Span = 3 * FileBlockSize;
  for (int step = 0; step < 20000; step++) {
    SCOPED_TRACE(step);
    int op = static_cast<int>(rng() % 100);
    if (op < 30) {
      pos = rng() % 4 == 0 ? pos - static_cast<int64_t>(rng() % 8) : static_cast<int64_t>(rng() % Span);
      if (pos < 0) pos = 0;
      ASSERT_EQ(FileSeek(f, pos), 0);
    } else if (op < 60) {
      uint32_t n = rng() % 5 == 0 ? rng() % (2 * FileBlockSize) : rng() % 40;
      std::string bytes(n, '\0');
      for (auto& c : bytes) c = static_cast<char>('a' + rng() % 26);
      ASSERT_EQ(FileWrite(f, bytes.data(), n), 0);
      if (n > 0 && static_cast<int64_t>(model.size()) < pos + n) model.resize(pos + n, '\0');  // an empty write extends nothing
      if (n > 0) model.replace(pos, n, bytes);
      pos += n;
    } else if (op < 95) {
      uint32_t n = rng() % 5 == 0 ? rng() % (2 * FileBlockSize) : rng() % 40;
      std::string got(n, '\0');
      uint16_t code = FileRead(f, got.data(), n);
      bool fits = n == 0 || pos + n <= static_cast<int64_t>(model.size());
      ASSERT_EQ(code, fits ? 0 : DosErrShort);
      TakePendingIoError();
      if (fits) {
        if (n > 0) {
          ASSERT_EQ(got, model.substr(pos, n));
        }
        pos += n;
      } else {
        pos = FilePos(f);  // where the short read left it
        ASSERT_EQ(FileSeek(f, pos), 0);
      }
    } else if (op < 98) {
      int64_t size = static_cast<int64_t>(rng() % (model.size() + 1));
      ASSERT_EQ(FileTruncate(f, size), 0);
      model.resize(size);
    } else {
      ASSERT_EQ(FileFlush(f), 0);
      ASSERT_EQ(ReadWholeFile("MIX.DTA"), model);
    }
    ASSERT_EQ(FileSize(f), static_cast<int64_t>(model.size()));
    ASSERT_EQ(FilePos(f), pos);
    ASSERT_EQ(FileEof(f), pos >= static_cast<int64_t>(model.size()));
  }
  ASSERT_EQ(FileClose(f), 0);
  EXPECT_EQ(ReadWholeFile("MIX.DTA"), model);
}

TEST_F(DosFiles, AFailedWriteBackSurfacesLaterAndIsNotReadBack) {
  WriteWholeFile("W.DTA", "0000");
  DosFile f;
  FileBind(f, Str("W.DTA"));
  ASSERT_EQ(FileOpen(f), 0);
  ASSERT_EQ(FileWrite(f, "11", 2), 0);
  ArmFault(1, false);  // the write-back
  EXPECT_EQ(FileSeek(f, 2 * FileBlockSize), FaultCode);
  DisarmFaults();
  EXPECT_EQ(TakePendingIoError(), FaultCode);
  char buf[4];
  ASSERT_EQ(FileSeek(f, 0), 0);
  ASSERT_EQ(FileRead(f, buf, 4), 0);
  EXPECT_EQ(std::string(buf, 4), "0000");
  EXPECT_EQ(FileClose(f), 0);
}

// ---------------------------------------------------------------------------
// Rewriting a file under its old name
// ---------------------------------------------------------------------------

// Rewrites KNIHY.IX0 with "new contents" and finishes with FileReplace (or
// FilePlace); returns the first code that an operation reported.
uint16_t RewriteIndex(bool place = false) {
  DosFile f;
  uint16_t first = FileCreateRewrite(f, Str("KNIHY.IX0"));
  uint16_t code = FileWrite(f, "new contents", 12);
  if (first == 0) first = code;
  code = place ? FilePlace(f) : FileReplace(f);
  if (first == 0) first = code;
  return first;
}

TEST_F(DosFiles, ReplacingKeepsTheOldFileWholeWhateverCallFails) {
  WriteWholeFile("KNIHY.IX0", "old contents");
  chmod("KNIHY.IX0", 0640);
  const int32_t calls = CountFaultableCalls([] { RewriteIndex(); });
  ASSERT_EQ(ReadWholeFile("KNIHY.IX0"), "new contents");
  struct stat st;
  ASSERT_EQ(stat("KNIHY.IX0", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_GE(calls, 6);  // create, write, sync, close, rename, directory sync
  for (int32_t n = 1; n <= calls; n++) {
    SCOPED_TRACE(testing::Message() << "failing call " << n);
    WriteWholeFile("KNIHY.IX0", "old contents");
    PendingIoError = 0;
    ArmFault(n, false);
    uint16_t code = RewriteIndex();
    const std::string failed = Faults.FailedCall;
    DisarmFaults();
    SCOPED_TRACE(failed);
    EXPECT_EQ(code, FaultCode);
    EXPECT_NE(TakePendingIoError(), 0);
    // Only the flush of the directory comes after the rename.
    EXPECT_EQ(ReadWholeFile("KNIHY.IX0"), failed == "SyncDirectory" ? "new contents" : "old contents");
    EXPECT_EQ(Listing(), std::set<std::string>{"KNIHY.IX0"});
  }
}

// The host calls of a rewrite, in order, as far as they decide what a power
// loss leaves: the content's flush, the rename, the directory's flush.
std::vector<std::string> DurabilityCalls;

TEST_F(DosFiles, TheNewNameIsFlushedToDiskAfterTheRename) {
  for (bool place : {false, true}) {
    SCOPED_TRACE(place ? "place" : "replace");
    std::remove("KNIHY.IX0");
    if (!place) WriteWholeFile("KNIHY.IX0", "old contents");
    DurabilityCalls.clear();
    Dos.Sync = [](DosHandle h) { DurabilityCalls.push_back("sync"); return HostDos.Sync(h); };
    Dos.Rename = [](const PString& a, const PString& b) {
      DurabilityCalls.push_back("rename");
      return HostDos.Rename(a, b);
    };
    Dos.PlaceNew = [](const PString& a, const PString& b) {
      DurabilityCalls.push_back("rename");
      return HostDos.PlaceNew(a, b);
    };
    Dos.SyncDirectory = [](const PString& name) {
      DurabilityCalls.push_back("directory of " + ToStdString(name));
      return HostDos.SyncDirectory(name);
    };
    EXPECT_EQ(RewriteIndex(place), 0);
    Dos = HostDos;
    EXPECT_EQ(DurabilityCalls, (std::vector<std::string>{"sync", "rename", "directory of KNIHY.IX0"}));
    EXPECT_EQ(ReadWholeFile("KNIHY.IX0"), "new contents");
  }
}

TEST_F(DosFiles, TheRewriteFileIsNeverFollowedThroughALink) {
  WriteWholeFile("victim", "keep me");
  WriteWholeFile("KNIHY.IX0", "old contents");
  ASSERT_EQ(symlink("victim", "KNIHY.IX0.$$$"), 0);
  EXPECT_EQ(RewriteIndex(), 0);
  EXPECT_EQ(ReadWholeFile("victim"), "keep me");
  EXPECT_EQ(ReadWholeFile("KNIHY.IX0"), "new contents");
  struct stat st;
  ASSERT_EQ(lstat("KNIHY.IX0", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(Listing(), (std::set<std::string>{"KNIHY.IX0", "victim"}));
}

TEST_F(DosFiles, AStaleRewriteFileFromACrashIsReplaced) {
  WriteWholeFile("KNIHY.IX0.$$$", "half written by a crash, longer than the new");
  EXPECT_EQ(RewriteIndex(), 0);
  EXPECT_EQ(ReadWholeFile("KNIHY.IX0"), "new contents");
  EXPECT_EQ(Listing(), std::set<std::string>{"KNIHY.IX0"});
}

// A spare standing at the rewrite name is written over in place: the same
// file, holding the new bytes only; what it held is never read back, and a
// gap left past the end holds zeros, not its old bytes.
TEST_F(DosFiles, ARewriteOverASpareIsTheSameFileWithOnlyTheNewBytes) {
  const std::string old(3 * 4096, 'x');
  WriteWholeFile("KNIHY.IX0", "old contents");
  WriteWholeFile("KNIHY.IX0.$$$", old);
  struct stat spare;
  ASSERT_EQ(stat("KNIHY.IX0.$$$", &spare), 0);
  DosFile f;
  ASSERT_EQ(FileCreateRewrite(f, Str("KNIHY.IX0")), 0);
  EXPECT_EQ(FileSize(f), 0);
  ASSERT_EQ(FileWrite(f, "new", 3), 0);
  ASSERT_EQ(FileWriteOut(f), 0);
  char back[16] = {};
  ASSERT_EQ(FileSeek(f, 0), 0);
  EXPECT_EQ(FileRead(f, back, 4), DosErrShort);  // three bytes, then the end
  EXPECT_EQ(FileSize(f), 3);
  ASSERT_EQ(FileSeek(f, 6), 0);
  ASSERT_EQ(FileWrite(f, "end", 3), 0);
  ASSERT_EQ(FileReplace(f), 0);
  struct stat now;
  ASSERT_EQ(stat("KNIHY.IX0", &now), 0);
  EXPECT_EQ(spare.st_ino, now.st_ino);
  EXPECT_EQ(ReadWholeFile("KNIHY.IX0"), std::string("new\0\0\0end", 9));
  EXPECT_EQ(Listing(), std::set<std::string>{"KNIHY.IX0"});
}

// A file with a second link may be another file's content: it is removed
// and a new rewrite file made, and the other name keeps its bytes.
TEST_F(DosFiles, ASpareLinkedElsewhereIsNotWrittenOver) {
  WriteWholeFile("victim", "keep me");
  WriteWholeFile("KNIHY.IX0", "old contents");
  ASSERT_EQ(link("victim", "KNIHY.IX0.$$$"), 0);
  EXPECT_EQ(RewriteIndex(), 0);
  EXPECT_EQ(ReadWholeFile("victim"), "keep me");
  EXPECT_EQ(ReadWholeFile("KNIHY.IX0"), "new contents");
  EXPECT_EQ(Listing(), (std::set<std::string>{"KNIHY.IX0", "victim"}));
}

TEST_F(DosFiles, PlacingRefusesAnExistingTarget) {
  WriteWholeFile("knihy.ix0", "old contents");  // another spelling is the same name
  EXPECT_EQ(RewriteIndex(true), DosErrExists);
  EXPECT_EQ(TakePendingIoError(), DosErrExists);
  EXPECT_EQ(ReadWholeFile("knihy.ix0"), "old contents");
  EXPECT_EQ(Listing(), std::set<std::string>{"knihy.ix0"});
  std::remove("knihy.ix0");
  EXPECT_EQ(RewriteIndex(true), 0);
  EXPECT_EQ(ReadWholeFile("KNIHY.IX0"), "new contents");
  EXPECT_EQ(Listing(), std::set<std::string>{"KNIHY.IX0"});
}

TEST_F(DosFiles, DiscardingARewriteLeavesTheTargetAlone) {
  WriteWholeFile("KNIHY.IX0", "old contents");
  DosFile f;
  ASSERT_EQ(FileCreateRewrite(f, Str("KNIHY.IX0")), 0);
  ASSERT_EQ(FileWrite(f, "partial", 7), 0);
  FileDiscardRewrite(f);
  EXPECT_FALSE(f.IsOpen);
  EXPECT_EQ(ReadWholeFile("KNIHY.IX0"), "old contents");
  EXPECT_EQ(Listing(), std::set<std::string>{"KNIHY.IX0"});
}

// ---------------------------------------------------------------------------
// The lock
// ---------------------------------------------------------------------------

TEST_F(DosFiles, TheLockIsRefusedToASecondOpenUntilTheFirstCloses) {
  WriteWholeFile("KNIHY.DTA", "data");
  DosFile first, second;
  FileBind(first, Str("KNIHY.DTA"));
  FileBind(second, Str("knihy.dta"));
  ASSERT_EQ(FileOpen(first), 0);
  ASSERT_EQ(FileLock(first), 0);
  ASSERT_EQ(FileOpen(second), 0);
  EXPECT_EQ(FileLock(second), DosErrLocked);
  EXPECT_EQ(TakePendingIoError(), DosErrLocked);
  ASSERT_EQ(FileClose(first), 0);
  EXPECT_EQ(FileLock(second), 0);
  EXPECT_EQ(FileClose(second), 0);
}

// ---------------------------------------------------------------------------
// Clock and free space
// ---------------------------------------------------------------------------

TEST(DosClock, StampsAreClampedToTheYearsDosCanHold) {
  const struct { int Y, Mo, D, H, Mi, S; DosDateTime Want; } Cases[] = {
      {1979, 12, 31, 23, 59, 59, {1980, 1, 1, 0, 0, 0}},
      {1970, 1, 1, 0, 0, 0, {1980, 1, 1, 0, 0, 0}},
      {1980, 1, 1, 0, 0, 0, {1980, 1, 1, 0, 0, 0}},
      {2024, 2, 29, 13, 7, 42, {2024, 2, 29, 13, 7, 42}},
      {2016, 12, 31, 23, 59, 60, {2016, 12, 31, 23, 59, 59}},
      {2107, 12, 31, 23, 59, 59, {2107, 12, 31, 23, 59, 59}},
      {2108, 1, 1, 0, 0, 0, {2107, 12, 31, 23, 59, 58}},
      {2500, 6, 1, 12, 0, 0, {2107, 12, 31, 23, 59, 58}},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(testing::Message() << c.Y << "-" << c.Mo << "-" << c.D << " " << c.H << ":" << c.Mi << ":" << c.S);
    std::tm t = {};
    t.tm_year = c.Y - 1900;
    t.tm_mon = c.Mo - 1;
    t.tm_mday = c.D;
    t.tm_hour = c.H;
    t.tm_min = c.Mi;
    t.tm_sec = c.S;
    DosDateTime d = DosDateTimeOf(t);
    EXPECT_EQ(d.Year, c.Want.Year);
    EXPECT_EQ(d.Month, c.Want.Month);
    EXPECT_EQ(d.Day, c.Want.Day);
    EXPECT_EQ(d.Hour, c.Want.Hour);
    EXPECT_EQ(d.Minute, c.Want.Minute);
    EXPECT_EQ(d.Second, c.Want.Second);
  }
}

TEST(DosFreeSpace, IsCountedInBytes) {
  int64_t free = Dos.FreeSpace();
  EXPECT_GT(free, 0);
  EXPECT_EQ(free % 512, 0);
}

// ---------------------------------------------------------------------------
// The end of the program
// ---------------------------------------------------------------------------

void StepA() { fputs("A", stderr); }
void StepB() {
  fputs("B", stderr);
  EndProgram(7);
}
void StepC() { fputs("C", stderr); }

TEST(DosExitDeathTest, StepsRunNewestFirstEachOnceEvenWhenOneEndsTheProgram) {
  EXPECT_EXIT(
      {
        RegisterExitStep(StepA);
        RegisterExitStep(StepB);
        RegisterExitStep(StepC);
        RegisterExitStep(StepA);  // already there: keeps its place
        fputs("<", stderr);
        EndProgram(3);
      },
      testing::ExitedWithCode(7), "^<CBA$");
  EXPECT_EXIT(EndProgram(42), testing::ExitedWithCode(42), "^$");
}

void* InterruptAfterAWhile(void* target) {
  usleep(100 * 1000);
  pthread_kill(*static_cast<pthread_t*>(target), SIGTERM);
  return nullptr;
}

// The handlers only raise the flag, and a read blocked on a pipe returns
// EINTR instead of being restarted; SIGPIPE does not end the program.
// Returns the number of the first check that failed, 0 when all held.
int CheckSignals() {
  InstallSignalHandlers();
  raise(SIGHUP);
  if (StopRequested != 1) return 1;
  StopRequested = 0;
  raise(SIGINT);
  if (StopRequested != 1) return 2;
  StopRequested = 0;
  raise(SIGPIPE);
  int fds[2];
  if (pipe(fds) != 0) return 3;
  pthread_t self = pthread_self();
  pthread_t interrupter;
  pthread_create(&interrupter, nullptr, InterruptAfterAWhile, &self);
  char c;
  ssize_t n = read(fds[0], &c, 1);
  int err = errno;
  pthread_join(interrupter, nullptr);
  if (n != -1 || err != EINTR) return 4;
  if (StopRequested != 1) return 5;
  return 0;
}

TEST(DosExitDeathTest, SignalsOnlyRaiseTheStopFlag) {
  EXPECT_EXIT(_exit(CheckSignals()), testing::ExitedWithCode(0), "");
}

}  // namespace
