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

// Outside the test's directory, a pair for each child: named by the
// child's process id, which the child and the test both know.
std::string ScratchFile(pid_t child, const char* what) {
  return testing::TempDir() + "/zaznam-child-" + std::to_string(child) + "-" + what;
}

std::function<int32_t()> Counted;   // the child's counter of the armed calls
// While it is -1, body has not returned, and WriteResult gives the count at the end for both
// numbers.
int32_t BodyCalls = -1;             // set in the child once body returns

int32_t CountedNow() { return Counted ? Counted() : 0; }

// At the child's exit: the calls, the failed entry, then the last text.
void WriteResult() {
  FILE* out = std::fopen(ScratchFile(getpid(), "result").c_str(), "wb");
  if (out == nullptr) return;
  const int32_t now = CountedNow();
  // Body returning after 12 calls, with 3 more at the exit, gives "12 15"; no failed call leaves
  // the second line empty.
  std::fprintf(out, "%d %d\n%s\n", BodyCalls >= 0 ? BodyCalls : now, now, Faults.FailedCall);
  // Written last and without a length, since the text may hold line ends itself.
  std::fwrite(FakeDriver.LastSpoken.data(), 1, FakeDriver.LastSpoken.size(), out);
  std::fclose(out);
}

// The file's bytes, the file then removed.
std::string TakeScratch(const std::string& path) {
  // A child that ends without running its exit handlers leaves no result file.
  if (!FileExists(path)) return "";
  const std::string bytes = ReadWholeFile(path);
  std::remove(path.c_str());
  return bytes;
}

}  // namespace

pid_t StartChildRun(const ChildSteps& steps) {
  // Text still buffered at the fork would be written twice, once by each process.
  std::fflush(nullptr);
  // The test's side returns just below, with -1 when the fork failed; the rest runs in the child
  // alone.
  const pid_t child = fork();
  if (child != 0) return child;
  // A file of an earlier process of the same id is no result of this one.
  std::remove(ScratchFile(getpid(), "result").c_str());
  if (std::freopen(ScratchFile(getpid(), "said").c_str(), "w", stderr) == nullptr) _exit(98);
  // Exit handlers run in reverse order, so those that Prepare or Body register later run before
  // this one and their calls still count in the second number.
  std::atexit(WriteResult);
  Dos.LocalDateTime = PinnedClock;
  Counted = steps.Counted;
  if (steps.Prepare) steps.Prepare();
  if (steps.Arm) steps.Arm();
  steps.Body();
  // Taken before EndProgram, whose exit steps may make counted calls of their own.
  BodyCalls = CountedNow();
  EndProgram(99);
}

FailedRun WaitForChildRun(pid_t child) {
  FailedRun run;
  if (child < 0) return run;
  int status = 0;
  const bool waited = waitpid(child, &status, 0) == child;
  // Both scratch files are taken before the status is looked at, so a killed child leaves none
  // behind and its Said still comes back.
  run.Said = TakeScratch(ScratchFile(child, "said"));
  const std::string bytes = TakeScratch(ScratchFile(child, "result"));
  if (!waited || !WIFEXITED(status)) return run;
  run.ExitCode = WEXITSTATUS(status);
  const size_t first = bytes.find('\n');
  const size_t second = first == std::string::npos ? first : bytes.find('\n', first + 1);
  // Without two line ends the result is missing or cut short: the exit code and Said stand, and
  // the counts stay 0.
  if (second == std::string::npos) return run;
  if (std::sscanf(bytes.c_str(), "%d %d", &run.Calls, &run.CallsToEnd) != 2) return run;
  run.FailedCall = bytes.substr(first + 1, second - first - 1);
  run.LastSaid = bytes.substr(second + 1);
  return run;
}

FailedRun RunInChild(const ChildSteps& steps) { return WaitForChildRun(StartChildRun(steps)); }

FailedRun RunWithFailingCall(int32_t n, bool persist, const std::function<void()>& prepare,
                             const std::function<void()>& body) {
  // ArmFault leaves the clock alone; n 0 never reaches a failing call.
  return RunInChild({prepare, [&] { ArmFault(n, persist); }, [] { return Faults.Calls; }, body});
}

FailedRun RunStoppedAt(int32_t n, StopKind kind, const std::function<void()>& prepare,
                       const std::function<void()>& body) {
  // The lambdas may hold n and kind by reference because RunInChild returns only after the child
  // has ended.
  return RunInChild({prepare, [&] { ArmStop(n, kind); }, [] { return StopCalls; }, body});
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
  // Call 0 stops nothing, so this run goes through the whole body and gives the number of points
  // to sweep.
  const int32_t changing = RunWay(Way::Kill, 0, body, prepare).Calls;
  reset();
  const int32_t faultable = RunWay(Way::FailOnce, 0, body, prepare).Calls;
  EXPECT_GE(changing, least);
  // Each call that changes a file is expected among the faultable ones, so the second count cannot
  // be the smaller.
  EXPECT_GE(faultable, changing);
  // EXPECT_GE records a failure but does not leave the function, hence the same test again.
  if (changing < least || faultable < changing) return false;
  for (Way way : {Way::Kill, Way::PowerLoss, Way::FailOnce, Way::FailOn}) {
    SCOPED_TRACE(WayName(way));
    // With 5 changing and 9 faultable calls, Kill runs n from 1 to 5, PowerLoss 1 to 6, and both
    // failing ways 1 to 9.
    const int32_t points = way == Way::Kill ? changing : way == Way::PowerLoss ? changing + 1 : faultable;
    for (int32_t n = 1; n <= points; n++) {
      SCOPED_TRACE(testing::Message() << "at call " << n);
      // Each run starts from fresh files, as the one before may have left them half changed.
      reset();
      check(way, RunWay(way, n, body, prepare));
      // True here says that the sweep was begun, not that the checks passed.
      if (testing::Test::HasFatalFailure()) return true;
    }
  }
  return true;
}
