// tulka/console_keys.cpp — raw mode, the key reader and the escape-sequence
// decoder of the console driver.
// Owns: SavedTermios, KeyboardFd, ProgramFd, the byte buffer of the
// decoder, the libtermkey handle when the build has it.
// Used by: console_driver.cpp.
#include "tulka/console_keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/codepage.h"

#ifdef ZAZNAM_HAVE_TERMKEY
#include <termkey.h>
// Turns the bytes a terminal sends into ConsoleKey values, and switches the terminal to raw mode
// and back. OpenKeyboard must come first: it records the descriptor and the Esc wait, saves the
// terminal settings and may create the libtermkey reader. ReadKey then takes keys from that
// reader, or else from ReadOwnKey, where Fill appends bytes to Pending and DecodeKey measures one
// key at a time at its front. The state is file-wide, so one keyboard is served at a time until
// CloseKeyboard gives the terminal back.
static TermKey* Reader = nullptr;
#endif

volatile sig_atomic_t ConsoleStop = 0;

static int KeyboardFd = -1;
static int ProgramFd = -1;  // watched, never read: see WatchProgram
static int EscWaitMs = 60;
static struct termios SavedTermios;
static volatile sig_atomic_t TermiosSaved = 0;
static std::string Pending;  // bytes read and not yet decoded
static bool LinuxConsole = false;

// Folds a run of twelve numbers. With first at 13, F13 becomes Shift+F1 and F24 Shift+F12; on the
// Linux console F11 becomes Shift+F1 and F20 Shift+F10. Numbers outside the run stay as they are.
void FoldShiftedFunction(ConsoleKey* key, bool linuxConsole) {
  if (key->Name != KeyName::Function) return;
  int first = linuxConsole ? 11 : 13;
  if (key->Function >= first && key->Function < first + 12) {
    key->Function = static_cast<uint8_t>(key->Function - first + 1);
    key->Shift = true;
  }
}

void RestoreTerminal() {
  if (TermiosSaved) tcsetattr(KeyboardFd, TCSAFLUSH, &SavedTermios);
}

void OpenKeyboard(int fd, int escWaitMs) {
  KeyboardFd = fd;
  EscWaitMs = escWaitMs;
  const char* term = getenv("TERM");
  LinuxConsole = term && std::string(term).rfind("linux", 0) == 0;
  Pending.clear();
  if (isatty(fd) && tcgetattr(fd, &SavedTermios) == 0) {
    struct termios raw = SavedTermios;
    // With ISTRIP off the eighth bit survives, which UTF-8 needs; with IXON off Ctrl+S and Ctrl+Q
    // arrive as bytes.
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Set before the switch, so a signal arriving right after it already finds settings to
    // restore.
    TermiosSaved = 1;
    tcsetattr(fd, TCSAFLUSH, &raw);
  }
#ifdef ZAZNAM_HAVE_TERMKEY
  // NOTERMIOS because raw mode is set and restored here, not by the library; EINTR makes a signal
  // end termkey_waitkey, so ReadTermKey can look at ConsoleStop.
  Reader = termkey_new(fd, TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_EINTR);
  if (Reader) {
    termkey_set_canonflags(Reader, termkey_get_canonflags(Reader) | TERMKEY_CANON_DELBS);
    termkey_set_waittime(Reader, escWaitMs);
  }
#endif
}

void WatchProgram(int fd) { ProgramFd = fd; }

void CloseKeyboard() {
  ProgramFd = -1;
#ifdef ZAZNAM_HAVE_TERMKEY
  if (Reader) termkey_destroy(Reader);
  Reader = nullptr;
#endif
  RestoreTerminal();
  TermiosSaved = 0;
}

// ---- The decoder of our own ----

static void SetModifiers(ConsoleKey* key, int param) {
  // The parameter is 1 plus a bit mask, so 0 (absent) and 1 mean no modifier. 5 gives bits 4,
  // Ctrl; 6 gives bits 5, Shift and Ctrl.
  if (param < 2) return;
  int bits = param - 1;
  key->Shift = bits & 1;
  key->Alt = bits & 2;
  key->Ctrl = bits & 4;
}

static KeyName TildeKey(int n, uint8_t* function) {
  switch (n) {
    case 1: case 7: return KeyName::Home;  // VT220 Find, rxvt Home
    case 4: case 8: return KeyName::End;   // VT220 Select, rxvt End
    case 2: return KeyName::Insert;
    case 3: return KeyName::Delete;
    case 5: return KeyName::PageUp;
    case 6: return KeyName::PageDown;
  }
  // The numbering has gaps, hence pairs instead of a subtraction: 15 is F5, 17 is F6 and 16 is no
  // key.
  static const uint8_t numbers[][2] = {{11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 5}, {17, 6}, {18, 7},
                                       {19, 8}, {20, 9}, {21, 10}, {23, 11}, {24, 12}, {25, 13},
                                       {26, 14}, {28, 15}, {29, 16}, {31, 17}, {32, 18}, {33, 19},
                                       {34, 20}, {42, 21}, {43, 22}, {44, 23}, {45, 24}};
  for (const auto& pair : numbers)
    if (pair[0] == n) {
      *function = pair[1];
      return KeyName::Function;
    }
  return KeyName::None;
}

static KeyName FinalKey(char c, uint8_t* function) {
  switch (c) {
    case 'A': return KeyName::Up;
    case 'B': return KeyName::Down;
    case 'C': return KeyName::Right;
    case 'D': return KeyName::Left;
    case 'H': return KeyName::Home;
    case 'F': return KeyName::End;
    case 'M': return KeyName::Enter;  // keypad Enter in SS3
    case 'P': case 'Q': case 'R': case 'S':
      *function = static_cast<uint8_t>(c - 'P' + 1);
      return KeyName::Function;
  }
  return KeyName::None;
}

// The key after "ESC [" or "ESC O" at bytes[at].
static size_t DecodeSequence(std::string_view bytes, size_t at, bool csi, ConsoleKey* key) {
  // Must be caught first, since the second '[' would otherwise pass for the final byte of the
  // sequence. A letter outside A–E is swallowed with Name left at None.
  if (csi && at < bytes.size() && bytes[at] == '[') {  // Linux console F1–F5: ESC [ [ A…E
    if (at + 1 >= bytes.size()) return 0;
    char c = bytes[at + 1];
    if (c >= 'A' && c <= 'E') {
      key->Name = KeyName::Function;
      key->Function = static_cast<uint8_t>(c - 'A' + 1);
    }
    return at + 2;
  }
  int params[2] = {0, 0};
  int count = 0;
  size_t i = at;
  for (; i < bytes.size(); i++) {
    char c = bytes[i];
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      // A value stops growing once it reaches 1000, so a long run of digits cannot overflow;
      // parameters after the second are read past.
      if (count <= 2 && params[count - 1] < 1000) params[count - 1] = params[count - 1] * 10 + (c - '0');
    } else if (c == ';') {
      count = count == 0 ? 2 : count + 1;
    } else if (static_cast<uint8_t>(c) >= 0x20 && static_cast<uint8_t>(c) < 0x40) {
      continue;  // private markers and intermediates
    } else {
      break;
    }
  }
  if (i >= bytes.size()) return 0;
  char final = bytes[i];
  // The offending byte is not consumed: for ESC [ 1 ESC this returns 3, and the second ESC starts
  // the next key.
  if (static_cast<uint8_t>(final) < 0x40 || static_cast<uint8_t>(final) > 0x7E) return i;  // broken
  if (final == '~') {
    key->Name = TildeKey(params[0], &key->Function);
    SetModifiers(key, params[1]);
  } else if (final == 'Z') {
    key->Name = KeyName::Tab;
    key->Shift = true;
  } else {
    // Modifiers are the second parameter; a lone one counts only after ESC O. So ESC [ 1 ; 5 H is
    // Ctrl+Home, ESC O 5 P is Ctrl+F1, and ESC [ 5 A is plain Up.
    key->Name = FinalKey(final, &key->Function);
    // "ESC [ 1 ; 5 H" in xterm; "ESC O 5 P" in some terminals.
    SetModifiers(key, count >= 2 ? params[1] : csi ? 0 : params[0]);
  }
  return i + 1;
}

static size_t DecodePlain(std::string_view bytes, bool final, ConsoleKey* key) {
  uint8_t b = static_cast<uint8_t>(bytes[0]);
  if (b == '\r' || b == '\n') { key->Name = KeyName::Enter; return 1; }
  if (b == '\t') { key->Name = KeyName::Tab; return 1; }
  if (b == 0x7F || b == 0x08) { key->Name = KeyName::Backspace; return 1; }
  if (b == 0) { key->Name = KeyName::Char; key->CodePoint = ' '; key->Ctrl = true; return 1; }
  if (b < 0x20) {
    key->Name = KeyName::Char;
    key->Ctrl = true;
    key->CodePoint = b <= 0x1A ? 'a' + b - 1 : b + 0x40;
    return 1;
  }
  if (b < 0x80) { key->Name = KeyName::Char; key->CodePoint = b; return 1; }
  // The lead byte tells the length: 0xC4 needs two bytes. A byte that cannot lead needs only
  // itself, so it does not hold up the input.
  size_t need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (bytes.size() < need && !final) return 0;
  size_t at = 0;
  key->Name = KeyName::Char;
  key->CodePoint = NextCodePoint(bytes, &at);
  return at;
}

size_t DecodeKey(std::string_view bytes, bool final, ConsoleKey* key) {
  *key = ConsoleKey{};
  if (bytes.empty()) return 0;
  if (bytes[0] != 0x1B) return DecodePlain(bytes, final, key);
  if (bytes.size() == 1) {
    if (!final) return 0;
    key->Name = KeyName::Escape;
    return 1;
  }
  if (bytes[1] == '[' || bytes[1] == 'O') {
    size_t used = DecodeSequence(bytes, 2, bytes[1] == '[', key);
    if (used) return used;
    if (!final) return 0;
    // An unfinished sequence that no more bytes complete: Alt+[ or Alt+O.
  }
  if (bytes[1] == 0x1B) {  // ESC ESC …: Alt on the key that follows, or Escape twice
    // ESC ESC [ A gives Up with 3 bytes from the inner call, so Alt+Up with 4. If the inner key is
    // Escape, one byte is used and the second ESC is left for the next call.
    size_t used = DecodeKey(bytes.substr(1), final, key);
    if (used == 0) return 0;
    if (key->Name == KeyName::Escape) { key->Alt = false; return 1; }
    key->Alt = true;
    return used + 1;
  }
  // With final set, an unfinished ESC [ 1 ends here as Alt+[ with two bytes used; the 1 stays for
  // the next call.
  size_t used = DecodePlain(bytes.substr(1), final, key);
  if (used == 0) return 0;
  key->Alt = true;
  return used + 1;
}

// ---- Reading ----

// Waits up to timeoutMs (-1: for ever) until the terminal can be read (bytes,
// or its end), watching the program as well; *timedOut when the time passed.
// False on a stop or when the program has gone, which comes first even when
// a key is there too: no one would receive it. Both readers wait here.
static bool AwaitTerminal(int timeoutMs, bool* timedOut, KeyRead* why) {
  *timedOut = false;
  for (;;) {
    if (ConsoleStop) { *why = KeyRead::Stopped; return false; }
    // poll passes over a negative descriptor, so ProgramFd -1 watches nothing.
    struct pollfd p[2] = {{KeyboardFd, POLLIN, 0}, {ProgramFd, POLLIN, 0}};
    int n = poll(p, 2, timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = KeyRead::End;
      return false;
    }
    if (p[1].revents != 0) { *why = KeyRead::ProgramGone; return false; }
    *timedOut = n == 0;
    return true;
  }
}

// Waits up to timeoutMs (-1: for ever) for bytes; false on end, hang-up, stop
// or the program gone.
static bool Fill(int timeoutMs, bool* timedOut, KeyRead* why) {
  for (;;) {
    if (!AwaitTerminal(timeoutMs, timedOut, why)) return false;
    if (*timedOut) return true;
    char buf[256];
    ssize_t got = read(KeyboardFd, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) { *why = KeyRead::End; return false; }
    Pending.append(buf, static_cast<size_t>(got));
    return true;
  }
}

static KeyRead ReadOwnKey(ConsoleKey* key) {
  KeyRead why = KeyRead::End;
  bool timedOut = false;
  for (;;) {
    while (!Pending.empty()) {
      size_t used = DecodeKey(Pending, false, key);
      if (used == 0) {
        if (!Fill(EscWaitMs, &timedOut, &why)) {
          if (why != KeyRead::End) return why;
          timedOut = true;  // at the end, what is there is all there will be
        }
        if (!timedOut) continue;
        used = DecodeKey(Pending, true, key);
      }
      Pending.erase(0, used);
      if (key->Name != KeyName::None) return KeyRead::Key;
    }
    if (!Fill(-1, &timedOut, &why)) return why;
  }
}

#ifdef ZAZNAM_HAVE_TERMKEY
// termkey_waitkey would block on the terminal alone; this is its loop with
// our own wait, which watches the program too. The start of a sequence
// (AGAIN) waits EscWaitMs for the rest, then is taken as it stands.
static KeyRead ReadTermKey(ConsoleKey* key) {
  KeyRead why = KeyRead::End;
  bool timedOut = false;
  for (;;) {
    if (ConsoleStop) return KeyRead::Stopped;
    TermKeyKey k;
    TermKeyResult r = termkey_getkey(Reader, &k);
    if (r == TERMKEY_RES_NONE || r == TERMKEY_RES_AGAIN) {
      if (!AwaitTerminal(r == TERMKEY_RES_AGAIN ? EscWaitMs : -1, &timedOut, &why)) return why;
      TermKeyResult got = timedOut ? TERMKEY_RES_NONE : termkey_advisereadable(Reader);
      if (got == TERMKEY_RES_AGAIN) continue;  // more bytes
      if (got == TERMKEY_RES_ERROR) {
        if (errno == EINTR) continue;
        return KeyRead::End;
      }
      // The wait time passed, or the terminal ended (readable, yet nothing
      // read): what is there is all there will be; EOF once it is used up.
      r = termkey_getkey_force(Reader, &k);
    }
    if (r == TERMKEY_RES_EOF) return KeyRead::End;
    if (r == TERMKEY_RES_ERROR) {
      if (errno == EINTR) continue;
      return KeyRead::End;
    }
    if (r != TERMKEY_RES_KEY) continue;
    *key = ConsoleKey{};
    key->Shift = k.modifiers & TERMKEY_KEYMOD_SHIFT;
    key->Alt = k.modifiers & TERMKEY_KEYMOD_ALT;
    key->Ctrl = k.modifiers & TERMKEY_KEYMOD_CTRL;
    if (k.type == TERMKEY_TYPE_UNICODE) {
      key->Name = KeyName::Char;
      key->CodePoint = static_cast<uint32_t>(k.code.codepoint);
      if (key->Ctrl && key->CodePoint == 'h') { *key = ConsoleKey{}; key->Name = KeyName::Backspace; }
      if (key->Ctrl && key->CodePoint >= 'A' && key->CodePoint <= 'Z') key->CodePoint += 'a' - 'A';
    } else if (k.type == TERMKEY_TYPE_FUNCTION) {
      if (k.code.number < 1 || k.code.number > 24) continue;
      key->Name = KeyName::Function;
      key->Function = static_cast<uint8_t>(k.code.number);
    } else if (k.type == TERMKEY_TYPE_KEYSYM) {
      switch (k.code.sym) {
        case TERMKEY_SYM_UP: key->Name = KeyName::Up; break;
        case TERMKEY_SYM_DOWN: key->Name = KeyName::Down; break;
        case TERMKEY_SYM_LEFT: key->Name = KeyName::Left; break;
        case TERMKEY_SYM_RIGHT: key->Name = KeyName::Right; break;
        case TERMKEY_SYM_HOME: case TERMKEY_SYM_FIND: key->Name = KeyName::Home; break;
        case TERMKEY_SYM_END: case TERMKEY_SYM_SELECT: key->Name = KeyName::End; break;
        case TERMKEY_SYM_PAGEUP: key->Name = KeyName::PageUp; break;
        case TERMKEY_SYM_PAGEDOWN: key->Name = KeyName::PageDown; break;
        case TERMKEY_SYM_INSERT: key->Name = KeyName::Insert; break;
        case TERMKEY_SYM_DELETE: key->Name = KeyName::Delete; break;
        case TERMKEY_SYM_ENTER: case TERMKEY_SYM_KPENTER: key->Name = KeyName::Enter; break;
        case TERMKEY_SYM_ESCAPE: key->Name = KeyName::Escape; break;
        case TERMKEY_SYM_TAB: key->Name = KeyName::Tab; break;
        case TERMKEY_SYM_BACKSPACE: case TERMKEY_SYM_DEL: key->Name = KeyName::Backspace; break;
        case TERMKEY_SYM_SPACE: key->Name = KeyName::Char; key->CodePoint = ' '; break;
        default: continue;
      }
    } else {
      continue;  // mouse, position reports
    }
    return KeyRead::Key;
  }
}
#endif

KeyRead ReadKey(ConsoleKey* key) {
  KeyRead r;
#ifdef ZAZNAM_HAVE_TERMKEY
  if (Reader)
    r = ReadTermKey(key);
  else
#endif
    r = ReadOwnKey(key);
  FoldShiftedFunction(key, LinuxConsole);
  return r;
}
