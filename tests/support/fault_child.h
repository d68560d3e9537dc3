// tests/support/fault_child.h — an operation run in a child process with one
// call of the Dos seam failing (fault_dos.h's countdown), or stopped before
// one (crash_dos.h), ending as the program ends; what it said and which call
// failed come back to the test.
// Owns: the child it runs and one scratch file outside the test's directory.
// Used by: the store's tests that fail each call of an operation in turn.
//
//   const int32_t calls = RunWithFailingCall(0, Open, Operation).Calls;
//   for (int32_t n = 1; n <= calls; n++) {
//     const FailedRun run = RunWithFailingCall(n, Open, Operation);
//     ... run.ExitCode, run.FailedCall, run.LastSaid, and the files left
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tests/support/crash_dos.h"

struct FailedRun {
  int ExitCode = -1;        // the child's: the program's end code, 99 when body returned; -1 killed
  std::string FailedCall;   // the entry of the call that failed (Faults.FailedCall), "" for none
  std::string LastSaid;     // the last text spoken, as bytes
  int32_t Calls = 0;        // faultable calls body made (when it returned)
};

// In a child, with the clock pinned (so that the files of two runs compare):
// prepare with nothing failing, then ArmFault(n, persist) (n 0: nothing
// fails, the calls are counted), then body, then the program's end with
// exit code 99 (its exit steps run) unless body ended the program first. The
// child's stderr, the fake driver's copy of every text, is dropped.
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
