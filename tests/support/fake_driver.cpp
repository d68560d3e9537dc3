// tests/support/fake_driver.cpp — the in-process driver for unit tests; see
// fake_driver.h.
// Owns: FakeDriver.
// Every call goes through the same wrappers as on the link, so the fake sees
// the argument bytes the driver would; it answers with the reply layouts of
// the link and never sends a malformed one.
#include "tests/support/fake_driver.h"

#include <cstdio>

#include "driver/driver.h"
#include "link/link.h"

FakeDriverState FakeDriver;

static bool FakeEntryCall(uint8_t entry, const std::string& args, uint16_t* result, std::string* data) {
  FakeDriver.Entries.push_back(entry);
  *result = 0;
  data->clear();
  size_t at = 0;
  switch (entry) {
    case 12:
      if (FakeDriver.Keys.empty()) {
        if (FakeDriver.LoseAfterQueues) return false;
        *result = 27;
      } else {
        *result = FakeDriver.Keys.front();
        FakeDriver.Keys.pop_front();
      }
      return true;
    case 25: {
      std::string line;
      if (FakeDriver.Lines.empty()) {
        if (FakeDriver.LoseAfterQueues) return false;
      } else {
        line = FakeDriver.Lines.front();
        FakeDriver.Lines.pop_front();
      }
      PutText(data, line);
      return true;
    }
    case 38: {
      std::string text;
      GetText(args, &at, &text);
      FakeDriver.Spoken.push_back(text);
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fputc('\n', stderr);
      std::fflush(stderr);
      return true;
    }
    case 78:
      if (FakeDriver.Answers.empty()) {
        if (FakeDriver.LoseAfterQueues) return false;
      } else {
        *result = FakeDriver.Answers.front() ? 1 : 0;
        FakeDriver.Answers.pop_front();
      }
      return true;
    default:
      return true;
  }
}

void InstallFakeDriver() {
  FakeDriver = FakeDriverState();
  DriverEntryTransport = FakeEntryCall;
  DriverIsLost = false;
}
