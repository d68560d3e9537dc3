// tests/support/fault_dos.h — failures of the host, injected through the Dos
// seam, a pinned clock, and a fresh working directory for every test.
// Owns: Faults, the faulty seam entries, PinnedClock, DosTestDir.
// Used by: the tests of dos/, the store and the commands.
//
// Faults are counted down: ArmFault(n, persist) puts faulty versions of the
// file entries into Dos (ReadAt, WriteAt, Create, CreateNew, OpenToReuse,
// Open, Close, Sync, SyncDirectory, Rename, RenameAsSpelt, Spelling,
// PlaceNew, Erase, Truncate, Size, Find); each call
// of one of them counts down, and the n-th fails (with persist, every later
// one too). A failing call returns FaultCode and changes nothing on the
// host, except Close, which releases the descriptor as a failing close on
// Linux does. FailedCall names the entry of the first failing call.
// The other calls go to HostDos. DisarmFaults puts HostDos back whole.
// CountFaultableCalls(fn) runs fn with nothing failing and returns how many
// faultable calls it made, so that a loop can fail each of them in turn:
//
//   const int32_t calls = CountFaultableCalls([] { WriteSample(); });
//   for (int32_t n = 1; n <= calls; n++) {
//     SCOPED_TRACE(testing::Message() << "failing call " << n);
//     ArmFault(n, false);
//     WriteSample();
//     DisarmFaults();
//     ... check what a failure of call n must leave behind
//   }
//
// DosTestDir, as a fixture base, gives each test a fresh empty directory
// as its current directory, with HOME pointed at a home/ directory inside
// it (for the clipboard), Dos = HostDos and no error pending; TearDown
// restores the seam, the directory and HOME and removes the tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "dos/dos.h"

struct FaultPlan {
  bool Armed = false;
  bool Persist = false;
  int32_t Countdown = 0;
  int32_t Injected = 0;  // how many calls failed
  int32_t Calls = 0;     // faultable calls made since armed
  const char* FailedCall = "";   // the entry of the first failing call
};
extern FaultPlan Faults;

inline constexpr uint16_t FaultCode = 5;  // EIO

void ArmFault(int32_t n, bool persist);
void DisarmFaults();
int32_t CountFaultableCalls(const std::function<void()>& fn);

// An entry for Dos.LocalDateTime: always 29 February 2024 12:30:31, so that
// the stamps of files written in two runs compare.
void PinnedClock(DosDateTime* now);

class DosTestDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Dir;   // the test's directory (absolute)
  std::string Home;  // Dir + "/home"
 private:
  std::string SavedCwd, SavedHome;
  bool HadHome = false;
};
