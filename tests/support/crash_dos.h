// tests/support/crash_dos.h — the program stopped right before a chosen host
// call that changes a file: killed, or killed by a power loss that undoes
// whatever had not been flushed to disk.
// Owns: the stop plan and the model of what is durable.
// Used by: the tests of the all-or-nothing commands.
//
// ArmStop(n, kind) puts counting entries into Dos for the calls that change
// a file or make a change durable (Create, CreateNew, WriteAt, Truncate,
// Sync, SyncDirectory, Erase, Rename, RenameAsSpelt, PlaceNew), and ends
// the process with exit code StopExitCode right before the n-th of them.
// Kill ends it as SIGKILL would: no exit step runs, nothing buffered is
// written out. Power loss first puts the files back as a disk would have
// them after the cut, in the way LevelDB's fault-injection environment
// drops unsynced data:
//  - a file's content is what it held at its last Sync (a file never
//    synced is empty), or at ArmStop;
//  - a name that was given, taken away or moved since the last flush of
//    its directory (SyncDirectory) is back as it stood then.
// Every file in the current directory and in $HOME counts as durable at
// ArmStop. A power loss armed at a call never made comes when the process
// exits, so that what a finished command left is put to the same test.
// StopCalls counts the calls since ArmStop (with n 0 nothing stops), so that
// a reference run tells how many points to stop at. DisarmStop puts HostDos
// back and takes back the power loss at exit.
#pragma once

#include <cstdint>

enum class StopKind : uint8_t { Kill, PowerLoss };

inline constexpr int StopExitCode = 77;

void ArmStop(int32_t n, StopKind kind);
void DisarmStop();
extern int32_t StopCalls;
