// tulka/main.cpp — the driver stand-in: starts a program under the driver
// link and serves it through one of its front ends.
// Usage:
//   tulka [--codepage cp852|kam] --script FILE [--transcript FILE] [--timeout SECONDS] PROGRAM [ARG...]
//   tulka [--codepage cp852|kam] [console options] PROGRAM [ARG...]
//   tulka -h|--help, tulka -V|--version
// Options end at the first argument that does not start with "-" (or
// after "--"): a program's path never does, so an unknown "-x" is a usage
// error, not a program. The exit code is the program's (see docs/tulka.md
// for the codes of tulka's own). Without --codepage the console front end
// takes Kamenický for a program named *-kam, CP852 otherwise.
// Owns: option parsing, the usage and help texts, the choice of front end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tulka/console_driver.h"
#include "tulka/script_driver.h"

#ifndef ZAZNAM_VERSION
#error "the build must give the version"
#endif

static const char Usage[] =
    "usage: tulka [--codepage cp852|kam] --script FILE [--transcript FILE]\n"
    "             [--timeout SECONDS] PROGRAM [ARG...]\n"
    "       tulka [--codepage cp852|kam] [console options] PROGRAM [ARG...]\n"
    "       tulka -h|--help | -V|--version\n";

static int UsageError(const char* why) {
  std::fprintf(stderr, "tulka: %s\n%s", why, Usage);
  return 2;
}

// Read by a person, perhaps through a screen reader: no line wider than a
// console's 80 columns.
static int Help() {
  std::printf("%s\n"
              "Starts PROGRAM (zaznam or zaznam-kam) with the driver link on descriptor 96\n"
              "and answers its requests until it ends; the exit code is the program's.\n"
              "With --script the answers come from a script and each request goes to a\n"
              "transcript; without it a person at this terminal reads (or hears) every\n"
              "text as printed lines and answers with keys (F1 in the program lists them).\n"
              "\n"
              "  --codepage cp852|kam\n"
              "                    the program's code page (default: kam for a program\n"
              "                    named *-kam, cp852 otherwise)\n"
              "  --script FILE     answer from FILE (see docs/tulka.md)\n"
              "  --transcript FILE write the transcript to FILE, not to standard output\n"
              "  --timeout SECONDS kill a scripted program that runs longer (default 30)\n"
              "  -h, --help        this help\n"
              "  -V, --version     tulka's version\n"
              "console options:\n%s",
              Usage, ConsoleOptionsUsage);
  return 0;
}

// ---- Options ----

int main(int argc, char** argv) {
  ScriptOptions script;
  bool scripted = false;
  CodePage page = CodePage::Cp852;
  bool pageGiven = false;
  std::vector<std::string> consoleOptions;
  ConsoleOptions console;
  int i = 1;
  for (; i < argc; i++) {
    std::string opt = argv[i];
    if (opt == "--") {
      i++;
      break;
    }
    if (opt == "-h" || opt == "--help") return Help();
    if (opt == "-V" || opt == "--version") {
      std::printf("tulka %s\n", ZAZNAM_VERSION);
      return 0;
    }
    if (opt.rfind("-", 0) != 0) break;
    if (opt.rfind("--", 0) != 0) return UsageError(("unknown option " + opt).c_str());
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (opt == "--codepage") {
      if (!value(&v)) return UsageError("--codepage needs a value");
      pageGiven = true;
      if (std::strcmp(v, "cp852") == 0)
        page = CodePage::Cp852;
      else if (std::strcmp(v, "kam") == 0)
        page = CodePage::Kamenicky;
      else
        return UsageError("--codepage is cp852 or kam");
    } else if (opt == "--script") {
      if (!value(&v)) return UsageError("--script needs a file");
      script.ScriptPath = v;
      scripted = true;
    } else if (opt == "--transcript") {
      if (!value(&v)) return UsageError("--transcript needs a file");
      script.TranscriptPath = v;
    } else if (opt == "--timeout") {
      if (!value(&v)) return UsageError("--timeout needs a number of seconds");
      char* end = nullptr;
      long seconds = std::strtol(v, &end, 10);
      if (end == v || *end != 0 || seconds < 0 || seconds > 86400) return UsageError("--timeout needs a number of seconds");
      script.TimeoutSeconds = static_cast<int>(seconds);
    } else {
      int used = TakeConsoleOption(argc, argv, i, &console);
      if (used < 0) return UsageError(("bad value for " + opt).c_str());
      if (used == 0) return UsageError(("unknown option " + opt + "; console options:\n" + ConsoleOptionsUsage).c_str());
      consoleOptions.push_back(opt);
      i += used - 1;
    }
  }
  if (i >= argc) return UsageError("no program to start");
  char* const* program = argv + i;
  if (scripted) {
    if (!consoleOptions.empty()) return UsageError(("unknown option " + consoleOptions[0]).c_str());
    script.Page = page;
    return RunScriptDriver(script, program);
  }
  // The console front end; its options were taken by TakeConsoleOption.
  // A person who starts zaznam-kam without --codepage would read every
  // letter wrongly; the program's name tells its code page.
  std::string name = program[0];
  name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  if (!pageGiven && name.size() > 4 && name.compare(name.size() - 4, 4, "-kam") == 0) page = CodePage::Kamenicky;
  return RunConsoleDriver(page, console, program);
}
