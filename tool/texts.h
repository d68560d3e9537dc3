// tool/texts.h — every text zaznam-tool writes of its own, in Czech, UTF-8.
// Owns: the usage, the help, and the messages of the subcommands.
// Used by: the tool's modules. The store's own failure messages come from
// speech/messages.h and reach stderr through the tool's transport.
#pragma once

namespace Txt {

// One line with no line end of its own, the form Note takes. Its first sentence is also the first
// line of Help, so a change to the syntax has to be made in both.
inline constexpr const char* Usage = "Použití: zaznam-tool [VOLBY] PŘÍKAZ [ARGUMENTY]; zaznam-tool --help vypíše nápovědu.";

// Printed as it stands, line ends included. The columns line up by characters, not bytes: "č" is
// two bytes in UTF-8 but one column wide. Limits and defaults here repeat what the code holds
// elsewhere (ToolOptions, MapColumns, FormatOfName, the exit codes) and must change with it.
// Without --format, import goes by the file name, so "-" for standard input is read as CSV. For
// --order, OrderField takes the first field whose name or number matches: a first field named "2"
// wins over field number 2.
inline constexpr const char* Help =
    "Použití: zaznam-tool [VOLBY] PŘÍKAZ [ARGUMENTY]\n"
    "Kontroluje, opravuje, vyváží a dováží databáze programu zaznam.\n"
    "\n"
    "Příkazy:\n"
    "  list [ADRESÁŘ]           databáze v adresáři: jméno, pole, živé a smazané záznamy,\n"
    "                           poslední změna\n"
    "  info JMÉNO               pole a jejich délky, počty, data, velikosti souborů\n"
    "  check JMÉNO              kontrola celistvosti; jen čte, každý problém na řádku\n"
    "  repair JMÉNO             znovu sestaví indexy a počet záznamů z datového souboru\n"
    "  export JMÉNO             záznamy jako CSV nebo TSV v UTF-8 na standardní výstup\n"
    "  import JMÉNO SOUBOR      záznamy z CSV nebo TSV s řádkem jmen polí\n"
    "  pack JMÉNO               natrvalo odstraní smazané záznamy\n"
    "  convert JMÉNO NOVÉ --to kam|cp852\n"
    "                           kopie databáze v kódové stránce druhého programu\n"
    "\n"
    "Volby:\n"
    "      --codepage cp852|kam databáze programu zaznam (cp852, výchozí) nebo zaznam-kam\n"
    "  -o, --output SOUBOR      export do souboru místo na standardní výstup\n"
    "      --format csv|tsv     formát exportu a dovozu (výchozí csv; dovoz podle přípony)\n"
    "      --order POLE         export v pořadí indexového souboru pole (výchozí pole 1);\n"
    "                           POLE je číslo 1 až 16 nebo jméno pole\n"
    "      --deleted            export smazaných záznamů místo živých\n"
    "      --create             import do nové databáze podle řádku jmen polí\n"
    "      --truncate           import zkrátí příliš dlouhé hodnoty na délku pole\n"
    "      --fill               import doplní chybějící hodnoty krátkého řádku prázdnými\n"
    "      --translit           import dá místo znaku mimo kódovou stránku nejbližší (Å A, ł l, „ \")\n"
    "      --replace TEXT       import dá TEXT místo znaku mimo kódovou stránku a řídicího znaku (ne konce řádku)\n"
    "      --join-lines         import dá místo každého konce řádku v hodnotě mezeru\n"
    "      --lengths D1,D2,…    import --create: délky polí, po jedné na sloupec, 1 až 255\n"
    "      --dry-run            repair jen vypíše, co by změnil\n"
    "  -y, --yes                pack se neptá\n"
    "  -q, --quiet              bez hlášení průběhu\n"
    "  -h, --help               tato nápověda\n"
    "  -V, --version            verze\n"
    "  --                       konec voleb\n"
    "\n"
    "Návratový kód: 0 hotovo, 1 nalezené problémy nebo odmítnutá práce, 2 chybné použití.\n"
    "Databáze otevřená v programu zaznam se odmítne a nic se na ní nezmění.\n";

// The texts from here on that end in a colon and a space, or in a space alone, are beginnings: the
// word at fault is appended directly, so the trailing space must stay.
inline constexpr const char* UnknownCommand = "Neznámý příkaz: ";
inline constexpr const char* UnknownOption = "Neznámá volba: ";
inline constexpr const char* MissingValue = "Volba potřebuje hodnotu: ";
inline constexpr const char* BadValue = "Nesprávná hodnota volby ";
// The lower bound matters: CheckAllRows raises a length of 0 to 1 only when it measured the
// lengths itself, while given ones are used as they are. A list whose count differs from the
// columns is told by MapColumns instead.
inline constexpr const char* BadLengths = "Nesprávná hodnota volby --lengths: délky polí jsou čísla 1 až 255 oddělená čárkami.";
// CodePageCell appends the replacement without looking at it again, so a control character in it
// would land in the stored value. An empty TEXT is allowed and drops the character.
inline constexpr const char* BadReplacement =
    "Nesprávná hodnota volby --replace: TEXT smí mít jen znaky kódové stránky databáze a žádný řídicí znak.";
// An existing database keeps its own field lengths, and CheckAllRows measures values against
// those.
inline constexpr const char* LengthsWithoutCreate = "Volba --lengths patří jen k příkazu import --create.";
inline constexpr const char* WrongOperands = "Nesprávný počet argumentů příkazu ";
// Convert also says this for a target holding a slash, since the copy is made beside its source,
// and for a name the target code page cannot write.
inline constexpr const char* BadName = "Nesprávné jméno databáze (nejvýše 8 znaků, bez tečky, lomítka a řídicích znaků): ";
inline constexpr const char* NoSuchDirectory = "Adresář nelze otevřít: ";
inline constexpr const char* NoDatabase = "Databáze neexistuje: ";
inline constexpr const char* DatabaseExists = "Databáze už existuje: ";
// Around the database's name: its lock is held by another program.
inline constexpr const char* InUseBefore = "Databáze ";
// Starts with a space because the name stands directly before it.
inline constexpr const char* InUseAfter =
    " je otevřena v jiném programu (nejspíš v programu zaznam); zavřete ji tam a spusťte příkaz znovu.";
inline constexpr const char* ListInUse = "otevřena v jiném programu";
// Behind what a change did when its commit could not be flushed to disk,
// before the database's name as given.
inline constexpr const char* NotConfirmed =
    ", ale zápis se nepodařilo potvrdit na disk (výpadek napájení ho ještě může vrátit); zkontrolujte "
    "databázi: zaznam-tool check ";

}  // namespace Txt
