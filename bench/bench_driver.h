// bench/bench_driver.h — a speech driver for the benchmarks, in the
// program's own process: key reads, typed lines and yes/no answers come
// from a script, speech is swallowed (the last text is kept).
// Owns: BenchScript, the script of one run.
// Used by: the benchmarks in bench/, which run the program's commands.
// Leaves to driver/driver.h: the entries' frames; this only answers them.
// A script that runs out is a fault of the benchmark: it says so and ends
// the process with exit code 2.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "driver/driver.h"
#include "link/link.h"

struct BenchScriptT {
  std::deque<uint16_t> Keys;       // entry 12
  std::deque<std::string> Lines;   // entry 25: each answer replaces the line
  std::string LastSpoken;          // entry 38
};
inline BenchScriptT BenchScript;

inline bool BenchDriver(uint8_t entry, const std::string& args, uint16_t* result, std::string* data) {
  *result = 0;
  data->clear();
  auto RanOut = [](const char* what) {
    std::fprintf(stderr, "the benchmark's script has no %s left\n", what);
    std::exit(2);
  };
  if (entry == 12) {
    if (BenchScript.Keys.empty()) RanOut("key");
    *result = BenchScript.Keys.front();
    BenchScript.Keys.pop_front();
  } else if (entry == 25) {
    if (BenchScript.Lines.empty()) RanOut("line");
    PutText(data, BenchScript.Lines.front());
    BenchScript.Lines.pop_front();
  } else if (entry == 78) {
    *result = 1;   // yes
  } else if (entry == 38) {
    size_t at = 0;
    GetText(args, &at, &BenchScript.LastSpoken);
  }
  return true;
}

// Puts the benchmark driver in place of the link.
inline void UseBenchDriver() {
  DriverEntryTransport = BenchDriver;
  DriverIsLost = false;
}
