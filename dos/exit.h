// dos/exit.h — how the program ends: registered exit steps, the exit code,
// and the signals by which Linux ends a program.
// Owns: the exit-step stack, EndProgram, StopRequested.
// Used by: start-up (registration), the checks that end the program, the
// driver link (a lost driver), the signal handlers' flag.
// Exit steps run last-registered-first, each at most once, at every end of
// the program; an exit step that itself ends the program continues the
// unwinding with the steps below it. Registering a step that is already
// registered changes nothing. SIGHUP, SIGTERM and SIGINT only raise
// StopRequested: file work under way finishes, and the driver link ends the
// program at its next wait or request as on a lost driver. SIGPIPE is ignored.
#pragma once

#include <csignal>

using ExitStep = void (*)();

void RegisterExitStep(ExitStep step);
[[noreturn]] void EndProgram(int code);

extern volatile sig_atomic_t StopRequested;
void InstallSignalHandlers();
