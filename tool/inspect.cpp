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
#include <cstring>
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

static std::string N(int64_t n) { return std::to_string(n); }

// ---- The check ----
// Every file is read in blocks, never whole, so that what the check holds
// does not grow with the records beyond a few bits a record. The data file
// is read once in windows of whole records, in order; the index files are
// read in their order. Where an index entry points into a window read
// before the last one, its key was compared with the record's value while
// that window was in memory, in a pass over every index file that only
// marks the records whose value some key of the file differs from; the
// window read last stays for the index files' own turns.

namespace {
// The database as the check reads it from the data file: the header, the
// definitions and the grid they give.
struct Layout {
  DatabaseHeaderT Header = {};
  FieldDef Fields[MaxFields + 1];
  RecordGrid Grid;
  int64_t Size = 0;
};

// An index file as its first look found it.
enum class IndexState : uint8_t { Missing, Unreadable, NotIndex, Sound };

// The check's hold on the database's files. The index files that are sound
// stay open from the first look to their turn.
struct CheckRun {
  Layout Shape;
  DosFile Data;
  bool DataFailed = false;          // a read of the data file failed: told, and the check ends
  std::vector<uint8_t> Window;      // records [WindowFrom, WindowFrom + WindowCount), whole
  int64_t WindowFrom = 0, WindowCount = 0;
  DosFile Index[MaxFields + 1];
  IndexState State[MaxFields + 1] = {};
  int64_t IndexSize[MaxFields + 1] = {};
  // By slot: a key of the file differs from the value of the record it
  // points to, for the records of the windows before the last.
  std::vector<bool> Differs[MaxFields + 1];
};

// A walk over an index file's entries, each seen in place in the file's
// block when it lies whole there.
struct EntryWalk {
  DosFile* File = nullptr;
  int64_t Size = 0;                 // the file's
  int64_t At = 0;                   // where the next entry begins
  const uint8_t* Block = nullptr;   // the block's bytes from At on
  uint32_t InBlock = 0;
  uint8_t Whole[MaxIndexEntrySize]; // an entry that crosses the block's end
};

enum class EntryRead : uint8_t { Entry, End, CutOff, Failed };
}  // namespace

// The records a window holds: 16 MiB of them, at least one.
static int64_t WindowRecords(const RecordGrid& grid) {
  constexpr int64_t WindowBytes = 16 << 20;
  return grid.RecordSize > 0 ? std::max<int64_t>(1, WindowBytes / grid.RecordSize) : 1;
}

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

// A read of the data file failed: said once, and nothing more that needs
// its bytes is told.
static void DataReadFailed(CheckRun& run) {
  TakePendingIoError();
  if (!run.DataFailed) ReadFailure(Utf8Of(DataFileName()));
  run.DataFailed = true;
}

// ---- The data file ----

// Header and definitions into the run's layout, and what the file's size
// tells; false when the rest of the database cannot be read from them (or
// a read failed, which is told).
static bool CheckDataHead(CheckRun& run) {
  Layout& layout = run.Shape;
  const int64_t size = FileSize(run.Data);
  uint8_t head[HeaderSize];
  if (size < 0 || (size >= HeaderSize && FileRead(run.Data, head, HeaderSize) != 0)) {
    DataReadFailed(run);
    return false;
  }
  if (size < HeaderSize) {
    Problem("Datový soubor je kratší než jeho hlavička: " + Utf8Of(DataFileName()));
    return false;
  }
  DatabaseHeaderT& header = layout.Header;
  DecodeHeader(head, header);
  if (!SameMagic(head, DataFileMagic)) {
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
  if (size < RecordAreaStartOf(header.FieldCount)) {
    Problem("Datový soubor je kratší než definice jeho polí");
    return false;
  }
  for (uint8_t k = 1; k <= header.FieldCount; k++) {
    uint8_t def[FieldDefSize];
    if (FileRead(run.Data, def, FieldDefSize) != 0) {
      DataReadFailed(run);
      return false;
    }
    DecodeFieldDef(def, layout.Fields[k]);
    if (def[0] == 0 || def[0] > MaxFieldNameLength) {
      Problem("Definice pole " + N(k) + " má jméno délky " + N(def[0]) + " (má být 1 až 16)");
    }
  }
  layout.Size = size;
  layout.Grid = GridOf(layout.Fields, header.FieldCount, layout.Size);
  const RecordGrid& grid = layout.Grid;
  const int64_t area = layout.Size - grid.Start;
  if (grid.RecordSize > 0 && area % grid.RecordSize != 0) {
    Problem("Na konci datového souboru je neúplný záznam (" + Counted(area % grid.RecordSize, "bajt", "bajty", "bajtů") + ")");
  }
  if (grid.RecordSize == 0 && area > 0) Problem("Databáze bez polí má za definicemi " + Counted(area, "bajt", "bajty", "bajtů"));
  return true;
}

// The window of the records from slot from on, and the values there longer
// than their fields told; false when the data file fails.
static bool LoadWindow(CheckRun& run, int64_t from) {
  const Layout& layout = run.Shape;
  const RecordGrid& grid = layout.Grid;
  run.WindowFrom = from;
  run.WindowCount = std::min(WindowRecords(grid), grid.Slots - from);
  const int64_t bytes = run.WindowCount * grid.RecordSize;
  if (run.Window.size() < static_cast<size_t>(bytes)) run.Window.resize(static_cast<size_t>(bytes));
  if (FileSeek(run.Data, grid.Start + from * grid.RecordSize) != 0 ||
      FileRead(run.Data, run.Window.data(), static_cast<uint32_t>(bytes)) != 0) {
    DataReadFailed(run);
    return false;
  }
  for (int64_t j = 0; j < run.WindowCount; j++) {
    const uint8_t* slot = run.Window.data() + j * grid.RecordSize;
    for (uint8_t k = 1; k <= layout.Header.FieldCount; k++) {
      const FieldDef& def = layout.Fields[k];
      if (slot[0] > def.Length) {
        Problem(RecordText(layout, grid.Start + (from + j) * grid.RecordSize) + ", pole " + Utf8Of(def.Name) +
                ": hodnota delší (" + N(slot[0]) + ") než pole (" + N(def.Length) + ")");
      }
      slot += def.Length + 1;
    }
  }
  return true;
}

// Field's slot in record slot (0-based), or null when the window does not
// hold that record.
static const uint8_t* WindowSlot(const CheckRun& run, uint8_t field, int64_t slot) {
  if (slot < run.WindowFrom || slot >= run.WindowFrom + run.WindowCount) return nullptr;
  return run.Window.data() + (slot - run.WindowFrom) * run.Shape.Grid.RecordSize +
         SlotOffsetOf(run.Shape.Fields, field);
}

// Whether the key is the slot's value, as DecodeSlot reads it.
static bool KeyIsSlotValue(const uint8_t* key, uint8_t keyLength, const uint8_t* slot, uint8_t fieldLength) {
  const uint8_t n = std::min(slot[0], fieldLength);
  return n == keyLength && std::memcmp(key, slot + 1, n) == 0;
}

// The value of field in the record at position (a slot of the grid), read
// from the data file; false when the read fails (told).
static bool ReadValue(CheckRun& run, uint8_t field, int64_t position, PString* value) {
  const uint8_t length = run.Shape.Fields[field].Length;
  uint8_t slot[MaxSlotSize];
  if (FileSeek(run.Data, position + SlotOffsetOf(run.Shape.Fields, field)) != 0 ||
      FileRead(run.Data, slot, length + 1u) != 0) {
    DataReadFailed(run);
    return false;
  }
  DecodeSlot(slot, length, *value);
  return true;
}

// ---- Walking an index file ----

static bool WalkFrom(EntryWalk& walk, int64_t at) {
  walk.At = at;
  walk.InBlock = 0;
  return FileSeek(*walk.File, at) == 0;
}

// NextEntry where the entry is not wholly in the block seen: the block
// loaded, or the entry read across its end.
static EntryRead NextEntryLoading(EntryWalk& walk, const uint8_t** entry) {
  if (walk.At >= walk.Size) return EntryRead::End;
  if (walk.InBlock == 0 && (FilePeek(*walk.File, &walk.Block, &walk.InBlock) != 0 || walk.InBlock == 0)) {
    return EntryRead::Failed;
  }
  const uint32_t size = walk.Block[0] + static_cast<uint32_t>(IndexEntryOverhead);
  if (walk.At + size > walk.Size) return EntryRead::CutOff;
  if (size <= walk.InBlock) {
    *entry = walk.Block;
    walk.Block += size;
    walk.InBlock -= size;
    FileSkip(*walk.File, size);
  } else {
    walk.InBlock = 0;
    if (FileRead(*walk.File, walk.Whole, size) != 0) return EntryRead::Failed;
    *entry = walk.Whole;
  }
  walk.At += size;
  return EntryRead::Entry;
}

// The next entry's bytes into *entry (valid up to the next operation on the
// walk's file); the walk moves past it. Most entries lie whole in the block
// seen, and take this path alone.
static inline EntryRead NextEntry(EntryWalk& walk, const uint8_t** entry) {
  if (walk.InBlock > 0) {
    const uint32_t size = walk.Block[0] + static_cast<uint32_t>(IndexEntryOverhead);
    if (size <= walk.InBlock && walk.At + size <= walk.Size) {
      *entry = walk.Block;
      walk.Block += size;
      walk.InBlock -= size;
      walk.At += size;
      FileSkip(*walk.File, size);
      return EntryRead::Entry;
    }
  }
  return NextEntryLoading(walk, entry);
}

// The entry that begins at offset at, read again; the walk goes on where it
// stood. False when a read fails.
static bool ReadEntryAt(EntryWalk& walk, int64_t at, IndexEntry* entry) {
  uint8_t bytes[MaxIndexEntrySize];
  const int64_t back = walk.At;
  const bool read = FileSeek(*walk.File, at) == 0 && FileRead(*walk.File, bytes, 1) == 0 &&
                    FileRead(*walk.File, bytes + 1, bytes[0] + static_cast<uint32_t>(IndexEntryOverhead) - 1) == 0;
  if (read) DecodeIndexEntry(bytes, *entry);
  return WalkFrom(walk, back) && read;
}

// Opens each index file and reads its magic; the sound ones stay open.
static void OpenIndexFiles(CheckRun& run) {
  for (uint8_t k = 1; k <= run.Shape.Header.FieldCount; k++) {
    DosFile& file = run.Index[k];
    FileBind(file, IndexFileNameOf(k));
    const uint16_t code = FileOpen(file);
    run.IndexSize[k] = code == 0 ? FileSize(file) : -1;
    IndexState& state = run.State[k];
    uint8_t magic[MagicSize];
    if (code != 0) {
      state = code == DosErrNotFound ? IndexState::Missing : IndexState::Unreadable;
    } else if (run.IndexSize[k] < 0) {
      state = IndexState::Unreadable;
    } else if (run.IndexSize[k] < MagicSize) {
      state = IndexState::NotIndex;
    } else if (FileRead(file, magic, MagicSize) != 0) {
      state = IndexState::Unreadable;
    } else {
      state = SameMagic(magic, IndexMagic) ? IndexState::Sound : IndexState::NotIndex;
    }
    if (state != IndexState::Sound && file.IsOpen) FileClose(file);
    TakePendingIoError();
  }
}

// For the window in memory: each record of it whose value a key of field's
// index file differs from, marked. A file that fails to read is closed and
// unreadable from then on. The entries are scattered over the window, each
// slot a miss of the processor's caches: a few are held back, their slots
// fetched ahead, so that the misses overlap.
static void MarkDiffering(CheckRun& run, uint8_t field) {
  const RecordGrid& grid = run.Shape.Grid;
  const uint8_t length = run.Shape.Fields[field].Length;
  const int32_t offset = SlotOffsetOf(run.Shape.Fields, field);
  const int64_t low = grid.Start + run.WindowFrom * grid.RecordSize;
  const int64_t high = low + run.WindowCount * grid.RecordSize;
  std::vector<bool>& differs = run.Differs[field];
  if (differs.empty()) differs.assign(static_cast<size_t>(grid.Slots), false);
  struct Held {
    int64_t Slot;
    const uint8_t* Value;
    uint8_t Length;
    uint8_t Key[255];
  };
  constexpr int32_t Ahead = 8;
  Held held[Ahead];
  int64_t count = 0;
  const auto compare = [&](const Held& h) {
    if (!KeyIsSlotValue(h.Key, h.Length, h.Value, length)) differs[h.Slot] = true;
  };
  EntryWalk walk;
  walk.File = &run.Index[field];
  walk.Size = run.IndexSize[field];
  EntryRead read = WalkFrom(walk, MagicSize) ? EntryRead::Entry : EntryRead::Failed;
  const uint8_t* entry = nullptr;
  while (read != EntryRead::Failed && (read = NextEntry(walk, &entry)) == EntryRead::Entry) {
    const int64_t position = GetInt32(entry + 1);
    if (position < low || position >= high || (position - low) % grid.RecordSize != 0) continue;
    Held& h = held[count % Ahead];
    if (count >= Ahead) compare(h);
    h.Slot = (position - grid.Start) / grid.RecordSize;
    h.Value = run.Window.data() + (position - low) + offset;
    __builtin_prefetch(h.Value);
    h.Length = entry[0];
    std::memcpy(h.Key, entry + 5, entry[0]);
    count++;
  }
  for (int64_t i = std::max<int64_t>(0, count - Ahead); i < count; i++) compare(held[i % Ahead]);
  if (read == EntryRead::Failed) {
    TakePendingIoError();
    FileClose(run.Index[field]);
    TakePendingIoError();
    run.State[field] = IndexState::Unreadable;
  }
}

// ---- The deletion list ----

// The listed slots, true each; problems of the deletion list said. A list
// that cannot be read lists none.
static std::vector<bool> CheckDeletionList(const Layout& layout) {
  std::vector<bool> listed(static_cast<size_t>(layout.Grid.Slots), false);
  const std::string name = Utf8Of(DeletionListName());
  ListedFile list;
  OpenListedFile(&list);
  if (list.Found == ListFound::Read && list.Size > 0) {
    if (!list.MagicSound) Problem("Seznam smazaných nemá svou značku: " + name);
    if (list.Size >= MagicSize && (list.Size - MagicSize) % 4 != 0) {
      Problem("Seznam smazaných má na konci " + Counted((list.Size - MagicSize) % 4, "bajt", "bajty", "bajtů") +
              " mimo čtyřbajtovou mřížku: " + name);
    }
  }
  int32_t position = 0;
  while (NextListed(&list, &position)) {
    const int64_t slot = SlotAt(layout.Grid, position);
    if (slot < 0) {
      Problem("Seznam smazaných uvádí pozici mimo záznamy: " + N(position));
    } else if (listed[slot]) {
      Problem("Seznam smazaných uvádí " + RecordText(layout, position) + " dvakrát");
    } else {
      listed[slot] = true;
    }
  }
  CloseListedFile(&list);
  if (list.Found == ListFound::Unreadable) {
    ReadFailure(name);
    listed.assign(listed.size(), false);
  }
  return listed;
}

// ---- An index file's turn ----

// One index file against the data file; which slots it holds goes into
// held. False when it cannot be read as an index at all: one line says so,
// not one for each record it lacks.
static bool CheckIndexFile(CheckRun& run, uint8_t field, const std::vector<bool>& listed, std::vector<bool>* held) {
  const Layout& layout = run.Shape;
  const std::string name = Utf8Of(IndexFileNameOf(field));
  held->assign(static_cast<size_t>(layout.Grid.Slots), false);
  switch (run.State[field]) {
    case IndexState::Missing:
      Problem(IndexText(layout, field) + ": soubor chybí");
      return false;
    case IndexState::Unreadable:
      ReadFailure(name);
      return false;
    case IndexState::NotIndex:
      Problem(IndexText(layout, field) + ": soubor nemá značku indexu");
      return false;
    case IndexState::Sound:
      break;
  }
  const std::vector<bool>& differs = run.Differs[field];
  const uint8_t length = layout.Fields[field].Length;
  EntryWalk walk;
  walk.File = &run.Index[field];
  walk.Size = run.IndexSize[field];
  bool failed = !WalkFrom(walk, MagicSize);
  int64_t entries = 0;
  IndexEntry entry;
  PString value;
  // The order: every key that the program could never have left behind an
  // earlier one, that one named; not only neighbours, and not what removed
  // entries can leave.
  StartOrderCheck();
  while (!failed && !run.DataFailed) {
    const int64_t at = walk.At;
    const uint8_t* bytes = nullptr;
    const EntryRead read = NextEntry(walk, &bytes);
    if (read == EntryRead::End) break;
    if (read == EntryRead::Failed) {
      failed = true;
      break;
    }
    if (read == EntryRead::CutOff) {
      Problem(IndexText(layout, field) + ": neúplný záznam indexu na konci (od bajtu " + N(at) + ")");
      break;
    }
    DecodeIndexEntry(bytes, entry);
    const auto where = [&] { return IndexText(layout, field) + ", položka " + N(entries + 1); };
    if (entry.TrailingLength != entry.Key.Length) {
      Problem(where() + ": koncová délka " + N(entry.TrailingLength) + " neodpovídá délce klíče " + N(entry.Key.Length));
    }
    const int64_t slot = SlotAt(layout.Grid, entry.RecordPos);
    if (slot < 0) {
      Problem(where() + ": ukazuje na pozici mimo záznamy (" + N(entry.RecordPos) + ")");
    } else {
      if (listed[slot]) Problem(where() + ": ukazuje na smazaný " + RecordText(layout, entry.RecordPos));
      if ((*held)[slot]) Problem(where() + ": " + RecordText(layout, entry.RecordPos) + " je v indexu podruhé");
      (*held)[slot] = true;
      // The value is read only where the key may differ from it.
      const uint8_t* inWindow = WindowSlot(run, field, slot);
      bool same = true;
      if (inWindow != nullptr) {
        same = KeyIsSlotValue(entry.Key.Chars, entry.Key.Length, inWindow, length);
        if (!same) DecodeSlot(inWindow, length, value);
      } else if (!differs.empty() && differs[slot]) {
        if (!ReadValue(run, field, entry.RecordPos, &value)) break;
        same = SameText(value, entry.Key);
      }
      if (!same) {
        Problem(where() + ": klíč „" + Utf8Of(entry.Key) + "“ není hodnota pole („" + Utf8Of(value) + "“) v " +
                RecordText(layout, entry.RecordPos));
      }
    }
    // The key stands in the entry after its length byte and RecordPos.
    const int64_t earlier = CheckKeyOrder(bytes + 5, entry.Key.Length, at);
    if (earlier >= 0) {
      IndexEntry before;
      if (!ReadEntryAt(walk, earlier, &before)) {
        failed = true;
        break;
      }
      Problem(where() + ": klíč „" + Utf8Of(entry.Key) + "“ stojí za klíčem „" + Utf8Of(before.Key) + "“, který se řadí za něj");
    }
    entries++;
  }
  EndOrderCheck();
  FileClose(run.Index[field]);
  TakePendingIoError();
  std::vector<bool>().swap(run.Differs[field]);
  if (failed) ReadFailure(name);
  if (failed || run.DataFailed) {
    held->assign(held->size(), false);
    return false;
  }
  if (entries != layout.Header.LiveRecordCount) {
    Problem(IndexText(layout, field) + ": " + Counted(entries, "položka", "položky", "položek") + ", hlavička udává " +
            Counted(layout.Header.LiveRecordCount, "záznam", "záznamy", "záznamů"));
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

// Everything after the data file's head: the windows, the deletion list,
// each index file and what they hold between them.
static void CheckRecords(CheckRun& run, int32_t unreadBefore) {
  const Layout& layout = run.Shape;
  const uint8_t n = layout.Header.FieldCount;
  OpenIndexFiles(run);
  const int64_t per = WindowRecords(layout.Grid);
  for (int64_t from = 0; from < layout.Grid.Slots; from += per) {
    if (!LoadWindow(run, from)) return;
    if (from + per >= layout.Grid.Slots) break;
    for (uint8_t k = 1; k <= n; k++) {
      if (run.State[k] == IndexState::Sound) MarkDiffering(run, k);
    }
  }
  const std::vector<bool> listed = CheckDeletionList(layout);
  std::vector<std::vector<bool>> held(n + 1u);
  std::vector<bool> readable(n + 1u, false);
  BeginProgress(n);
  for (uint8_t k = 1; k <= n && !run.DataFailed; k++) {
    readable[k] = CheckIndexFile(run, k, listed, &held[k]);
    StepProgress(k);
  }
  EndProgress();
  if (run.DataFailed) return;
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

int32_t RunCheck() {
  const int32_t before = ProblemCount();
  const int32_t unreadBefore = ReadFailureCount();
  CheckRun run;
  FileBind(run.Data, DataFileName());
  const uint16_t code = FileOpen(run.Data);
  TakePendingIoError();
  if (code == DosErrNotFound) Refuse(Txt::NoDatabase + Utf8Of(Db().Name));
  if (code != 0) {
    ReadFailure(Utf8Of(DataFileName()));
  } else {
    if (CheckDataHead(run)) CheckRecords(run, unreadBefore);
    for (DosFile& index : run.Index) {
      if (index.IsOpen) FileClose(index);
    }
    FileClose(run.Data);
    TakePendingIoError();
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
  // Year first and zero-padded, so sorting the text also sorts by time.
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
