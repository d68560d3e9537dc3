// tulka/script_driver.cpp — plays a script against the program as the
// resident driver would, and writes what the program asked and said.
// Usage (through tulka/main.cpp):
//   tulka [--codepage cp852|kam] --script FILE [--transcript FILE] [--timeout SECONDS] PROGRAM [ARG...]
// Script items, one a line ("#" comments and blank lines skipped): "key NAME"
// or "key NUMBER", "line TEXT", "yes", "no", "close". They are consumed in
// order by the requests that need an answer. A request that does not fit
// the next item, or one after the last, writes a "!" line and closes the
// link; tulka then exits with 3.
// Owns: the parsed script, the position in it and the transcript.
// Leaves to the link server: the socket, the child and the time limit.
#include "tulka/script_driver.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <vector>

#include "link/link.h"
#include "tulka/link_server.h"

// ---- Key names ----

static const struct {
  const char* Name;
  uint16_t Code;
} KeyNames[] = {
    {"KeyBackspace", KeyBackspace},     {"KeyEnter", KeyEnter},
    {"KeyEscape", KeyEscape},           {"KeySpace", KeySpace},
    {"KeyPrevRecord", KeyPrevRecord},   {"KeyNextRecord", KeyNextRecord},
    {"KeyPrevChar", KeyPrevChar},       {"KeyFirstField", KeyFirstField},
    {"KeyPrevField", KeyPrevField},     {"KeyNextChar", KeyNextChar},
    {"KeyLastField", KeyLastField},     {"KeyNextField", KeyNextField},
    {"KeyFirstRecord", KeyFirstRecord}, {"KeyLastRecord", KeyLastRecord},
    {"KeyFirstChar", KeyFirstChar},     {"KeyLastChar", KeyLastChar},
    {"KeySearch", KeySearch},           {"KeyWhereAmI", KeyWhereAmI},
    {"KeyInsertRecord", KeyInsertRecord}, {"KeyChangeField", KeyChangeField},
    {"KeyReadRecord", KeyReadRecord},   {"KeyOrder", KeyOrder},
    {"KeyJump", KeyJump},               {"KeyReadWithNames", KeyReadWithNames},
    {"KeySearchNext", KeySearchNext},   {"KeyDeleteDatabase", KeyDeleteDatabase},
    {"KeyDeleteRecord", KeyDeleteRecord}, {"KeyCopyRecord", KeyCopyRecord},
    {"KeyStatus", KeyStatus},           {"KeyShutdown", KeyShutdown},
};

int KeyCodeOfName(const std::string& name) {
  for (const auto& k : KeyNames)
    if (name == k.Name) return k.Code;
  return -1;
}

const char* KeyNameOfCode(uint16_t code) {
  for (const auto& k : KeyNames)
    if (code == k.Code) return k.Name;
  return "";
}

// ---- The script ----

enum class ItemKind { Key, Line, Yes, No, Close };

struct ScriptItem {
  ItemKind Kind;
  uint16_t Key = 0;
  std::string Text;      // code-page bytes, for a line
  int LineNo = 0;
  std::string Source;    // the script line as written
};

struct ScriptState {
  CodePage Page;
  std::vector<ScriptItem> Items;
  size_t Next = 0;
  FILE* Out = nullptr;
  bool Misfit = false;   // a request did not fit the script
  bool Ended = false;    // the program ended by itself (not killed at the limit)
};

// TEXT of a "line" item: UTF-8 to the code page, with \xHH, \\ and \0.
static bool ParseText(CodePage page, const std::string& text, std::string* bytes, std::string* error) {
  bytes->clear();
  std::string run;  // plain UTF-8 waiting to be converted
  auto flush = [&]() {
    std::string converted;
    if (!Utf8ToCodePage(page, run, &converted)) {
      *error = "a character the code page cannot hold";
      return false;
    }
    *bytes += converted;
    run.clear();
    return true;
  };
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\\') {
      run.push_back(text[i]);
      continue;
    }
    if (!flush()) return false;
    if (i + 1 >= text.size()) {
      *error = "a backslash at the end";
      return false;
    }
    char e = text[++i];
    if (e == '\\') {
      bytes->push_back('\\');
    } else if (e == '0') {
      bytes->push_back('\0');
    } else if (e == 'x' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      bytes->push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      *error = "an unknown escape";
      return false;
    }
  }
  return flush();
}

static bool ParseScript(const std::string& path, CodePage page, std::vector<ScriptItem>* items) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tulka: cannot read the script %s\n", path.c_str());
    return false;
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    lineNo++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    ScriptItem item;
    item.LineNo = lineNo;
    item.Source = line;
    std::string error;
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : std::string();
    if (word == "key") {
      item.Kind = ItemKind::Key;
      int code = KeyCodeOfName(rest);
      if (code < 0 && !rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos &&
          rest.size() <= 5 && std::stol(rest) <= 0xFFFF)
        code = static_cast<int>(std::stol(rest));
      if (code < 0) error = "an unknown key";
      item.Key = static_cast<uint16_t>(code);
    } else if (word == "line") {
      item.Kind = ItemKind::Line;
      ParseText(page, rest, &item.Text, &error);
    } else if (line == "yes") {
      item.Kind = ItemKind::Yes;
    } else if (line == "no") {
      item.Kind = ItemKind::No;
    } else if (line == "close") {
      item.Kind = ItemKind::Close;
    } else {
      error = "an unknown item";
    }
    if (!error.empty()) {
      std::fprintf(stderr, "tulka: %s:%d: %s: %s\n", path.c_str(), lineNo, error.c_str(), line.c_str());
      return false;
    }
    items->push_back(item);
  }
  return true;
}

// ---- The transcript ----

static std::string Hex(const std::string& bytes) {
  std::string out = "<";
  char b[4];
  for (size_t i = 0; i < bytes.size(); i++) {
    std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", static_cast<uint8_t>(bytes[i]));
    out += b;
  }
  return out + ">";
}

// A text in double quotes as UTF-8, and its bytes when any is not plain.
static std::string Shown(CodePage page, const std::string& bytes) {
  std::string out = "\"";
  bool plain = true;
  for (char ch : bytes) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c >= 0x80 || c < 0x20) plain = false;
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else {
      AppendUtf8(&out, CodePointOf(page, c));
    }
  }
  out += "\"";
  if (!plain) out += " " + Hex(bytes);
  return out;
}

static void Write(ScriptState& s, const std::string& line) {
  std::fputs(line.c_str(), s.Out);
  std::fputc('\n', s.Out);
  std::fflush(s.Out);
}

static std::string Ranges(const std::vector<uint8_t>& entries) {
  std::string out;
  for (size_t i = 0; i < entries.size();) {
    size_t j = i;
    while (j + 1 < entries.size() && entries[j + 1] == entries[j] + 1) j++;
    // Three or more in a row become a range; a pair stays two numbers.
    if (j < i + 2) j = i;
    out += (out.empty() ? "" : " ") + std::to_string(entries[i]);
    if (j > i) out += "-" + std::to_string(entries[j]);
    i = j + 1;
  }
  return out;
}

static const char* KindWord(ItemKind k) {
  switch (k) {
    case ItemKind::Key: return "a key";
    case ItemKind::Line: return "a line";
    case ItemKind::Yes:
    case ItemKind::No: return "an answer";
    case ItemKind::Close: return "close";
  }
  return "";
}

// The next item for a request that wants kind. False closes the link: the
// script says close, or the request does not fit (a "!" line).
static bool Take(ScriptState& s, ItemKind wanted, const std::string& request, const ScriptItem** item) {
  if (s.Next >= s.Items.size()) {
    Write(s, request + " -> ?");
    Write(s, "! " + std::string(KindWord(wanted)) + " was asked for, but the script is used up");
    s.Misfit = true;
    return false;
  }
  const ScriptItem& it = s.Items[s.Next++];
  if (it.Kind == ItemKind::Close) {
    Write(s, request + " -> close");
    return false;
  }
  bool fits = it.Kind == wanted || (wanted == ItemKind::Yes && it.Kind == ItemKind::No);
  if (!fits) {
    Write(s, request + " -> ?");
    Write(s, "! " + std::string(KindWord(wanted)) + " was asked for, but script line " +
                 std::to_string(it.LineNo) + " is \"" + it.Source + "\"");
    s.Misfit = true;
    return false;
  }
  *item = &it;
  return true;
}

// ---- The front end ----

static ScriptState& StateOf(void* ctx) { return *static_cast<ScriptState*>(ctx); }

static bool OnKey(void* ctx, uint16_t* key) {
  ScriptState& s = StateOf(ctx);
  const ScriptItem* it;
  if (!Take(s, ItemKind::Key, "key", &it)) return false;
  *key = it->Key;
  std::string name = KeyNameOfCode(it->Key);
  Write(s, "key -> " + std::to_string(it->Key) + (name.empty() ? "" : " " + name));
  return true;
}

static bool OnSpeak(void* ctx, const std::string& text) {
  ScriptState& s = StateOf(ctx);
  Write(s, "say " + Shown(s.Page, text));
  return true;
}

static bool OnInputLine(void* ctx, uint16_t maximum, const std::string& initial, std::string* line,
                        uint16_t* result) {
  ScriptState& s = StateOf(ctx);
  std::string request = "line " + std::to_string(maximum) + " " + Shown(s.Page, initial);
  const ScriptItem* it;
  if (!Take(s, ItemKind::Line, request, &it)) return false;
  *line = it->Text;
  *result = 0;
  Write(s, request + " -> " + Shown(s.Page, *line));
  return true;
}

static bool OnYesNo(void* ctx, uint16_t mode, const std::string& question, bool* yes) {
  ScriptState& s = StateOf(ctx);
  std::string request = "ask " + std::to_string(static_cast<int16_t>(mode)) + " " + Shown(s.Page, question);
  const ScriptItem* it;
  if (!Take(s, ItemKind::Yes, request, &it)) return false;
  *yes = it->Kind == ItemKind::Yes;
  Write(s, request + (*yes ? " -> yes" : " -> no"));
  return true;
}

static bool OnSignal(void* ctx, uint16_t argument) {
  Write(StateOf(ctx), "signal " + std::to_string(argument));
  return true;
}

static bool OnCommandNames(void* ctx, const std::vector<std::string>& names) {
  ScriptState& s = StateOf(ctx);
  for (size_t slot = 0; slot < names.size(); slot++)
    Write(s, "names " + std::to_string(slot) + " " + Shown(s.Page, names[slot]));
  return true;
}

static bool OnTitle(void* ctx, const std::string& title) {
  ScriptState& s = StateOf(ctx);
  Write(s, "title " + Shown(s.Page, title));
  return true;
}

static bool OnOtherCall(void* ctx, uint8_t entry, const std::string& args) {
  Write(StateOf(ctx), "call " + std::to_string(entry) + (args.empty() ? "" : " " + Hex(args)));
  return true;
}

static void OnBound(void* ctx, const std::vector<uint8_t>& entries) {
  Write(StateOf(ctx), "bind " + Ranges(entries));
}

static void OnEnded(void* ctx, int status) {
  ScriptState& s = StateOf(ctx);
  s.Ended = true;
  if (WIFEXITED(status))
    Write(s, "exit " + std::to_string(WEXITSTATUS(status)));
  else if (WIFSIGNALED(status))
    Write(s, "exit signal " + std::to_string(WTERMSIG(status)));
}

int RunScriptDriver(const ScriptOptions& options, char* const argv[]) {
  ScriptState s;
  s.Page = options.Page;
  if (!ParseScript(options.ScriptPath, options.Page, &s.Items)) return 2;
  s.Out = stdout;
  if (!options.TranscriptPath.empty()) {
    // Close-on-exec: the program gets no descriptor of ours but the link.
    s.Out = std::fopen(options.TranscriptPath.c_str(), "we");
    if (s.Out == nullptr) {
      std::fprintf(stderr, "tulka: cannot write the transcript %s\n", options.TranscriptPath.c_str());
      return 2;
    }
  }
  FrontEnd fe = {&s, OnKey, OnSpeak, OnInputLine, OnYesNo, OnSignal, OnCommandNames, OnTitle, OnOtherCall,
                 OnBound, OnEnded};
  int code = ServeProgram(argv, fe, options.TimeoutSeconds);
  const bool timedOut = code == 124 && !s.Ended;
  if (timedOut) Write(s, "! timeout");
  if (s.Out != stdout) std::fclose(s.Out);
  if (timedOut) return 124;
  return s.Misfit ? 3 : code;
}
