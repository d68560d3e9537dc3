// tulka/console_driver.cpp — the console front end: key map, command menu,
// help, line editor, yes/no, and the FrontEnd table that answers the link.
// Owns: Page, Names (the registered command names in UTF-8), SpeechOn.
// Used by: tulka/main.cpp through RunConsoleDriver.
// Every text goes out through Say: printed as whole lines and, with
// --speech, spoken as well.
#include "tulka/console_driver.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "link/link.h"
#include "tulka/console_speech.h"
#include "tulka/link_server.h"

// Keys read from the terminal become command codes, edited lines or yes/no answers for the program
// being served, and the texts that program sends become printed lines and optional speech.
// RunConsoleDriver resets the shared state, sets up signals and the keyboard, then gives
// ServeProgram a table of callbacks. The callbacks do the waiting and the talking, while MapKey,
// MenuKey, EditKey and YesNoKey only judge one key and, where there is something to say, fill an
// Utterance. A callback that waits returns false once NextKey has no key to give. Function keys
// and the menu depend on OnCommandNames having filled Names first.
static CodePage Page = CodePage::Cp852;
// Indexed by slot, 0 to 15; an empty string marks a slot without a command.
static std::vector<std::string> Names(16);
// True only while speech works: set from StartSpeech, and cleared for the rest of the run when
// SpeakAloud fails.
static bool SpeechOn = false;
static bool HintGiven = false;

const char ConsoleOptionsUsage[] =
    "  --speech          speak through speech-dispatcher too (it must be running)\n"
    "  --esc-wait MS     how long a lone Esc waits for the rest of a key (default 60)\n";

// Returns how many arguments were used up: 1 or 2 for an option known here, 0 for one that belongs
// to somebody else, -1 for a missing or bad value. The caller must pass an index below argc.
int TakeConsoleOption(int argc, char** argv, int at, ConsoleOptions* options) {
  if (std::strcmp(argv[at], "--speech") == 0) {
    options->Speech = true;
    return 1;
  }
  if (std::strcmp(argv[at], "--esc-wait") == 0) {
    if (at + 1 >= argc) return -1;
    char* end = nullptr;
    long ms = std::strtol(argv[at + 1], &end, 10);
    // strtol stops at the first character it can't use, so "60ms" leaves end on the m and is
    // refused. An empty value leaves end on the terminator and needs its own test. Overflow comes
    // back as the largest or smallest long, which the range check catches, so the cast to int
    // can't lose anything.
    if (*argv[at + 1] == '\0' || *end != '\0' || ms < 1 || ms > 5000) return -1;
    options->EscWaitMs = static_cast<int>(ms);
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

// A text that ends in a space without a line end ("Vlož ", then the field's
// name as a text of its own) is held and printed with the next one, so the
// two read as one line. It is printed alone before the driver waits.
static std::string HeldLine;

// Adds the line end that the held text lacks, so whatever is printed next starts on a new line.
static void FlushHeld() {
  if (!HeldLine.empty()) WriteAll(STDOUT_FILENO, HeldLine + "\n");
  HeldLine.clear();
}

// Set when the line editor has just said "zrušeno" for Esc; the program's
// cancel signal that usually follows is then not said a second time.
static bool CancelSaid = false;

static void Say(const Utterance& pieces) {
  // Any new text makes an earlier "zrušeno" old news, so a later cancel signal is spoken again.
  // OnInputLine must therefore set the flag after its own Say, not before.
  CancelSaid = false;
  std::string out;
  if (HasTone(pieces)) out += '\a';
  std::vector<std::string> lines = PrintedLines(pieces);
  // Held text goes in front of the first line, so several texts ending in a space pile up into one
  // line. PrintedLines has to return at least one line, even for an empty utterance.
  lines[0] = HeldLine + lines[0];
  HeldLine.clear();
  // A closing LineEnd piece means the line is finished, so it is printed even if its text ends in
  // a space.
  if (!pieces.empty() && pieces.back().Kind != PieceKind::LineEnd && !lines.back().empty() &&
      lines.back().back() == ' ') {
    HeldLine = lines.back();
    lines.pop_back();
  }
  for (const std::string& line : lines) out += line + "\n";
  WriteAll(STDOUT_FILENO, out);
  // Only the new pieces are spoken, since held text was already spoken in its own call. SpeechOn
  // is cleared before the nested Say, which then just prints; otherwise a dead speech service
  // would make the calls recurse without end.
  if (SpeechOn && !SpeakAloud(pieces)) {
    SpeechOn = false;
    StopSpeech();
    Say(Words("Hlasový výstup selhal; pokračuji jen výpisem."));
  }
}

static void Add(Utterance* u, PieceKind kind, const std::string& utf8 = "") { u->push_back({kind, utf8}); }

// Every wait for a key starts by printing what is held, so that nothing
// said stays unprinted while the person decides.
static bool NextKey(ConsoleKey* key) {
  FlushHeld();
  return ReadKey(key) == KeyRead::Key;
}

// The bytes of a line as readable UTF-8: control bytes left out.
static std::string Readable(CodePage page, const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    // Without the cast a byte such as 0x82 would be negative where char is signed, and the test
    // below would drop it as a control byte.
    uint8_t b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b != 0x7F) AppendUtf8(&out, CodePointOf(page, b));
  }
  return out;
}

// Unlike Readable, this filters nothing: a control byte is converted as well.
static std::string CharacterOf(CodePage page, char c) {
  std::string out;
  AppendUtf8(&out, CodePointOf(page, static_cast<uint8_t>(c)));
  return out;
}

// ---- The key map ----

// Slots 0–7 go with codes 448–455, slots 8–15 with 464–471. zaznam acts
// on restoring and reading a record through Backspace and Enter, not on the
// codes of their slots (5: 453, 7: 455), so those two slots send the keys
// that do what their names say instead of a code the program passes over.
uint16_t SlotCode(int slot) {
  if (slot == 5) return 8;
  if (slot == 7) return 13;
  // Slot 3 gives 451 and slot 10 gives 464 + 10 - 8 = 466. The slot isn't checked, so callers must
  // keep to 0–15.
  return static_cast<uint16_t>(slot < 8 ? 448 + slot : 464 + slot - 8);
}

// The reverse of SlotOfFunction, used for help and menu texts: slot 0 is F2, slot 8 is Shift+F2,
// slot 15 is Shift+F9.
std::string SlotKeyName(int slot) {
  return slot < 8 ? "F" + std::to_string(slot + 2) : "Shift+F" + std::to_string(slot - 8 + 2);
}

// The slot of a function key, or -1: F2–F9 give slots 0–7, Shift+F2–F9
// slots 8–15.
static int SlotOfFunction(uint8_t f, bool shift) {
  // F4 gives 2 and Shift+F4 gives 8 + 4 - 2 = 10.
  if (f >= 2 && f <= 9) return shift ? 8 + f - 2 : f - 2;
  return -1;
}

// Takes the -1 of SlotOfFunction and lists shorter than sixteen names. The sign is tested before
// the cast, which would turn -1 into a huge index.
static bool Named(const std::vector<std::string>& names, int slot) {
  return slot >= 0 && static_cast<size_t>(slot) < names.size() && !names[slot].empty();
}

// Writes *code only when it returns Send; with any other action the old value stays.
KeyAction MapKey(const ConsoleKey& key, const std::vector<std::string>& names, uint16_t* code) {
  auto send = [&](uint16_t c) {
    *code = c;
    return KeyAction::Send;
  };
  switch (key.Name) {
    case KeyName::Up: return send(KeyPrevRecord);
    case KeyName::Down: return send(KeyNextRecord);
    case KeyName::Left: return send(KeyPrevChar);
    case KeyName::Right: return send(KeyNextChar);
    case KeyName::Home: return send(key.Ctrl ? KeyFirstRecord : KeyFirstChar);
    case KeyName::End: return send(key.Ctrl ? KeyLastRecord : KeyLastChar);
    case KeyName::Tab: return send(key.Shift ? KeyPrevField : KeyNextField);
    case KeyName::PageUp: return send(KeyFirstField);
    case KeyName::PageDown: return send(KeyLastField);
    case KeyName::Enter: return send(KeyEnter);
    case KeyName::Escape: return send(KeyEscape);
    case KeyName::Backspace: return send(KeyBackspace);
    case KeyName::Char:
      if (key.Ctrl && key.CodePoint == 'c') return send(KeyShutdown);
      if (key.Alt && key.CodePoint == 'h') return KeyAction::Help;
      if (key.Alt && key.CodePoint == 'm') return KeyAction::Menu;
      if (!key.Ctrl && !key.Alt && key.CodePoint == ' ') return send(KeySpace);
      return KeyAction::Ignore;
    case KeyName::Function: {
      // F1 and F10 are tested before the slots, so help and menu work even when no command is
      // registered.
      if (key.Function == 1) return KeyAction::Help;
      if (key.Function == 10) return KeyAction::Menu;
      int slot = SlotOfFunction(key.Function, key.Shift);
      if (slot < 0) return KeyAction::Ignore;
      // Kept apart from Ignore so a caller can tell an unassigned command key from a meaningless
      // one, although OnKey answers both with the same words.
      if (!Named(names, slot)) return KeyAction::EmptySlot;
      return send(SlotCode(slot));
    }
    default: return KeyAction::Ignore;
  }
}

std::vector<std::string> HelpLines(const std::vector<std::string>& names) {
  std::vector<std::string> lines = {
      "Klávesy:",
      "šipka nahoru, dolů: předchozí, další záznam",
      "Ctrl+Home, Ctrl+End: první, poslední záznam",
      "Tab, Shift+Tab: další, předchozí pole",
      "Page Up, Page Down: první, poslední pole",
      "šipka vlevo, vpravo: předchozí, další znak",
      "Home, End: první, poslední znak",
      "Enter: přečíst záznam; v seznamu výmazů obnovit záznam",
      "Backspace: seznam výmazů; mezerník v něm přečte záznam",
      "Esc: odejít; v hlavní smyčce ukončit databázi",
      "Ctrl+C: ukončit databázi",
  };
  // Only slots with a command are listed, and the list is built anew on each call, so it follows
  // the latest registered names.
  for (int slot = 0; slot < 16; slot++)
    if (Named(names, slot)) lines.push_back(SlotKeyName(slot) + ": " + names[slot]);
  lines.push_back("F10 nebo Alt+M: nabídka příkazů");
  lines.push_back("F1 nebo Alt+H: tato nápověda");
  lines.push_back("Při psaní řádku: šipky vlevo, vpravo, Home, End, Backspace, Delete, Ctrl+U maže "
                  "k začátku, šipka nahoru přečte řádek, Enter potvrdí, Esc zruší");
  lines.push_back("Otázky: a nebo y ano, n ne");
  return lines;
}

// ---- The command menu ----

static void SayItem(const CommandMenu& menu, const std::vector<std::string>& names, Utterance* said) {
  int slot = menu.Slots[menu.At];
  Add(said, PieceKind::Text, names[slot] + ", " + SlotKeyName(slot));
}

// Slots maps the position in the menu to the slot number: with names only in slots 1 and 9 it
// holds {1, 9}, and the second item sends the code of slot 9. With no names it stays empty, which
// tells OnKey not to enter the menu loop.
CommandMenu OpenMenu(const std::vector<std::string>& names, Utterance* said) {
  CommandMenu menu;
  for (int slot = 0; slot < 16; slot++)
    if (Named(names, slot)) menu.Slots.push_back(slot);
  if (menu.Slots.empty()) {
    Add(said, PieceKind::Text, "Nabídka je prázdná.");
    return menu;
  }
  Add(said, PieceKind::Text, "Nabídka: ");
  SayItem(menu, names, said);
  return menu;
}

// Gives 0 for anything outside ASCII, which MenuKey takes as "no letter". The limit also keeps
// tolower within the range it is defined for.
static char FoldAscii(uint32_t cp) { return cp < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(cp))) : 0; }

MenuOutcome MenuKey(CommandMenu* menu, const ConsoleKey& key, const std::vector<std::string>& names,
                    uint16_t* code, Utterance* said) {
  // The menu must have at least one item, since for an empty one this would wrap round to a huge
  // number.
  size_t last = menu->Slots.size() - 1;
  switch (key.Name) {
    case KeyName::Up:
    case KeyName::Down: {
      bool up = key.Name == KeyName::Up;
      // The menu doesn't wrap: at either end a tone sounds and the same item is read again.
      if (up ? menu->At == 0 : menu->At == last)
        Add(said, PieceKind::Tone);
      else
        menu->At += up ? -1 : 1;
      SayItem(*menu, names, said);
      return MenuOutcome::Stay;
    }
    case KeyName::Home:
    case KeyName::PageUp:
    case KeyName::End:
    case KeyName::PageDown:
      menu->At = key.Name == KeyName::Home || key.Name == KeyName::PageUp ? 0 : last;
      SayItem(*menu, names, said);
      return MenuOutcome::Stay;
    // Enter sends what the item's function key would send, including the Backspace and Enter codes
    // of slots 5 and 7, and adds nothing to said.
    case KeyName::Enter:
      *code = SlotCode(menu->Slots[menu->At]);
      return MenuOutcome::Send;
    case KeyName::Escape:
      Add(said, PieceKind::Text, "Nabídka zavřena.");
      return MenuOutcome::Leave;
    case KeyName::Function:
      if (key.Function == 10) {
        Add(said, PieceKind::Text, "Nabídka zavřena.");
        return MenuOutcome::Leave;
      }
      Add(said, PieceKind::Tone);
      return MenuOutcome::Stay;
    case KeyName::Char: {
      char c = FoldAscii(key.CodePoint);
      // Here Ctrl+C only closes the menu; it doesn't send the shutdown code that MapKey gives it.
      if (key.Ctrl && c == 'c') {
        Add(said, PieceKind::Text, "Nabídka zavřena.");
        return MenuOutcome::Leave;
      }
      // A letter moves to the next item that starts with it.
      for (size_t step = 1; c && !key.Ctrl && !key.Alt && step <= menu->Slots.size(); step++) {
        // The search starts after the current item and tries that item last: with three items and
        // At = 1 the order is 2, 0, 1. Pressing a letter again thus cycles through its matches,
        // and a sole match is read again instead of giving a tone.
        size_t i = (menu->At + step) % menu->Slots.size();
        // The first byte exists because OpenMenu takes only non-empty names. A name starting with
        // an accented letter folds to 0, and c isn't 0 here, so it can't match.
        if (FoldAscii(static_cast<uint8_t>(names[menu->Slots[i]][0])) == c) {
          menu->At = i;
          SayItem(*menu, names, said);
          return MenuOutcome::Stay;
        }
      }
      Add(said, PieceKind::Tone);
      return MenuOutcome::Stay;
    }
    default:  // a key with no meaning in the menu
      Add(said, PieceKind::Tone);
      return MenuOutcome::Stay;
  }
}

// ---- The line editor ----

LineEditor OpenEditor(CodePage page, uint16_t maximum, const std::string& initial, Utterance* said) {
  // The initial text counts only up to its first NUL; without one, find returns npos and substr
  // takes it all. Bytes stay in the program's code page, one byte per character, so Cursor and
  // maximum count characters and bytes alike.
  LineEditor editor{page, maximum, initial.substr(0, initial.find('\0')), 0};
  // The cut has to come before the cursor is put at the end, or the cursor could lie past the
  // text.
  if (editor.Bytes.size() > maximum) editor.Bytes.resize(maximum);
  editor.Cursor = editor.Bytes.size();
  if (!editor.Bytes.empty()) Add(said, PieceKind::Text, Readable(page, editor.Bytes));
  return editor;
}

static void SayDeleted(const LineEditor& e, char c, Utterance* said) {
  Add(said, PieceKind::Text, "smazáno");
  Add(said, PieceKind::Character, CharacterOf(e.Page, c));
}

// Keeps two rules that the cases rely on: Cursor stays between 0 and the size of Bytes, and Bytes
// never grows beyond Maximum. A key that can't do anything gives a tone and changes nothing.
EditOutcome EditKey(LineEditor* e, const ConsoleKey& key, Utterance* said) {
  ConsoleKey k = key;
  // Ctrl+A, Ctrl+E and Ctrl+C are rewritten as Home, End and Esc before the switch, so each pair
  // shares one case.
  if (k.Name == KeyName::Char && k.Ctrl && k.CodePoint == 'a') k = ConsoleKey{KeyName::Home};
  if (k.Name == KeyName::Char && k.Ctrl && k.CodePoint == 'e') k = ConsoleKey{KeyName::End};
  if (k.Name == KeyName::Char && k.Ctrl && k.CodePoint == 'c') k = ConsoleKey{KeyName::Escape};
  switch (k.Name) {
    case KeyName::Enter: return EditOutcome::Done;
    case KeyName::Escape:
      // A cancelled line is emptied, so OnInputLine hands back an empty text of length 0.
      e->Bytes.clear();
      e->Cursor = 0;
      Add(said, PieceKind::Text, "zrušeno");
      return EditOutcome::Cancelled;
    case KeyName::Backspace:
      if (e->Cursor == 0) {
        Add(said, PieceKind::Tone);
      } else {
        // The cursor steps back first and then points at the character to remove: "abc" with the
        // cursor at 3 goes to 2, loses c and keeps "ab". The character is copied before the erase
        // because SayDeleted needs it.
        char c = e->Bytes[--e->Cursor];
        e->Bytes.erase(e->Cursor, 1);
        SayDeleted(*e, c, said);
      }
      return EditOutcome::Editing;
    case KeyName::Delete:
      if (e->Cursor == e->Bytes.size()) {
        Add(said, PieceKind::Tone);
      } else {
        char c = e->Bytes[e->Cursor];
        e->Bytes.erase(e->Cursor, 1);
        SayDeleted(*e, c, said);
      }
      return EditOutcome::Editing;
    case KeyName::Left:
      if (e->Cursor == 0) {
        Add(said, PieceKind::Tone);
      } else {
        e->Cursor--;
        Add(said, PieceKind::Character, CharacterOf(e->Page, e->Bytes[e->Cursor]));
      }
      return EditOutcome::Editing;
    case KeyName::Right:
      // Says the character the cursor lands on. In "abc" from 1, Right says c, the next Right
      // reaches 3 and says "konec", and a third gives a tone.
      if (e->Cursor == e->Bytes.size()) {
        Add(said, PieceKind::Tone);
      } else if (++e->Cursor == e->Bytes.size()) {
        Add(said, PieceKind::Text, "konec");
      } else {
        Add(said, PieceKind::Character, CharacterOf(e->Page, e->Bytes[e->Cursor]));
      }
      return EditOutcome::Editing;
    case KeyName::Home:
      e->Cursor = 0;
      Add(said, PieceKind::Text, "začátek");
      return EditOutcome::Editing;
    case KeyName::End:
      e->Cursor = e->Bytes.size();
      Add(said, PieceKind::Text, "konec");
      return EditOutcome::Editing;
    case KeyName::Up:
    case KeyName::Down:
      // Both arrows read the line back and leave the cursor where it is.
      if (e->Bytes.empty())
        Add(said, PieceKind::Text, "prázdný řádek");
      else if (e->Bytes.find_first_not_of(' ') == std::string::npos)
        for (char c : e->Bytes) Add(said, PieceKind::Character, CharacterOf(e->Page, c));  // spaces alone say nothing
      else
        Add(said, PieceKind::Text, Readable(e->Page, e->Bytes));
      return EditOutcome::Editing;
    case KeyName::Char: {
      // Must come before the test that turns away all other Ctrl and Alt keys. With "abcd" and the
      // cursor at 2 it reads out "ab", keeps "cd" and puts the cursor at 0.
      if (k.Ctrl && k.CodePoint == 'u') {
        if (e->Cursor == 0) {
          Add(said, PieceKind::Tone);
        } else {
          Add(said, PieceKind::Text, "smazáno: " + Readable(e->Page, e->Bytes.substr(0, e->Cursor)));
          e->Bytes.erase(0, e->Cursor);
          e->Cursor = 0;
        }
        return EditOutcome::Editing;
      }
      if (k.Ctrl || k.Alt) {
        Add(said, PieceKind::Tone);
        return EditOutcome::Editing;
      }
      int b = ByteOf(e->Page, k.CodePoint);
      // Results below 0x20 are refused, which keeps control bytes out of the line. A full line
      // refuses every character, and with a maximum of 0 that is so from the start.
      if (b < 0x20 || e->Bytes.size() >= e->Maximum) {
        Add(said, PieceKind::Tone);
        return EditOutcome::Editing;
      }
      // The byte goes in at the old cursor and the cursor ends up behind it: b typed into "ac" at
      // 1 gives "abc" and cursor 2.
      e->Bytes.insert(e->Cursor++, 1, static_cast<char>(b));
      Add(said, PieceKind::Character, CharacterOf(e->Page, static_cast<char>(b)));
      return EditOutcome::Editing;
    }
    default:  // a key with no meaning in a line
      Add(said, PieceKind::Tone);
      return EditOutcome::Editing;
  }
}

// None means the question stays open. Enter is one of those keys, so there is no default answer.
Answer YesNoKey(const ConsoleKey& key) {
  if (key.Name == KeyName::Escape) return Answer::No;
  if (key.Name != KeyName::Char || key.Alt) return Answer::None;
  // Tested before the letters, so that Ctrl+A or Ctrl+Y doesn't pass for a yes.
  if (key.Ctrl) return key.CodePoint == 'c' ? Answer::No : Answer::None;
  switch (key.CodePoint) {
    case 'a': case 'A': case 'y': case 'Y': return Answer::Yes;
    case 'n': case 'N': return Answer::No;
  }
  return Answer::None;
}

// ---- The link's front end ----

static bool OnKey(void*, uint16_t* code) {
  for (;;) {
    ConsoleKey key;
    if (!NextKey(&key)) return false;
    switch (MapKey(key, Names, code)) {
      case KeyAction::Send: return true;
      case KeyAction::Ignore:
      case KeyAction::EmptySlot: Say(Words("Klávesa nemá příkaz.")); break;
      case KeyAction::Help:
        for (const std::string& line : HelpLines(Names)) Say(Words(line));
        break;
      case KeyAction::Menu: {
        Utterance said;
        CommandMenu menu = OpenMenu(Names, &said);
        Say(said);
        while (!menu.Slots.empty()) {
          if (!NextKey(&key)) return false;
          said.clear();
          MenuOutcome outcome = MenuKey(&menu, key, Names, code, &said);
          // Enter leaves said empty, and Say would print a blank line for it.
          if (!said.empty()) Say(said);
          if (outcome == MenuOutcome::Send) return true;
          // Leaves only the menu loop; the outer loop then waits for the next ordinary key.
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
    // Has to follow Say, which clears the flag.
    if (outcome == EditOutcome::Cancelled) CancelSaid = true;
    // Done and Cancelled both count as an answered call; what tells them apart here is the emptied
    // line. The length fits 16 bits because the editor keeps within maximum.
    if (outcome != EditOutcome::Editing) {
      *line = editor.Bytes;
      *result = static_cast<uint16_t>(editor.Bytes.size());
      return true;
    }
  }
}

static bool OnYesNo(void*, uint16_t, const std::string& question, bool* yes) {
  Utterance asked = ParseSpoken(Page, question);
  // Added to the same utterance, so the hint is printed and spoken as part of the question.
  Add(&asked, PieceKind::Text, " (a/n)");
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
  // CancelSaid is still set only if nothing was said since the line was cancelled.
  if (argument == SignalCancelled && CancelSaid) return true;
  Say(Words(argument == SignalCancelled ? "zrušeno" : "signál " + std::to_string(argument)));
  return true;
}

static bool OnCommandNames(void*, const std::vector<std::string>& names) {
  // All sixteen slots are rewritten, so a shorter list clears the commands left from an earlier
  // one. A name made up of control bytes alone becomes empty and counts as unassigned.
  for (size_t slot = 0; slot < 16; slot++)
    Names[slot] = slot < names.size() ? Readable(Page, names[slot]) : "";
  return true;
}

static bool OnTitle(void*, const std::string& title) {
  Say(ParseSpoken(Page, title));
  // Titles can come repeatedly, but the hint follows only the first one of a run.
  if (!HintGiven) Say(Words("Nápověda F1, nabídka příkazů F10."));
  HintGiven = true;
  return true;
}

static bool OnOtherCall(void*, uint8_t, const std::string&) { return true; }
static void OnBound(void*, const std::vector<uint8_t>&) {}

static void OnEnded(void*, int status) {
  // The status is in the form wait gives. A normal exit with code 0 is passed over in silence.
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    Say(Words("Program skončil s kódem " + std::to_string(WEXITSTATUS(status)) + "."));
  else if (WIFSIGNALED(status))
    Say(Words("Program ukončen signálem " + std::to_string(WTERMSIG(status)) + "."));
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
  // Cleared before the handlers go in, so a stop signal that arrives during the setup isn't wiped
  // out.
  ConsoleStop = 0;

  // A closed terminal is seen as end of input, not as a signal: the program
  // (which inherits the ignoring) then ends through the closed link, as on
  // quitting, and writes its header.
  signal(SIGHUP, SIG_IGN);
  // A write to a closed pipe then fails with an error instead of killing the driver.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction stop = {};
  stop.sa_handler = OnStopSignal;  // no SA_RESTART: a waiting read must return
  sigemptyset(&stop.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGQUIT}) sigaction(sig, &stop, nullptr);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) signal(sig, OnCrashSignal);
  static bool atExitSet = false;
  // atexit adds an entry on every call, so the static flag keeps a second run from registering the
  // handler twice.
  if (!atExitSet) atexit(RestoreAtExit);
  atExitSet = true;

  if (options.Speech) {
    std::string why;
    SpeechOn = StartSpeech(&why);
    if (!SpeechOn) Say(Words("Hlasový výstup nelze spustit (" + why + "); pokračuji jen výpisem."));
  }
  // Comes after the handlers and the atexit entry, so a way to restore the terminal is in place
  // before the keyboard is opened.
  OpenKeyboard(STDIN_FILENO, options.EscWaitMs);

  // The entries are matched by position and must follow the order of the struct. The callbacks
  // ignore their void* argument and work on this file's static state.
  FrontEnd frontEnd = {nullptr,       OnKey,   OnSpeak,      OnInputLine, OnYesNo, OnSignal,
                       OnCommandNames, OnTitle, OnOtherCall, OnBound,     OnEnded};
  int code = ServeProgram(programArgv, frontEnd, 0);
  // The last text may still be held, and no further key wait will print it.
  FlushHeld();

  CloseKeyboard();
  // If speech failed on the way, Say has already stopped it and cleared the flag.
  if (SpeechOn) StopSpeech();
  SpeechOn = false;
  return code;
}
