// tool/inspect.cpp — the reading subcommands: list, info and check.
// Owns: the integrity check, which trusts nothing: it reads each file of the
// database on its own, through the file layer and the store's layouts, and
// compares them.
// Used by: tool/main.cpp, and repair and pack (tool/mend.cpp), which check
// before they change anything.
// Leaves to the store: the lock, the names of the files, the layouts and
// the collation. Nothing here writes a database file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "dos/dos.h"
#include "dos/files.h"
#include "speech/messages.h"
#include "store/layout.h"
#include "store/store.h"
#include "tool/texts.h"
#include "tool/tool.h"

// ---- Reading whole files ----

// The bytes of the named file. A file that exists but cannot be read is a
// read failure of its own, and gives no bytes.
static WholeFile ReadWhole(const PString& name, std::vector<uint8_t>* bytes) {
  const WholeFile got = FileReadWhole(name, bytes);
  if (got == WholeFile::Unreadable) ReadFailure(Utf8Of(name));
  return got;
}

static std::string N(int64_t n) { return std::to_string(n); }

// ---- The check ----

namespace {
// The database as the check reads it from its own copy of the data file:
// the header, the definitions and the grid they give.
struct Layout {
  DatabaseHeaderT Header = {};
  FieldDef Fields[MaxFields + 1];
  RecordGrid Grid;
  int64_t Size = 0;
};
}  // namespace

static std::string RecordText(const Layout& layout, int64_t position) {
  const RecordGrid& grid = layout.Grid;
  if (grid.RecordSize > 0 && position >= grid.Start && (position - grid.Start) % grid.RecordSize == 0) {
    return "záznam č. " + N((position - grid.Start) / grid.RecordSize + 1) + " (pozice " + N(position) + ")";
  }
  return "pozice " + N(position);
}

static std::string IndexText(const Layout& layout, uint8_t field) {
  return "index pole " + Utf8Of(layout.Fields[field].Name) + " (" + Utf8Of(IndexFileNameOf(field)) + ")";
}

// Header and definitions into layout; false when the rest of the database
// cannot be read from them.
static bool CheckDataFile(const std::vector<uint8_t>& data, Layout* layout) {
  if (data.size() < static_cast<size_t>(HeaderSize)) {
    Problem("Datový soubor je kratší než jeho hlavička: " + Utf8Of(DataFileName()));
    return false;
  }
  DatabaseHeaderT& header = layout->Header;
  DecodeHeader(data.data(), header);
  if (!SameMagic(data.data(), DataFileMagic)) {
    Problem("Datový soubor nemá svou značku (není to databáze): " + Utf8Of(DataFileName()));
    return false;
  }
  if (header.FieldCount > MaxFields) {
    Problem("Hlavička udává " + N(header.FieldCount) + " polí, nejvýše jich může být 16");
    return false;
  }
  if (header.LiveRecordCount < 0) {
    Problem("Hlavička udává záporný počet záznamů: " + N(header.LiveRecordCount));
  }
  if (static_cast<int64_t>(data.size()) < RecordAreaStartOf(header.FieldCount)) {
    Problem("Datový soubor je kratší než definice jeho polí");
    return false;
  }
  for (uint8_t k = 1; k <= header.FieldCount; k++) {
    const uint8_t* def = data.data() + HeaderSize + FieldDefSize * (k - 1);
    DecodeFieldDef(def, layout->Fields[k]);
    if (def[0] == 0 || def[0] > MaxFieldNameLength) {
      Problem("Definice pole " + N(k) + " má jméno délky " + N(def[0]) + " (má být 1 až 16)");
    }
  }
  layout->Size = static_cast<int64_t>(data.size());
  layout->Grid = GridOf(layout->Fields, header.FieldCount, layout->Size);
  const RecordGrid& grid = layout->Grid;
  const int64_t area = layout->Size - grid.Start;
  if (grid.RecordSize > 0 && area % grid.RecordSize != 0) {
    Problem("Na konci datového souboru je neúplný záznam (" + N(area % grid.RecordSize) + " bajtů)");
  }
  if (grid.RecordSize == 0 && area > 0) Problem("Databáze bez polí má za definicemi " + N(area) + " bajtů");
  for (int64_t j = 0; j < grid.Slots; j++) {
    const uint8_t* slot = data.data() + grid.Start + j * grid.RecordSize;
    for (uint8_t k = 1; k <= header.FieldCount; k++) {
      const FieldDef& def = layout->Fields[k];
      if (slot[0] > def.Length) {
        Problem(RecordText(*layout, grid.Start + j * grid.RecordSize) + ", pole " + Utf8Of(def.Name) +
                ": hodnota delší (" + N(slot[0]) + ") než pole (" + N(def.Length) + ")");
      }
      slot += def.Length + 1;
    }
  }
  return true;
}

// The listed slots, true each; problems of the deletion list said.
static std::vector<bool> CheckDeletionList(const Layout& layout) {
  std::vector<bool> listed(static_cast<size_t>(layout.Grid.Slots), false);
  const std::string name = Utf8Of(DeletionListName());
  const ListedFile list = ReadDeletionListFile();
  if (list.Found == WholeFile::Unreadable) ReadFailure(name);
  if (list.Found != WholeFile::Read || list.Size == 0) return listed;
  if (!list.MagicSound) {
    Problem("Seznam smazaných nemá svou značku: " + name);
    if (list.Size < MagicSize) return listed;
  }
  if ((list.Size - MagicSize) % 4 != 0) {
    Problem("Seznam smazaných má na konci " + N((list.Size - MagicSize) % 4) + " bajty mimo čtyřbajtovou mřížku: " + name);
  }
  for (const int32_t position : list.Positions) {
    const int64_t slot = SlotAt(layout.Grid, position);
    if (slot < 0) {
      Problem("Seznam smazaných uvádí pozici mimo záznamy: " + N(position));
    } else if (listed[slot]) {
      Problem("Seznam smazaných uvádí " + RecordText(layout, position) + " dvakrát");
    } else {
      listed[slot] = true;
    }
  }
  return listed;
}

// One index file against the data file; which slots it holds goes into
// held. False when it cannot be read as an index at all: one line says so,
// not one for each record it lacks.
static bool CheckIndexFile(uint8_t field, const std::vector<uint8_t>& data, const Layout& layout,
                           const std::vector<bool>& listed, std::vector<bool>* held) {
  held->assign(static_cast<size_t>(layout.Grid.Slots), false);
  std::vector<uint8_t> bytes;
  const WholeFile got = ReadWhole(IndexFileNameOf(field), &bytes);
  if (got == WholeFile::Missing) {
    Problem(IndexText(layout, field) + ": soubor chybí");
    return false;
  }
  if (got == WholeFile::Unreadable) return false;
  if (bytes.size() < static_cast<size_t>(MagicSize) || !SameMagic(bytes.data(), IndexMagic)) {
    Problem(IndexText(layout, field) + ": soubor nemá značku indexu");
    return false;
  }
  const int32_t offset = SlotOffsetOf(layout.Fields, field);
  int64_t entries = 0;
  IndexEntry entry;
  // The order: every key that the program could never have left behind an
  // earlier one, that one named; not only neighbours, and not what removed
  // entries can leave.
  StartOrderCheck();
  for (size_t at = MagicSize; at < bytes.size();) {
    const size_t size = bytes[at] + static_cast<size_t>(IndexEntryOverhead);
    if (at + size > bytes.size()) {
      Problem(IndexText(layout, field) + ": neúplný záznam indexu na konci (od bajtu " + N(static_cast<int64_t>(at)) + ")");
      break;
    }
    DecodeIndexEntry(bytes.data() + at, entry);
    const std::string where = IndexText(layout, field) + ", položka " + N(entries + 1);
    if (entry.TrailingLength != entry.Key.Length) {
      Problem(where + ": koncová délka " + N(entry.TrailingLength) + " neodpovídá délce klíče " + N(entry.Key.Length));
    }
    const int64_t slot = SlotAt(layout.Grid, entry.RecordPos);
    if (slot < 0) {
      Problem(where + ": ukazuje na pozici mimo záznamy (" + N(entry.RecordPos) + ")");
    } else {
      PString value;
      DecodeSlot(data.data() + entry.RecordPos + offset, layout.Fields[field].Length, value);
      if (listed[slot]) Problem(where + ": ukazuje na smazaný " + RecordText(layout, entry.RecordPos));
      if ((*held)[slot]) Problem(where + ": " + RecordText(layout, entry.RecordPos) + " je v indexu podruhé");
      (*held)[slot] = true;
      if (!SameText(value, entry.Key)) {
        Problem(where + ": klíč „" + Utf8Of(entry.Key) + "“ není hodnota pole („" + Utf8Of(value) + "“) v " +
                RecordText(layout, entry.RecordPos));
      }
    }
    // The key stands in the file after its length byte and RecordPos.
    const int64_t earlier = CheckKeyOrder(bytes.data() + at + 5, entry.Key.Length, static_cast<int64_t>(at));
    if (earlier >= 0) {
      IndexEntry before;
      DecodeIndexEntry(bytes.data() + earlier, before);
      Problem(where + ": klíč „" + Utf8Of(entry.Key) + "“ stojí za klíčem „" + Utf8Of(before.Key) + "“, který se řadí za něj");
    }
    entries++;
    at += size;
  }
  EndOrderCheck();
  if (entries != layout.Header.LiveRecordCount) {
    Problem(IndexText(layout, field) + ": " + N(entries) + " položek, hlavička udává " + N(layout.Header.LiveRecordCount) + " záznamů");
  }
  return true;
}

// One of the 16 index file names: a leftover of that name is an index file
// past the database's fields.
static bool IsIndexFileName(const PString& name) {
  for (uint8_t k = 1; k <= MaxFields; k++)
    if (SameText(name, IndexFileNameOf(k))) return true;
  return false;
}

int32_t RunCheck() {
  const int32_t before = ProblemCount();
  const int32_t unreadBefore = ReadFailureCount();
  std::vector<uint8_t> data;
  const WholeFile got = ReadWhole(DataFileName(), &data);
  if (got == WholeFile::Missing) Refuse(Txt::NoDatabase + Utf8Of(Db().Name));
  Layout layout;
  if (got == WholeFile::Read && CheckDataFile(data, &layout)) {
    const std::vector<bool> listed = CheckDeletionList(layout);
    const uint8_t n = layout.Header.FieldCount;
    std::vector<std::vector<bool>> held(n + 1u);
    std::vector<bool> readable(n + 1u, false);
    BeginProgress(n);
    for (uint8_t k = 1; k <= n; k++) {
      readable[k] = CheckIndexFile(k, data, layout, listed, &held[k]);
      StepProgress(k);
    }
    EndProgress();
    // A slot no index holds and the list does not name is lost to the
    // user; one that only some index files hold is told for each. Lost
    // is known only when every file was read.
    const bool allRead = ReadFailureCount() == unreadBefore;
    for (int64_t j = 0; n > 0 && j < layout.Grid.Slots; j++) {
      if (listed[j]) continue;
      const int64_t position = layout.Grid.Start + j * layout.Grid.RecordSize;
      uint8_t holding = 0;
      for (uint8_t k = 1; k <= n; k++) holding += held[k][j] ? 1 : 0;
      if (holding == 0) {
        if (allRead) Problem(RecordText(layout, position) + " není v žádném indexu ani v seznamu smazaných");
      } else if (holding < n) {
        for (uint8_t k = 1; k <= n; k++) {
          if (readable[k] && !held[k][j]) Problem(IndexText(layout, k) + ": chybí " + RecordText(layout, position));
        }
      }
    }
  }
  LeftoverSurvey leftovers;
  SurveyLeftovers(&leftovers);
  for (int32_t i = 0; i < leftovers.Count; i++) {
    const PString& name = leftovers.Names[i];
    Litter((IsIndexFileName(name) ? "Soubor, který k databázi nepatří: " : "Zbylý soubor nedokončeného příkazu: ") +
           Utf8Of(name));
  }
  // A name that could not be looked up may be a file or none: it is told as
  // a file that cannot be read, never as litter.
  for (int32_t i = 0; i < leftovers.UnreadableCount; i++) ReadFailure(Utf8Of(leftovers.Unreadable[i]));
  return ProblemCount() - before;
}

int CheckDatabase() {
  SelectDatabase(Options.Args[0]);
  LockSelectedDatabase();
  if (RunCheck() > 0) return ExitProblems;
  Note("Databáze " + Utf8Of(Db().Name) + " je v pořádku.");
  return ExitDone;
}

// ---- info ----

// As the lines tell it: -1 for a file that is not there or cannot be opened.
static int64_t SizeOf(const PString& name) { return std::max<int64_t>(FileSizeOf(name), -1); }

static void Out(const std::string& line) { std::printf("%s\n", line.c_str()); }

int InfoDatabase() {
  SelectDatabase(Options.Args[0]);
  OpenSelectedDatabase();
  // The status report's own words (Kamenický) around the user's (the code page).
  const auto K = [](const PString& text) { return Utf8Of(text, CodePage::Kamenicky); };
  Out(K(Msg::StatusDatabase) + Utf8Of(Db().Name) + K(Msg::StatusCreated) + K(DateTimeText(Db().Header.Created)) +
      K(Msg::FullStop));
  Out(K(Msg::StatusLastChange) + K(DateTimeText(Db().Header.LastChange)));
  // The program's words, their count in agreement ("1 záznam", "22 záznamy").
  Out(K(Msg::StatusRecords) + Counted(Db().Header.LiveRecordCount, "záznam", "záznamy", "záznamů") + K(Msg::FullStop));
  Out(K(Msg::StatusFreeRecords) + N(FreeRecordEstimate()));
  Out(K(Msg::StatusFieldCount) + N(Db().Header.FieldCount));
  for (uint8_t i = 1; i <= Db().Header.FieldCount; i++) {
    Out(K(Msg::StatusFieldName) + N(i) + K(Msg::StatusIs) + Utf8Of(Db().Fields[i].Name));
    Out(K(Msg::StatusFieldLength) + N(i) + K(Msg::StatusIs) + N(Db().Fields[i].Length));
  }
  const int64_t listSize = SizeOf(DeletionListName());
  const int64_t deleted = ListedCountOfSize(listSize);
  Out("Smazaných záznamů " + N(deleted));
  // Each file under its name as it stands on disk, with its size.
  const auto file = [](const PString& name, int64_t size) {
    PString spelt;
    FileSpelling(name, &spelt);
    TakePendingIoError();
    Out("Soubor " + Utf8Of(spelt) + ": " + Counted(size, "bajt", "bajty", "bajtů"));
  };
  file(DataFileName(), SizeOf(DataFileName()));
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) file(IndexFileNameOf(k), SizeOf(IndexFileNameOf(k)));
  if (listSize >= 0) file(DeletionListName(), listSize);
  return ExitDone;
}

// ---- list ----

// "2026-12-24 10:15", for a line that scripts sort and read.
static std::string StampText(PackedDateTime packed) {
  const DosDateTime when = UnpackDateTime(packed);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", when.Year, when.Month, when.Day, when.Hour, when.Minute);
  return text;
}

// One database of the directory: its line, or its line marked damaged.
static void ListOne(const std::string& base) {
  std::string bytes;
  if (!CodePageTextOf(base, Options.Page, &bytes) || bytes.empty() || bytes.size() > 8 ||
      !DatabaseNameAcceptable(BytesText(bytes))) {
    return;
  }
  NameDatabase(BytesText(bytes));
  DosFile file;
  FileBind(file, DataFileName());
  if (FileOpen(file) != 0) {
    TakePendingIoError();
    return;
  }
  const int64_t size = FileSize(file);
  uint8_t header[HeaderSize] = {};
  const bool whole = size >= HeaderSize && FileRead(file, header, HeaderSize) == 0;
  TakePendingIoError();
  if (!whole || !SameMagic(header, DataFileMagic)) {
    FileClose(file);
    return;  // not a database: no magic
  }
  // Its own copy: the store's database is not this one.
  DatabaseHeaderT found = {};
  FieldDef fields[MaxFields + 1];
  DecodeHeader(header, found);
  std::string state = "v pořádku";
  // A database another program has open may be in the middle of a change:
  // that is what is told, not what its files say at this moment.
  const LockState lock = TryLockDatabase();
  if (lock == LockState::Held) {
    state = Txt::ListInUse;
  } else if (!HeaderIsSound(found)) {
    state = "poškozena: hlavička";
  } else {
    for (uint8_t k = 1; k <= found.FieldCount; k++) {
      uint8_t def[FieldDefSize];
      if (FileRead(file, def, FieldDefSize) != 0) {
        state = "poškozena: definice polí";
        break;
      }
      DecodeFieldDef(def, fields[k]);
    }
    TakePendingIoError();
    if (state == "v pořádku") {
      if (found.LiveRecordCount > GridOf(fields, found.FieldCount, size).Slots) state = "poškozena: počet záznamů";
      for (uint8_t k = 1; k <= found.FieldCount && state == "v pořádku"; k++) {
        const int64_t indexSize = SizeOf(IndexFileNameOf(k));
        if (indexSize < MagicSize) state = "poškozena: chybí index " + Utf8Of(IndexFileNameOf(k));
      }
      if (state == "v pořádku") {
        LeftoverSurvey leftovers;
        SurveyLeftovers(&leftovers);
        if (leftovers.Count > 0) {
          state = "nedokončený příkaz";
        } else if (leftovers.UnreadableCount > 0) {
          state = "nelze přečíst: " + Utf8Of(leftovers.Unreadable[0]);
        }
      }
    }
  }
  FileClose(file);
  TakePendingIoError();
  if (lock == LockState::Taken) ReleaseDatabaseLock();
  const int64_t listSize = SizeOf(DeletionListName());
  const int64_t deleted = ListedCountOfSize(listSize);
  Out(Utf8Of(Db().Name) + "\t" + N(found.FieldCount) + "\t" + N(found.LiveRecordCount) + "\t" +
      N(deleted) + "\t" + StampText(found.LastChange) + "\t" + state);
}

int ListDatabases() {
  const std::string named = Options.Args.empty() ? "." : Options.Args[0];
  if (chdir(named.c_str()) != 0) Refuse(Txt::NoSuchDirectory + named + ": " + FileErrorText(errno));
  DIR* dir = opendir(".");
  if (dir == nullptr) Refuse(Txt::NoSuchDirectory + named + ": " + FileErrorText(errno));
  std::vector<std::string> bases;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const size_t extension = sizeof DataFileExtension - 1;
    if (name.size() > extension && strcasecmp(name.c_str() + name.size() - extension, DataFileExtension) == 0) {
      bases.push_back(name.substr(0, name.size() - extension));
    }
  }
  closedir(dir);
  std::sort(bases.begin(), bases.end());
  Out("jméno\tpole\tzáznamy\tsmazané\tposlední změna\tstav");
  for (const std::string& base : bases) ListOne(base);
  return ExitDone;
}
