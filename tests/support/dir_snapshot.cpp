// tests/support/dir_snapshot.cpp — see dir_snapshot.h.
#include "tests/support/dir_snapshot.h"

#include <filesystem>

#include "tests/support/e2e.h"

// Copies a directory's regular files into a map by name and writes such a map back; subdirectories
// are not captured.
DirFiles TakeFiles(const std::string& dir) {
  DirFiles files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadWholeFile(e.path());
  }
  return files;
}

void PutFiles(const std::string& dir, const DirFiles& files) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!files.contains(e.path().filename().string())) std::filesystem::remove_all(e.path());
  }
  // Files named in the map were left in place above and are overwritten here.
  for (const auto& [name, bytes] : files) WriteWholeFile(dir + "/" + name, bytes);
}
