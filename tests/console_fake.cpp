// tests/console_fake.cpp — a small program for the console driver's tests:
// run under tulka with CONSOLE_FAKE set to a list of steps, it makes the
// driver calls they name over descriptor 96 and logs each answer to the
// file CONSOLE_FAKE_LOG names. With CONSOLE_FAKE_PID it first writes its
// process id to the file that names, so that a test can kill it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/codepage.h"
#include "link/link.h"

static std::string Bytes(CodePage page, const std::string& utf8) {
  std::string out;
  if (!Utf8ToCodePage(page, utf8, &out)) std::abort();
  return out;
}

static std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", static_cast<uint8_t>(c));
    out += b;
  }
  return out;
}

// Steps, separated by "|": say:TEXT, key, line:MAX:INITIAL, ask:TEXT,
// names, signal, exit:N, abort, leave:N (asks for a key and exits with N
// without waiting for it: the driver is left waiting for a person). Texts
// are UTF-8, sent in CP852.
static int RunFakeProgram(const std::string& steps) {
  std::ofstream log(std::getenv("CONSOLE_FAKE_LOG"));
  auto call = [&](uint8_t entry, const std::string& args, uint16_t* result, std::string* reply) {
    std::string body;
    PutU8(&body, 0xCA);
    PutU8(&body, entry);
    body += args;
    if (!LinkSend(LinkFd, body) || !LinkReceive(LinkFd, reply)) return false;
    size_t at = 0;
    return GetU16(*reply, &at, result);
  };
  std::stringstream in(steps);
  std::string step;
  while (std::getline(in, step, '|')) {
    std::string args, reply;
    uint16_t result = 0;
    std::string rest = step.substr(step.find(':') == std::string::npos ? step.size() : step.find(':') + 1);
    bool ok = true;
    if (step.rfind("say:", 0) == 0) {
      PutText(&args, Bytes(CodePage::Cp852, rest));
      ok = call(38, args, &result, &reply);
    } else if (step == "key") {
      ok = call(12, "", &result, &reply);
      if (ok) log << "key " << result << std::endl;
    } else if (step.rfind("line:", 0) == 0) {
      PutU16(&args, static_cast<uint16_t>(std::stoi(rest)));
      PutText(&args, Bytes(CodePage::Cp852, rest.substr(rest.find(':') + 1)));
      ok = call(25, args, &result, &reply);
      size_t at = 2;
      std::string line;
      if (ok && GetText(reply, &at, &line)) log << "line " << Hex(line) << std::endl;
    } else if (step.rfind("ask:", 0) == 0) {
      PutU16(&args, 0);
      PutText(&args, Bytes(CodePage::Cp852, rest));
      ok = call(78, args, &result, &reply);
      if (ok) log << "ask " << (result ? "yes" : "no") << std::endl;
    } else if (step == "names") {
      const char* names[16] = {"Vyhledávání", "Kde jsem", "", "Změna záznamu", "", "", "", "",
                               "Vyhledávání pokračuje", "", "", "", "", "", "", "Stav"};
      for (const char* name : names) PutText(&args, Bytes(CodePage::Cp852, name));
      ok = call(18, args, &result, &reply);
    } else if (step == "signal") {
      PutU16(&args, 11);
      ok = call(36, args, &result, &reply);
    } else if (step.rfind("exit:", 0) == 0) {
      log << "exit" << std::endl;
      return std::stoi(rest);
    } else if (step == "abort") {
      std::abort();
    } else if (step.rfind("leave:", 0) == 0) {
      PutU8(&args, 0xCA);
      PutU8(&args, 12);
      LinkSend(LinkFd, args);
      return std::stoi(rest);
    }
    if (!ok) {
      log << "lost" << std::endl;
      return 0;
    }
  }
  return 0;
}

int main() {
  // Written whole before the first request, so a test that has seen the
  // first text may read it.
  if (const char* pidFile = std::getenv("CONSOLE_FAKE_PID")) std::ofstream(pidFile) << getpid() << std::endl;
  const char* steps = std::getenv("CONSOLE_FAKE");
  return steps ? RunFakeProgram(steps) : 2;
}
