// tulka/console_driver.cpp — the console front end: the FrontEnd table that
// answers the link with the key map, menu, help, line editor and yes/no.
// Owns: Page, Names (the registered command names in UTF-8), SpeechOn,
// Keys (the key map in use), GoneWhileWaiting.
// Used by: tulka/main.cpp through RunConsoleDriver.
// Every text goes out through Say: printed as whole lines and, with
// --speech, spoken as well. Without the driver's own speech a screen reader
// follows the screen: a line is typed in place on its row (console_line)
// and a question answered after it on the question's row.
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
#include "tulka/console_line.h"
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
    // The stop signals are installed without SA_RESTART, so one can interrupt a write; the
    // remaining bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a hung-up terminal: nothing to be done
    done += static_cast<size_t>(n);
  }
}

// With the driver's own speech every edit is said, and printed as a line of
// words; without it the edits show in place, where a screen reader reads
// them. The mode follows the working speech rather than the option: once
// speech cannot start or fails, the screen is all the person has.
static bool InPlace() { return !SpeechOn; }

// A text that ends in a space without a line end ("Vlož ", then the field's
// name as a text of its own) is held and printed with the next one, so the
// two read as one line. It is printed alone before the driver waits, or
// taken as the prompt on whose row a line is typed in place.
static std::string HeldLine;
// The last whole line printed: the prompt above a line typed in place,
// shown again after help.
static std::string LastLine;
// While a line or an answer is typed in place: what takes the cursor past
// it to a new row. Whatever is printed meanwhile writes it first, so that
// a text never lands inside the line.
static std::string OpenRow;

// The row's end goes out in one write with what follows it: written alone,
// a screen reader that reads the terminal between two writes hears the new,
// empty row as "blank" (yasr does, on a busy machine).
static std::string TakeOpenRow() {
  std::string row;
  row.swap(OpenRow);
  return row;
}

static void CloseRow() {
  const std::string row = TakeOpenRow();
  if (!row.empty()) WriteAll(STDOUT_FILENO, row);
}

// Set when a key has been read; the first whole text printed after it
// clears it (see Printed).
static bool AfterKey = false;

// Whole lines as printed; for a screen reader, the first after a key
// after ESC 7 (the cursor saved: it stays where it is, and so does the
// screen). yasr takes a character printed where the cursor stood when a
// key came for that key's echo if it is the key's last byte: Down is
// ESC [ B, so "Božena" after Down was heard as "B", "ožena" (with yasr's
// key echo off, as "ožena"). A saved cursor ends that match; a carriage
// return or an erase would not. Once a key, not before every line: with
// one before each line of the help, yasr broke a line of it in two.
static std::string Printed(const std::string& lines) {
  if (!AfterKey || !InPlace() || lines.empty()) return lines;
  AfterKey = false;
  return "\x1b" "7" + lines;
}

static void FlushHeld() {
  if (!HeldLine.empty()) WriteAll(STDOUT_FILENO, Printed(HeldLine + "\n"));
  if (!HeldLine.empty()) LastLine = HeldLine;
  HeldLine.clear();
}

// Set when the line editor has just said "zrušeno" for Esc; the program's
// cancel signal that usually follows is then not said a second time.
static bool CancelSaid = false;

static void Say(const Utterance& pieces) {
  CancelSaid = false;
  std::string out = TakeOpenRow();
  if (HasTone(pieces)) out += '\a';
  std::vector<std::string> lines = PrintedLines(pieces);
  lines[0] = HeldLine + lines[0];
  HeldLine.clear();
  if (!pieces.empty() && pieces.back().Kind != PieceKind::LineEnd && !lines.back().empty() &&
      lines.back().back() == ' ') {
    HeldLine = lines.back();
    lines.pop_back();
  }
  std::string printed;
  for (const std::string& line : lines) printed += line + "\n";
  out += Printed(printed);
  if (!lines.empty()) LastLine = lines.back();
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
  AfterKey = true;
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

// F1 and F10 (and what else the key map gives help and the menu) where a
// line is typed or a question waits: the keys that work there, or that the
// menu is only between commands. False for any other key.
static bool TellAside(const ConsoleKey& key, const std::vector<std::string>& help, const char* menuLine) {
  uint16_t code = 0;
  switch (MapKey(Keys, key, Names, &code)) {
    case KeyAction::Help:
      for (const std::string& line : help) Say(Words(line));
      return true;
    case KeyAction::Menu: Say(Words(menuLine)); return true;
    default: return false;
  }
}

static bool OnInputLine(void*, uint16_t maximum, const std::string& initial, std::string* line,
                        uint16_t* result) {
  Utterance said;
  LineEditor editor = OpenEditor(Page, maximum, initial, &said);
  bool inPlace = InPlace();
  // A line or an answer typed just before, with nothing printed since, ends
  // its row with the first write of this one.
  // A held prompt ("Jméno: ") has the line on its row, after it; a whole
  // one stays a line of its own, with the typed line on the row below,
  // where the screen reader's line is the typed text alone.
  std::string wholePrompt = HeldLine.empty() ? LastLine : "";
  LineView view = OpenLineView(Page, TerminalWidth(STDOUT_FILENO), inPlace ? HeldLine : "");
  auto show = [&] {
    WriteAll(STDOUT_FILENO, TakeOpenRow() + ShowLine(view, editor));
    OpenRow = LeaveLine(view, editor);
  };
  if (inPlace) {
    HeldLine.clear();
    show();
  } else if (!said.empty()) {
    Say(said);
  }
  for (;;) {
    ConsoleKey key;
    if (!NextKey(&key)) return false;
    said.clear();
    LineEditor before = editor;
    EditOutcome outcome = EditKey(&editor, key, &said);
    if (outcome == EditOutcome::Refused && TellAside(key, EditorHelpLines(), EditorMenuLine)) {
      if (inPlace && !wholePrompt.empty()) Say(Words(wholePrompt));
      if (inPlace) show();
      continue;
    }
    if (inPlace) {
      WriteAll(STDOUT_FILENO, ShowKey(view, before, editor, outcome));
      OpenRow = outcome == EditOutcome::Cancelled ? "" : LeaveLine(view, editor);
      if (outcome == EditOutcome::Cancelled) Say(said);  // "zrušeno" as a line of its own
    } else if (!said.empty()) {
      Say(said);
    }
    if (outcome == EditOutcome::Cancelled) CancelSaid = true;
    if (outcome == EditOutcome::Done || outcome == EditOutcome::Cancelled) {
      *line = editor.Bytes;
      *result = static_cast<uint16_t>(editor.Bytes.size());
      return true;
    }
  }
}

// In place, the typed answer key stands after the question, as typed, and
// the screen reader echoes it. Esc and Ctrl+C type nothing: their answer
// shows as the word "ne", which a screen reader reads whole, where a lone
// letter that no key typed is passed over (yasr says the blank after it).
static std::string AnswerShown(const ConsoleKey& key) {
  if (key.Name != KeyName::Char || key.Ctrl) return "ne";
  std::string out;
  AppendUtf8(&out, key.CodePoint);
  return out;
}

static bool OnYesNo(void*, uint16_t, const std::string& question, bool* yes) {
  bool inPlace = InPlace();
  Utterance asked = ParseSpoken(Page, question);
  AddPiece(&asked, PieceKind::Text, inPlace ? " (a/n) " : " (a/n)");
  auto ask = [&] {
    Say(asked);
    if (!inPlace) return;
    WriteAll(STDOUT_FILENO, HeldLine);  // held for its trailing space: the cursor waits after it
    HeldLine.clear();
    OpenRow = "\n";
  };
  ask();
  for (;;) {
    ConsoleKey key;
    if (!NextKey(&key)) return false;
    Answer answer = YesNoKey(key);
    if (answer == Answer::None) {
      if (!TellAside(key, YesNoHelpLines(), YesNoMenuLine)) Say(Words("Odpověz a nebo n."));
      if (inPlace) ask();
      continue;
    }
    *yes = answer == Answer::Yes;
    if (inPlace) {
      // The row is ended by what comes next: a screen reader that took the
      // key for its own echo would read a new, empty row as "blank".
      WriteAll(STDOUT_FILENO, AnswerShown(key));
    } else {
      Say(Words(*yes ? "ano" : "ne"));
    }
    return true;
  }
}

static bool OnSignal(void*, uint16_t argument) {
  // CancelSaid is still set only if nothing was said since the line was cancelled.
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
  // Together with RestoreTerminal this is all the handler does. RestoreTerminal is called from
  // signal handlers, so it must keep to calls that are allowed there.
  ConsoleStop = 1;
  RestoreTerminal();
}

static void OnCrashSignal(int sig) {
  RestoreTerminal();
  // The default action is put back and the signal raised again, so the process still dies of the
  // same signal and its parent sees the true cause.
  signal(sig, SIG_DFL);
  raise(sig);
}

// Covers exits that don't pass through CloseKeyboard. It also runs after a normal end, so
// RestoreTerminal must bear being called when the terminal is already restored.
static void RestoreAtExit() { RestoreTerminal(); }

int RunConsoleDriver(CodePage page, const ConsoleOptions& options, char* const programArgv[]) {
  Page = page;
  Names.assign(16, "");
  HintGiven = false;
  GoneWhileWaiting = false;
  HeldLine.clear();
  LastLine.clear();
  OpenRow.clear();
  AfterKey = false;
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
  CloseRow();
  FlushHeld();

  CloseKeyboard();
  if (SpeechOn) StopSpeech();
  SpeechOn = false;
  return code;
}
