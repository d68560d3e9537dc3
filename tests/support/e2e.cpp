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

std::string ScriptOf(const std::vector<std::string>& lines) {
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  return script;
}

Outcome PlayLines(const std::string& dir, const std::vector<std::string>& lines, bool kamenicky,
                  const std::vector<std::string>& extraEnv) {
  Outcome out;
  out.Run = RunScript(dir, ScriptOf(lines), kamenicky, extraEnv);
  EXPECT_EQ(0, out.Run.ExitCode) << out.Run.Transcript;
  out.Says = LinesStartingWith(out.Run, "say ");
  return out;
}

Outcome Play(const std::string& dir, const std::vector<std::string>& items, bool quit,
             const std::vector<std::string>& extraEnv, bool kamenicky) {
  std::vector<std::string> lines = {"line KNIHY"};
  lines.insert(lines.end(), items.begin(), items.end());
  if (quit) lines.push_back("key KeyEscape");
  Outcome out = PlayLines(dir, lines, kamenicky, extraEnv);
  EXPECT_EQ(SayLine("Vlož jméno databáze", kamenicky), out.Says.empty() ? "(nothing said)" : out.Says.front())
      << out.Run.Transcript;
  if (!out.Says.empty()) out.Says.erase(out.Says.begin());
  return out;
}

std::vector<std::string> CreationScript(const std::string& name, const std::vector<TypedField>& fields) {
  std::vector<std::string> script = {"line " + name, "yes"};
  for (const auto& f : fields) {
    script.push_back("line " + f.Name);
    script.push_back("line " + f.Length);
  }
  if (fields.size() < 16) script.push_back("line");
  return script;
}

std::vector<std::string> LinesStartingWith(const ScriptRun& run, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : run.Lines)
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  return found;
}

std::vector<std::vector<std::string>> SaysPerKey(const ScriptRun& run, const std::string& key) {
  std::vector<std::vector<std::string>> per;
  bool counted = false;  // the last key read is one to list
  for (const std::string& line : run.Lines) {
    if (line.rfind("key ", 0) == 0) {
      // "key -> CODE NAME": the name is the last word.
      counted = key.empty() || line.substr(line.rfind(' ') + 1) == key;
      if (counted) per.emplace_back();
    } else if (counted && line.rfind("say ", 0) == 0) {
      per.back().push_back(line);
    }
  }
  return per;
}

std::vector<std::string> SayLines(const std::vector<std::string>& texts, bool kamenicky) {
  std::vector<std::string> lines;
  for (const std::string& t : texts) lines.push_back(SayLine(t, kamenicky));
  return lines;
}

std::string WhereLine(int record) { return "Záznam " + std::to_string(record) + "\r\npole "; }

std::vector<std::string> Concatenated(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string InCodePage(const std::string& utf8, bool kamenicky) {
  std::string bytes;
  if (!Utf8ToCodePage(kamenicky ? CodePage::Kamenicky : CodePage::Cp852, utf8, &bytes))
    ADD_FAILURE() << "not in the code page: " << utf8;
  return bytes;
}

std::string SayLine(const std::string& utf8, bool kamenicky) {
  CodePage page = kamenicky ? CodePage::Kamenicky : CodePage::Cp852;
  // A text the page cannot hold must not turn into a shorter line that
  // some other spoken text happens to match.
  const std::string bytes = InCodePage(utf8, kamenicky);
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
