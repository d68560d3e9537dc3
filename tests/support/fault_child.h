// tests/support/fault_child.h — an operation run in a child process with one
// call of the Dos seam failing (fault_dos.h's countdown), or stopped before
// one (crash_dos.h), ending as the program ends; what it said and which call
// failed come back to the test. Every test that runs the program's code in
// a child of its own goes through RunInChild (or StartChildRun, for one that
// runs beside the test).
// Owns: the children it runs and two scratch files for each, outside the
// test's directory.
// Used by: the store's, the commands' and the tool's tests that stop or fail
// an operation in a child.
//
//   const int32_t calls = RunWithFailingCall(0, Open, Operation).Calls;
//   for (int32_t n = 1; n <= calls; n++) {
//     const FailedRun run = RunWithFailingCall(n, Open, Operation);
//     ... run.ExitCode, run.FailedCall, run.LastSaid, and the files left
//   }
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tests/support/crash_dos.h"

struct FailedRun {
  int ExitCode = -1;        // the child's: the program's end code, 99 when body returned; -1 killed
  std::string FailedCall;   // the entry of the call that failed (Faults.FailedCall), "" for none
  std::string LastSaid;     // the last text spoken, as bytes
  std::string Said;         // all the child wrote to stderr: the fake driver's copy of every text, the tool's lines
  int32_t Calls = 0;        // counted calls from the arming until body returned (until the end when it did not)
  int32_t CallsToEnd = 0;   // the same until the child ended, its exit steps included
};
// FailedCall, LastSaid and the calls come back from a child that ends
// through exit() (the program's end, a fatal check); a stop (a kill, a power
// loss, one at the end too) tells only its code and Said.

// One child's run, each step in the child in this order, with the clock
// pinned (so that the files of two runs compare) and stderr kept for Said.
struct ChildSteps {
  std::function<void()> Prepare;          // with nothing armed; may be empty
  std::function<void()> Arm;              // arms the seam; may be empty
  std::function<int32_t()> Counted;       // the calls Arm counts (Faults.Calls, StopCalls); empty: none
  std::function<void()> Body;             // then the program's end, EndProgram(99), unless it ended first
};

FailedRun RunInChild(const ChildSteps& steps);
// RunInChild in two halves, for a child that runs while the test goes on:
// StartChildRun returns its process id (-1 when none could be made),
// WaitForChildRun waits for it and returns its run.
pid_t StartChildRun(const ChildSteps& steps);
FailedRun WaitForChildRun(pid_t child);

// In a child: prepare with nothing failing, then ArmFault(n, persist) (n 0:
// nothing fails, the calls are counted), then body.
FailedRun RunWithFailingCall(int32_t n, bool persist, const std::function<void()>& prepare,
                             const std::function<void()>& body);
inline FailedRun RunWithFailingCall(int32_t n, const std::function<void()>& prepare,
                                    const std::function<void()>& body) {
  return RunWithFailingCall(n, false, prepare, body);
}

// As RunWithFailingCall, but body is stopped right before the n-th host call
// that changes a file (crash_dos.h's ArmStop(n, kind)) instead: ExitCode is
// StopExitCode when it was stopped, and Calls the changing calls body made
// when it returned (n 0: nothing stops).
FailedRun RunStoppedAt(int32_t n, StopKind kind, const std::function<void()>& prepare,
                       const std::function<void()>& body);

// The four ways a test stops or fails a command at one host call: killed,
// power lost (crash_dos.h), one call failing, every call failing from it
// on (fault_dos.h).
enum class Way { Kill, PowerLoss, FailOnce, FailOn };
const char* WayName(Way way);
// body in a child, stopped or failing at call n the way given (n 0: nothing
// stops or fails, and Calls counts the calls of that kind), after prepare.
FailedRun RunWay(Way way, int32_t n, const std::function<void()>& body,
                 const std::function<void()>& prepare = [] {});

// body stopped and failed every way at every call, each run in a child:
// first counted (changing calls for the stops, faultable ones for the
// failures), then for each way and call n reset, the run, and check on it.
// A power loss comes at every changing call and once more after the last,
// when all body left is what it made durable. Returns false when a count is
// below least (nothing swept), and stops at a fatal failure of check.
bool SweepEveryWay(int32_t least, const std::function<void()>& reset, const std::function<void()>& body,
                   const std::function<void()>& prepare, const std::function<void(Way, const FailedRun&)>& check);
