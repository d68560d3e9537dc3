// tests/support/host_name.cpp — DOS names to host paths for tests; see
// host_name.h.
#include "tests/support/host_name.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

#include "dos/dos.h"

namespace {

// Only the bytes a to z change. In UTF-8 the bytes of a non-ASCII letter are 80h or above, so
// going byte by byte cannot break one, and "č" stays in lower case.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

}  // namespace

std::string NewHostName(std::string_view dosName, CodePage page) {
  std::string leaf = CodePageToUtf8(page, dosName);
  for (char& c : leaf) c = AsciiUpper(c);
  return leaf;
}

std::string HostPathOf(const PString& name) {
  const std::string_view v = View(name);
  std::string dir, leaf;
  if (SameIgnoringAsciiCase(v, View(ClipboardName))) {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME gives no path, so the answer is "" as for a refused name.
    if (home == nullptr || home[0] == 0) return "";
    dir = home;
    if (dir.back() != '/') dir += '/';
    leaf = "CLIPBORD.TXT";
  } else {
    // The explicit length 2 keeps the NUL in the searched set; as a plain literal it would end at
    // the slash.
    if (v.empty() || v == "." || v == ".." || v.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
      return "";
    leaf = CodePageToUtf8(DosNameCodePage, v);
  }
  struct stat st;
  // lstat does not follow a link, so a dangling one with the exact spelling still counts as an
  // entry.
  if (lstat((dir + leaf).c_str(), &st) == 0) return dir + leaf;
  std::string found;
  if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
    while (const struct dirent* e = readdir(d)) {
      // Keeping the smallest match makes the answer independent of the order readdir lists entries
      // in.
      if (SameIgnoringAsciiCase(e->d_name, leaf) && (found.empty() || found.compare(e->d_name) > 0)) found = e->d_name;
    }
    closedir(d);
  }
  if (!found.empty()) return dir + found;
  for (char& c : leaf) c = AsciiUpper(c);
  return dir + leaf;
}
