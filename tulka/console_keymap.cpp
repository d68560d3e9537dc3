// tulka/console_keymap.cpp — the key map, the command menu and the help of
// the console driver.
// Owns: nothing beyond its functions.
// Used by: console_driver.cpp.
#include "tulka/console_keymap.h"

#include <cctype>

#include "link/link.h"

// ---- The key map ----

// Slots 0–7 go with codes 448–455, slots 8–15 with 464–471. zaznam opens
// the list of deleted records on Backspace, not on slot 5's code 453, so
// that slot sends Backspace. Slot 7 ("Přečtu záznam") sends its own code,
// which reads the record in the main loop and in the list of deleted
// records alike; Enter would restore the record shown in the list.
uint16_t SlotCode(int slot) {
  if (slot == 5) return KeyBackspace;
  return static_cast<uint16_t>(slot < 8 ? 448 + slot : 464 + slot - 8);
}

std::string SlotKeyName(int slot) {
  return slot < 8 ? "F" + std::to_string(slot + 2) : "Shift+F" + std::to_string(slot - 8 + 2);
}

// The slot of a function key, or -1: F2–F9 give slots 0–7, Shift+F2–F9
// slots 8–15.
static int SlotOfFunction(uint8_t f, bool shift) {
  if (f >= 2 && f <= 9) return shift ? 8 + f - 2 : f - 2;
  return -1;
}

static bool Named(const std::vector<std::string>& names, int slot) {
  return slot >= 0 && static_cast<size_t>(slot) < names.size() && !names[slot].empty();
}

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
      if (key.Function == 1) return KeyAction::Help;
      if (key.Function == 10) return KeyAction::Menu;
      int slot = SlotOfFunction(key.Function, key.Shift);
      if (slot < 0) return KeyAction::Ignore;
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
  AddPiece(said, PieceKind::Text, names[slot] + ", " + SlotKeyName(slot));
}

CommandMenu OpenMenu(const std::vector<std::string>& names, Utterance* said) {
  CommandMenu menu;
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
    case KeyName::Escape:
      AddPiece(said, PieceKind::Text, "Nabídka zavřena.");
      return MenuOutcome::Leave;
    case KeyName::Function:
      if (key.Function == 10) {
        AddPiece(said, PieceKind::Text, "Nabídka zavřena.");
        return MenuOutcome::Leave;
      }
      AddPiece(said, PieceKind::Tone);
      return MenuOutcome::Stay;
    case KeyName::Char: {
      char c = FoldAscii(key.CodePoint);
      if (key.Ctrl && c == 'c') {
        AddPiece(said, PieceKind::Text, "Nabídka zavřena.");
        return MenuOutcome::Leave;
      }
      // A letter moves to the next item that starts with it.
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
