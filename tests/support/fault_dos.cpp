// tests/support/fault_dos.cpp — the counted-down fault plan over the Dos seam
// and the per-test directory; see fault_dos.h.
#include "tests/support/fault_dos.h"

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "dos/files.h"

// Makes chosen file calls fail so that tests can see how their callers cope. Arming resets the
// shared plan in Faults and puts wrappers into Dos; each wrapper asks InjectFault first, then
// either returns FaultCode or passes the call on to HostDos. Disarming stops the count and puts
// the host's table back. The fixture does this at both ends of a test, around a temporary working
// directory and HOME, which are process-wide like Dos itself.
FaultPlan Faults;

// True when this call of entry is to fail.
static bool InjectFault(const char* entry) {
  if (!Faults.Armed) return false;
  Faults.Calls++;
  Faults.Countdown--;
  // With a countdown of 3 the calls leave 2, 1 and 0, so the third fails. The fourth leaves -1 and
  // fails only if Persist is set.
  bool fail = Faults.Countdown == 0 || (Faults.Countdown < 0 && Faults.Persist);
  // Tested before Injected grows, so later failures of a persisting plan do not overwrite the
  // first name.
  if (fail && Faults.Injected == 0) Faults.FailedCall = entry;
  Faults.Injected += fail;
  return fail;
}

static uint16_t FaultyOpen(const PString& name, DosHandle* handle) {
  // The handle is set even on failure, so a caller that ignores the code does not go on with a
  // stale one.
  if (InjectFault("Open")) { *handle = DosNoHandle; return FaultCode; }
  return HostDos.Open(name, handle);
}
static uint16_t FaultyCreate(const PString& name, DosHandle* handle) {
  if (InjectFault("Create")) { *handle = DosNoHandle; return FaultCode; }
  return HostDos.Create(name, handle);
}
static uint16_t FaultyCreateNew(const PString& name, uint32_t mode, DosHandle* handle) {
  if (InjectFault("CreateNew")) { *handle = DosNoHandle; return FaultCode; }
  return HostDos.CreateNew(name, mode, handle);
}
static uint16_t FaultyOpenToReuse(const PString& name, uint32_t mode, DosHandle* handle, int64_t* size) {
  if (InjectFault("OpenToReuse")) { *handle = DosNoHandle; return FaultCode; }
  return HostDos.OpenToReuse(name, mode, handle, size);
}
static uint16_t FaultyClose(DosHandle handle) {
  if (InjectFault("Close")) { HostDos.Close(handle); return FaultCode; }
  return HostDos.Close(handle);
}
static uint16_t FaultyReadAt(DosHandle h, int64_t pos, void* buf, uint32_t count, uint32_t* done) {
  // Reports no bytes moved and leaves buf untouched.
  if (InjectFault("ReadAt")) { *done = 0; return FaultCode; }
  return HostDos.ReadAt(h, pos, buf, count, done);
}
static uint16_t FaultyWriteAt(DosHandle h, int64_t pos, const void* buf, uint32_t count, uint32_t* done) {
  if (InjectFault("WriteAt")) { *done = 0; return FaultCode; }
  return HostDos.WriteAt(h, pos, buf, count, done);
}
static uint16_t FaultySize(DosHandle h, int64_t* size) {
  if (InjectFault("Size")) return FaultCode;
  return HostDos.Size(h, size);
}
static uint16_t FaultyTruncate(DosHandle h, int64_t size) {
  if (InjectFault("Truncate")) return FaultCode;
  return HostDos.Truncate(h, size);
}
static uint16_t FaultySync(DosHandle h) {
  if (InjectFault("Sync")) return FaultCode;
  return HostDos.Sync(h);
}
static uint16_t FaultySyncDirectory(const PString& name) {
  if (InjectFault("SyncDirectory")) return FaultCode;
  return HostDos.SyncDirectory(name);
}
static uint16_t FaultyErase(const PString& name) {
  if (InjectFault("Erase")) return FaultCode;
  return HostDos.Erase(name);
}
static uint16_t FaultyRename(const PString& from, const PString& to) {
  if (InjectFault("Rename")) return FaultCode;
  return HostDos.Rename(from, to);
}
static uint16_t FaultyRenameAsSpelt(const PString& from, const PString& to) {
  if (InjectFault("RenameAsSpelt")) return FaultCode;
  return HostDos.RenameAsSpelt(from, to);
}
static uint16_t FaultySpelling(const PString& name, PString* spelt) {
  // The caller still gets a usable spelling, the name it passed in.
  if (InjectFault("Spelling")) { *spelt = name; return FaultCode; }
  return HostDos.Spelling(name, spelt);
}
static uint16_t FaultyPlaceNew(const PString& from, const PString& to) {
  if (InjectFault("PlaceNew")) return FaultCode;
  return HostDos.PlaceNew(from, to);
}

static uint16_t FaultyFind(const PString& name, DosEntryKind* kind) {
  // Missing comes with an error code here, so only the code tells a failed lookup from an absent
  // file.
  if (InjectFault("Find")) { *kind = DosEntryKind::Missing; return FaultCode; }
  return HostDos.Find(name, kind);
}

// Only these entries are replaced, so a clock put into Dos beforehand stays. A new wrapper has no
// effect until it is assigned here.
static void InstallFaultyEntries() {
  Dos.Open = FaultyOpen;
  Dos.Create = FaultyCreate;
  Dos.CreateNew = FaultyCreateNew;
  Dos.OpenToReuse = FaultyOpenToReuse;
  Dos.Close = FaultyClose;
  Dos.ReadAt = FaultyReadAt;
  Dos.WriteAt = FaultyWriteAt;
  Dos.Size = FaultySize;
  Dos.Truncate = FaultyTruncate;
  Dos.Sync = FaultySync;
  Dos.SyncDirectory = FaultySyncDirectory;
  Dos.Erase = FaultyErase;
  Dos.Rename = FaultyRename;
  Dos.RenameAsSpelt = FaultyRenameAsSpelt;
  Dos.Spelling = FaultySpelling;
  Dos.PlaceNew = FaultyPlaceNew;
  Dos.Find = FaultyFind;
}

void ArmFault(int32_t n, bool persist) {
  // The values follow the field order of FaultPlan; both counters and the name start afresh on
  // every arming.
  Faults = FaultPlan{true, persist, n, 0, 0, ""};
  InstallFaultyEntries();
}

void DisarmFaults() {
  Faults.Armed = false;
  // The whole table is copied, so a pinned clock is lost too and must be set again. Calls,
  // Injected and FailedCall stay readable.
  Dos = HostDos;
}

void PinnedClock(DosDateTime* now) { *now = DosDateTime{2024, 2, 29, 12, 30, 31}; }

int32_t CountFaultableCalls(const std::function<void()>& fn) {
  // The countdown starts too high to reach zero in practice. fn must not arm or disarm faults
  // itself, as that would reset or stop the count.
  ArmFault(INT32_MAX, false);
  fn();
  int32_t calls = Faults.Calls;
  DisarmFaults();
  return calls;
}

void DosTestDir::SetUp() {
  DisarmFaults();
  PendingIoError = 0;
  std::string root = ::testing::TempDir();
  if (root.empty() || root.back() != '/') root += "/";
  std::string pattern = root + "zaznam-dos-XXXXXX";
  // mkdtemp writes the unique name over the X's in place, so pattern holds the real path only
  // after this call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  Dir = pattern;
  Home = Dir + "/home";
  std::filesystem::create_directory(Home);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  SavedCwd = cwd;
  const char* home = std::getenv("HOME");
  HadHome = home != nullptr;
  // Copied before setenv, which may invalidate the pointer getenv returned.
  if (HadHome) SavedHome = home;
  setenv("HOME", Home.c_str(), 1);
  ASSERT_EQ(chdir(Dir.c_str()), 0);
}

void DosTestDir::TearDown() {
  DisarmFaults();
  PendingIoError = 0;
  // TearDown also runs after a fatal failure in SetUp; SavedCwd is empty if that came before the
  // directory was saved. Leaving the test's directory comes before removing it.
  if (!SavedCwd.empty()) {
    EXPECT_EQ(0, chdir(SavedCwd.c_str())) << SavedCwd;
  }
  if (HadHome)
    setenv("HOME", SavedHome.c_str(), 1);
  else
    unsetenv("HOME");
  std::error_code ignored;
  if (!Dir.empty()) std::filesystem::remove_all(Dir, ignored);
}
