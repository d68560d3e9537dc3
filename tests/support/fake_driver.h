// tests/support/fake_driver.h — a driver inside the test process, for unit
// tests of modules that speak: it takes the place of the link
// (DriverEntryTransport), records every call, answers keys, lines and
// questions from queues, and writes every spoken text to stderr so that a
// death test's matcher sees the last message.
// Owns: the fake's queues and its record of calls.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct FakeDriverState {
  std::deque<uint16_t> Keys;          // an empty queue answers KeyEscape (27)
  std::deque<std::string> Lines;      // an empty queue answers an empty line
  std::deque<bool> Answers;           // an empty queue answers no
  std::vector<std::string> Spoken;    // every text of entry 38, as bytes
  std::vector<uint8_t> Entries;       // every entry called, in order
  bool LoseAfterQueues = false;       // when a queue is empty, lose the driver instead
};
extern FakeDriverState FakeDriver;

// Empties the fake's state and puts it in place of the link; the driver
// counts as bound.
void InstallFakeDriver();
