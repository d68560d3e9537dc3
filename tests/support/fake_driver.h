// tests/support/fake_driver.h — a driver inside the calling process: it takes
// the place of the link (DriverEntryTransport), answers keys, lines and
// questions from queues and takes the spoken texts. For the unit tests it
// records every call and writes every spoken text to stderr, so that a death
// test's matcher sees the last message; for the benchmarks it keeps only the
// last text and a queue that runs out ends the process.
// Owns: the fake's queues, its options and its record of calls.
// Used by: the in-process tests (through zz_testsupport) and the benchmarks
// in bench/; built alone as zz_fakedriver, so that a benchmark links no test
// framework.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// What a key read, a line read or a question gets when its queue is empty.
enum class FakeRunOut {
  Defaults,     // KeyEscape (27), an empty line, no
  LoseDriver,   // the driver is lost at that call
  EndProcess,   // a fault of the script: says which queue ran out and exits with code 2
};

struct FakeDriverState {
  std::deque<uint16_t> Keys;          // entry 12
  std::deque<std::string> Lines;      // entry 25: each answer replaces the line
  std::deque<bool> Answers;           // entry 78
  std::vector<std::string> Spoken;    // every text of entry 38, as bytes, when Record
  std::string LastSpoken;             // the last text of entry 38
  std::vector<uint8_t> Entries;       // every entry called, in order, when Record
  FakeRunOut RunOut = FakeRunOut::Defaults;
  bool AnswerYes = false;             // an empty Answers queue answers yes, whatever RunOut says
  // Off, nothing grows with the calls and nothing is written: what a
  // benchmark's figures of time and memory must not pay for.
  bool Record = true;
};
extern FakeDriverState FakeDriver;

// Empties the fake's state, sets its options as in FakeDriverState, and puts
// it in place of the link; the driver counts as bound.
void InstallFakeDriver();

// InstallFakeDriver for a benchmark: nothing recorded but LastSpoken, every
// question answered yes, and a key or line read past the queues ends the
// process with exit code 2.
void InstallBenchDriver();
