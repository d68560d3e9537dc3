// tests/support/e2e.cpp — running the real programs under the scripted
// driver; see e2e.h.
// Owns: the test temp root and the script and transcript files of each run.
// The temp root is $TMPDIR/zaznam-e2e when TMPDIR is set, else test-tmp in
// the build directory; every MakeTempDir gives a directory of its own,
// emptied first, so a run never sees another's files.
#include "tests/support/e2e.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "base/codepage.h"

namespace fs = std::filesystem;

static std::string TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && tmp[0] != '\0') return std::string(tmp) + "/zaznam-e2e";
  return fs::path(ZAZNAM_BIN).parent_path().string() + "/test-tmp";
}

std::string MakeTempDir(const std::string& tag) {
  static int counter = 0;
  fs::path dir = fs::path(TempRoot()) /
                 (tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir.string();
}

ScriptRun RunScript(const std::string& dir, const std::string& script, bool kamenicky,
                    const std::vector<std::string>& extraEnv, int timeoutSeconds) {
  // Beside the directory, not in it, so the program sees only its own files.
  const std::string scriptPath = dir + ".script";
  const std::string transcriptPath = dir + ".transcript";
  WriteWholeFile(scriptPath, script);
  std::error_code ec;
  fs::remove(transcriptPath, ec);

  const std::string timeout = std::to_string(timeoutSeconds);
  const char* program = kamenicky ? ZAZNAM_KAM_BIN : ZAZNAM_BIN;
  std::vector<const char*> argv = {TULKA_BIN,     "--codepage", kamenicky ? "kam" : "cp852",
                                   "--script",    scriptPath.c_str(), "--transcript",
                                   transcriptPath.c_str(), "--timeout", timeout.c_str(),
                                   program,       nullptr};
  std::fflush(nullptr);
  pid_t child = fork();
  ScriptRun run;
  if (child < 0) return run;
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const std::string& kv : extraEnv) putenv(const_cast<char*>(kv.c_str()));
    execv(TULKA_BIN, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Transcript = ReadWholeFile(transcriptPath);
  std::istringstream lines(run.Transcript);
  for (std::string line; std::getline(lines, line);) run.Lines.push_back(line);
  // A run that never reached the driver, or whose end tulka did not see,
  // would let a test that checks only for the absence of a line pass on
  // nothing: every run must bind and end.
  const bool bound = !run.Lines.empty() && run.Lines.front().compare(0, 5, "bind ") == 0;
  const bool ended = !run.Lines.empty() && (run.Lines.back().compare(0, 5, "exit ") == 0 ||
                                            run.Lines.back() == "! timeout");
  if (!bound || !ended)
    ADD_FAILURE() << "the run did not bind the driver and end (tulka's code " << run.ExitCode
                  << "):\n" << run.Transcript;
  return run;
}

std::vector<std::string> LinesStartingWith(const ScriptRun& run, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : run.Lines)
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  return found;
}

std::string SayLine(const std::string& utf8, bool kamenicky) {
  CodePage page = kamenicky ? CodePage::Kamenicky : CodePage::Cp852;
  std::string bytes;
  // A text the page cannot hold must not turn into a shorter line that
  // some other spoken text happens to match.
  if (!Utf8ToCodePage(page, utf8, &bytes)) ADD_FAILURE() << "not in the code page: " << utf8;
  std::string shown = "say \"";
  std::string hex;
  bool plain = true;
  char b[8];
  for (char ch : bytes) {
    uint8_t c = static_cast<uint8_t>(ch);
    std::snprintf(b, sizeof b, hex.empty() ? "%02X" : " %02X", c);
    hex += b;
    if (c >= 0x80 || c < 0x20) plain = false;
    if (c == '\r') shown += "\\r";
    else if (c == '\n') shown += "\\n";
    else if (c == '"') shown += "\\\"";
    else if (c == '\\') shown += "\\\\";
    else if (c < 0x20) {
      std::snprintf(b, sizeof b, "\\x%02X", c);
      shown += b;
    } else {
      AppendUtf8(&shown, CodePointOf(page, c));
    }
  }
  shown += "\"";
  if (!plain) shown += " <" + hex + ">";
  return shown;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}
