// tests/console_keymap_test.cpp — the console driver's keys: escape
// sequences decoded, the two key maps to the program's codes, the command
// menu, the help, and the remembered choice of map.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "link/link.h"
#include "speech/messages.h"
#include "tests/support/console.h"
#include "tests/support/e2e.h"
#include "tulka/console_config.h"
#include "tulka/console_keymap.h"

// ---- Keys ----

TEST(ConsoleKeys, EscapeSequencesOfTheCommonTerminals) {
  struct Case {
    std::string Bytes;
    // How many bytes the key takes from the front of the input. The last case has a whole arrow
    // sequence after "a", yet only 1 byte is used: a call decodes one key and leaves the rest to
    // the next.
    size_t Used;
    KeyName Name;
    uint8_t Function = 0;
    // In the sequences with two numbers the second carries the modifiers: 2 is Shift and 5 is
    // Ctrl. A plain control byte gives its letter when 0x60 is added, so 0x15 becomes 0x75, "u",
    // with Ctrl set.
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
    // A new key for each case, so a flag left by the previous sequence cannot make a check pass or
    // fail.
    ConsoleKey key;
    EXPECT_EQ(DecodeKey(c.Bytes, false, &key), c.Used) << Hex(c.Bytes);
    EXPECT_EQ(key.Name, c.Name) << Hex(c.Bytes);
    EXPECT_EQ(key.Function, c.Function) << Hex(c.Bytes);
    EXPECT_EQ(key.Shift, c.Shift) << Hex(c.Bytes);
    EXPECT_EQ(key.Alt, c.Alt) << Hex(c.Bytes);
    EXPECT_EQ(key.Ctrl, c.Ctrl) << Hex(c.Bytes);
    // The code point is compared for character keys alone; for named keys the table says nothing
    // about it. The bytes C5 BE carry the bits 5 and 3E, and 5 * 64 + 0x3E is 0x17E, "ž".
    if (c.Name == KeyName::Char) {
      EXPECT_EQ(key.CodePoint, c.CodePoint) << Hex(c.Bytes);
    }
  }
}

TEST(ConsoleKeys, ShiftedFunctionKeysOfXtermAndTheLinuxConsole) {
  // The two kinds of terminal number shifted function keys with different offsets. Without the
  // Linux flag 14 becomes Shift+F2, 12 less; with it 12 becomes Shift+F2, 10 less. The number 12
  // alone therefore cannot be understood: it is F12 on one and Shift+F2 on the other.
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
  // Each prefix could still grow into a longer key, the last one being the first byte of a
  // two-byte character. The answer 0 means nothing was used, so the caller has to keep the bytes
  // and ask again with more.
  for (std::string prefix : {"\x1b", "\x1b[", "\x1b[1;5", "\xc5"})
    EXPECT_EQ(DecodeKey(prefix, false, &key), 0u) << Hex(prefix);  // more may come
  // With true as the second argument no more input is awaited, and the byte that was undecided a
  // moment ago is the Escape key.
  EXPECT_EQ(DecodeKey("\x1b", true, &key), 1u);
  EXPECT_EQ(key.Name, KeyName::Escape);
  EXPECT_EQ(DecodeKey("\x1b\x1b", true, &key), 1u);  // two presses
  EXPECT_EQ(key.Name, KeyName::Escape);
}

// A table of 16 slots with only four named, so that the tests meet gaps between names and also a
// name in the very last slot. An empty string marks a slot without a command.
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
    // Compared only where the action is Send; the other rows carry 0 as a filler.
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
  // F2 to F9 stand for slots 0 to 7 and the same keys with Shift for slots 8 to 15. Shift+F9 is
  // thus slot 15, which has a name here and sends 471, while F4 is slot 2, which has none and
  // sends nothing.
  std::vector<std::string> names = SampleNames();
  for (const Case& c : cases) {
    uint16_t code = 0;
    EXPECT_EQ(MapKey(KeyMap::Standard, c.Key, names, &code), c.Action) << c.Code;
    if (c.Action == KeyAction::Send) {
      EXPECT_EQ(code, c.Code);
    }
  }
  // The program opens the list of deleted records on Backspace; every other
  // slot sends its own code (slot 7's reads, where Enter would restore).
  for (int slot = 0; slot < 16; slot++) {
    // Slot 5 is the exception and gives 8. The rest run in two rows of eight: slot 1 gives 449,
    // slot 8 gives 464, and slot 15 gives 464 + 7 = 471.
    const uint16_t expected = slot == 5 ? 8 : slot < 8 ? 448 + slot : 464 + slot - 8;
    EXPECT_EQ(SlotCode(slot), expected) << slot;
  }
}

TEST(ConsoleMenu, WalksTheNamedSlotsAndSendsTheCode) {
  std::vector<std::string> names = SampleNames();
  Utterance said;
  // The menu opens on the first named slot and says it after its title. Unnamed slots are left
  // out, so going down leads from slot 1 straight to slot 8 and then to 15.
  CommandMenu menu = OpenMenu(KeyMap::Standard, names, &said);
  EXPECT_EQ(PrintedLines(said)[0], "Nabídka: Vyhledávání, F2");
  uint16_t code = 0;
  said.clear();
  EXPECT_EQ(MenuKey(&menu, Key(KeyName::Up), names, &code, &said), MenuOutcome::Stay);
  EXPECT_EQ(PrintedLines(said)[0], "[tón] Vyhledávání, F2");
  // Four presses for three further items: the last one finds no next item, stays where it is and
  // repeats it after the tone. The ends do not join up, neither here nor for Up above.
  for (const char* expected : {"Kde jsem, F3", "Vyhledávání pokračuje, Shift+F2", "Stav, Shift+F9", "[tón] Stav, Shift+F9"}) {
    said.clear();
    MenuKey(&menu, Key(KeyName::Down), names, &code, &said);
    EXPECT_EQ(PrintedLines(said)[0], expected);
  }
  // Enter changes nothing in the menu itself, so the same object can go on being used below. The
  // code is that of slot 15, the item reached last.
  EXPECT_EQ(MenuKey(&menu, Key(KeyName::Enter), names, &code, &said), MenuOutcome::Send);
  EXPECT_EQ(code, 471);
  said.clear();
  // The search for a letter does go round: from the last item it finds "Kde jsem" near the start.
  MenuKey(&menu, Char('k'), names, &code, &said);  // a letter jumps to the next name with it
  EXPECT_EQ(PrintedLines(said)[0], "Kde jsem, F3");
  for (ConsoleKey k : {Char('z'), Key(KeyName::Tab), Key(KeyName::Function, false, false, 3)}) {
    said.clear();  // a key that does nothing here is not silent
    EXPECT_EQ(MenuKey(&menu, k, names, &code, &said), MenuOutcome::Stay);
    EXPECT_EQ(PrintedLines(said)[0], "[tón]");
  }
  EXPECT_EQ(MenuKey(&menu, Key(KeyName::Escape), names, &code, &said), MenuOutcome::Leave);
  said.clear();
  // With no named slot there is nothing to stand on, and the menu comes back with an empty list. A
  // caller can tell by this that there is no menu to enter.
  EXPECT_TRUE(OpenMenu(KeyMap::Standard, std::vector<std::string>(16), &said).Slots.empty());
}

// ---- The letter map ----

// The names zaznam registers (14 of the 16 slots).
static std::vector<std::string> ZaznamNames() { return {std::begin(CommandNamesUtf8), std::end(CommandNamesUtf8)}; }

// A character key with Alt held, as the decoder gives it for an escape byte followed by a letter.
static ConsoleKey Alt(uint32_t cp) {
  ConsoleKey k = Char(cp);
  k.Alt = true;
  return k;
}

TEST(ConsoleKeyMap, LetterMapReachesEveryCommandWithoutFunctionKeysOrEsc) {
  struct Case {
    uint32_t Letter;
    KeyAction Action;
    uint16_t Code;
  } cases[] = {
      {'h', KeyAction::Send, KeySearch},         {'k', KeyAction::Send, KeyWhereAmI},
      {'v', KeyAction::Send, KeyInsertRecord},   {'z', KeyAction::Send, KeyChangeField},
      {'t', KeyAction::Send, KeyOrder},          {'o', KeyAction::Send, KeyBackspace},
      {'j', KeyAction::Send, KeyJump},           {'p', KeyAction::Send, KeyReadRecord},
      {'d', KeyAction::Send, KeySearchNext},     {'i', KeyAction::Send, KeyReadWithNames},
      {'R', KeyAction::Send, KeyDeleteDatabase},
      {'x', KeyAction::Send, KeyDeleteRecord},   {'c', KeyAction::Send, KeyCopyRecord},
      {'s', KeyAction::Send, KeyStatus},         {'q', KeyAction::Send, KeyEscape},
      {'n', KeyAction::Help, 0},                 {'m', KeyAction::Menu, 0},
      {'f', KeyAction::Send, KeyFirstRecord},    {'l', KeyAction::Send, KeyLastRecord},
      // The dangerous command is on the capital alone: not on r, and no
      // other capital does anything (a Caps Lock left on runs nothing).
      {'r', KeyAction::Ignore, 0},               {'Z', KeyAction::Ignore, 0},
      {'H', KeyAction::Ignore, 0},               {'Q', KeyAction::Ignore, 0},
      {'T', KeyAction::Ignore, 0},               {'J', KeyAction::Ignore, 0},
      {'I', KeyAction::Ignore, 0},
  };
  std::vector<std::string> names = ZaznamNames();
  // Marks the slots whose code some letter has sent, so that the loop after the table can find a
  // named slot that was forgotten.
  std::vector<bool> reached(16, false);
  for (const Case& c : cases) {
    uint16_t code = 0;
    EXPECT_EQ(MapKey(KeyMap::Letters, Char(c.Letter), names, &code), c.Action) << char(c.Letter);
    if (c.Action != KeyAction::Send) continue;
    EXPECT_EQ(code, c.Code) << char(c.Letter);
    // Goes from the code back to the slot. Letters such as "f", "l" and "q" send codes that belong
    // to no slot and mark nothing.
    for (int slot = 0; slot < 16; slot++)
      if (SlotCode(slot) == code) reached[slot] = true;
  }
  for (int slot = 0; slot < 16; slot++)
    if (!names[slot].empty()) {
      // This guards against growth: a new name in the table of commands fails here until a letter
      // is given to it and listed above.
      EXPECT_TRUE(reached[slot]) << "no letter for " << names[slot];
    }

  // The standard map's keys work in the letter map as well.
  struct Kept {
    ConsoleKey Key;
    KeyAction Action;
    uint16_t Code;
  } kept[] = {
      {Key(KeyName::Function, false, false, 2), KeyAction::Send, KeySearch},
      {Key(KeyName::Function, true, false, 9), KeyAction::Send, KeyStatus},
      {Key(KeyName::Escape), KeyAction::Send, KeyEscape},   {Key(KeyName::Backspace), KeyAction::Send, KeyBackspace},
      {Key(KeyName::Up), KeyAction::Send, KeyPrevRecord},   {Char(' '), KeyAction::Send, KeySpace},
      {Char('c', true), KeyAction::Send, KeyShutdown},      {Alt('h'), KeyAction::Help, 0},
      {Alt('m'), KeyAction::Menu, 0},
      {Key(KeyName::Function, false, false, 10), KeyAction::Menu, 0},
  };
  for (const Kept& k : kept) {
    uint16_t code = 0;
    EXPECT_EQ(MapKey(KeyMap::Letters, k.Key, names, &code), k.Action) << k.Code;
    if (k.Action == KeyAction::Send) {
      EXPECT_EQ(code, k.Code);
    }
  }

  // A letter follows its slot's name: without one it is an empty slot's key.
  uint16_t code = 0;
  // Slot 2 has no name in the sample table, so "v" is reported as an empty slot and not ignored.
  EXPECT_EQ(MapKey(KeyMap::Letters, Char('v'), SampleNames(), &code), KeyAction::EmptySlot);
  // A table with no entries at all counts as 16 unnamed slots, so the lookup must not index into
  // it without checking its size.
  EXPECT_EQ(MapKey(KeyMap::Letters, Char('h'), std::vector<std::string>(), &code), KeyAction::EmptySlot);
}

TEST(ConsoleKeyMap, StandardMapGivesNoLetterACommand) {
  std::vector<std::string> names = ZaznamNames();
  // The range from "A" to "z" also holds six signs between the two alphabets, such as "[" and "_";
  // the check below skips them, as this test is about letters.
  for (uint32_t c = 'A'; c <= 'z'; c++) {
    if (!std::isalpha(static_cast<int>(c))) continue;
    uint16_t code = 0;
    EXPECT_EQ(MapKey(KeyMap::Standard, Char(c), names, &code), KeyAction::Ignore) << char(c);
  }
}

TEST(ConsoleKeyMap, NamesAndMapsRoundTrip) {
  for (KeyMap map : {KeyMap::Standard, KeyMap::Letters}) {
    // Starts as the other map, so a KeyMapNamed that returned true without storing anything would
    // be caught by the comparison.
    KeyMap back = map == KeyMap::Standard ? KeyMap::Letters : KeyMap::Standard;
    ASSERT_TRUE(KeyMapNamed(KeyMapName(map), &back));
    EXPECT_EQ(back, map);
  }
  KeyMap map = KeyMap::Letters;
  // Names must match exactly: a capital, a trailing space, a translation, an empty name or a mere
  // letter is refused.
  for (const char* bad : {"", "Letters", "písmena", "letters ", "f"}) EXPECT_FALSE(KeyMapNamed(bad, &map)) << bad;
}

// ---- The help ----

static size_t CodePointsOf(const std::string& utf8) {
  size_t n = 0;
  for (size_t at = 0; at < utf8.size(); n++) NextCodePoint(utf8, &at);
  return n;
}

static bool Holds(const std::vector<std::string>& lines, const std::string& line) {
  // Asks for the whole line, letter for letter. The looser search for a part of a line is the
  // mentions helper further on.
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ConsoleHelp, EveryLineFitsEightyColumns) {
  std::string longName;  // wider than a line, so that it must be cut at its spaces
  // Gives 30 numbered words and a last one, 235 characters in all, so the text needs several
  // lines. As the words differ, one that was lost, doubled or moved would show.
  for (int i = 0; i < 30; i++) longName += "slovo" + std::to_string(i) + " ";
  longName += "konec";
  std::vector<std::string> withLong(16);
  // Slot 4 is the one on F6, and on "t" in the letter map, which is why the search below looks for
  // those keys.
  withLong[4] = longName;
  struct Case {
    const char* What;
    std::vector<std::string> Names;
  } cases[] = {{"zaznam's names", ZaznamNames()}, {"no names", std::vector<std::string>(16)},
               {"no table", {}}, {"a long name", withLong}};
  for (KeyMap map : {KeyMap::Standard, KeyMap::Letters}) {
    for (const Case& c : cases) {
      // The four tables include one with no entries, which the help must take just like one with
      // 16 empty names.
      std::vector<std::string> lines = HelpLines(map, c.Names);
      for (const std::string& line : lines)
        EXPECT_LE(CodePointsOf(line), HelpWidth) << KeyMapName(map) << ", " << c.What << ": " << line;
    }
    for (const std::string& line : MenuHelpLines(map)) EXPECT_LE(CodePointsOf(line), HelpWidth) << line;
    // The long name is cut at spaces and nothing of it is lost.
    std::vector<std::string> lines = HelpLines(map, withLong);
    const std::string keys = map == KeyMap::Letters ? "t nebo F6: " : "F6: ";
    // rfind with position 0 can match only at the start of the line, so this finds the line that
    // begins with the keys and not one that mentions them further in.
    auto first = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(keys, 0) == 0; });
    // Must stop the test here, since the next statement reads through the iterator and the end of
    // the list holds no line.
    ASSERT_NE(first, lines.end());
    std::string joined = *first;
    // Puts the pieces back together with one space for each break, until the full length is
    // reached. The comparison then holds only if breaks fall on single spaces and the continued
    // lines have no indent.
    for (auto l = first + 1; l != lines.end() && joined.size() < keys.size() + longName.size(); ++l) joined += " " + *l;
    EXPECT_EQ(joined, keys + longName);
  }
}

TEST(ConsoleHelp, TellsTheMapInUseHowToSwitchAndEachKey) {
  std::vector<std::string> names = ZaznamNames();
  std::vector<std::string> standard = HelpLines(KeyMap::Standard, names);
  std::vector<std::string> letters = HelpLines(KeyMap::Letters, names);
  EXPECT_EQ(standard[0], "Mapa kláves: standardní, s funkčními klávesami.");
  EXPECT_EQ(letters[0], "Mapa kláves: písmena, každý příkaz jde i bez funkčních kláves a Esc.");
  // True if some line contains the text anywhere. It serves for hints inside a longer sentence,
  // whose exact wording these checks leave free.
  auto mentions = [](const std::vector<std::string>& lines, const std::string& what) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(what) != std::string::npos; });
  };
  EXPECT_TRUE(mentions(standard, "tulka --keys letters"));
  EXPECT_TRUE(mentions(letters, "tulka --keys standard"));
  for (const char* line : {"F2: Vyhledávání", "F6: Pořadí", "F8: Skok", "Shift+F3: Záznam s názvy",
                           "Shift+F4: Zrušení databáze", "F10 nebo Alt+M: nabídka příkazů",
                           "F1 nebo Alt+H: tato nápověda", "Esc: odejít; v hlavní smyčce ukončit databázi",
                           "Backspace, Delete: smazat znak; Ctrl+U: smazat vše před kurzorem"})
    EXPECT_TRUE(Holds(standard, line)) << line;
  for (const char* line : {"h nebo F2: Vyhledávání", "t nebo F6: Pořadí", "j nebo F8: Skok",
                           "d nebo Shift+F2: Vyhledávání pokračuje", "i nebo Shift+F3: Záznam s názvy",
                           "velké R nebo Shift+F4: Zrušení databáze", "s nebo Shift+F9: Stav",
                           "m, F10 nebo Alt+M: nabídka příkazů", "n, F1 nebo Alt+H: tato nápověda",
                           "q nebo Esc: odejít; v hlavní smyčce ukončit databázi"})
    EXPECT_TRUE(Holds(letters, line)) << line;
  // Only registered names are listed, each once.
  for (int slot = 0; slot < 16; slot++)
    if (!names[slot].empty()) {
      // The colon and space before the name tie it to the end of a key list, so a name that merely
      // occurs in a sentence does not count.
      EXPECT_TRUE(mentions(letters, ": " + names[slot]));
    }
  // Without names the command lines disappear from the help, and no line is left with a key and
  // nothing behind it.
  EXPECT_FALSE(mentions(HelpLines(KeyMap::Letters, std::vector<std::string>(16)), "h nebo F2"));
  EXPECT_EQ(KeyHint(KeyMap::Standard), "Nápověda F1, nabídka příkazů F10.");
  EXPECT_EQ(KeyHint(KeyMap::Letters), "Nápověda n, nabídka příkazů m.");
}

// ---- The menu of each map ----

static std::string Said(const Utterance& said) {
  // Each printed line is closed with a line break, so the speech of several keys can be strung
  // together and compared as one text.
  std::string out;
  for (const std::string& line : PrintedLines(said)) out += line + "\n";
  return out;
}

TEST(ConsoleMenu, AnnouncesTheKeysOfTheMapInUse) {
  std::vector<std::string> names = ZaznamNames();
  // Every named slot in slot order, with its standard key and its letter.
  const struct {
    const char* Name;
    const char* Standard;
    const char* Letter;
  } items[] = {
      {"Vyhledávání", "F2", "h"},
      {"Kde jsem", "F3", "k"},
      {"Vložení nového záznamu", "F4", "v"},
      {"Změna záznamu", "F5", "z"},
      {"Pořadí", "F6", "t"},
      {"Obnovení záznamu", "F7", "o"},
      {"Skok", "F8", "j"},
      {"Přečtu záznam", "F9", "p"},
      {"Vyhledávání pokračuje", "Shift+F2", "d"},
      {"Záznam s názvy", "Shift+F3", "i"},
      {"Zrušení databáze", "Shift+F4", "velké R"},
      {"Vymazání záznamu", "Shift+F7", "x"},
      {"Kopie záznamu do schránky", "Shift+F8", "c"},
      {"Stav", "Shift+F9", "s"},
  };
  for (KeyMap map : {KeyMap::Standard, KeyMap::Letters}) {
    SCOPED_TRACE(KeyMapName(map));
    Utterance said;
    CommandMenu menu = OpenMenu(map, names, &said);
    // The opening line already holds the first item, so from here on the text heard is one item
    // ahead of the text expected. The two are compared only after the loop.
    std::string heard = Said(said), expected = "Nabídka: ";
    uint16_t code = 0;
    for (const auto& item : items) {
      expected += std::string(item.Name) + ", " + (map == KeyMap::Letters ? item.Letter : item.Standard) + "\n";
      said.clear();
      // There are 14 items and 14 presses. The first 13 move on, and the last one finds the end,
      // which accounts for the extra line with the tone added to the expected text below.
      MenuKey(&menu, Key(KeyName::Down), names, &code, &said);
      heard += Said(said);
    }
    // Down past the last item sounds the tone and says it again.
    expected += "[tón] Stav, " + std::string(map == KeyMap::Letters ? "s" : "Shift+F9") + "\n";
    EXPECT_EQ(heard, expected);
  }
}

TEST(ConsoleMenu, HelpAndLeavingByTheKeysOfEachMap) {
  std::vector<std::string> names = ZaznamNames();
  struct Case {
    KeyMap Map;
    ConsoleKey Key;
    MenuOutcome Outcome;
    // The complete speech of the key, line breaks included. The word "help" is a mark, not speech:
    // it is replaced below by the lines for the map in question.
    const char* Said;  // "help": the menu's help, then the item again
  } cases[] = {
      {KeyMap::Standard, Key(KeyName::Function, false, false, 1), MenuOutcome::Stay, "help"},
      {KeyMap::Standard, Alt('h'), MenuOutcome::Stay, "help"},
      {KeyMap::Standard, Key(KeyName::Escape), MenuOutcome::Leave, "Nabídka zavřena.\n"},
      {KeyMap::Standard, Key(KeyName::Function, false, false, 10), MenuOutcome::Leave, "Nabídka zavřena.\n"},
      {KeyMap::Standard, Alt('m'), MenuOutcome::Leave, "Nabídka zavřena.\n"},
      {KeyMap::Standard, Char('c', true), MenuOutcome::Leave, "Nabídka zavřena.\n"},
      {KeyMap::Standard, Char('q'), MenuOutcome::Stay, "[tón]\n"},  // the standard map's letters only jump
      {KeyMap::Standard, Char('n'), MenuOutcome::Stay, "[tón]\n"},
      {KeyMap::Letters, Char('n'), MenuOutcome::Stay, "help"},
      {KeyMap::Letters, Key(KeyName::Function, false, false, 1), MenuOutcome::Stay, "help"},
      {KeyMap::Letters, Char('q'), MenuOutcome::Leave, "Nabídka zavřena.\n"},
      {KeyMap::Letters, Char('m'), MenuOutcome::Leave, "Nabídka zavřena.\n"},
      {KeyMap::Letters, Key(KeyName::Escape), MenuOutcome::Leave, "Nabídka zavřena.\n"},
      // A command's letter jumps in the menu, as every other letter does.
      {KeyMap::Letters, Char('k'), MenuOutcome::Stay, "Kde jsem, k\n"},
      {KeyMap::Letters, Char('R'), MenuOutcome::Stay, "[tón]\n"},  // no name starts with r
      {KeyMap::Letters, Key(KeyName::Backspace), MenuOutcome::Stay, "[tón]\n"},
  };
  for (const Case& c : cases) {
    Utterance said;
    CommandMenu menu = OpenMenu(c.Map, names, &said);
    // Drops what opening the menu said, so that only the answer to the key is compared.
    said.clear();
    uint16_t code = 0;
    EXPECT_EQ(MenuKey(&menu, c.Key, names, &code, &said), c.Outcome) << c.Said;
    std::string expected = c.Said;
    // Help does not move the selection. After its lines the current item is said again, here the
    // first one with the key that belongs to the map.
    if (expected == "help") {
      expected.clear();
      for (const std::string& line : MenuHelpLines(c.Map)) expected += line + "\n";
      expected += std::string("Vyhledávání, ") + (c.Map == KeyMap::Letters ? "h" : "F2") + "\n";
    }
    EXPECT_EQ(Said(said), expected) << KeyMapName(c.Map);
  }
  // If both maps gave the same help, the comparisons above could not show that the right one was
  // chosen.
  EXPECT_NE(MenuHelpLines(KeyMap::Letters), MenuHelpLines(KeyMap::Standard));
}

// ---- The remembered map ----

// Sets XDG_CONFIG_HOME and HOME for a test and puts back what was there.
class ConsoleConfig : public ::testing::Test {
 protected:
  // Runs before each test of this class. The values are kept in the order of the names here, and
  // TearDown has to use the same order, because it finds them by index.
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* v = std::getenv(name);
      // An unset variable is kept apart from one set to an empty string, so each can be put back
      // as it was. The text is copied because the pointer from getenv may not survive a later
      // setenv.
      Saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    Dir = MakeTempDir("console-config");
  }
  // Runs also after a failed ASSERT in the test body, so a changed HOME does not leak into the
  // tests that follow in the same process.
  void TearDown() override {
    const char* names[] = {"XDG_CONFIG_HOME", "HOME"};
    for (size_t i = 0; i < 2; i++)
      if (Saved[i])
        setenv(names[i], Saved[i]->c_str(), 1);
      else
        unsetenv(names[i]);
  }
  // A null pointer means the variable is to be unset, which is different from setting it to an
  // empty text.
  static void Set(const char* name, const std::string* value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // Two entries, for XDG_CONFIG_HOME and then HOME; an empty optional stands for a variable that
  // was not set.
  std::vector<std::optional<std::string>> Saved;
  std::string Dir;
};

// The names in a folder without the two entries for itself and its parent. A folder that cannot be
// opened gives an empty list, which does not equal the one name expected below.
static std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

TEST_F(ConsoleConfig, TheChoiceIsWrittenWhereXdgSaysAndReadBack) {
  std::string xdg = Dir + "/xdg", home = Dir + "/home", relative = "relative/config";
  struct Case {
    // Null leaves the variable unset.
    const std::string* Xdg;
    std::string File;
  } cases[] = {
      {&xdg, xdg + "/zaznam/tulka"},                  // made with its folders
      {nullptr, home + "/.config/zaznam/tulka"},      // unset: HOME's .config
      {&relative, home + "/.config/zaznam/tulka"},    // not absolute: as unset
  };
  setenv("HOME", home.c_str(), 1);
  // Only the home folder is made beforehand. The .config folder, the one below it and the whole
  // xdg path have to be created by RememberKeyMap.
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  for (const Case& c : cases) {
    Set("XDG_CONFIG_HOME", c.Xdg);
    EXPECT_EQ(ConfigPath(), c.File);
    std::string note = "x";
    // The first map is written where there is no file yet, the next two over an existing one.
    // Comparing the whole file afterwards shows that the longer or shorter earlier name left
    // nothing behind.
    for (KeyMap map : {KeyMap::Letters, KeyMap::Standard, KeyMap::Letters}) {
      ASSERT_TRUE(RememberKeyMap(map, &note)) << note;
      EXPECT_EQ(ReadWholeFile(c.File), std::string("keys=") + KeyMapName(map) + "\n");
      note.clear();
      EXPECT_EQ(RememberedKeyMap(&note), map);
      EXPECT_EQ(note, "");
    }
    // Written through a temporary file that the rename took away.
    EXPECT_EQ(Entries(c.File.substr(0, c.File.rfind('/'))), std::vector<std::string>{"tulka"});
    // The second and third cases share a path, so the file is removed to make the third one write
    // its own and not find the last one's.
    ASSERT_EQ(unlink(c.File.c_str()), 0);
  }
}

TEST_F(ConsoleConfig, MissingUnreadableOrUnknownIsTheStandardMap) {
  setenv("XDG_CONFIG_HOME", Dir.c_str(), 1);
  ASSERT_EQ(mkdir((Dir + "/zaznam").c_str(), 0700), 0);
  std::string file = Dir + "/zaznam/tulka";
  std::string note;
  EXPECT_EQ(RememberedKeyMap(&note), KeyMap::Standard);  // missing
  EXPECT_EQ(note, "");
  // Putting a folder where the file belongs makes reading fail even for a user with full rights,
  // which changing the file's permissions would not.
  ASSERT_EQ(mkdir(file.c_str(), 0700), 0);  // a folder: cannot be read as a file
  EXPECT_EQ(RememberedKeyMap(&note), KeyMap::Standard);
  EXPECT_EQ(note, "");
  // Clears the name again, as the cases below write a regular file there.
  ASSERT_EQ(rmdir(file.c_str()), 0);
  struct Case {
    std::string Text;
    KeyMap Map;
    // Whether a message is expected. An empty file is treated like a missing one and gives none; a
    // text that is not understood gives one, and the map falls back to the standard.
    bool Note;
  } cases[] = {
      {"keys=letters", KeyMap::Letters, false},          {"keys=letters\r\n", KeyMap::Letters, false},
      {"\nkeys=letters\n\n", KeyMap::Letters, false},    {"", KeyMap::Standard, false},
      {"keys=arrows\n", KeyMap::Standard, true},         {"keys=\n", KeyMap::Standard, true},
      {"letters\n", KeyMap::Standard, true},             {std::string("\x01\xff\0keys", 7), KeyMap::Standard, true},
      {"keys=letters\nbarva=modrá\n", KeyMap::Standard, true},
  };
  // Line endings of either kind and blank lines around the setting are accepted. A second line
  // with something unknown spoils the whole file: "keys=letters" in front of it is not used, and
  // the result is the standard map with a message.
  for (const Case& c : cases) {
    WriteWholeFile(file, c.Text);
    note.clear();
    EXPECT_EQ(RememberedKeyMap(&note), c.Map) << Hex(c.Text);
    EXPECT_EQ(!note.empty(), c.Note) << Hex(c.Text);
    if (c.Note) {
      // The message must name the file, so a person knows which one to mend.
      EXPECT_NE(note.find(file), std::string::npos) << note;
    }
  }
}

TEST_F(ConsoleConfig, AFailedWriteSaysWhyAndLeavesNothing) {
  // A regular file is used as though it were a folder. Nothing can be created below it, whoever
  // runs the test, so the write fails in a predictable way.
  std::string blocker = Dir + "/soubor";
  WriteWholeFile(blocker, "x");
  std::string under = blocker + "/config";
  setenv("XDG_CONFIG_HOME", under.c_str(), 1);
  std::string why;
  EXPECT_FALSE(RememberKeyMap(KeyMap::Letters, &why));
  EXPECT_NE(why.find(under + "/zaznam/tulka"), std::string::npos) << why;
  std::string note;
  // After the failed write the choice reads as never made: the standard map, and not the one that
  // was asked for.
  EXPECT_EQ(RememberedKeyMap(&note), KeyMap::Standard);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  // With neither variable set there is no place for the file, and the empty path says so. Writing
  // then fails with a reason, while reading quietly gives the standard map.
  EXPECT_EQ(ConfigPath(), "");
  why.clear();
  EXPECT_FALSE(RememberKeyMap(KeyMap::Letters, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(RememberedKeyMap(&note), KeyMap::Standard);
  // The note is not cleared between the two reads, and it is still empty after both.
  EXPECT_EQ(note, "");
}
