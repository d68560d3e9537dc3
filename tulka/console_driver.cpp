// tulka/console_driver.cpp — the console front end: the FrontEnd table that
// answers the link with the key map, menu, help, line editor and yes/no.
// Owns: Page, Names (the registered command names in UTF-8), SpeechOn,
// Keys (the key map in use), GoneWhileWaiting.
// Used by: tulka/main.cpp through RunConsoleDriver.
// Every text goes out through Say: printed as whole lines and, with
// --speech, spoken as well.
#include "tulka/console_driver.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "link/link.h"
#include "tulka/console_config.h"
#include "tulka/console_editor.h"
#include "tulka/console_keymap.h"
#include "tulka/console_speech.h"
#include "tulka/link_server.h"

static CodePage Page = CodePage::Cp852;
static std::vector<std::string> Names(16);
static bool SpeechOn = false;
static KeyMap Keys = KeyMap::Standard;
static bool HintGiven = false;

const char ConsoleOptionsUsage[] =
    "  --speech          speak through speech-dispatcher too (it must be running)\n"
    "  --esc-wait MS     how long a lone Esc waits for the rest of a key (default 60)\n"
    "  --keys MAP        standard (function keys, Esc) or letters (a letter for each\n"
    "                    command, help, menu and leaving); remembered for later runs\n";

int TakeConsoleOption(int argc, char** argv, int at, ConsoleOptions* options) {
  if (std::strcmp(argv[at], "--speech") == 0) {
    options->Speech = true;
    return 1;
  }
  if (std::strcmp(argv[at], "--esc-wait") == 0) {
    if (at + 1 >= argc) return -1;
    char* end = nullptr;
    long ms = std::strtol(argv[at + 1], &end, 10);
    if (*argv[at + 1] == '\0' || *end != '\0' || ms < 1 || ms > 5000) return -1;
    options->EscWaitMs = static_cast<int>(ms);
    return 2;
  }
  if (std::strcmp(argv[at], "--keys") == 0) {
    if (at + 1 >= argc || !KeyMapNamed(argv[at + 1], &options->Keys)) return -1;
    options->KeysGiven = true;
    return 2;
  }
  return 0;
}

// ---- Output ----

static void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a hung-up terminal: nothing to be done
    done += static_cast<size_t>(n);
  }
}

// A text that ends in a space without a line end ("Vlož ", then the field's
// name as a text of its own) is held and printed with the next one, so the
// two read as one line. It is printed alone before the driver waits.
static std::string HeldLine;

static void FlushHeld() {
  if (!HeldLine.empty()) WriteAll(STDOUT_FILENO, HeldLine + "\n");
  HeldLine.clear();
}

// Set when the line editor has just said "zrušeno" for Esc; the program's
// cancel signal that usually follows is then not said a second time.
static bool CancelSaid = false;

static void Say(const Utterance& pieces) {
  CancelSaid = false;
  std::string out;
  if (HasTone(pieces)) out += '\a';
  std::vector<std::string> lines = PrintedLines(pieces);
  lines[0] = HeldLine + lines[0];
  HeldLine.clear();
  if (!pieces.empty() && pieces.back().Kind != PieceKind::LineEnd && !lines.back().empty() &&
      lines.back().back() == ' ') {
    HeldLine = lines.back();
    lines.pop_back();
  }
  for (const std::string& line : lines) out += line + "\n";
  WriteAll(STDOUT_FILENO, out);
  if (SpeechOn && !SpeakAloud(pieces)) {
    SpeechOn = false;
    StopSpeech();
    Say(Words("Hlasový výstup selhal; pokračuji jen výpisem."));
  }
}

// Set when the program ended while the person was awaited: it went
// unasked, so even a plain ending is said (see OnEnded).
static bool GoneWhileWaiting = false;

// Every wait for a key starts by printing what is held, so that nothing
// said stays unprinted while the person decides. It also ends at once when
// the program goes (console_keys watches the link); false then closes the
// link, and OnEnded says how the program ended. A key stops what is still
// being spoken or queued before it is handled, so that its own answer is
// heard next.
static bool NextKey(ConsoleKey* key) {
  FlushHeld();
  KeyRead read = ReadKey(key);
  if (read == KeyRead::ProgramGone) GoneWhileWaiting = true;
  if (read != KeyRead::Key) return false;
  if (SpeechOn) Synth.Cancel();
  return true;
}

// ---- The link's front end ----

static bool OnKey(void*, uint16_t* code) {
  for (;;) {
    ConsoleKey key;
    if (!NextKey(&key)) return false;
    switch (MapKey(Keys, key, Names, code)) {
      case KeyAction::Send: return true;
      case KeyAction::Ignore:
      case KeyAction::EmptySlot: Say(Words("Klávesa nemá příkaz.")); break;
      case KeyAction::Help:
        for (const std::string& line : HelpLines(Keys, Names)) Say(Words(line));
        break;
      case KeyAction::Menu: {
        Utterance said;
        CommandMenu menu = OpenMenu(Keys, Names, &said);
        Say(said);
        while (!menu.Slots.empty()) {
          if (!NextKey(&key)) return false;
          said.clear();
          MenuOutcome outcome = MenuKey(&menu, key, Names, code, &said);
          if (!said.empty()) Say(said);
          if (outcome == MenuOutcome::Send) return true;
          if (outcome == MenuOutcome::Leave) break;
        }
        break;
      }
    }
  }
}

static bool OnSpeak(void*, const std::string& text) {
  Say(ParseSpoken(Page, text));
  return true;
}

static bool OnInputLine(void*, uint16_t maximum, const std::string& initial, std::string* line,
                        uint16_t* result) {
  Utterance said;
  LineEditor editor = OpenEditor(Page, maximum, initial, &said);
  if (!said.empty()) Say(said);
  for (;;) {
    ConsoleKey key;
    if (!NextKey(&key)) return false;
    said.clear();
    EditOutcome outcome = EditKey(&editor, key, &said);
    if (!said.empty()) Say(said);
    if (outcome == EditOutcome::Cancelled) CancelSaid = true;
    if (outcome != EditOutcome::Editing) {
      *line = editor.Bytes;
      *result = static_cast<uint16_t>(editor.Bytes.size());
      return true;
    }
  }
}

static bool OnYesNo(void*, uint16_t, const std::string& question, bool* yes) {
  Utterance asked = ParseSpoken(Page, question);
  AddPiece(&asked, PieceKind::Text, " (a/n)");
  Say(asked);
  for (;;) {
    ConsoleKey key;
    if (!NextKey(&key)) return false;
    Answer answer = YesNoKey(key);
    if (answer == Answer::None) {
      Say(Words("Odpověz a nebo n."));
      continue;
    }
    *yes = answer == Answer::Yes;
    Say(Words(*yes ? "ano" : "ne"));
    return true;
  }
}

static bool OnSignal(void*, uint16_t argument) {
  if (argument == SignalCancelled && CancelSaid) return true;
  Say(Words(argument == SignalCancelled ? "zrušeno" : "signál " + std::to_string(argument)));
  return true;
}

static bool OnCommandNames(void*, const std::vector<std::string>& names) {
  for (size_t slot = 0; slot < 16; slot++)
    Names[slot] = slot < names.size() ? ReadableText(Page, names[slot]) : "";
  return true;
}

static bool OnTitle(void*, const std::string& title) {
  Say(ParseSpoken(Page, title));
  if (!HintGiven) Say(Words(KeyHint(Keys)));
  HintGiven = true;
  return true;
}

static bool OnOtherCall(void*, uint8_t, const std::string&) { return true; }
static void OnBound(void*, const std::vector<uint8_t>&) {}
static void OnLinked(void*, int linkFd) { WatchProgram(linkFd); }

// A plain ending after the last request needs no word: the person asked
// for it and the program has said its goodbye. One that comes while the
// person is awaited (the program was stopped from outside, as zaznam on
// SIGTERM) was not asked for: without a word a blind user would go on
// typing into the shell.
static void OnEnded(void*, int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    Say(Words("Program skončil s kódem " + std::to_string(WEXITSTATUS(status)) + "."));
  else if (WIFSIGNALED(status))
    Say(Words("Program ukončen signálem " + std::to_string(WTERMSIG(status)) + "."));
  else if (GoneWhileWaiting)
    Say(Words("Program skončil."));
}

// ---- Signals and the way out ----

static void OnStopSignal(int) {
  ConsoleStop = 1;
  RestoreTerminal();
}

static void OnCrashSignal(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

static void RestoreAtExit() { RestoreTerminal(); }

int RunConsoleDriver(CodePage page, const ConsoleOptions& options, char* const programArgv[]) {
  Page = page;
  Names.assign(16, "");
  HintGiven = false;
  GoneWhileWaiting = false;
  ConsoleStop = 0;

  // A closed terminal is seen as end of input, not as a signal: the program
  // (which inherits the ignoring) then ends through the closed link, as on
  // quitting, and writes its header.
  signal(SIGHUP, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction stop = {};
  stop.sa_handler = OnStopSignal;  // no SA_RESTART: a waiting read must return
  sigemptyset(&stop.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &stop, nullptr);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) signal(sig, OnCrashSignal);
  static bool atExitSet = false;
  if (!atExitSet) atexit(RestoreAtExit);
  atExitSet = true;

  if (options.Speech) {
    std::string said;
    SpeechOn = StartSpeech(&said);
    if (!SpeechOn) Say(Words(said));
  }
  // A choice that cannot be remembered still holds for this run.
  std::string note;
  Keys = options.KeysGiven ? options.Keys : RememberedKeyMap(&note);
  if (options.KeysGiven) RememberKeyMap(Keys, &note);
  if (!note.empty()) Say(Words(note));
  OpenKeyboard(STDIN_FILENO, options.EscWaitMs);

  FrontEnd frontEnd = {nullptr,       OnKey,   OnSpeak,     OnInputLine, OnYesNo, OnSignal,
                       OnCommandNames, OnTitle, OnOtherCall, OnBound,     OnEnded, OnLinked};
  int code = ServeProgram(programArgv, frontEnd, 0);
  FlushHeld();

  CloseKeyboard();
  if (SpeechOn) StopSpeech();
  SpeechOn = false;
  return code;
}
