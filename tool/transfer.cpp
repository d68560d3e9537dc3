// tool/transfer.cpp — the subcommands that carry records across: export to
// CSV or TSV, import from them, and convert into the other build's code
// page.
// Owns: the mapping of table columns to fields, the checks of every value
// before anything is written, the re-encoding of a database.
// Used by: tool/main.cpp.
// Leaves to the store: reading records (the cursor), writing them
// (AddRecords, CreateDatabaseFiles), the lock and the journal; to
// tool/table.h the formats.
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/layout.h"
#include "store/store.h"
#include "tool/table.h"
#include "tool/texts.h"
#include "tool/tool.h"

static std::string N(int64_t n) { return std::to_string(n); }

static std::string PageName(CodePage page) { return page == CodePage::Cp852 ? "cp852" : "kam"; }

// ---- export ----

// The field --order names: its name as the database has it, or its number.
static uint8_t OrderField() {
  if (Options.Order.empty()) return 1;
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) {
    if (Utf8Of(Db().Fields[k].Name) == Options.Order || N(k) == Options.Order) return k;
  }
  Refuse("Databáze nemá pole " + Options.Order);
}

static FILE* ExportOut = nullptr;
static std::vector<std::string> Cells;

// Standard output's failure is Finish's to tell.
[[noreturn]] static void ExportUnwritten(int error) {
  if (ExportOut == stdout) Finish(ExitProblems);
  Refuse("Soubor nelze zapsat: " + Options.Output + ": " + FileErrorText(error));
}

// A write that fails ends the export at once: the output is not whole.
static void PutExportText(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), ExportOut) != text.size()) ExportUnwritten(errno);
}

static void WriteCurrentRecord() {
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) Cells[k - 1] = Utf8Of(At().Values[k]);
  PutExportText(RowText(Options.Format, Cells));
}

int ExportDatabase() {
  SelectDatabase(Options.Args[0]);
  OpenSelectedDatabase();
  const uint8_t order = OrderField();
  ExportOut = stdout;
  if (!Options.Output.empty()) {
    ExportOut = std::fopen(Options.Output.c_str(), "wb");
    if (ExportOut == nullptr) Refuse("Soubor nelze vytvořit: " + Options.Output + ": " + FileErrorText(errno));
  }
  Cells.assign(Db().Header.FieldCount, std::string());
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) Cells[k - 1] = Utf8Of(Db().Fields[k].Name);
  PutExportText(RowText(Options.Format, Cells));
  int64_t count = 0;
  if (Options.Deleted) {
    // In the order of their deletion; a position off the records is the
    // check's business and is passed over here.
    const int64_t listed = OpenDeletionListIfAny() ? ListedCount() : 0;
    std::vector<int32_t> positions(static_cast<size_t>(listed));
    if (!ReadListed(positions.data(), listed)) SayAndEnd(Msg::CannotReadDeletionList, 0);
    const RecordGrid grid = DataFileGrid();
    BeginProgress(listed);
    for (int64_t i = 0; i < listed; i++) {
      const int32_t position = positions[static_cast<size_t>(i)];
      if (SlotAt(grid, position) < 0) continue;
      LoadRecord(true, position);
      WriteCurrentRecord();
      count++;
      StepProgress(i + 1);
    }
  } else {
    OpenIndexOf(order);
    BeginProgress(Db().Header.LiveRecordCount);
    while (NextIndexEntry()) {
      LoadRecord(true, At().Entry.RecordPos);
      WriteCurrentRecord();
      StepProgress(++count);
    }
  }
  EndProgress();
  // Exported only when every byte has reached the file: the last ones go
  // at the flush, and an earlier failure stays in the error flag.
  if (std::fflush(ExportOut) != 0 || std::ferror(ExportOut) != 0) ExportUnwritten(errno != 0 ? errno : EIO);
  if (ExportOut != stdout) {
    if (std::fclose(ExportOut) != 0) Refuse("Soubor nelze zapsat: " + Options.Output + ": " + FileErrorText(errno));
    Note(std::string(CountForm(count, "Vyvezen ", "Vyvezeny ", "Vyvezeno ")) + Counted(count, "záznam", "záznamy", "záznamů") +
         " do " + Options.Output + ".");
  }
  return ExitDone;
}

// ---- import ----

static TableReader Table;
static std::vector<std::string> Row;
static uint8_t ColumnField[MaxFields];   // the field of each column
static size_t ColumnCount = 0;
static int64_t Imported = 0;
// The new database of import --create: a field of each column, as long as
// its longest value or as --lengths gives.
static DatabaseLayout Made;
// --replace's text in the database's code page.
static std::string Replacement;

// What --fill, --replace, --translit, --join-lines and --truncate did,
// counted in the first pass over the table only: the second reads the same
// rows again and makes the same values of them.
struct ImportTally {
  int64_t Filled = 0;          // short rows completed
  int64_t Replaced = 0;        // characters replaced (or dropped) by --translit or --replace
  int64_t ChangedValues = 0;   // cells with such a character, field names included
  int64_t Joined = 0;          // line breaks made spaces
  int64_t Cut = 0;             // values cut to their field's length
  int64_t CutLine = 0;         // where the first of them is: line
  int64_t CutColumn = 0;       //   and column
};

// line 0: the file as a whole.
[[noreturn]] static void TableFault(int64_t line, int64_t column, const std::string& what) {
  std::string where;
  if (line > 0) where = "řádek " + N(line) + (column > 0 ? ", sloupec " + N(column) : "") + ": ";
  Refuse(Options.Args[1] + ": " + where + what + "; nic nezapsáno.");
}

// ---- import: the nearest letters of --translit ----

// U+00C0 to U+024F (Latin-1 Supplement, Latin Extended-A and -B), a byte
// each: the letter without its marks; '*' where NearestTexts has a text of
// more than one letter; '.' where no letter is near (signs, letters of
// sounds Latin has no letter for).
constexpr uint32_t NearestLatinFirst = 0xC0;
constexpr char NearestLatin[] =
    "AAAAAA*CEEEEIIII"   // U+00C0
    "DNOOOOO.OUUUUY**"   // U+00D0
    "aaaaaa*ceeeeiiii"   // U+00E0
    "dnooooo.ouuuuy*y"   // U+00F0
    "AaAaAaCcCcCcCcDd"   // U+0100
    "DdEeEeEeEeEeGgGg"   // U+0110
    "GgGgHhHhIiIiIiIi"   // U+0120
    "Ii**JjKkqLlLlLlL"   // U+0130
    "lLlNnNnNn*NnOoOo"   // U+0140
    "Oo**RrRrRrSsSsSs"   // U+0150
    "SsTtTtTtUuUuUuUu"   // U+0160
    "UuUuWwYyYZzZzZzs"   // U+0170
    "bBBb...CcDDDd..."   // U+0180
    ".FfG.*.IKkl..NnO"   // U+0190
    "Oo**Pp.....tTtTU"   // U+01A0
    "u.VYyZz........."   // U+01B0
    "....*********AaI"   // U+01C0
    "iOoUuUuUuUuUueAa"   // U+01D0
    "Aa**GgGgKkOoOo.."   // U+01E0
    "j***Gg*.NnAa**Oo"   // U+01F0
    "AaAaEeEeIiIiOoOo"   // U+0200
    "RrRrUuUuSsTt..Hh"   // U+0210
    "Nd**ZzAaEeOoOoOo"   // U+0220
    "OoYylntj**ACcLTs"   // U+0230
    "z..BU.EeJjQqRrYy";  // U+0240
static_assert(sizeof NearestLatin - 1 == 0x250 - NearestLatinFirst, "a byte for each letter of the three blocks");

struct NearestText {
  uint32_t First, Last;   // the code points it stands for
  const char* Text;       // UTF-8; empty: the character is dropped
};
// Ligatures and letters said as two, and typographic punctuation and spaces.
constexpr NearestText NearestTexts[] = {
    {0x00A0, 0x00A0, " "},  {0x00AD, 0x00AD, ""},   {0x00C6, 0x00C6, "AE"}, {0x00DE, 0x00DE, "TH"},
    {0x00DF, 0x00DF, "ss"}, {0x00E6, 0x00E6, "ae"}, {0x00FE, 0x00FE, "th"}, {0x0132, 0x0132, "IJ"},
    {0x0133, 0x0133, "ij"}, {0x0149, 0x0149, "'n"}, {0x0152, 0x0152, "OE"}, {0x0153, 0x0153, "oe"},
    {0x0195, 0x0195, "hv"}, {0x01A2, 0x01A2, "OI"}, {0x01A3, 0x01A3, "oi"}, {0x01C4, 0x01C4, "DŽ"},
    {0x01C5, 0x01C5, "Dž"}, {0x01C6, 0x01C6, "dž"}, {0x01C7, 0x01C7, "LJ"}, {0x01C8, 0x01C8, "Lj"},
    {0x01C9, 0x01C9, "lj"}, {0x01CA, 0x01CA, "NJ"}, {0x01CB, 0x01CB, "Nj"}, {0x01CC, 0x01CC, "nj"},
    {0x01E2, 0x01E2, "AE"}, {0x01E3, 0x01E3, "ae"}, {0x01F1, 0x01F1, "DZ"}, {0x01F2, 0x01F2, "Dz"},
    {0x01F3, 0x01F3, "dz"}, {0x01F6, 0x01F6, "HV"}, {0x01FC, 0x01FC, "AE"}, {0x01FD, 0x01FD, "ae"},
    {0x0222, 0x0222, "OU"}, {0x0223, 0x0223, "ou"}, {0x0238, 0x0238, "db"}, {0x0239, 0x0239, "qp"},
    {0x2002, 0x200A, " "},  {0x200B, 0x200B, ""},   {0x2010, 0x2015, "-"},  {0x2018, 0x201B, "'"},
    {0x201C, 0x201F, "\""}, {0x2026, 0x2026, "..."}, {0x202F, 0x202F, " "}, {0x2212, 0x2212, "-"},
};

// The nearest text of cp in the database's code page; false when it has
// none (or the page lacks that too).
static bool NearestInPage(uint32_t cp, std::string* bytes) {
  std::string utf8;
  if (cp >= NearestLatinFirst && cp - NearestLatinFirst < sizeof NearestLatin - 1 &&
      NearestLatin[cp - NearestLatinFirst] != '*') {
    const char letter = NearestLatin[cp - NearestLatinFirst];
    if (letter == '.') return false;
    utf8.assign(1, letter);
  } else {
    const NearestText* found = nullptr;
    for (const NearestText& t : NearestTexts) {
      if (cp >= t.First && cp <= t.Last) found = &t;
    }
    if (found == nullptr) return false;
    utf8 = found->Text;
  }
  return CodePageTextOf(utf8, Options.Page, bytes);
}

// ---- import: the checks of every cell ----

// Whether a message can show cp between quotes: not one that shows nothing
// (spaces, joiners, marks alone) nor one that breaks or ends the line.
static bool ShownInMessage(uint32_t cp) {
  return !(cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD || (cp >= 0x0300 && cp <= 0x036F) ||
           (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) || (cp >= 0x205F && cp <= 0x206F) ||
           cp == 0xFEFF);
}

// "„Å“ (U+00C5)", or the code alone for a character no message can show.
static std::string CharacterNamed(uint32_t cp) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  if (!ShownInMessage(cp)) return code;
  std::string named = "„";
  AppendUtf8(&named, cp);
  return named + "“ (" + code + ")";
}

static bool IsControl(uint32_t cp) { return cp < 0x20 || cp == 0x7F; }

// A cell (valid UTF-8) of the table's line and column in the database's
// code page, as a value that is spoken as one line: a line break (CR, LF
// or CR LF) is refused, or one space with --join-lines; another control
// character is refused, or --replace's text; a character the code page
// lacks is refused, or its nearest (--translit), or --replace's text. A
// character the page has stays. What was changed is counted in tally
// (null: not counted).
static std::string CodePageCell(const std::string& utf8, int64_t line, int64_t column, ImportTally* tally) {
  bool plain = true;
  for (const char c : utf8) plain = plain && !IsControl(static_cast<unsigned char>(c));
  std::string bytes;
  if (plain && CodePageTextOf(utf8, Options.Page, &bytes)) return bytes;
  bytes.clear();
  bool changed = false;
  size_t at = 0;
  while (at < utf8.size()) {
    const uint32_t cp = NextCodePoint(utf8, &at);
    if (cp == '\r' || cp == '\n') {
      if (!Options.JoinLines) TableFault(line, column, "hodnota má konec řádku (mezerou ho nahradí --join-lines)");
      if (cp == '\r' && at < utf8.size() && utf8[at] == '\n') at++;
      bytes.push_back(' ');
      if (tally != nullptr) tally->Joined++;
      continue;
    }
    const int byte = IsControl(cp) ? -1 : ByteOf(Options.Page, cp);
    if (byte >= 0) {
      bytes.push_back(static_cast<char>(byte));
      continue;
    }
    std::string nearest;
    if (!IsControl(cp) && Options.Translit && NearestInPage(cp, &nearest)) {
      bytes += nearest;
    } else if (Options.ReplaceGiven) {
      bytes += Replacement;
    } else if (IsControl(cp)) {
      TableFault(line, column, "hodnota má řídicí znak " + CharacterNamed(cp) + " (nahradí ho --replace)");
    } else {
      TableFault(line, column, "znak " + CharacterNamed(cp) + ", který kódová stránka " + PageName(Options.Page) +
                                   (Options.Translit ? " nemá a --translit k němu nezná blízký (nahradí ho --replace)"
                                                     : " nemá (nahradí ho --translit nebo --replace)"));
    }
    changed = true;
    if (tally != nullptr) tally->Replaced++;
  }
  if (changed && tally != nullptr) tally->ChangedValues++;
  return bytes;
}

// The next data row, its cell count checked; a short one is completed with
// empty cells under --fill (counted in tally). false at the end.
static bool NextTableRow(ImportTally* tally = nullptr) {
  const int got = ReadRow(Table, &Row);
  if (got < 0) TableFault(Table.ErrorLine, Table.ErrorColumn, Table.Error);
  if (got == 0) return false;
  if (Row.size() < ColumnCount && Options.Fill) {
    Row.resize(ColumnCount);
    if (tally != nullptr) tally->Filled++;
  }
  if (Row.size() != ColumnCount) {
    const auto cells = static_cast<int64_t>(Row.size());
    const std::string counts = Counted(cells, "hodnota", "hodnoty", "hodnot") + (Row.size() < ColumnCount ? ", méně než " : ", víc než ") +
                               Counted(static_cast<int64_t>(ColumnCount), "sloupec", "sloupce", "sloupců") + " řádku jmen polí";
    TableFault(Table.RowLine, 0, Row.size() < ColumnCount ? counts + " (prázdné místo chybějících doplní --fill)" : counts);
  }
  return true;
}

// Cell column of the row in the database's code page (CodePageCell),
// checked against length (cut to it with --truncate, counted in tally).
static PString CellValue(size_t column, uint8_t length, ImportTally* tally = nullptr) {
  const auto at = static_cast<int64_t>(column) + 1;
  std::string bytes = CodePageCell(Row[column], Table.RowLine, at, tally);
  if (bytes.size() > length) {
    if (!Options.Truncate) {
      TableFault(Table.RowLine, at,
                 "hodnota má " + Counted(static_cast<int64_t>(bytes.size()), "znak", "znaky", "znaků") + ", pole jen " +
                     N(length) + " (zkrátí ji --truncate)");
    }
    if (tally != nullptr && tally->Cut++ == 0) {
      tally->CutLine = Table.RowLine;
      tally->CutColumn = at;
    }
    bytes.resize(length);
  }
  return BytesText(bytes);
}

// The row's values into values; fields no column names stay empty.
// Filler behind each value is zero, so equal records are equal bytes.
static bool NextImportRecord(PString* values) {
  if (!NextTableRow()) return false;
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) values[k] = PString{};
  for (size_t c = 0; c < ColumnCount; c++) {
    const uint8_t k = ColumnField[c];
    values[k] = CellValue(c, Db().Fields[k].Length);
  }
  Imported++;
  StepProgress(Imported);
  return true;
}

static void RewindToRows() {
  if (!RewindTable(Table)) TableFault(0, 0, Table.Error);
  NextTableRow();   // the field names, whose count is the columns'
}

// The records of the table into a new data file.
static int32_t WriteImportedRecords(DosFile& data) {
  RewindToRows();
  int64_t at = RecordAreaStart();
  const int32_t size = RecordSize();
  uint8_t record[MaxFields * MaxSlotSize];
  PString values[MaxFields + 1];
  while (NextImportRecord(values)) {
    if (!RecordFitsAt(at) || Imported > INT32_MAX) SayAndEnd(Msg::CannotAppendData, 0);
    EncodeRecord(values, record);
    FileWrite(data, record, static_cast<uint32_t>(size));
    at += size;
  }
  return static_cast<int32_t>(Imported);
}

// The entries of a new database's index file: the first in the order of the
// rows where the program could have left it so (an export of the new
// database then gives the rows as they came, the tool's own export among
// them), every other as adding the records one by one gives.
static void WriteImportedEntries(uint8_t field, DosFile& index) {
  if (field == 1) WriteEntriesKeepingOrder(field, index);
  else WriteSortedEntries(field, index);
}

// The header row: field names of a new database, checked as the program
// checks what is typed, or the existing fields' names. A name may stand
// twice, as the program lets a database have it: a new database's fields
// are the columns in their order, and into an existing one the n-th column
// of a name goes to the n-th field of that name, so that an export comes
// back whole. The names' characters are taken as the values' are, and
// counted with them in tally.
static void MapColumns(const std::vector<std::string>& names, ImportTally* tally) {
  ColumnCount = names.size();
  if (ColumnCount > MaxFields) TableFault(1, MaxFields + 1, "víc než 16 sloupců");
  const auto columns = static_cast<int64_t>(ColumnCount);
  if (!Options.Lengths.empty() && Options.Lengths.size() != ColumnCount) {
    TableFault(1, 0, Counted(columns, "sloupec", "sloupce", "sloupců") + ", ale --lengths udává " +
                         Counted(static_cast<int64_t>(Options.Lengths.size()), "délku", "délky", "délek"));
  }
  for (size_t c = 0; c < ColumnCount; c++) {
    const std::string bytes = CodePageCell(names[c], 1, static_cast<int64_t>(c) + 1, tally);
    if (bytes.empty() || bytes.size() > MaxFieldNameLength) {
      TableFault(1, static_cast<int64_t>(c) + 1, "jméno pole musí mít 1 až 16 znaků kódové stránky " + PageName(Options.Page));
    }
    const PString name = BytesText(bytes);
    if (Options.Create) {
      ColumnField[c] = static_cast<uint8_t>(c + 1);
      Made.Fields[c + 1].Name = name;
      Made.Fields[c + 1].Length = Options.Lengths.empty() ? 0 : Options.Lengths[c];
      continue;
    }
    int32_t nth = 1;
    for (size_t d = 0; d < c; d++) nth += SameText(Db().Fields[ColumnField[d]].Name, name) ? 1 : 0;
    ColumnField[c] = 0;
    int32_t seen = 0;
    for (uint8_t k = 1; k <= Db().Header.FieldCount && ColumnField[c] == 0; k++) {
      if (SameText(Db().Fields[k].Name, name) && ++seen == nth) ColumnField[c] = k;
    }
    if (ColumnField[c] == 0) {
      TableFault(1, static_cast<int64_t>(c) + 1,
                 seen == 0 ? "databáze nemá pole " + names[c] : "databáze nemá " + N(nth) + ". pole " + names[c]);
    }
  }
}

// The first pass: every value checked (and, for a new database without
// --lengths, each field's length found) before anything is written; what
// the options changed counted in tally.
static int64_t CheckAllRows(ImportTally* tally) {
  const bool lengthsFromValues = Options.Create && Options.Lengths.empty();
  int64_t rows = 0;
  while (NextTableRow(tally)) {
    for (size_t c = 0; c < ColumnCount; c++) {
      const uint8_t k = ColumnField[c];
      if (lengthsFromValues) {
        const PString value = CellValue(c, MaxSlotSize - 1, tally);
        if (value.Length > Made.Fields[k].Length) Made.Fields[k].Length = value.Length;
      } else {
        CellValue(c, Options.Create ? Made.Fields[k].Length : Db().Fields[k].Length, tally);
      }
    }
    rows++;
  }
  if (lengthsFromValues) {
    if (rows == 0) {
      TableFault(0, 0, "tabulka má jen řádek jmen polí a délky polí z ní nelze určit; zadejte je: --lengths 30,20,… "
                       "(po jedné na sloupec)");
    }
    // A field of length 0 would refuse every value typed into it later.
    for (uint8_t k = 1; k <= Made.Header.FieldCount; k++) Made.Fields[k].Length = std::max<uint8_t>(Made.Fields[k].Length, 1);
  }
  return rows;
}

// "s" or "se" before a count of fields (1 to 16) as the number is said:
// "se" before dva, tři, čtyři, šest, sedm, dvanáct, třináct, čtrnáct, šestnáct.
static const char* WithBefore(int64_t fields) {
  switch (fields) {
    case 2: case 3: case 4: case 6: case 7: case 12: case 13: case 14: case 16: return "se ";
    default: return "s ";
  }
}

// What the options given changed, for the line that ends the import: each
// says its count, 0 included, so that a user sees it had nothing to do.
static std::string ChangesSaid(const ImportTally& t) {
  std::string said;
  if (Options.Fill) said += std::string("; ") + CountForm(t.Filled, "doplněn ", "doplněny ", "doplněno ") + Counted(t.Filled, "řádek", "řádky", "řádků");
  if (Options.Translit || Options.ReplaceGiven) {
    said += std::string("; ") + CountForm(t.Replaced, "nahrazen ", "nahrazeny ", "nahrazeno ") + Counted(t.Replaced, "znak", "znaky", "znaků");
    if (t.Replaced > 0) {
      said += std::string(", ") + CountForm(t.ChangedValues, "změněna ", "změněny ", "změněno ") +
              Counted(t.ChangedValues, "hodnota", "hodnoty", "hodnot");
    }
  }
  if (Options.JoinLines) {
    said += std::string("; mezerou ") + CountForm(t.Joined, "nahrazen ", "nahrazeny ", "nahrazeno ") +
            Counted(t.Joined, "konec řádku", "konce řádků", "konců řádků");
  }
  if (Options.Truncate) {
    said += std::string("; ") + CountForm(t.Cut, "zkrácena ", "zkráceny ", "zkráceno ") + Counted(t.Cut, "hodnota", "hodnoty", "hodnot");
    if (t.Cut > 0) {
      said += std::string(t.Cut == 1 ? " (" : " (první: ") + "řádek " + N(t.CutLine) + ", sloupec " + N(t.CutColumn) + ", pole " +
              Utf8Of(Db().Fields[ColumnField[t.CutColumn - 1]].Name) + ")";
    }
  }
  return said;
}

int ImportDatabase() {
  // The command line has checked it; a text the page lacks goes no further.
  if (Options.ReplaceGiven && !CodePageTextOf(Options.Replace, Options.Page, &Replacement)) {
    Refuse(Txt::BadReplacement);
  }
  SelectDatabase(Options.Args[0]);
  const TableFormat format = Options.FormatGiven ? Options.Format : FormatOfName(Options.Args[1]);
  if (!OpenTable(Table, Options.Args[1], format)) TableFault(0, 0, Table.Error);
  const int got = ReadRow(Table, &Row);
  if (got < 0) TableFault(Table.ErrorLine, Table.ErrorColumn, Table.Error);
  if (got == 0) TableFault(1, 0, "chybí řádek jmen polí");
  const std::vector<std::string> names = Row;
  ColumnCount = names.size();
  if (Options.Create) {
    RefuseExistingDatabase(Options.Args[0]);
    Made.Header.FieldCount = static_cast<uint8_t>(std::min<size_t>(ColumnCount, MaxFields));
  } else {
    OpenSelectedDatabase();
  }
  ImportTally tally;
  MapColumns(names, &tally);
  const int64_t rows = CheckAllRows(&tally);
  BeginProgress(rows);
  if (Options.Create) {
    Made.Header.Created = StampNow();
    CreationContent content;
    content.WriteRecords = WriteImportedRecords;
    content.WriteEntries = WriteImportedEntries;
    const bool flushed = CreateDatabaseFiles(Made, content);
    EndProgress();
    SayDone("Databáze " + Utf8Of(Db().Name) + " vytvořena " + WithBefore(Db().Header.FieldCount) +
                Counted(Db().Header.FieldCount, "polem", "poli", "poli") + ", " + CountForm(Imported, "dovezen ", "dovezeny ", "dovezeno ") +
                Counted(Imported, "záznam", "záznamy", "záznamů") + ChangesSaid(tally),
            flushed);
  } else {
    RewindToRows();
    const BulkResult added = AddRecords(NextImportRecord, rows);
    EndProgress();
    SayDone(CountForm(added.Records, "Dovezen ", "Dovezeny ", "Dovezeno ") + Counted(added.Records, "záznam", "záznamy", "záznamů") +
                " do databáze " + Utf8Of(Db().Name) + ChangesSaid(tally),
            added.CommitFlushed);
  }
  CloseTable(Table);
  return ExitDone;
}

// ---- convert ----

// The source's files, opened before the names turn to the new code page,
// and its deletion list's positions, read whole by then.
static DosFile SourceData, SourceIndex[MaxFields + 1];
static std::vector<int32_t> SourceListed;
static int64_t SourceSlots = 0;
static int32_t SourceLiveCount = 0;

// A text of the source in the target's code page; false when a character
// has no byte there.
static bool Reencode(const uint8_t* bytes, uint8_t length, uint8_t* out) {
  std::string converted;
  if (!Utf8ToCodePage(Options.ToPage, CodePageToUtf8(Options.Page, std::string_view(reinterpret_cast<const char*>(bytes), length)),
                      &converted) ||
      converted.size() != length) {
    return false;
  }
  std::memcpy(out, converted.data(), length);
  return true;
}

// Each slot's value re-encoded, its filler as it stands.
static bool ReencodeRecord(uint8_t* record, uint8_t* field) {
  uint8_t* slot = record;
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) {
    const uint8_t length = std::min(slot[0], Db().Fields[k].Length);
    if (!Reencode(slot + 1, length, slot + 1)) {
      *field = k;
      return false;
    }
    slot += Db().Fields[k].Length + 1;
  }
  return true;
}

static int32_t WriteConvertedRecords(DosFile& data) {
  const int64_t slots = SourceSlots;
  const int32_t size = RecordSize();
  uint8_t record[MaxFields * MaxSlotSize];
  uint8_t field = 0;
  FileSeek(SourceData, RecordAreaStart());
  for (int64_t j = 0; j < slots; j++) {
    FileRead(SourceData, record, static_cast<uint32_t>(size));
    FatalCheck(Msg::CannotReadRecord);
    ReencodeRecord(record, &field);   // checked whole before
    FileWrite(data, record, static_cast<uint32_t>(size));
    StepProgress(slots + j);
  }
  return SourceLiveCount;
}

// Index file field's entries in their order, keys re-encoded: the two
// alphabets rank the same letters alike, so the order holds in both.
static void WriteConvertedEntries(uint8_t field, DosFile& index) {
  DosFile& source = SourceIndex[field];
  FileSeek(source, MagicSize);
  uint8_t entry[MaxIndexEntrySize];
  while (!FileEof(source)) {
    FileRead(source, entry, 1);
    FileRead(source, entry + 1, entry[0] + 5u);
    FatalCheck(Msg::CannotReadIndex);
    if (!Reencode(entry + 5, entry[0], entry + 5)) Refuse("Klíč indexu nelze převést: " + Utf8Of(IndexFileNameOf(field)));
    FileWrite(index, entry, entry[0] + 6u);
  }
}

static int32_t WriteConvertedList(DosFile& list) {
  for (const int32_t position : SourceListed) {
    uint8_t bytes[4];
    PutInt32(bytes, position);
    FileWrite(list, bytes, 4);
  }
  return static_cast<int32_t>(SourceListed.size());
}

// The source's deletion list into SourceListed before anything is written.
// Only a list that does not exist is no list: one that cannot be opened or
// read ends the tool with the store's message, so that a copy never lacks
// deleted records that are neither live nor listed in it.
static void ReadSourceList() {
  ListedFile list;
  OpenListedFile(&list);
  SourceListed.clear();
  int32_t position = 0;
  while (NextListed(&list, &position)) SourceListed.push_back(position);
  CloseListedFile(&list);
  if (list.Found == ListFound::Unreadable) SayAndEnd(Msg::CannotReadDeletionList, 0);
}

static void OpenSource(DosFile& file, const PString& name) {
  FileBind(file, name);
  FileOpen(file);
  FatalCheck(Msg::CannotReadFile);
}

int ConvertDatabase() {
  if (Options.ToPage == Options.Page) Refuse("Databáze už je v kódové stránce " + PageName(Options.Page) + ".");
  const std::string target = Options.Args[1];
  if (target.find('/') != std::string::npos) Refuse(Txt::BadName + target);
  SelectDatabase(Options.Args[0]);
  OpenSelectedDatabase();
  if (RunCheck() > 0) Refuse("Databáze má chyby; nejdřív ji opravte: zaznam-tool repair " + Options.Args[0]);
  std::string targetBytes;
  if (!CodePageTextOf(target, Options.ToPage, &targetBytes) || targetBytes.empty() ||
      !DatabaseNameAcceptable(BytesText(targetBytes))) {
    Refuse(Txt::BadName + target);
  }

  // Everything is converted once before anything is written. The copy's
  // layout is the source's, its field names re-encoded.
  DatabaseLayout converted;
  converted.Header = Db().Header;
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) {
    converted.Fields[k] = Db().Fields[k];
    if (!Reencode(converted.Fields[k].Name.Chars, converted.Fields[k].Name.Length, converted.Fields[k].Name.Chars)) {
      Refuse("Jméno pole " + N(k) + " nelze převést do kódové stránky " + PageName(Options.ToPage) + "; nic nezapsáno.");
    }
  }
  OpenSource(SourceData, DataFileName());
  const int64_t slots = RecordSlotCount();
  SourceSlots = slots;
  SourceLiveCount = Db().Header.LiveRecordCount;
  const int32_t size = RecordSize();
  BeginProgress(2 * slots);
  FileSeek(SourceData, RecordAreaStart());
  for (int64_t j = 0; j < slots; j++) {
    uint8_t record[MaxFields * MaxSlotSize];
    FileRead(SourceData, record, static_cast<uint32_t>(size));
    FatalCheck(Msg::CannotReadRecord);
    uint8_t field = 0;
    if (!ReencodeRecord(record, &field)) {
      Refuse("Záznam č. " + N(j + 1) + ", pole " + N(field) + ": znak, který kódová stránka " + PageName(Options.ToPage) +
             " nemá; nic nezapsáno.");
    }
    StepProgress(j);
  }
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) OpenSource(SourceIndex[k], IndexFileNameOf(k));
  ReadSourceList();

  // The source stays locked while its copy is made under the new name.
  DosFile sourceLock;
  HandOverLock(sourceLock);
  NameDatabase(BytesText(targetBytes));
  DosNameCodePage = Options.ToPage;
  RefuseExistingDatabase(target);
  CreationContent content;
  content.WriteRecords = WriteConvertedRecords;
  content.WriteEntries = WriteConvertedEntries;
  content.WriteListed = WriteConvertedList;
  content.KeepLastChange = true;
  const bool flushed = CreateDatabaseFiles(converted, content);
  EndProgress();
  // The copy stands: the source's files and its lock are let go.
  FileClose(SourceData);
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) FileClose(SourceIndex[k]);
  FileClose(sourceLock);
  TakePendingIoError();
  // The copy stands beside its source, so a check names it there.
  const size_t slash = Options.Args[0].rfind('/');
  const std::string copy = (slash == std::string::npos ? "" : Options.Args[0].substr(0, slash + 1)) + target;
  SayDone("Databáze " + Options.Args[0] + " převedena do " + target + " (kódová stránka " + PageName(Options.ToPage) + ")",
          flushed, copy);
  return ExitDone;
}
