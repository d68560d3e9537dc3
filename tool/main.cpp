// tool/main.cpp — the entry point of zaznam-tool: options in the GNU style
// (anywhere before "--", long ones also as --name=value), then the
// subcommand with its operands.
// Owns: the parsing of the command line into Options.
// Used by: nobody; it calls the subcommands of tool/tool.h.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "store/layout.h"
#include "tool/texts.h"
#include "tool/tool.h"

#ifndef ZAZNAM_VERSION
#error "the build must give the version"
#endif

// Never returns, which is why the lambdas and branches in main can call it without a return of
// their own.
[[noreturn]] static void BadUsage(const std::string& why) {
  std::fprintf(stderr, "%s\n%s\n", why.c_str(), Txt::Usage);
  std::exit(ExitUsage);
}

// An unknown name leaves *page as it was; the caller turns the false into a usage error.
static bool CodePageNamed(const std::string& name, CodePage* page) {
  if (name == "cp852") *page = CodePage::Cp852;
  else if (name == "kam") *page = CodePage::Kamenicky;
  else return false;
  return true;
}

// "30,20,5": one length per column, each 1 to the most a field holds (its
// slot is the length byte and the characters).
static bool LengthsNamed(const std::string& text, std::vector<uint8_t>* lengths) {
  lengths->clear();
  size_t at = 0;
  for (;;) {
    const size_t comma = text.find(',', at);
    const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) return false;
    int32_t length = 0;
    for (const char digit : item) {
      length = length * 10 + (digit - '0');
      if (length > MaxSlotSize - 1) return false;
    }
    if (length < 1) return false;
    lengths->push_back(static_cast<uint8_t>(length));
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

// The text --replace puts in a value: characters of the database's code
// page, and none that the check of values refuses.
static bool ReplacementAcceptable(const std::string& utf8) {
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  std::string bytes;
  return CodePageTextOf(utf8, Options.Page, &bytes);
}

struct Subcommand {
  const char* Name;
  // Both limits count the operands after the subcommand's name, not the name itself.
  int MinArgs, MaxArgs;
  int (*Run)();
};

static const Subcommand Subcommands[] = {
    {"list", 0, 1, ListDatabases},     {"info", 1, 1, InfoDatabase},
    {"check", 1, 1, CheckDatabase},    {"repair", 1, 1, RepairDatabase},
    {"export", 1, 1, ExportDatabase},  {"import", 2, 2, ImportDatabase},
    {"pack", 1, 1, PackDatabase},      {"convert", 2, 2, ConvertDatabase},
};

int main(int argc, char** argv) {
  // A large buffer goes back to the system when it is freed. Left to
  // itself, the C library raises its threshold for mapping a block at the
  // first such free and keeps the later buffers' pages once freed, so the
  // peaks of the steps of one command (a check, a rebuild, a check again)
  // would add up.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string value;
    bool inlineValue = false;
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        inlineValue = true;
      }
    }
    // The value of an option that takes one: inline, or the next argument.
    const auto takeValue = [&]() -> std::string {
      if (inlineValue) return value;
      if (i + 1 >= argc) BadUsage(Txt::MissingValue + arg);
      return argv[++i];
    };
    const auto flag = [&](bool* target) {
      if (inlineValue) BadUsage(Txt::BadValue + arg);
      *target = true;
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(Txt::Help, stdout);
      return ExitDone;
    } else if (arg == "-V" || arg == "--version") {
      std::printf("zaznam-tool %s\n", ZAZNAM_VERSION);
      return ExitDone;
    } else if (arg == "--codepage") {
      if (!CodePageNamed(takeValue(), &Options.Page)) BadUsage(Txt::BadValue + arg);
    } else if (arg == "--to") {
      if (!CodePageNamed(takeValue(), &Options.ToPage)) BadUsage(Txt::BadValue + arg);
      Options.ToGiven = true;
    } else if (arg == "-o" || arg == "--output") {
      Options.Output = takeValue();
      if (Options.Output.empty()) BadUsage(Txt::BadValue + arg);
    } else if (arg == "--format") {
      const std::string format = takeValue();
      if (format == "csv") Options.Format = TableFormat::Csv;
      else if (format == "tsv") Options.Format = TableFormat::Tsv;
      else BadUsage(Txt::BadValue + arg);
      Options.FormatGiven = true;
    } else if (arg == "--order") {
      Options.Order = takeValue();
    } else if (arg == "--deleted") {
      flag(&Options.Deleted);
    } else if (arg == "--create") {
      flag(&Options.Create);
    } else if (arg == "--truncate") {
      flag(&Options.Truncate);
    } else if (arg == "--fill") {
      flag(&Options.Fill);
    } else if (arg == "--translit") {
      flag(&Options.Translit);
    } else if (arg == "--join-lines") {
      flag(&Options.JoinLines);
    } else if (arg == "--replace") {
      Options.Replace = takeValue();
      Options.ReplaceGiven = true;
    } else if (arg == "--lengths") {
      if (!LengthsNamed(takeValue(), &Options.Lengths)) BadUsage(Txt::BadLengths);
    } else if (arg == "--dry-run") {
      flag(&Options.DryRun);
    } else if (arg == "-y" || arg == "--yes") {
      flag(&Options.Yes);
    } else if (arg == "-q" || arg == "--quiet") {
      flag(&Options.Quiet);
    } else {
      BadUsage(Txt::UnknownOption + arg);
    }
  }
  // Checked once all options are in: the code page may come after --replace.
  if (Options.ReplaceGiven && !ReplacementAcceptable(Options.Replace)) BadUsage(Txt::BadReplacement);
  if (!Options.Lengths.empty() && !Options.Create) BadUsage(Txt::LengthsWithoutCreate);
  if (operands.empty()) {
    std::fprintf(stderr, "%s\n", Txt::Usage);
    return ExitUsage;
  }
  for (const Subcommand& command : Subcommands) {
    if (operands[0] != command.Name) continue;
    const int n = static_cast<int>(operands.size()) - 1;
    if (n < command.MinArgs || n > command.MaxArgs) BadUsage(Txt::WrongOperands + operands[0]);
    if (operands[0] == "convert" && !Options.ToGiven) BadUsage(Txt::MissingValue + std::string("--to"));
    Options.Args.assign(operands.begin() + 1, operands.end());
    StartTool();
    Finish(command.Run());
  }
  BadUsage(Txt::UnknownCommand + operands[0]);
}
