// tests/support/dir_snapshot.cpp — see dir_snapshot.h.
#include "tests/support/dir_snapshot.h"

#include <filesystem>

#include "tests/support/e2e.h"

// Keeps a directory's regular files in a map keyed by relative path with forward slashes, and
// later makes a directory match such a map. Putting back removes first and writes second, so a
// directory standing where a file belongs, or the reverse, is gone before the write.
DirFiles TakeFiles(const std::string& dir) {
  DirFiles files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().lexically_relative(dir).generic_string()] = ReadWholeFile(e.path());
  }
  return files;
}

namespace {

// Whether one of files lies under the sub-directory at path (relative).
bool HoldsOneOf(const std::string& path, const DirFiles& files) {
  const std::string prefix = path + "/";
  const auto next = files.lower_bound(prefix);
  // The first key not below "home/" starts with it if any key does; the slash keeps "home2/X" from
  // counting.
  return next != files.end() && next->first.compare(0, prefix.size(), prefix) == 0;
}

// Removes what under dir/under is not one of files.
void RemoveOthers(const std::filesystem::path& dir, const std::string& under, const DirFiles& files) {
  for (const auto& e : std::filesystem::directory_iterator(dir / under)) {
    const std::string path = (under.empty() ? "" : under + "/") + e.path().filename().string();
    // A link to a directory is not entered: the branch below removes the link alone.
    if (e.is_directory() && !e.is_symlink() && HoldsOneOf(path, files)) {
      RemoveOthers(dir, path, files);
    } else if (e.is_directory() || !files.contains(path)) {
      std::filesystem::remove_all(e.path());
    }
  }
}

}  // namespace

void PutFiles(const std::string& dir, const DirFiles& files) {
  RemoveOthers(dir, "", files);
  for (const auto& [path, bytes] : files) {
    const std::filesystem::path to = std::filesystem::path(dir) / path;
    std::filesystem::create_directories(to.parent_path());
    WriteWholeFile(to.string(), bytes);
  }
}
