// tests/support/tool_child.cpp — see tool_child.h.
#include "tests/support/tool_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "tests/support/e2e.h"
#include "tests/support/fault_dos.h"
#include "tool/tool.h"

namespace {

void PinnedClock(DosDateTime* now) { *now = DosDateTime{2024, 2, 29, 12, 30, 31}; }

// Outside the test's directory, one pair for each test process.
const std::string& SaidFile() {
  static const std::string name = testing::TempDir() + "/zaznam-tool-said-" + std::to_string(getpid());
  return name;
}
const std::string& CallsFile() {
  static const std::string name = testing::TempDir() + "/zaznam-tool-calls-" + std::to_string(getpid());
  return name;
}

void WriteCalls() {
  FILE* out = std::fopen(CallsFile().c_str(), "w");
  if (out == nullptr) return;
  std::fprintf(out, "%d", Faults.Calls);
  std::fclose(out);
}

}  // namespace

ToolChild RunToolInChild(const std::function<int()>& run, const std::function<void()>& setUp,
                         const std::function<void()>& arm) {
  // Named here, before the child has a process id of its own.
  const std::string& said = SaidFile();
  std::remove(CallsFile().c_str());
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (std::freopen(said.c_str(), "w", stderr) == nullptr) _exit(98);
    std::atexit(WriteCalls);
    Dos.LocalDateTime = PinnedClock;
    setUp();
    StartTool();
    arm();
    Finish(run());
  }
  ToolChild result;
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) result.Code = WEXITSTATUS(status);
  result.Said = ReadWholeFile(said);
  std::remove(said.c_str());
  if (FileExists(CallsFile())) {
    result.Calls = std::atoi(ReadWholeFile(CallsFile()).c_str());
    std::remove(CallsFile().c_str());
  }
  return result;
}

bool Said(const ToolChild& run, const std::string& text) { return run.Said.find(text) != std::string::npos; }
