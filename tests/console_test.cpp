// tests/console_test.cpp — the console driver: its pieces directly (in-text
// commands, spelling, keys, key map, menu, line editor, speech stripping),
// then tulka in a real terminal (tmux) serving a small fake program of this
// file and the real zaznam.
// The fake program: this executable run with CONSOLE_FAKE set to a list of
// steps; it talks to tulka over descriptor 96 and logs each answer to
// CONSOLE_FAKE_LOG.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "link/link.h"
#include "tests/support/e2e.h"
#include "tulka/console_driver.h"
#include "tulka/console_speech.h"

extern char** environ;

// ---- The fake program ----

static std::string Bytes(CodePage page, const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToCodePage(page, utf8, &out)) << utf8;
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
// names, signal, exit:N, abort. Texts are UTF-8, sent in CP852.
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
    }
    if (!ok) {
      log << "lost" << std::endl;
      return 0;
    }
  }
  return 0;
}

static const int FakeProgramRan = [] {
  const char* steps = std::getenv("CONSOLE_FAKE");
  if (steps) std::_Exit(RunFakeProgram(steps));
  return 0;
}();

// ---- In-text commands and spelling ----

TEST(ConsoleText, InTextCommandsAreInterpretedNeverPrinted) {
  struct Case {
    std::string Bytes;
    std::vector<std::string> Lines;
    bool Tone;
  } cases[] = {
      {"!<TO30/1000/50000/2>", {"[tón]"}, true},
      {"!<SCA>", {"velké A"}, false},
      {"!<sca>", {"a"}, false},
      {"!<SC>>", {">"}, false},
      {"!<SC >", {"mezera"}, false},
      {"Záznam 12\r\npole ", {"Záznam 12", "pole "}, false},
      {"Babička\r\n", {"Babička"}, false},
      {"", {""}, false},
      {"\r\n", {""}, false},
      {"a!<XY12>b", {"ab"}, false},
      {"a!<TO", {"a!<TO"}, false},      // unclosed: not a command
      {"x\x1b[2J\x07y", {"x[2Jy"}, false},  // control bytes never reach the terminal
      {"konec!<TO30/1000/50000/2>", {"konec [tón]"}, true},
  };
  for (const Case& c : cases) {
    std::string bytes;
    ASSERT_TRUE(Utf8ToCodePage(CodePage::Cp852, c.Bytes, &bytes));
    Utterance pieces = ParseSpoken(CodePage::Cp852, bytes);
    EXPECT_EQ(PrintedLines(pieces), c.Lines) << c.Bytes;
    EXPECT_EQ(HasTone(pieces), c.Tone) << c.Bytes;
  }
}

TEST(ConsoleText, CzechLettersSpelledInBothCodePages) {
  struct Case {
    const char* Letter;
    const char* Said;
  } cases[] = {{"Č", "velké Č"}, {"ř", "ř"}, {"Ů", "velké Ů"}, {"ž", "ž"}, {"Ň", "velké Ň"}, {"ď", "ď"}};
  for (CodePage page : {CodePage::Cp852, CodePage::Kamenicky}) {
    for (const Case& c : cases) {
      std::string bytes = "!<SC" + Bytes(page, c.Letter) + ">";
      EXPECT_EQ(PrintedLines(ParseSpoken(page, bytes)), std::vector<std::string>{c.Said}) << c.Letter;
    }
  }
  // The same byte is a different letter in the two pages: ě is D8h in CP852, 88h in Kamenický.
  EXPECT_EQ(PrintedLines(ParseSpoken(CodePage::Cp852, "m\xD8sto"))[0], "město");
  EXPECT_EQ(PrintedLines(ParseSpoken(CodePage::Kamenicky, "m\x88sto"))[0], "město");
}

// ---- Speech ----

static std::vector<std::string> SynthLog;
static bool LogText(const std::string& s) { SynthLog.push_back("text " + s); return true; }
static bool LogChar(const std::string& s) { SynthLog.push_back("char " + s); return true; }
static bool LogTone() { SynthLog.push_back("tone"); return true; }

TEST(ConsoleSpeech, InTextCommandsNeverReachTheSynthesiser) {
  SynthCalls saved = Synth;
  Synth = {LogText, LogChar, LogTone};
  SynthLog.clear();
  std::string bytes = Bytes(CodePage::Cp852, "Konec!<TO30/1000/50000/2>\r\nZáznam 1\r\n!<SCŽ>!<sca>!<XX>pole ");
  EXPECT_TRUE(SpeakAloud(ParseSpoken(CodePage::Cp852, bytes)));
  Synth = saved;
  EXPECT_EQ(SynthLog, (std::vector<std::string>{"text Konec", "tone", "text Záznam 1", "char Ž", "char a",
                                                "text pole "}));
}

TEST(ConsoleSpeech, MissingServerIsReportedNotStarted) {
  // A socket that does not exist: the call fails at once.
  setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/speechd.sock", 1);
  std::string why;
  EXPECT_FALSE(StartSpeech(&why));
  EXPECT_FALSE(why.empty());
  unsetenv("SPEECHD_ADDRESS");
  // The default address, with no server there: a client that autospawns
  // would start one, whose socket would appear under the runtime directory.
  std::string runtime = MakeTempDir("console-runtime");
  const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = savedRuntime ? savedRuntime : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_FALSE(StartSpeech(&why));
  EXPECT_FALSE(FileExists(runtime + "/speech-dispatcher")) << "a server was started";
  if (savedRuntime)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

// ---- Keys ----

TEST(ConsoleKeys, EscapeSequencesOfTheCommonTerminals) {
  struct Case {
    std::string Bytes;
    size_t Used;
    KeyName Name;
    uint8_t Function = 0;
    bool Shift = false, Alt = false, Ctrl = false;
    uint32_t CodePoint = 0;
  } cases[] = {
      {"\x1b[A", 3, KeyName::Up},             {"\x1bOB", 3, KeyName::Down},
      {"\x1b[1~", 4, KeyName::Home},          {"\x1b[4~", 4, KeyName::End},  // tmux: Find, Select
      {"\x1b[H", 3, KeyName::Home},           {"\x1bOF", 3, KeyName::End},
      {"\x1b[1;5H", 6, KeyName::Home, 0, false, false, true},
      {"\x1b[1;5F", 6, KeyName::End, 0, false, false, true},
      {"\x1b[Z", 3, KeyName::Tab, 0, true},   {"\x1b[5~", 4, KeyName::PageUp},
      {"\x1b[6~", 4, KeyName::PageDown},      {"\x1b[3~", 4, KeyName::Delete},
      {"\x1bOP", 3, KeyName::Function, 1},    {"\x1b[[B", 4, KeyName::Function, 2},  // Linux console F2
      {"\x1b[21~", 5, KeyName::Function, 10}, {"\x1b[1;2Q", 6, KeyName::Function, 2, true},
      {"\x1b[24~", 5, KeyName::Function, 12}, {"\x1b[33~", 5, KeyName::Function, 19},
      {"\x1b[1;5A", 6, KeyName::Up, 0, false, false, true},
      {"\r", 1, KeyName::Enter},              {"\x7f", 1, KeyName::Backspace},
      {"\t", 1, KeyName::Tab},                {"\x03", 1, KeyName::Char, 0, false, false, true, 'c'},
      {"\x15", 1, KeyName::Char, 0, false, false, true, 'u'},
      {"\x1bm", 2, KeyName::Char, 0, false, true, false, 'm'},
      {"\xc5\xbe", 2, KeyName::Char, 0, false, false, false, 0x17E},
      {"a\x1b[A", 1, KeyName::Char, 0, false, false, false, 'a'},
  };
  for (const Case& c : cases) {
    ConsoleKey key;
    EXPECT_EQ(DecodeKey(c.Bytes, false, &key), c.Used) << Hex(c.Bytes);
    EXPECT_EQ(key.Name, c.Name) << Hex(c.Bytes);
    EXPECT_EQ(key.Function, c.Function) << Hex(c.Bytes);
    EXPECT_EQ(key.Shift, c.Shift) << Hex(c.Bytes);
    EXPECT_EQ(key.Alt, c.Alt) << Hex(c.Bytes);
    EXPECT_EQ(key.Ctrl, c.Ctrl) << Hex(c.Bytes);
    if (c.Name == KeyName::Char) {
      EXPECT_EQ(key.CodePoint, c.CodePoint) << Hex(c.Bytes);
    }
  }
}

TEST(ConsoleKeys, ShiftedFunctionKeysOfXtermAndTheLinuxConsole) {
  struct Case {
    uint8_t Sent;
    bool Linux;
    uint8_t Function;
    bool Shift;
  } cases[] = {{14, false, 2, true}, {21, false, 9, true}, {12, false, 12, false},
               {12, true, 2, true},  {19, true, 9, true},  {10, true, 10, false}};
  for (const Case& c : cases) {
    ConsoleKey key;
    key.Name = KeyName::Function;
    key.Function = c.Sent;
    FoldShiftedFunction(&key, c.Linux);
    EXPECT_EQ(key.Function, c.Function) << int(c.Sent);
    EXPECT_EQ(key.Shift, c.Shift) << int(c.Sent);
  }
}

TEST(ConsoleKeys, LoneEscapeWaitsThenIsEscape) {
  ConsoleKey key;
  for (std::string prefix : {"\x1b", "\x1b[", "\x1b[1;5", "\xc5"})
    EXPECT_EQ(DecodeKey(prefix, false, &key), 0u) << Hex(prefix);  // more may come
  EXPECT_EQ(DecodeKey("\x1b", true, &key), 1u);
  EXPECT_EQ(key.Name, KeyName::Escape);
  EXPECT_EQ(DecodeKey("\x1b\x1b", true, &key), 1u);  // two presses
  EXPECT_EQ(key.Name, KeyName::Escape);
}

static ConsoleKey Key(KeyName name, bool shift = false, bool ctrl = false, uint8_t function = 0) {
  ConsoleKey k;
  k.Name = name;
  k.Shift = shift;
  k.Ctrl = ctrl;
  k.Function = function;
  return k;
}
static ConsoleKey Char(uint32_t cp, bool ctrl = false) {
  ConsoleKey k;
  k.Name = KeyName::Char;
  k.CodePoint = cp;
  k.Ctrl = ctrl;
  return k;
}

static std::vector<std::string> SampleNames() {
  std::vector<std::string> names(16);
  names[0] = "Vyhledávání";
  names[1] = "Kde jsem";
  names[8] = "Vyhledávání pokračuje";
  names[15] = "Stav";
  return names;
}

TEST(ConsoleKeyMap, KeysBecomeTheProgramsCodes) {
  struct Case {
    ConsoleKey Key;
    KeyAction Action;
    uint16_t Code;
  } cases[] = {
      {Key(KeyName::Up), KeyAction::Send, 385},          {Key(KeyName::Down), KeyAction::Send, 386},
      {Key(KeyName::Left), KeyAction::Send, 388},        {Key(KeyName::Right), KeyAction::Send, 392},
      {Key(KeyName::Home), KeyAction::Send, 404},        {Key(KeyName::End), KeyAction::Send, 408},
      {Key(KeyName::Home, false, true), KeyAction::Send, 397},
      {Key(KeyName::End, false, true), KeyAction::Send, 398},
      {Key(KeyName::Tab), KeyAction::Send, 394},         {Key(KeyName::Tab, true), KeyAction::Send, 390},
      {Key(KeyName::PageUp), KeyAction::Send, 389},      {Key(KeyName::PageDown), KeyAction::Send, 393},
      {Key(KeyName::Enter), KeyAction::Send, 13},        {Key(KeyName::Escape), KeyAction::Send, 27},
      {Key(KeyName::Backspace), KeyAction::Send, 8},     {Char(' '), KeyAction::Send, 32},
      {Char('c', true), KeyAction::Send, 16974},
      {Key(KeyName::Function, false, false, 2), KeyAction::Send, 448},
      {Key(KeyName::Function, false, false, 3), KeyAction::Send, 449},
      {Key(KeyName::Function, true, false, 2), KeyAction::Send, 464},
      {Key(KeyName::Function, true, false, 9), KeyAction::Send, 471},
      {Key(KeyName::Function, true, false, 1), KeyAction::Help, 0},
      {Key(KeyName::Function, false, false, 4), KeyAction::EmptySlot, 0},  // slot 2 has no name here
      {Key(KeyName::Function, false, false, 1), KeyAction::Help, 0},
      {Key(KeyName::Function, false, false, 10), KeyAction::Menu, 0},
      {Char('x'), KeyAction::Ignore, 0},
  };
  std::vector<std::string> names = SampleNames();
  for (const Case& c : cases) {
    uint16_t code = 0;
    EXPECT_EQ(MapKey(c.Key, names, &code), c.Action) << c.Code;
    if (c.Action == KeyAction::Send) {
      EXPECT_EQ(code, c.Code);
    }
  }
  // The program restores and reads through Backspace and Enter; every other
  // slot sends its own code.
  for (int slot = 0; slot < 16; slot++) {
    const uint16_t expected = slot == 5 ? 8 : slot == 7 ? 13 : slot < 8 ? 448 + slot : 464 + slot - 8;
    EXPECT_EQ(SlotCode(slot), expected) << slot;
  }
}

TEST(ConsoleMenu, WalksTheNamedSlotsAndSendsTheCode) {
  std::vector<std::string> names = SampleNames();
  Utterance said;
  CommandMenu menu = OpenMenu(names, &said);
  EXPECT_EQ(PrintedLines(said)[0], "Nabídka: Vyhledávání, F2");
  uint16_t code = 0;
  said.clear();
  EXPECT_EQ(MenuKey(&menu, Key(KeyName::Up), names, &code, &said), MenuOutcome::Stay);
  EXPECT_EQ(PrintedLines(said)[0], "[tón] Vyhledávání, F2");
  for (const char* expected : {"Kde jsem, F3", "Vyhledávání pokračuje, Shift+F2", "Stav, Shift+F9", "[tón] Stav, Shift+F9"}) {
    said.clear();
    MenuKey(&menu, Key(KeyName::Down), names, &code, &said);
    EXPECT_EQ(PrintedLines(said)[0], expected);
  }
  EXPECT_EQ(MenuKey(&menu, Key(KeyName::Enter), names, &code, &said), MenuOutcome::Send);
  EXPECT_EQ(code, 471);
  said.clear();
  MenuKey(&menu, Char('k'), names, &code, &said);  // a letter jumps to the next name with it
  EXPECT_EQ(PrintedLines(said)[0], "Kde jsem, F3");
  for (ConsoleKey k : {Char('z'), Key(KeyName::Tab), Key(KeyName::Function, false, false, 3)}) {
    said.clear();  // a key that does nothing here is not silent
    EXPECT_EQ(MenuKey(&menu, k, names, &code, &said), MenuOutcome::Stay);
    EXPECT_EQ(PrintedLines(said)[0], "[tón]");
  }
  EXPECT_EQ(MenuKey(&menu, Key(KeyName::Escape), names, &code, &said), MenuOutcome::Leave);
  said.clear();
  EXPECT_TRUE(OpenMenu(std::vector<std::string>(16), &said).Slots.empty());
}

// ---- The line editor ----

struct EditResult {
  EditOutcome Outcome = EditOutcome::Editing;
  std::string Bytes;
  std::vector<std::string> Said;  // one entry per key, lines joined by " / "
};

static EditResult Edit(CodePage page, uint16_t maximum, const std::string& initial, const std::vector<ConsoleKey>& keys) {
  EditResult r;
  Utterance said;
  LineEditor e = OpenEditor(page, maximum, initial, &said);
  for (const ConsoleKey& k : keys) {
    said.clear();
    r.Outcome = EditKey(&e, k, &said);
    std::string joined;
    for (const std::string& line : PrintedLines(said)) joined += (joined.empty() ? "" : " / ") + line;
    r.Said.push_back(joined);
    if (r.Outcome != EditOutcome::Editing) break;
  }
  r.Bytes = e.Bytes;
  return r;
}

static std::vector<ConsoleKey> Typed(const std::string& utf8) {
  std::vector<ConsoleKey> keys;
  for (size_t at = 0; at < utf8.size();) keys.push_back(Char(NextCodePoint(utf8, &at)));
  return keys;
}

TEST(ConsoleEditor, TypesMovesAndDeletesSpeakingEachEdit) {
  std::vector<ConsoleKey> keys = Typed("Kůň");
  for (ConsoleKey k : {Key(KeyName::Left), Key(KeyName::Left), Key(KeyName::Backspace), Key(KeyName::Delete),
                       Key(KeyName::Home), Key(KeyName::Left), Key(KeyName::Right), Key(KeyName::End),
                       Key(KeyName::Delete), Key(KeyName::Up), Key(KeyName::Enter)})
    keys.push_back(k);
  EditResult r = Edit(CodePage::Cp852, 10, "", keys);
  EXPECT_EQ(r.Outcome, EditOutcome::Done);
  EXPECT_EQ(r.Said, (std::vector<std::string>{"velké K", "ů", "ň", "ň", "ů", "smazáno velké K", "smazáno ů",
                                              "začátek", "[tón]", "konec", "konec", "[tón]", "ň", ""}));
  EXPECT_EQ(r.Bytes, "\xE5");  // ň in CP852
}

TEST(ConsoleEditor, InitialTextCtrlUAndCancel) {
  EditResult r = Edit(CodePage::Cp852, 20, Bytes(CodePage::Cp852, "Babička"),
                      {Key(KeyName::Left), Char('u', true), Key(KeyName::Up), Key(KeyName::Enter)});
  EXPECT_EQ(r.Said, (std::vector<std::string>{"a", "smazáno: Babičk", "a", ""}));
  EXPECT_EQ(r.Bytes, "a");
  r = Edit(CodePage::Cp852, 20, Bytes(CodePage::Cp852, "Babička"), {Char('x'), Key(KeyName::Escape)});
  EXPECT_EQ(r.Outcome, EditOutcome::Cancelled);
  EXPECT_EQ(r.Bytes, "");  // an empty answer: the program cancels
  // The initial text is cut at a zero byte and to the maximum.
  r = Edit(CodePage::Cp852, 3, std::string("ABCD\0E", 6), {Key(KeyName::Enter)});
  EXPECT_EQ(r.Bytes, "ABC");
}

TEST(ConsoleEditor, RefusesBeyondTheMaximumAndWhatTheCodePageCannotHold) {
  EditResult r = Edit(CodePage::Cp852, 2, "", Typed("abc"));
  EXPECT_EQ(r.Said, (std::vector<std::string>{"a", "b", "[tón]"}));
  EXPECT_EQ(r.Bytes, "ab");
  r = Edit(CodePage::Cp852, 0, "", Typed("a"));
  EXPECT_EQ(r.Said[0], "[tón]");
  // ł is in CP852 but not in Kamenický; € in neither.
  r = Edit(CodePage::Kamenicky, 10, "", Typed("ł€ř"));
  EXPECT_EQ(r.Said, (std::vector<std::string>{"[tón]", "[tón]", "ř"}));
  EXPECT_EQ(r.Bytes, "\xA9");
  r = Edit(CodePage::Cp852, 10, "", Typed("ł€ř"));
  EXPECT_EQ(r.Bytes, "\x88\xFD");
  // Keys with no meaning in a line are refused too, not passed over in silence.
  r = Edit(CodePage::Cp852, 10, "", {Key(KeyName::Tab), Char('x', true), Key(KeyName::Function, false, false, 2)});
  EXPECT_EQ(r.Said, (std::vector<std::string>{"[tón]", "[tón]", "[tón]"}));
  EXPECT_EQ(r.Bytes, "");
}

TEST(ConsoleEditor, ALineOfSpacesIsReadAsSpaces) {
  EditResult r = Edit(CodePage::Cp852, 10, "  ", {Key(KeyName::Up)});
  EXPECT_EQ(r.Said, std::vector<std::string>{"mezera mezera"});
}

TEST(ConsoleEditor, EveryCzechLetterRoundTripsInBothCodePages) {
  const std::string letters = "áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ";
  for (CodePage page : {CodePage::Cp852, CodePage::Kamenicky}) {
    EditResult r = Edit(page, 255, "", Typed(letters + "\r"));
    std::vector<ConsoleKey> keys = Typed(letters);
    keys.push_back(Key(KeyName::Enter));
    r = Edit(page, 255, "", keys);
    EXPECT_EQ(r.Bytes, Bytes(page, letters));
    EXPECT_EQ(PrintedLines(ParseSpoken(page, r.Bytes))[0], letters);
  }
}

TEST(ConsoleYesNo, AnswerKeys) {
  EXPECT_EQ(YesNoKey(Char('a')), Answer::Yes);
  EXPECT_EQ(YesNoKey(Char('Y')), Answer::Yes);
  EXPECT_EQ(YesNoKey(Char('n')), Answer::No);
  EXPECT_EQ(YesNoKey(Key(KeyName::Escape)), Answer::No);
  EXPECT_EQ(YesNoKey(Char('x')), Answer::None);
  EXPECT_EQ(YesNoKey(Key(KeyName::Enter)), Answer::None);
}

// ---- In a terminal ----

static int Run(const std::vector<std::string>& args, std::string* out = nullptr) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only a captured run gets the pipe: a tmux server started by the command
  // would hold it open for ever.
  if (out) {
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFd[1]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFd[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(pipeFd[0]);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static bool HaveTmux() { return Run({"tmux", "-V"}) == 0; }

static size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
  return n;
}

// One tmux server of its own (private socket) with one session.
class Terminal {
 public:
  explicit Terminal(const std::string& tag) : Socket_("zz-console-" + tag + "-" + std::to_string(getpid())) {}
  ~Terminal() { Run({"tmux", "-L", Socket_, "kill-server"}); }

  // Runs command in dir; afterwards the pane shows "[exit N]", the
  // terminal's icanon and echo settings, and End, so that a test that has
  // waited for End reads all three whole. Should the test die before its
  // destructor runs, the server still goes after five minutes, taking the
  // driver with it (it then reads the end of its terminal).
  void Start(const std::string& dir, const std::string& command) {
    std::string shell = "(sleep 300; tmux -L " + Socket_ + " kill-server) >/dev/null 2>&1 & cd '" + dir +
                        "' && export LC_ALL=C.UTF-8; " + command +
                        "; echo \"[exit $?]\"; echo \"[tty $(stty -a | tr ' ;' '\\n\\n' | grep -x -E -- "
                        "'-?(icanon|echo)' | tr '\\n' ' ')]\"; echo '" + End + "'; exec sleep 600";
    ASSERT_EQ(Run({"tmux", "-L", Socket_, "-f", "/dev/null", "new-session", "-d", "-x", "200", "-y", "50", "-s",
                   "t", "sh", "-c", shell}),
              0);
  }
  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"tmux", "-L", Socket_, "send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    Run(args);
  }
  void Type(const std::string& text) { Run({"tmux", "-L", Socket_, "send-keys", "-t", "t", "-l", text}); }
  std::string Screen() {
    std::string out;
    Run({"tmux", "-L", Socket_, "capture-pane", "-p", "-J", "-t", "t", "-S", "-", "-E", "-"}, &out);
    return out;
  }
  // Waits until what has appeared count times; false after 20 s.
  bool WaitFor(const std::string& what, size_t count = 1) {
    for (int i = 0; i < 400; i++) {
      if (Count(Screen(), what) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "never saw \"" << what << "\" x" << count << " on:\n" << Screen();
    return false;
  }
  void KillSession() { Run({"tmux", "-L", Socket_, "kill-session", "-t", "t"}); }

  static constexpr const char* End = "[done]";

 private:
  std::string Socket_;
};

static std::string Self() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
}

static std::string FakeCommand(const std::string& dir, const std::string& steps, const std::string& options = "") {
  return "CONSOLE_FAKE='" + steps + "' CONSOLE_FAKE_LOG='" + dir + "/log' " + TULKA_BIN + " " + options + " " +
         Self();
}

static std::string Log(const std::string& dir) { return ReadWholeFile(dir + "/log"); }

TEST(ConsoleTerminal, KeysMenuEditorAndQuestionReachTheProgram) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string dir = MakeTempDir("console-keys");
  Terminal t("keys");
  t.Start(dir, FakeCommand(dir,
                           "names|say:Připraven|key|key|key|key|key|key|line:5:ab|line:8:|line:4:|signal|"
                           "ask:Opravdu|ask:Znovu|signal|say:hotovo|exit:0"));
  ASSERT_TRUE(t.WaitFor("Připraven"));
  t.Keys({"C-Home"});
  t.Keys({"Home", "End", "S-F9", "x", "F4", "BTab"});  // x is not a key of ours; F4's slot has no command
  ASSERT_TRUE(t.WaitFor("Klávesa nemá příkaz.", 2));
  t.Keys({"F10"});
  ASSERT_TRUE(t.WaitFor("Nabídka: Vyhledávání, F2"));
  t.Keys({"Down"});
  ASSERT_TRUE(t.WaitFor("Kde jsem, F3"));
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("\nab\n"));  // the editor's initial text ("Nabídka" holds "ab" too)
  t.Keys({"Left", "BSpace", "Right", "č", "d", "e", "f", "g", "Enter"});
  ASSERT_TRUE(t.WaitFor("[tón]"));
  t.Type("Žluť ");
  t.Keys({"C-u"});
  ASSERT_TRUE(t.WaitFor("smazáno: Žluť"));  // ends in a space, yet printed before the next key
  t.Keys({"k", "ů", "ň", "Enter"});
  t.Keys({"Escape"});  // the editor's "zrušeno"; the program's cancel signal after it is not said again
  ASSERT_TRUE(t.WaitFor("Opravdu (a/n)"));
  t.Keys({"q", "a"});
  ASSERT_TRUE(t.WaitFor("Znovu (a/n)"));
  t.Keys({"Escape"});
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  std::string screen = t.Screen();
  EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
  EXPECT_EQ(Log(dir), "key 397\nkey 404\nkey 408\nkey 471\nkey 390\nkey 449\n"
                      "line " + Hex("b\x9F" "def") + "\n"  // č is 9Fh; g was one too many
                      "line " + Hex("k\x85\xE5") + "\n"
                      "line \n"
                      "ask yes\nask no\nexit\n");
  EXPECT_NE(screen.find("smazáno a"), std::string::npos) << screen;
  EXPECT_NE(screen.find("smazáno: Žluť"), std::string::npos) << screen;
  EXPECT_EQ(Count(screen, "zrušeno"), 2u) << screen;  // the editor's Esc, then the last signal
  EXPECT_NE(screen.find("Odpověz a nebo n."), std::string::npos) << screen;  // q is no answer
  EXPECT_NE(screen.find("[tty icanon echo ]"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("!<"), std::string::npos) << screen;
}

TEST(ConsoleTerminal, EndsCleanlyWhenTheProgramEndsFailsOrTheTerminalCloses) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  struct Case {
    const char* Steps;
    const char* Shown;
  } cases[] = {
      {"say:Končím|exit:3", "Program skončil s kódem 3."},
      {"say:Padám|abort", "Program ukončen signálem 6."},
  };
  for (const Case& c : cases) {
    std::string dir = MakeTempDir("console-end");
    Terminal t("end" + std::to_string(&c - cases));  // a fresh server each time
    t.Start(dir, FakeCommand(dir, c.Steps));
    ASSERT_TRUE(t.WaitFor(Terminal::End));
    std::string screen = t.Screen();
    EXPECT_NE(screen.find(c.Shown), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.Steps[4] == 'K' ? "[exit 3]" : "[exit 134]"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[tty icanon echo ]"), std::string::npos) << screen;
  }
  // Closing the terminal while the program waits for a key: the link closes
  // and the program ends as on a lost driver.
  std::string dir = MakeTempDir("console-hangup");
  Terminal t("hangup");
  t.Start(dir, FakeCommand(dir, "say:Čekám|key|exit:0"));
  ASSERT_TRUE(t.WaitFor("Čekám"));
  t.KillSession();
  std::string log;
  for (int i = 0; i < 400 && (log.empty() || log.back() != '\n'); i++) {  // a whole line
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log = Log(dir);
  }
  EXPECT_EQ(log, "lost\n");
}

TEST(ConsoleTerminal, SpeechWithoutAServerSaysSoOnceAndGoesOn) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string dir = MakeTempDir("console-speech");
  Terminal t("speech");
  t.Start(dir, "SPEECHD_ADDRESS=unix_socket:/nonexistent/speechd.sock " +
                   FakeCommand(dir, "say:jedna|say:dva!<TO30/1000/50000/2>|key|exit:0", "--speech"));
  ASSERT_TRUE(t.WaitFor("dva [tón]"));
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  std::string screen = t.Screen();
  EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
  EXPECT_EQ(Count(screen, "Hlasový výstup nelze spustit"), 1u) << screen;
  EXPECT_EQ(Log(dir), "key 13\nexit\n");
}

TEST(ConsoleTerminal, ZaznamKamIsReadInKamenickyWithoutBeingTold) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string dir = MakeTempDir("console-kam");
  Terminal t("kam");
  t.Start(dir, std::string(TULKA_BIN) + " " + ZAZNAM_KAM_BIN);
  ASSERT_TRUE(t.WaitFor("Vlož jméno databáze"));  // ž and á would be other letters in CP852
  t.Type("Č");
  t.Keys({"Enter"});
  ASSERT_TRUE(t.WaitFor("Chceš vytvořit databázi s tímto jménem (a/n)"));
  t.Keys({"n"});
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  std::string screen = t.Screen();
  EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("velké Č"), std::string::npos) << screen;
}

// ---- Real speech, through a server of the test's own ----

static std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A private speech-dispatcher: its own configuration, socket, pid file and
// log (at the highest level) in a temporary directory, run in a process
// group of its own so that it and its output module stop together. Its one
// output module writes each text it is asked to say as a line of the file
// "said"; the audio it opens is libao's null driver (chosen by the .libao of
// the server's HOME, the same directory), so nothing is played. The test is skipped where the server or the
// module is not installed, or tulka was built without libspeechd.
class ConsoleRealSpeech : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef ZAZNAM_HAVE_SPEECHD
    GTEST_SKIP() << "built without libspeechd";
#endif
    const char* server = "/usr/bin/speech-dispatcher";
    const char* modules = "/usr/lib/speech-dispatcher-modules";
    if (access(server, X_OK) != 0 || access((std::string(modules) + "/sd_generic").c_str(), X_OK) != 0)
      GTEST_SKIP() << "speech-dispatcher (Debian's package) is not installed";
    Dir = MakeTempDir("console-speechd");
    Socket = Dir + "/speechd.sock";
    ASSERT_EQ(mkdir((Dir + "/conf").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((Dir + "/conf/modules").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((Dir + "/log").c_str(), 0700), 0);
    WriteWholeFile(Dir + "/conf/speechd.conf", "LogLevel 5\n"
                                               "LogDir \"" + Dir + "/log\"\n"
                                               "AudioOutputMethod \"libao\"\n"
                                               "AddModule \"file\" \"sd_generic\" \"file.conf\"\n"
                                               "DefaultModule file\n"
                                               "DefaultLanguage \"cs\"\n");
    WriteWholeFile(Dir + "/conf/modules/file.conf",
                   "GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> " + Dir + "/said\"\n"
                   "GenericLanguage \"cs\" \"czech\" \"utf-8\"\n"
                   "AddVoice \"cs\" \"male1\" \"cs\"\n");
    WriteWholeFile(Dir + "/.libao", "default_driver=null\n");
    std::vector<std::string> env = {"HOME=" + Dir};
    for (char** e = environ; *e; e++)
      if (std::strncmp(*e, "HOME=", 5) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {server, "-s", "-t", "120", "-C", Dir + "/conf", "-S", Socket,
                                     "-P", Dir + "/speechd.pid", "-L", Dir + "/log", "-m", modules};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (Dir + "/stdout").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    int rc = posix_spawn(&Server, server, &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ASSERT_EQ(rc, 0);
    for (int i = 0; i < 400 && !FileExists(Socket); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(FileExists(Socket)) << ReadWholeFile(Dir + "/stdout");
  }

  void TearDown() override {
    StopSpeech();
    if (Server <= 0) return;
    kill(-Server, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(Server, &status, WNOHANG) == 0; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(-Server, SIGKILL);  // whatever is left of the group, the server itself included
    waitpid(Server, &status, WNOHANG);
    Server = -1;
  }

  // The lines the output module was given, once there are at least count of them (at most 20 s).
  std::vector<std::string> Said(size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 400; i++) {
      lines = SplitLines(ReadWholeFile(Dir + "/said"));
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines;
  }
  std::string ServerLog() { return ReadWholeFile(Dir + "/log/speech-dispatcher.log"); }

  std::string Dir, Socket;
  pid_t Server = -1;
};

TEST_F(ConsoleRealSpeech, TextsAndCharactersReachTheServerWithoutInTextCommands) {
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + Socket).c_str(), 1);
  std::string why;
  bool started = StartSpeech(&why);
  unsetenv("SPEECHD_ADDRESS");
  ASSERT_TRUE(started) << why;
  std::string bytes = Bytes(CodePage::Cp852, "Konec!<TO30/1000/50000/2>\r\nZáznam 1\r\n!<SCŽ>!<sca>!<XX>pole Název");
  EXPECT_TRUE(SpeakAloud(ParseSpoken(CodePage::Cp852, bytes)));
  EXPECT_EQ(Said(5), (std::vector<std::string>{"Konec", "Záznam 1", "Ž", "a", "pole Název"}));
  std::string log = ServerLog();
  // What the client sent, as the server logged it: Czech, the characters by
  // the character call, the tone as a sound, and only the queuing priority.
  for (const char* sent : {"SET SELF LANGUAGE cs", "CHAR Ž", "CHAR a", "SOUND_ICON message"})
    EXPECT_NE(log.find(sent), std::string::npos) << sent;
  EXPECT_EQ(Count(log, "SET SELF PRIORITY "), Count(log, "SET SELF PRIORITY MESSAGE"));
  for (const char* raw : {"!<", "TO30", "XX>"}) EXPECT_EQ(log.find(raw), std::string::npos) << raw;
}

TEST_F(ConsoleRealSpeech, TheConsoleDriverSpeaksWhatItPrints) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  Terminal t("speechd");
  std::string fake = Dir + "/fake";
  ASSERT_EQ(mkdir(fake.c_str(), 0700), 0);
  t.Start(fake, "SPEECHD_ADDRESS=unix_socket:" + Socket + " " +
                    FakeCommand(fake, "say:Připraven!<TO30/1000/50000/2>|line:5:|exit:0", "--speech"));
  ASSERT_TRUE(t.WaitFor("Připraven [tón]"));
  t.Keys({"ř", "Enter"});
  ASSERT_TRUE(t.WaitFor(Terminal::End));
  std::string screen = t.Screen();
  EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
  EXPECT_EQ(Log(fake), "line " + Hex("\xFD") + "\nexit\n");
  EXPECT_EQ(Said(2), (std::vector<std::string>{"Připraven", "ř"}));
  EXPECT_EQ(screen.find("Hlasový výstup"), std::string::npos) << screen;
  EXPECT_EQ(ServerLog().find("!<"), std::string::npos);
}

// The real program: a new database, two records with Czech letters, browsing,
// search, status and quitting, all by keys in a terminal.
TEST(ConsoleTerminal, ZaznamByKeysInATerminal) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  std::string dir = MakeTempDir("console-zaznam");
  Terminal t("zaznam");
  t.Start(dir, std::string(TULKA_BIN) + " " + ZAZNAM_BIN);
  // Each step waits for one more occurrence of what it should bring.
  auto keys = [&](const std::vector<std::string>& k, const std::string& brings) {
    size_t before = Count(t.Screen(), brings);
    t.Keys(k);
    return t.WaitFor(brings, before + 1);
  };
  auto answer = [&](const std::string& text, const std::string& brings) {
    size_t before = Count(t.Screen(), brings);
    t.Type(text);
    t.Keys({"Enter"});
    return t.WaitFor(brings, before + 1);
  };
  ASSERT_TRUE(t.WaitFor("Vlož jméno databáze"));
  ASSERT_TRUE(answer("KNIHY", "s tímto jménem (a/n)"));
  ASSERT_TRUE(keys({"a"}, "Vlož jméno pole 1"));
  ASSERT_TRUE(answer("Název", "Vlož délku pole 1"));
  ASSERT_TRUE(answer("30", "Vlož jméno pole 2"));
  ASSERT_TRUE(answer("Autor", "Vlož délku pole 2"));
  ASSERT_TRUE(answer("20", "Vlož jméno pole 3"));
  ASSERT_TRUE(answer("", "je to v pořádku (a/n)"));
  ASSERT_TRUE(keys({"a"}, "KNIHY připravena."));
  // The menu: Vyhledávání, Kde jsem, Vložení nového záznamu.
  ASSERT_TRUE(keys({"F10", "Down", "Down"}, "Vložení nového záznamu, F4"));
  ASSERT_TRUE(keys({"Enter"}, "Vlož Název"));
  ASSERT_TRUE(answer("Žluťoučký kůň", "Vlož Autor"));
  ASSERT_TRUE(answer("Čapek", "oukej"));
  ASSERT_TRUE(keys({"F4"}, "Vlož Název"));
  ASSERT_TRUE(answer("Babička", "Vlož Autor"));
  ASSERT_TRUE(answer("Němcová", "oukej"));
  ASSERT_TRUE(keys({"C-Home"}, "Babička"));  // first in Czech order
  ASSERT_TRUE(keys({"Down"}, "Žluťoučký kůň"));
  ASSERT_TRUE(keys({"Down"}, "[tón]"));
  ASSERT_TRUE(keys({"Home"}, "velké Ž"));
  ASSERT_TRUE(keys({"Tab"}, "Čapek"));
  ASSERT_TRUE(keys({"F3"}, "pole Autor"));
  ASSERT_TRUE(keys({"F2"}, "Co mám hledat"));
  ASSERT_TRUE(answer("němc", "Němcová"));
  ASSERT_TRUE(keys({"S-F9"}, "Databáze obsahuje 2 záznamů."));
  ASSERT_TRUE(keys({"Escape"}, Terminal::End));
  std::string screen = t.Screen();
  EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Zavírám databázi"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[tty icanon echo ]"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("!<"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\xEF\xBF\xBD"), std::string::npos) << screen;  // no replacement characters
  // The values are stored in CP852.
  std::string data = ReadWholeFile(dir + "/KNIHY.DTA");
  EXPECT_NE(data.find(Bytes(CodePage::Cp852, "Žluťoučký kůň")), std::string::npos);
  EXPECT_NE(data.find(Bytes(CodePage::Cp852, "Němcová")), std::string::npos);
}
