// tulka/console_config.cpp — the remembered key map of the console driver.
// Owns: nothing beyond its functions; the file is read at start and
// written only when --keys is given.
// Used by: console_driver.cpp.
#include "tulka/console_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

static constexpr char KeysSetting[] = "keys=";

std::string ConfigPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return "";
    base = std::string(home) + "/.config";
  }
  return base + "/zaznam/tulka";
}

KeyMap RememberedKeyMap(std::string* note) {
  std::string path = ConfigPath();
  std::ifstream in(path);
  std::string text;
  if (path.empty() || !in || !std::getline(in, text, '\0')) return KeyMap::Standard;
  // One setting a line; blank lines and a line end of either kind pass.
  KeyMap map = KeyMap::Standard;
  bool named = false, understood = true;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    if (line.rfind(KeysSetting, 0) == 0 && KeyMapNamed(line.substr(sizeof KeysSetting - 1), &map))
      named = true;
    else
      understood = false;
  }
  if (named && understood) return map;
  *note = "V souboru " + path + " není známá mapa kláves; platí standardní.";
  return KeyMap::Standard;
}

// Makes each missing folder of path, as mkdir -p does.
static bool MakeFolders(const std::string& path) {
  for (size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
    std::string folder = path.substr(0, at);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool WriteWhole(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool RememberKeyMap(KeyMap map, std::string* why) {
  std::string path = ConfigPath();
  if (path.empty()) {
    *why = "Volbu kláves nelze uložit: chybí proměnná HOME; platí jen teď.";
    return false;
  }
  *why = "Volbu kláves nelze uložit do " + path + "; platí jen teď.";
  std::string folder = path.substr(0, path.rfind('/'));
  if (!MakeFolders(folder)) return false;
  std::string temp = folder + "/.tulka.XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // Flushed before the rename: a crash leaves the old file or the new one,
  // never an empty one.
  bool ok = WriteWhole(fd, std::string(KeysSetting) + KeyMapName(map) + "\n") && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  why->clear();
  return true;
}
