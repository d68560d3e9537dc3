// tulka/console_keymap.cpp — the key maps, the command menu and the help of
// the console driver.
// Owns: nothing beyond its functions.
// Used by: console_driver.cpp, console_config.cpp.
#include "tulka/console_keymap.h"

#include <cctype>

#include "base/codepage.h"
#include "link/link.h"

// ---- The key maps ----

const char* KeyMapName(KeyMap map) { return map == KeyMap::Letters ? "letters" : "standard"; }

bool KeyMapNamed(std::string_view name, KeyMap* map) {
  for (KeyMap m : {KeyMap::Standard, KeyMap::Letters})
    if (name == KeyMapName(m)) {
      *map = m;
      return true;
    }
  return false;
}

// Slots 0–7 go with codes 448–455, slots 8–15 with 464–471. zaznam opens
// the list of deleted records on Backspace, not on slot 5's code 453, so
// that slot sends Backspace. Slot 7 ("Přečtu záznam") sends its own code,
// which reads the record in the main loop and in the list of deleted
// records alike; Enter would restore the record shown in the list.
uint16_t SlotCode(int slot) {
  if (slot == 5) return KeyBackspace;
  return static_cast<uint16_t>(slot < 8 ? 448 + slot : 464 + slot - 8);
}

// The letter map's letter of each slot, Czech for zaznam's names: hledat,
// kde jsem, vložit, změnit, třídit (Pořadí), obnovit, jít na (Skok),
// přečíst, hledat dál, přečíst i s názvy, x to cross the record out, c to
// copy it, stav. Zrušení databáze is the capital R (rušit) alone: it takes
// a deliberate Shift, and with no command on r and none on any other
// capital, neither a slip nor a Caps Lock left on reaches it (the program
// still asks before it deletes). None is also the letter of help, the
// menu, leaving or the first and last record below. The slots zaznam
// leaves unnamed have no letter; their function keys and the menu reach
// them.
static const char SlotLetters[16] = {'h', 'k', 'v', 'z', 't', 'o', 'j', 'p', 'd', 'i', 'R', 0, 0, 'x', 'c', 's'};
static constexpr char HelpLetter = 'n';  // nápověda
static constexpr char MenuLetter = 'm';
// What Esc does. No Czech name starts with q, so in the menu, where a
// letter jumps to a name, the jump loses nothing to it.
static constexpr char LeaveLetter = 'q';
// The first and last record: fenrir keeps Ctrl+End for itself.
static constexpr char FirstRecordLetter = 'f';
static constexpr char LastRecordLetter = 'l';

static std::string FunctionKeyName(int slot) {
  return slot < 8 ? "F" + std::to_string(slot + 2) : "Shift+F" + std::to_string(slot - 8 + 2);
}

static std::string LetterName(char c) {
  return std::isupper(static_cast<unsigned char>(c)) ? std::string("velké ") + c : std::string(1, c);
}

std::string SlotKeyName(KeyMap map, int slot) {
  if (map == KeyMap::Letters && SlotLetters[slot]) return LetterName(SlotLetters[slot]);
  return FunctionKeyName(slot);
}

// The slot of a function key, or -1: F2–F9 give slots 0–7, Shift+F2–F9
// slots 8–15.
static int SlotOfFunction(uint8_t f, bool shift) {
  if (f >= 2 && f <= 9) return shift ? 8 + f - 2 : f - 2;
  return -1;
}

static int SlotOfLetter(uint32_t cp) {
  for (int slot = 0; slot < 16; slot++)
    if (SlotLetters[slot] && static_cast<uint32_t>(SlotLetters[slot]) == cp) return slot;
  return -1;
}

static bool Named(const std::vector<std::string>& names, int slot) {
  return slot >= 0 && static_cast<size_t>(slot) < names.size() && !names[slot].empty();
}

// A slot's key follows the registered names: a slot without one has no
// command.
static KeyAction SlotAction(const std::vector<std::string>& names, int slot, uint16_t* code) {
  if (!Named(names, slot)) return KeyAction::EmptySlot;
  *code = SlotCode(slot);
  return KeyAction::Send;
}

KeyAction MapKey(KeyMap map, const ConsoleKey& key, const std::vector<std::string>& names, uint16_t* code) {
  auto send = [&](uint16_t c) {
    *code = c;
    return KeyAction::Send;
  };
  if (map == KeyMap::Letters && key.Name == KeyName::Char && !key.Ctrl && !key.Alt) {
    if (key.CodePoint == HelpLetter) return KeyAction::Help;
    if (key.CodePoint == MenuLetter) return KeyAction::Menu;
    if (key.CodePoint == LeaveLetter) return send(KeyEscape);
    if (key.CodePoint == FirstRecordLetter) return send(KeyFirstRecord);
    if (key.CodePoint == LastRecordLetter) return send(KeyLastRecord);
    int slot = SlotOfLetter(key.CodePoint);
    if (slot >= 0) return SlotAction(names, slot, code);
  }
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
      if (key.Function == 1) return KeyAction::Help;
      if (key.Function == 10) return KeyAction::Menu;
      int slot = SlotOfFunction(key.Function, key.Shift);
      if (slot < 0) return KeyAction::Ignore;
      return SlotAction(names, slot, code);
    }
    default: return KeyAction::Ignore;
  }
}

// ---- The help ----

static size_t CodePoints(const std::string& utf8) {
  size_t n = 0;
  for (size_t at = 0; at < utf8.size(); n++) NextCodePoint(utf8, &at);
  return n;
}

// A line wider than HelpWidth is cut at the last space that fits, so that a
// long registered name neither wraps mid-word on an 80-column screen nor
// runs past a braille line; a word wider than that is cut where it must be.
static void AddWrapped(std::vector<std::string>* lines, std::string line) {
  while (CodePoints(line) > HelpWidth) {
    size_t at = 0;
    for (size_t n = 0; n < HelpWidth; n++) NextCodePoint(line, &at);
    size_t space = line.rfind(' ', at);
    bool atSpace = space != std::string::npos && space > 0;
    lines->push_back(line.substr(0, atSpace ? space : at));
    line.erase(0, atSpace ? space + 1 : at);
  }
  lines->push_back(line);
}

std::vector<std::string> HelpLines(KeyMap map, const std::vector<std::string>& names) {
  bool letters = map == KeyMap::Letters;
  // A letter of the letter map goes before the standard keys that do the same.
  auto keys = [&](char letter, const std::string& standard) {
    if (!letters || !letter) return standard;
    return LetterName(letter) + (standard.find(" nebo ") == std::string::npos ? " nebo " : ", ") + standard;
  };
  std::vector<std::string> text;
  if (letters) {
    text = {"Mapa kláves: písmena, každý příkaz jde i bez funkčních kláves a Esc.",
            "Standardní mapu zvolíš spuštěním tulka --keys standard."};
  } else {
    text = {"Mapa kláves: standardní, s funkčními klávesami.",
            "Mapu písmen bez funkčních kláves a Esc zvolíš spuštěním tulka --keys letters."};
  }
  text.insert(text.end(), {
      "tulka si volbu pamatuje.",
      "Klávesy:",
      "šipka nahoru, dolů: předchozí, další záznam",
      (letters ? "f, l nebo " : "") + std::string("Ctrl+Home, Ctrl+End: první, poslední záznam"),
      "Tab, Shift+Tab: další, předchozí pole",
      "Page Up, Page Down: první, poslední pole",
      "šipka vlevo, vpravo: předchozí, další znak",
      "Home, End: první, poslední znak",
      "Enter: přečíst záznam; v seznamu výmazů obnovit záznam",
      "Backspace: seznam výmazů; mezerník v něm přečte záznam",
      keys(LeaveLetter, "Esc") + ": odejít; v hlavní smyčce ukončit databázi",
      "Ctrl+C: ukončit databázi",
  });
  for (int slot = 0; slot < 16; slot++)
    if (Named(names, slot)) text.push_back(keys(SlotLetters[slot], FunctionKeyName(slot)) + ": " + names[slot]);
  text.insert(text.end(), {
      keys(MenuLetter, "F10 nebo Alt+M") + ": nabídka příkazů",
      keys(HelpLetter, "F1 nebo Alt+H") + ": tato nápověda",
      "Při psaní řádku:",
      "šipka vlevo, vpravo, Home, End: pohyb po řádku",
      "Backspace, Delete: smazat znak; Ctrl+U: smazat vše před kurzorem",
      "šipka nahoru: přečíst řádek; Enter: potvrdit; Esc nebo Ctrl+C: zrušit",
      "Otázky: a nebo y ano, n ne",
  });
  std::vector<std::string> lines;
  for (const std::string& line : text) AddWrapped(&lines, line);
  return lines;
}

std::string KeyHint(KeyMap map) {
  return map == KeyMap::Letters ? "Nápověda n, nabídka příkazů m." : "Nápověda F1, nabídka příkazů F10.";
}

// ---- The command menu ----

std::vector<std::string> MenuHelpLines(KeyMap map) {
  bool letters = map == KeyMap::Letters;
  std::string own = std::string(1, HelpLetter) + ", " + MenuLetter + ", " + LeaveLetter;
  return {
      "Nabídka příkazů:",
      "šipka nahoru, dolů: předchozí, další příkaz",
      "Home, Page Up, End, Page Down: první, poslední příkaz",
      (letters ? "jiné písmeno než " + own : "písmeno") + std::string(": další příkaz začínající tím písmenem"),
      "Enter: spustit příkaz",
      (letters ? std::string(1, LeaveLetter) + ", " + MenuLetter + ", " : std::string()) +
          "Esc, F10, Alt+M nebo Ctrl+C: zavřít nabídku",
      (letters ? std::string(1, HelpLetter) + ", " : std::string()) + "F1 nebo Alt+H: tato nápověda",
  };
}

static void SayItem(const CommandMenu& menu, const std::vector<std::string>& names, Utterance* said) {
  int slot = menu.Slots[menu.At];
  AddPiece(said, PieceKind::Text, names[slot] + ", " + SlotKeyName(menu.Map, slot));
}

CommandMenu OpenMenu(KeyMap map, const std::vector<std::string>& names, Utterance* said) {
  CommandMenu menu;
  menu.Map = map;
  for (int slot = 0; slot < 16; slot++)
    if (Named(names, slot)) menu.Slots.push_back(slot);
  if (menu.Slots.empty()) {
    AddPiece(said, PieceKind::Text, "Nabídka je prázdná.");
    return menu;
  }
  AddPiece(said, PieceKind::Text, "Nabídka: ");
  SayItem(menu, names, said);
  return menu;
}

static char FoldAscii(uint32_t cp) { return cp < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(cp))) : 0; }

MenuOutcome MenuKey(CommandMenu* menu, const ConsoleKey& key, const std::vector<std::string>& names,
                    uint16_t* code, Utterance* said) {
  // The keys that help, open the menu or leave in the command loop help
  // and close it here; Ctrl+C only closes it.
  uint16_t mapped = 0;
  KeyAction action = MapKey(menu->Map, key, names, &mapped);
  if (action == KeyAction::Help) {
    for (const std::string& line : MenuHelpLines(menu->Map)) {
      AddPiece(said, PieceKind::Text, line);
      AddPiece(said, PieceKind::LineEnd);
    }
    SayItem(*menu, names, said);  // where the menu stands
    return MenuOutcome::Stay;
  }
  if (action == KeyAction::Menu || (action == KeyAction::Send && (mapped == KeyEscape || mapped == KeyShutdown))) {
    AddPiece(said, PieceKind::Text, "Nabídka zavřena.");
    return MenuOutcome::Leave;
  }
  size_t last = menu->Slots.size() - 1;
  switch (key.Name) {
    case KeyName::Up:
    case KeyName::Down: {
      bool up = key.Name == KeyName::Up;
      if (up ? menu->At == 0 : menu->At == last)
        AddPiece(said, PieceKind::Tone);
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
    case KeyName::Enter:
      *code = SlotCode(menu->Slots[menu->At]);
      return MenuOutcome::Send;
    case KeyName::Char: {
      // A letter moves to the next item that starts with it.
      char c = FoldAscii(key.CodePoint);
      for (size_t step = 1; c && !key.Ctrl && !key.Alt && step <= menu->Slots.size(); step++) {
        size_t i = (menu->At + step) % menu->Slots.size();
        if (FoldAscii(static_cast<uint8_t>(names[menu->Slots[i]][0])) == c) {
          menu->At = i;
          SayItem(*menu, names, said);
          return MenuOutcome::Stay;
        }
      }
      AddPiece(said, PieceKind::Tone);
      return MenuOutcome::Stay;
    }
    default:  // a key with no meaning in the menu
      AddPiece(said, PieceKind::Tone);
      return MenuOutcome::Stay;
  }
}
