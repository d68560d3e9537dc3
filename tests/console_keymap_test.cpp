// tests/console_keymap_test.cpp — the console driver's keys: escape
// sequences decoded, the key map to the program's codes, the command menu.
#include <gtest/gtest.h>

#include "tests/support/console.h"
#include "tulka/console_keymap.h"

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
  // The program opens the list of deleted records on Backspace; every other
  // slot sends its own code (slot 7's reads, where Enter would restore).
  for (int slot = 0; slot < 16; slot++) {
    const uint16_t expected = slot == 5 ? 8 : slot < 8 ? 448 + slot : 464 + slot - 8;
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
