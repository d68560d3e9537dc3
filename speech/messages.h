// speech/messages.h — every text the program says, asks or registers, in one
// place, written as the Czech the user hears.
// Owns: the message constants, MonthNames, the command names and the title.
// Used by: every module that speaks; nothing else may spell a message.
// The texts are stored in Kamenický, as the program always kept them; Say
// converts them for the Latin-2 build on their way out. The conversion from
// the UTF-8 written here is done by the compiler: a letter that Kamenický
// cannot hold does not compile.
#pragma once

#include "base/codepage.h"
#include "base/pstring.h"

// The bytes of utf8 in the code page, as a PString.
consteval PString InCodePage(CodePage page, const char* utf8) {
  std::string_view text(utf8);
  PString s;
  size_t at = 0;
  while (at < text.size()) {
    int b = ByteOf(page, NextCodePoint(text, &at));
    if (b < 0) throw "a message holds a letter that the code page cannot hold";
    if (s.Length == 255) throw "a message is longer than 255 bytes";
    s.Chars[s.Length++] = static_cast<uint8_t>(b);
  }
  return s;
}
consteval PString Kam(const char* utf8) { return InCodePage(CodePage::Kamenicky, utf8); }

namespace Msg {
// Ending and the command loop.
inline constexpr PString ClosingDatabase = Kam("Zavírám databázi");
inline constexpr PString DatabaseIsEmpty = Kam("databáze je prázdná");
// Written to standard output, not spoken: there is no driver to speak it.
inline constexpr const char* DriverNotLoaded = "Tulka API not loaded\r\n";

// Browsing.
inline constexpr PString BoundaryTone = Kam("!<TO30/1000/50000/2>");
inline constexpr PString CharCommand = Kam("!<SC");         // then the character, then CommandEnd
inline constexpr PString FirstCharCommand = Kam("!<sc");    // then the character, then CommandEnd
inline constexpr PString CommandEnd = Kam(">");
inline constexpr PString StartOfDatabase = Kam("Začátek databáze");
inline constexpr PString EndOfDatabase = Kam("konec databáze");
inline constexpr PString RecordWord = Kam("Záznam ");       // "Záznam 12" CR LF "pole "
inline constexpr PString FieldWord = Kam("pole ");
inline constexpr PString LineEnd = Kam("\r\n");
inline constexpr PString OrderBy = Kam("Pořadí podle ");       // then the field name
inline constexpr PString JumpTo = Kam("Skok na: ");
inline constexpr PString EmptyValue = Kam("prázdné");          // a value of no characters, read by name

// Choosing, creating, opening and deleting a database.
inline constexpr PString EnterDatabaseName = Kam("Vlož jméno databáze");
inline constexpr PString BadDatabaseName =
    Kam("Jméno souboru musí mít maximálně 8 znaků a nesmí obsahovat příponu.");
inline constexpr PString OfferCreation = Kam("Chceš vytvořit databázi s tímto jménem");
inline constexpr PString NotCreated = Kam("Databáze nebyla vytvořena.");
inline constexpr PString EnterFieldName = Kam("Vlož jméno pole ");      // then the field number
inline constexpr PString EnterFieldLength = Kam("Vlož délku pole ");    // then the field number
inline constexpr PString NoMoreFields = Kam("Více polí nelze zadat.");
inline constexpr PString FieldListFollows = Kam("Zde je seznam polí s jejich délkami.");
inline constexpr PString NameLengthSeparator = Kam(": ");               // "Jmeno: 20."
inline constexpr PString FullStop = Kam(".");
inline constexpr PString IsThatRight = Kam(", je to v pořádku");
inline constexpr PString Ready = Kam(" připravena.");                   // after the database name
inline constexpr PString ConfirmDeleteDatabase = Kam("Opravdu chcete zrušit databázi");
inline constexpr PString DatabaseDeleted = Kam("Databáze je vymazána");
inline constexpr PString DatabaseNotWhollyDeleted = Kam("Databázi nelze celou vymazat");
inline constexpr PString CannotCreateIndex = Kam("Nelze vytvořit index.");

// Editing records.
inline constexpr PString EnterValue = Kam("Vlož ");                     // then the field name
inline constexpr PString Okay = Kam("oukej");
inline constexpr PString ConfirmDeleteRecord = Kam("chceš vymazat záznam");
inline constexpr PString RecordDeleted = Kam("Záznam vymazán");
inline constexpr PString RecordCopied = Kam("Záznam je okopírován");
inline constexpr PString CannotCopyRecord = Kam("záznam nelze zkopírovat");
inline constexpr PString CannotWriteRecord = Kam("nelze psat zaznam");

// Search.
inline constexpr PString WhatToSearch = Kam("Co mám hledat");
inline constexpr PString NotFoundText = Kam("Nelze najít");

// Restoring deleted records.
inline constexpr PString NothingToRestore = Kam("Není co obnovit");
inline constexpr PString LoadingDeleted = Kam("Načítám vymazané záznamy, čekej, ...");
inline constexpr PString OutOfMemory = Kam("Chyba: nedostatek paměti, opouštím funkci.");
inline constexpr PString DeletionListSizeMismatch =
    Kam("Vnitřní chyba: velikost souboru neodpovídá počtu záznamů, kontaktujte prosím autora");
inline constexpr PString LeavingDeletionList = Kam("Opouštím seznam výmazů.");
inline constexpr PString CannotCreateBackup = Kam("Nelze vytvořit záložní soubor");

// Status report: "Databáze KNIHY vytvořena 5. března 1980, 14:7."
inline constexpr PString StatusDatabase = Kam("Databáze ");
inline constexpr PString StatusCreated = Kam(" vytvořena ");
inline constexpr PString StatusLastChange = Kam("Poslední změna ");
inline constexpr PString StatusRecords = Kam("Databáze obsahuje ");
inline constexpr PString StatusRecordsEnd = Kam(" záznamů.");
inline constexpr PString StatusFreeRecords = Kam("Počet volných záznamů je ");
inline constexpr PString StatusFieldCount = Kam("Počet polí je ");
inline constexpr PString StatusFieldName = Kam("Jméno pole ");
inline constexpr PString StatusFieldLength = Kam("Délka pole ");
inline constexpr PString StatusIs = Kam(" je ");
inline constexpr PString DayEnd = Kam(". ");
inline constexpr PString Space = Kam(" ");
inline constexpr PString YearEnd = Kam(", ");
inline constexpr PString HourEnd = Kam(":");
// Month names in the genitive, index 1 to 12; index 0 is unused.
inline constexpr PString MonthNames[13] = {
    Kam(""),        Kam("ledna"),  Kam("února"),    Kam("března"),   Kam("dubna"),
    Kam("května"),  Kam("června"), Kam("července"), Kam("srpna"),    Kam("září"),
    Kam("října"),   Kam("listopadu"), Kam("prosince"),
};

// The data file.
inline constexpr PString FileNotFound = Kam("Soubor nelze najít");
inline constexpr PString CannotReadFile = Kam("Nelze číst ze souboru");
inline constexpr PString FileDamaged = Kam("soubor je poškozen.");
inline constexpr PString CannotCreateFile = Kam("nelze vytvořit soubor.");
inline constexpr PString CannotWriteFile = Kam("Nelze zapsat do souboru");
inline constexpr PString CannotReadDefinitions = Kam("Nelze přečíst definice");
inline constexpr PString DefinitionWriteError = Kam("Chyba zápisu definic");
inline constexpr PString DatabaseInUse = Kam("Databáze je otevřena jiným programem");
// Said once after the announcement when the opening undid a command that
// had not finished.
inline constexpr PString CommandUndone = Kam("Nedokončený příkaz byl vrácen.");
// Said instead when that command's journal cannot be read, or holds what no
// command could have written: the program ends with every file as it found
// it, so that nothing the journal could still undo is lost.
inline constexpr PString JournalUnreadable =
    Kam("Nedokončený příkaz nelze vrátit, jeho deník nelze přečíst. Databáze zůstala beze změny, zkuste ji otevřít znovu.");
inline constexpr PString JournalDamaged =
    Kam("Nedokončený příkaz nelze vrátit, jeho deník je poškozen. Databáze zůstala beze změny.");

// Index files. The two spellings of "cannot read the index" are both kept:
// the first read of an entry says it in lower case.
inline constexpr PString IndexNotFound = Kam("Nelze najít indexový soubor");
inline constexpr PString IndexDamaged = Kam("Indexový soubor je poškozen");
inline constexpr PString CannotReadIndexLength = Kam("nelze číst index");
inline constexpr PString CannotReadIndex = Kam("Nelze číst index");
inline constexpr PString CannotReadRecord = Kam("nelze číst záznam");
inline constexpr PString CannotWriteRewrite = Kam("Nelze zapsat záznam");
inline constexpr PString CannotWriteMagic = Kam("Nelze psát do souboru");
inline constexpr PString CannotWriteIndex = Kam("Nelze psát index");
inline constexpr PString CannotAppendData = Kam("Nelze zapsat data.");

// The deletion list.
inline constexpr PString CannotCreateDeletionList = Kam("nelze vytvořit seznam výmazů");
inline constexpr PString CannotPrepareDeletionList = Kam("Nelze připravit seznam výmazů");
inline constexpr PString CannotReadDeletionList = Kam("nelze číst seznam výmazů");
inline constexpr PString DeletionListDamaged = Kam("Seznam výmazů je poškozen");
inline constexpr PString CannotWriteDeletionList = Kam("Nelze zapsat do seznamu výmazů");
}  // namespace Msg

// The command names registered with the driver, slot 0 to 15 (slots 0–7 go
// with key codes 448–455, 8–15 with 464–471), in the build's code page.
inline constexpr const char* CommandNamesUtf8[16] = {
    "Vyhledávání", "Kde jsem", "Vložení nového záznamu", "Změna záznamu",
    "Pořadí", "Obnovení záznamu", "Skok", "Přečtu záznam",
    "Vyhledávání pokračuje", "Záznam s názvy", "Zrušení databáze", "",
    "", "Vymazání záznamu", "Kopie záznamu do schránky", "Stav",
};
#define ZAZNAM_NAMES_IN(page)                                                          \
  {InCodePage(page, CommandNamesUtf8[0]),  InCodePage(page, CommandNamesUtf8[1]),      \
   InCodePage(page, CommandNamesUtf8[2]),  InCodePage(page, CommandNamesUtf8[3]),      \
   InCodePage(page, CommandNamesUtf8[4]),  InCodePage(page, CommandNamesUtf8[5]),      \
   InCodePage(page, CommandNamesUtf8[6]),  InCodePage(page, CommandNamesUtf8[7]),      \
   InCodePage(page, CommandNamesUtf8[8]),  InCodePage(page, CommandNamesUtf8[9]),      \
   InCodePage(page, CommandNamesUtf8[10]), InCodePage(page, CommandNamesUtf8[11]),     \
   InCodePage(page, CommandNamesUtf8[12]), InCodePage(page, CommandNamesUtf8[13]),     \
   InCodePage(page, CommandNamesUtf8[14]), InCodePage(page, CommandNamesUtf8[15])}
inline constexpr PString CommandNamesKamenicky[16] = ZAZNAM_NAMES_IN(CodePage::Kamenicky);
inline constexpr PString CommandNamesCp852[16] = ZAZNAM_NAMES_IN(CodePage::Cp852);
#undef ZAZNAM_NAMES_IN

// The same bytes in both builds: the title is plain ASCII but for "á",
// which is A0h in both code pages.
inline constexpr PString ProgramTitle = Kam("Databáze verze 1.40");
