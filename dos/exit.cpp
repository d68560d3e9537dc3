// dos/exit.cpp — the one way the program ends, and the signals that ask it to.
// Owns: the exit-step stack, EndProgram, StopRequested and the handlers.
// Used by: start-up (registration, InstallSignalHandlers), every check that
// ends the program, the driver link (which watches StopRequested).
// Leaves to the steps themselves: what is written or closed at the end.
#include "dos/exit.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>

volatile sig_atomic_t StopRequested = 0;

static constexpr int32_t MaxExitSteps = 8;
static ExitStep ExitSteps[MaxExitSteps];
static int32_t ExitStepCount = 0;

// A step already on the stack keeps its place: it runs once, at its first
// registration's turn.
void RegisterExitStep(ExitStep step) {
  for (int32_t i = 0; i < ExitStepCount; i++)
    if (ExitSteps[i] == step) return;
  assert(ExitStepCount < MaxExitSteps);
  if (ExitStepCount < MaxExitSteps) ExitSteps[ExitStepCount++] = step;
}

// Each step is taken off the stack before it runs, so a step that ends the
// program itself (a check failing while files are closed) goes on with the
// steps below it and never runs twice.
void EndProgram(int code) {
  while (ExitStepCount > 0) {
    ExitStep step = ExitSteps[--ExitStepCount];
    step();
  }
  std::exit(code);
}

static void RaiseStop(int) { StopRequested = 1; }

// No SA_RESTART: a read blocked on the driver link returns EINTR, so the
// wait is abandoned and the link ends the program as on a lost driver.
void InstallSignalHandlers() {
  struct sigaction sa = {};
  sa.sa_handler = RaiseStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}
