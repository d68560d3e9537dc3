// tests/support/fake_driver.cpp — the in-process driver of the unit tests
// and the benchmarks; see fake_driver.h.
// Owns: FakeDriver.
// Every call goes through the same wrappers as on the link, so the fake sees
// the argument bytes the driver would; it answers with the reply layouts of
// the link and never sends a malformed one. No test framework here: the
// benchmarks link this file alone.
#include "tests/support/fake_driver.h"

#include <cstdio>
#include <cstdlib>

#include "driver/driver.h"
#include "link/link.h"

FakeDriverState FakeDriver;

// The answer to a read whose queue is empty: false loses the driver, true
// lets the call give its default answer.
static bool RanOut(const char* what) {
  switch (FakeDriver.RunOut) {
    case FakeRunOut::Defaults:
      return true;
    case FakeRunOut::LoseDriver:
      return false;
    case FakeRunOut::EndProcess:
      std::fprintf(stderr, "the benchmark's script has no %s left\n", what);
      std::exit(2);
  }
  return true;
}

static bool FakeEntryCall(uint8_t entry, const std::string& args, uint16_t* result, std::string* data) {
  if (FakeDriver.Record) FakeDriver.Entries.push_back(entry);
  *result = 0;
  data->clear();
  size_t at = 0;
  switch (entry) {
    case 12:
      if (!FakeDriver.Keys.empty()) {
        *result = FakeDriver.Keys.front();
        FakeDriver.Keys.pop_front();
        return true;
      }
      if (!RanOut("key")) return false;
      *result = 27;
      return true;
    case 25: {
      std::string line;
      if (!FakeDriver.Lines.empty()) {
        line = FakeDriver.Lines.front();
        FakeDriver.Lines.pop_front();
      } else if (!RanOut("line")) {
        return false;
      }
      PutText(data, line);
      return true;
    }
    case 38:
      FakeDriver.LastSpoken.clear();
      GetText(args, &at, &FakeDriver.LastSpoken);
      if (FakeDriver.Record) {
        const std::string& text = FakeDriver.LastSpoken;
        FakeDriver.Spoken.push_back(text);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
      }
      return true;
    case 78:
      if (!FakeDriver.Answers.empty()) {
        *result = FakeDriver.Answers.front() ? 1 : 0;
        FakeDriver.Answers.pop_front();
        return true;
      }
      if (FakeDriver.AnswerYes) {
        *result = 1;
        return true;
      }
      return RanOut("answer");
    default:
      return true;
  }
}

void InstallFakeDriver() {
  FakeDriver = FakeDriverState();
  DriverEntryTransport = FakeEntryCall;
  DriverIsLost = false;
}

void InstallBenchDriver() {
  InstallFakeDriver();
  FakeDriver.Record = false;
  FakeDriver.AnswerYes = true;
  FakeDriver.RunOut = FakeRunOut::EndProcess;
}
