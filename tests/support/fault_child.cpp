// tests/support/fault_child.cpp — see fault_child.h.
#include "tests/support/fault_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/exit.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_driver.h"
#include "tests/support/crash_dos.h"
#include "tests/support/fault_dos.h"

namespace {

void PinnedClock(DosDateTime* now) { *now = DosDateTime{2024, 2, 29, 12, 30, 31}; }

// Outside the test's directory, one for each test process.
const std::string& ResultFile() {
  static const std::string name = testing::TempDir() + "/zaznam-failed-run-" + std::to_string(getpid());
  return name;
}

int32_t BodyCalls = -1;   // set in the child once body returns
int32_t (*CountedCalls)() = nullptr;   // the calls counted since the child armed

// At the child's exit: the calls, the failed entry, then the last text.
void WriteResult() {
  FILE* out = std::fopen(ResultFile().c_str(), "wb");
  if (out == nullptr) return;
  std::fprintf(out, "%d\n%s\n", BodyCalls >= 0 ? BodyCalls : CountedCalls(), Faults.FailedCall);
  std::fwrite(FakeDriver.LastSpoken.data(), 1, FakeDriver.LastSpoken.size(), out);
  std::fclose(out);
}

// In a child: prepare, arm (calls() counts from there on), body, the end.
FailedRun RunInChild(const std::function<void()>& prepare, const std::function<void()>& arm,
                     int32_t (*calls)(), const std::function<void()>& body) {
  const std::string& result = ResultFile();
  std::remove(result.c_str());
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(98);
    std::atexit(WriteResult);
    Dos.LocalDateTime = PinnedClock;
    CountedCalls = calls;
    prepare();
    arm();
    body();
    BodyCalls = calls();
    EndProgram(99);
  }
  FailedRun run;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return run;
  run.ExitCode = WEXITSTATUS(status);
  const std::string bytes = FileExists(result) ? ReadWholeFile(result) : std::string();
  std::remove(result.c_str());
  const size_t first = bytes.find('\n');
  const size_t second = first == std::string::npos ? first : bytes.find('\n', first + 1);
  if (second == std::string::npos) return run;
  run.Calls = std::atoi(bytes.substr(0, first).c_str());
  run.FailedCall = bytes.substr(first + 1, second - first - 1);
  run.LastSaid = bytes.substr(second + 1);
  return run;
}

}  // namespace

FailedRun RunWithFailingCall(int32_t n, bool persist, const std::function<void()>& prepare,
                             const std::function<void()>& body) {
  // ArmFault leaves the clock alone; n 0 never reaches a failing call.
  return RunInChild(prepare, [&] { ArmFault(n, persist); }, [] { return Faults.Calls; }, body);
}

FailedRun RunStoppedAt(int32_t n, StopKind kind, const std::function<void()>& prepare,
                       const std::function<void()>& body) {
  return RunInChild(prepare, [&] { ArmStop(n, kind); }, [] { return StopCalls; }, body);
}

const char* WayName(Way way) {
  switch (way) {
    case Way::Kill: return "killed";
    case Way::PowerLoss: return "power lost";
    case Way::FailOnce: return "one call fails";
    case Way::FailOn: return "calls fail from here on";
  }
  return "";
}

FailedRun RunWay(Way way, int32_t n, const std::function<void()>& body, const std::function<void()>& prepare) {
  if (way == Way::Kill || way == Way::PowerLoss) {
    return RunStoppedAt(n, way == Way::Kill ? StopKind::Kill : StopKind::PowerLoss, prepare, body);
  }
  return RunWithFailingCall(n, way == Way::FailOn, prepare, body);
}

bool SweepEveryWay(int32_t least, const std::function<void()>& reset, const std::function<void()>& body,
                   const std::function<void()>& prepare, const std::function<void(Way, const FailedRun&)>& check) {
  reset();
  const int32_t changing = RunWay(Way::Kill, 0, body, prepare).Calls;
  reset();
  const int32_t faultable = RunWay(Way::FailOnce, 0, body, prepare).Calls;
  EXPECT_GE(changing, least);
  EXPECT_GE(faultable, changing);
  if (changing < least || faultable < changing) return false;
  for (Way way : {Way::Kill, Way::PowerLoss, Way::FailOnce, Way::FailOn}) {
    SCOPED_TRACE(WayName(way));
    const int32_t points = way == Way::Kill ? changing : way == Way::PowerLoss ? changing + 1 : faultable;
    for (int32_t n = 1; n <= points; n++) {
      SCOPED_TRACE(testing::Message() << "at call " << n);
      reset();
      check(way, RunWay(way, n, body, prepare));
      if (testing::Test::HasFatalFailure()) return true;
    }
  }
  return true;
}
