// tests/support/crash_dos.cpp — stops before a host call, and the power-loss
// model of what is durable; see crash_dos.h.
// Files are told apart by an identity of the model's own, not by inode
// numbers, which the host reuses once a file is erased.
#include "tests/support/crash_dos.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "dos/dos.h"
#include "tests/support/host_name.h"

// Keeps a model beside the real files: a name leads to an identity, and an identity to the content
// held at its last flush. The entries put into Dos count a call where it changes something, hand
// it to HostDos, and update the model only when the host reports success. A power loss rebuilds
// the files from the durable names and bytes, then ends the process. ArmStop has to run first,
// since it takes the snapshot that the model starts from.
int32_t StopCalls = 0;

namespace {

int32_t StopAt = 0;
StopKind Kind = StopKind::Kill;
bool Armed = false;

// Only grows, even across ArmStop, so an identity is not given to a second file.
int NextId = 0;
std::map<std::string, int> Names;         // the names as they stand now
std::map<std::string, int> DurableNames;  // as the directories last flushed have them
std::map<int, std::string> DurableBytes;  // each file's content at its last flush
std::map<DosHandle, int> Handles;

// Names are compared as plain strings, so a relative path gets the current directory in front:
// A.DTA in /tmp/t becomes /tmp/t/A.DTA. An empty path stays empty, so that callers can test for
// it.
std::string Absolute(const std::string& path) {
  return path.empty() || path[0] == '/' ? path : std::filesystem::current_path().string() + "/" + path;
}

// The host path of name: the existing file's when there is one.
std::string PathOf(const PString& name) {
  const std::string path = HostPathOf(name);
  return path.empty() ? "" : Absolute(path);
}

std::string DirOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// pread takes its own offset, so reading the content back does not move the file position of the
// program's handle.
std::string ReadHandle(DosHandle h) {
  std::string bytes;
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = pread(h, buf, sizeof buf, at);
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return bytes;
}

// dir must end in a slash, because entry names are appended to it directly. Subdirectories and
// symbolic links are skipped.
void TakeDirectory(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (struct dirent* e = readdir(d)) {
    const std::string path = dir + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int id = NextId++;
    Names[path] = DurableNames[path] = id;
    DurableBytes[id] = ReadAll(path);
  }
  closedir(d);
}

// The disk as the power loss leaves it, then the end.
[[noreturn]] void LosePower() {
  // Present names go first, so that a file created or moved since its directory was flushed does
  // not survive under the new name. After an unflushed move of a to b, b is removed here and a is
  // written below from the same identity.
  for (const auto& [path, id] : Names) unlink(path.c_str());
  for (const auto& [path, id] : DurableNames) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto bytes = DurableBytes.find(id);
    if (bytes != DurableBytes.end()) out << bytes->second;
  }
  _exit(StopExitCode);
}

// Runs before the host call, so the n-th call never reaches the disk: with StopAt 3, two calls
// pass and the third ends the process. StopAt 0 stops nothing, as the count is already 1 at the
// first comparison.
void Count() {
  if (++StopCalls != StopAt) return;
  if (Kind == StopKind::PowerLoss) LosePower();
  _exit(StopExitCode);
}

int IdOf(const std::string& path) {
  const auto found = Names.find(path);
  if (found != Names.end()) return found->second;
  return Names[path] = NextId++;
}

uint16_t Open(const PString& name, DosHandle* handle) {
  const uint16_t code = HostDos.Open(name, handle);
  if (code == 0) Handles[*handle] = IdOf(PathOf(name));
  return code;
}
uint16_t Create(const PString& name, DosHandle* handle) {
  Count();
  const uint16_t code = HostDos.Create(name, handle);
  if (code == 0) Handles[*handle] = IdOf(PathOf(name));
  return code;
}
uint16_t CreateNew(const PString& name, uint32_t mode, DosHandle* handle) {
  Count();
  const uint16_t code = HostDos.CreateNew(name, mode, handle);
  // Takes a fresh identity even for a name used before: after an unflushed erase, the durable name
  // still leads to the old file's bytes, not to this one's.
  if (code == 0) Handles[*handle] = Names[PathOf(name)] = NextId++;
  return code;
}
// Opening changes no content; what is then written over counts as writes do.
uint16_t OpenToReuse(const PString& name, uint32_t mode, DosHandle* handle, int64_t* size) {
  const uint16_t code = HostDos.OpenToReuse(name, mode, handle, size);
  if (code == 0) Handles[*handle] = IdOf(PathOf(name));
  return code;
}
uint16_t Close(DosHandle handle) {
  // The host may give the same number to the next file opened, so the old identity must not stay
  // attached to it.
  Handles.erase(handle);
  return HostDos.Close(handle);
}
uint16_t WriteAt(DosHandle h, int64_t pos, const void* buf, uint32_t count, uint32_t* done) {
  Count();
  return HostDos.WriteAt(h, pos, buf, count, done);
}
uint16_t Truncate(DosHandle h, int64_t size) {
  Count();
  return HostDos.Truncate(h, size);
}
// The file of a handle opened before ArmStop is found by its present name.
int IdOfHandle(DosHandle h) {
  const auto known = Handles.find(h);
  if (known != Handles.end()) return known->second;
  char path[4096];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(h)).c_str(), path, sizeof path - 1);
  // No name carries -1, so bytes that Sync stores under it are never written back.
  if (n <= 0) return -1;
  return Handles[h] = IdOf(std::string(path, static_cast<size_t>(n)));
}

uint16_t Sync(DosHandle h) {
  Count();
  const uint16_t code = HostDos.Sync(h);
  if (code == 0) DurableBytes[IdOfHandle(h)] = ReadHandle(h);
  return code;
}
uint16_t SyncDirectory(const PString& name) {
  Count();
  const uint16_t code = HostDos.SyncDirectory(name);
  if (code != 0) return code;
  const std::string path = PathOf(name);
  if (path.empty()) return code;
  const std::string dir = DirOf(path);
  // Dropping the old entries first lets names erased or moved away since the last flush leave the
  // durable set; other directories keep their older state.
  std::erase_if(DurableNames, [&](const auto& entry) { return DirOf(entry.first) == dir; });
  for (const auto& [p, id] : Names) {
    if (DirOf(p) == dir) DurableNames[p] = id;
  }
  return code;
}
uint16_t Erase(const PString& name) {
  Count();
  // Looked up while the file still exists, since PathOf searches for the existing file.
  const std::string path = PathOf(name);
  const uint16_t code = HostDos.Erase(name);
  if (code == 0) Names.erase(path);
  return code;
}
uint16_t Move(const PString& from, const PString& to, uint16_t (*host)(const PString&, const PString&)) {
  Count();
  const std::string source = PathOf(from);
  const uint16_t code = host(from, to);
  if (code == 0) {
    // The identity travels with the name, so bytes synced before the move still count after it. A
    // file replaced at the target can still come back through DurableNames until the directory is
    // flushed.
    const int id = IdOf(source);
    Names.erase(source);
    Names[PathOf(to)] = id;
  }
  return code;
}
uint16_t Rename(const PString& from, const PString& to) { return Move(from, to, HostDos.Rename); }
uint16_t RenameAsSpelt(const PString& from, const PString& to) { return Move(from, to, HostDos.RenameAsSpelt); }
uint16_t PlaceNew(const PString& from, const PString& to) { return Move(from, to, HostDos.PlaceNew); }

}  // namespace

void ArmStop(int32_t n, StopKind kind) {
  if (kind == StopKind::PowerLoss) {
    static bool registered = false;
    // An exit handler cannot be unregistered, so a single one is added and looks at Armed and Kind
    // when it runs.
    if (!registered) std::atexit([] {
      if (Armed && Kind == StopKind::PowerLoss) LosePower();
    });
    registered = true;
  }
  Armed = true;
  StopAt = n;
  Kind = kind;
  StopCalls = 0;
  Names.clear();
  DurableNames.clear();
  DurableBytes.clear();
  Handles.clear();
  TakeDirectory(std::filesystem::current_path().string() + "/");
  if (const char* home = std::getenv("HOME")) TakeDirectory(std::filesystem::canonical(home).string() + "/");
  Dos.Open = Open;
  Dos.Create = Create;
  Dos.CreateNew = CreateNew;
  Dos.OpenToReuse = OpenToReuse;
  Dos.Close = Close;
  Dos.WriteAt = WriteAt;
  Dos.Truncate = Truncate;
  Dos.Sync = Sync;
  Dos.SyncDirectory = SyncDirectory;
  Dos.Erase = Erase;
  Dos.Rename = Rename;
  Dos.RenameAsSpelt = RenameAsSpelt;
  Dos.PlaceNew = PlaceNew;
}

// StopCalls keeps its value, so a reference run can read the count afterwards.
void DisarmStop() {
  Armed = false;
  Dos = HostDos;
}
