// store/journal.cpp — the rollback journal: written before a command changes
// a file, erased as its commit, played back at the next opening when the
// command did not get that far. See store/journal.h for the layout.
// Owns: the journal file, the backups, the plan of the command under
// way, the recovery notice, and whether backups may be left over.
// Used by: the record operations, the creation and OpenDataFile.
// Leaves to callers: the changes and their own failure messages.
// Why backups by rename: the old version of a replaced file must survive
// until the commit, and a rename is atomic on every file system the program
// meets, FAT on a stick included, where hard links are not to be had.
#include "store/journal.h"

#include <bit>
#include <cstring>

#include "dos/exit.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/layout.h"
#include "store/own.h"
#include "store/store.h"

inline constexpr uint8_t JournalMagic[4] = {0x5A, 0x4A, 0x52, 0x4E};
inline constexpr uint8_t KindOldCommand = 1;  // a journal of before the append bound
inline constexpr uint8_t KindCreation = 2;
inline constexpr uint8_t KindCommand = 3;
inline constexpr int32_t ListNone = -1;       // no deletion list existed
inline constexpr int32_t ListUntouched = -2;  // the command leaves it alone
inline constexpr int32_t OldHeadSize = 19;
inline constexpr int32_t RegionCountAt = JournalHeadSize - 1;
inline constexpr uint8_t RegionData = 0, RegionList = 1, RegionMadeIndex = 2;

static DosFile JournalFile;         // open while a creation holds its journal
static bool JournalMadeHere = false;  // that journal was created by this program
static uint32_t PlanBackedUp = 0;   // the backups of the command under way
static bool BackupsMayRemain = false;
static bool RecoveryUndidCommand = false;

// The old versions of index files that committed commands left as the next
// rewrites' files (spares); erased when the program ends. Each is the rewrite
// name of an index file, of whichever database it was.
static PString SpareNames[MaxFields];
static int32_t SpareCount = 0;
static bool SpareExitStepRegistered = false;

// The files a bit of BackedUp stands for.
static PString BackedUpName(uint32_t bit) {
  if (bit == JournalListBit) return DeletionListName();
  if (bit == JournalDataBit) return DataFileName();
  return IndexFileNameOf(static_cast<uint8_t>(std::countr_zero(bit) + 1));
}

uint32_t AllIndexBits() {
  const uint8_t n = Db().Header.FieldCount <= MaxFields ? Db().Header.FieldCount : MaxFields;
  return (1u << n) - 1;
}

// CRC-32 (the polynomial of zip and PNG), bit by bit: a journal is small.
static uint32_t Crc32(const uint8_t* bytes, int32_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (int32_t i = 0; i < count; i++) {
    crc ^= bytes[i];
    for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// ---- Writing ----

static uint8_t Journal[MaxJournalSize];
static int32_t JournalSize = 0;

static void StartJournal(uint8_t kind, uint32_t backedUp, int32_t dataSize, int32_t listSize, int32_t appendAtMost) {
  std::memcpy(Journal, JournalMagic, 4);
  Journal[4] = kind;
  Journal[5] = Db().Header.FieldCount;
  PutUint32(Journal + 6, backedUp);
  PutInt32(Journal + 10, dataSize);
  PutInt32(Journal + 14, listSize);
  PutInt32(Journal + 18, appendAtMost);
  Journal[RegionCountAt] = 0;
  JournalSize = JournalHeadSize;
}

// The old bytes of file from offset; false when they cannot be read.
static bool AddRegion(uint8_t fileId, DosFile& file, int64_t offset, uint16_t length) {
  uint8_t* region = Journal + JournalSize;
  region[0] = fileId;
  PutInt32(region + 1, static_cast<int32_t>(offset));
  region[5] = static_cast<uint8_t>(length & 0xFF);
  region[6] = static_cast<uint8_t>(length >> 8);
  if (length > 0 && (FileSeek(file, offset) != 0 || FileRead(file, region + RegionHeadSize, length) != 0)) {
    return false;
  }
  JournalSize += RegionHeadSize + length;
  Journal[RegionCountAt]++;
  return true;
}

// Creates the journal file (never over an existing one: that would be a
// command nobody recovered; *created tells whether this call made it), or
// rewrites the open one, writes it whole and flushes it and its name.
static uint16_t PutJournal(DosFile& file, bool create, bool* created) {
  PutUint32(Journal + JournalSize, Crc32(Journal, JournalSize));
  const uint32_t size = static_cast<uint32_t>(JournalSize + 4);
  *created = false;
  if (create) {
    FileBind(file, JournalName());
    if (FileCreateNew(file) != 0) return PendingIoError;
    *created = true;
  } else if (FileSeek(file, 0) != 0 || FileTruncate(file, 0) != 0) {
    return PendingIoError;
  }
  uint16_t code = FileWrite(file, Journal, size);
  if (code == 0) code = FileFlush(file);
  if (create) {
    const uint16_t closed = FileClose(file);
    if (code == 0) code = closed;
  }
  if (code == 0) code = FileSyncDirectory(JournalName());
  return code;
}

// Backups a committed command could not erase would be taken for this
// command's own at a playback: they go before its journal is written.
static void EraseBackupsOf(uint32_t bits) {
  for (uint32_t bit = 1; bit <= JournalDataBit; bit <<= 1) {
    if ((bits & bit) == 0) continue;
    const uint16_t code = FileErase(BackupNameOf(BackedUpName(bit)));
    if (code != 0 && code != DosErrNotFound) BackupsMayRemain = true;
  }
  TakePendingIoError();
}

static void EraseAllBackups() {
  BackupsMayRemain = false;
  EraseBackupsOf(AllIndexBits() | JournalListBit | JournalDataBit);
}

void BeginChange(const ChangePlan& plan) {
  TakePendingIoError();
  if (BackupsMayRemain) {
    EraseAllBackups();
    if (BackupsMayRemain) SayAndEnd(Msg::CannotWriteFile, 0);
  }
  const int64_t dataSize = FileSize(DataFile());
  int32_t listSize = ListUntouched;
  int64_t listTail = 0;
  if (plan.ListAppended) {
    const int64_t size = DeletionListFile().IsOpen ? FileSize(DeletionListFile()) : ListNone;
    listSize = static_cast<int32_t>(size);
    // An append writes over 1 to 3 stray bytes at the end (deletions.cpp).
    if (size > MagicSize) listTail = (size - MagicSize) % 4;
  }
  bool ok = dataSize >= 0 && dataSize <= MaxFileSize && plan.AppendAtMost >= 0 && plan.AppendAtMost <= MaxFileSize;
  if (ok) {
    StartJournal(KindCommand, plan.BackedUp | (plan.DataReplaced ? JournalReplacedBit : 0),
                 static_cast<int32_t>(dataSize), listSize, static_cast<int32_t>(plan.AppendAtMost));
    ok = AddRegion(RegionData, DataFile(), 0, static_cast<uint16_t>(dataSize < HeaderSize ? dataSize : HeaderSize));
  }
  if (ok && plan.SlotPos > 0) ok = AddRegion(RegionData, DataFile(), plan.SlotPos, static_cast<uint16_t>(RecordSize()));
  // Records are appended from the end of the last whole one: the bytes of
  // a record cut off behind it are written over, and kept here.
  const int64_t recordsEnd = RecordAreaEnd();
  if (ok && plan.AppendAtMost > 0 && dataSize > recordsEnd) {
    ok = AddRegion(RegionData, DataFile(), recordsEnd, static_cast<uint16_t>(dataSize - recordsEnd));
  }
  if (ok && listTail > 0) {
    ok = AddRegion(RegionList, DeletionListFile(), listSize - listTail, static_cast<uint16_t>(listTail));
  }
  for (uint8_t field = 1; ok && field <= MaxFields; field++) {
    if ((plan.Made & IndexBit(field)) != 0) ok = AddRegion(RegionMadeIndex, DataFile(), field, 0);
  }
  DosFile file;
  bool created = false;
  if (!ok || PutJournal(file, true, &created) != 0) {
    // Nothing has changed yet: a journal that did get written goes again.
    if (file.IsOpen) FileClose(file);
    if (created) FileErase(JournalName());
    TakePendingIoError();
    SayAndEnd(Msg::CannotWriteFile, 0);
  }
  PlanBackedUp = plan.BackedUp;
}

uint16_t JournalSwapIn(DosFile& rewrite) { return FileSwapIn(rewrite, BackupSuffix); }

// The backup keeps the file's spelling, so that a playback gives it back.
uint16_t JournalErase(const PString& name) {
  PString spelt;
  if (FileSpelling(name, &spelt) != 0) return PendingIoError;
  return FileRenameAsSpelt(name, Concat(spelt, BackupSuffix));
}

uint16_t JournalPlaceNew(DosFile& rewrite) { return FilePlace(rewrite); }

// The first size bytes of from, written to to from its offset 0.
static bool CopyBytes(DosFile& from, DosFile& to, int64_t size) {
  static uint8_t block[FileBlockSize];
  for (int64_t at = 0; at < size; at += FileBlockSize) {
    const uint32_t n = static_cast<uint32_t>(size - at < FileBlockSize ? size - at : FileBlockSize);
    if (FileSeek(from, at) != 0 || FileRead(from, block, n) != 0 || FileSeek(to, at) != 0 ||
        FileWrite(to, block, n) != 0) {
      return false;
    }
  }
  return true;
}

// The data file's content made that of its copy again, in place, so that
// the lock held on it stays on the file under the name.
static bool CopyDataFileBack() {
  DosFile copy;
  FileBind(copy, BackupNameOf(DataFileName()));
  if (FileOpen(copy) != 0) return false;
  const int64_t size = FileSize(copy);
  bool ok = size >= 0 && CopyBytes(copy, DataFile(), size);
  if (ok) ok = FileTruncate(DataFile(), size) == 0 && FileFlush(DataFile()) == 0;
  FileClose(copy);
  return ok;
}

void DropSpares() {
  for (int32_t i = 0; i < SpareCount; i++) FileErase(SpareNames[i]);
  SpareCount = 0;
  TakePendingIoError();
}

static bool IsSpare(const PString& name) {
  for (int32_t i = 0; i < SpareCount; i++)
    if (SameText(SpareNames[i], name)) return true;
  return false;
}

static void RememberSpare(const PString& name) {
  if (IsSpare(name)) return;
  if (SpareCount < MaxFields) {
    SpareNames[SpareCount++] = name;
    return;
  }
  FileErase(name);  // more than one database's worth: not kept
}

// An old index file, once the command stands, becomes the spare of the
// next rewrite of its file: written over in place, it costs the disk far
// less than a file freed now and another allocated then.
static uint32_t KeepBackupsAsSpares(uint32_t bits) {
  uint32_t kept = 0;
  if (!SpareExitStepRegistered) {
    RegisterExitStep(DropSpares);
    SpareExitStepRegistered = true;
  }
  for (uint32_t bit = 1; bit < JournalListBit; bit <<= 1) {
    if ((bits & bit) == 0) continue;
    const PString name = BackedUpName(bit);
    if (FileKeepAsSpare(BackupNameOf(name), name) != 0) continue;
    RememberSpare(RewriteNameOf(name));
    kept |= bit;
  }
  TakePendingIoError();
  return kept;
}

// One flush of the directory takes the command's renames and the journal's
// erasure to disk together: a power loss before it leaves the journal and
// undoes the renames with it, so the opening plays the command back. Until
// that flush is done the backups are the playback's and stay.
bool CommitChange() {
  if (FileErase(JournalName()) != 0) SayAndEnd(Msg::CannotWriteFile, 0);
  const bool flushed = FileSyncDirectory(DataFileName()) == 0;
  TakePendingIoError();
  if (flushed) {
    EraseBackupsOf(PlanBackedUp & ~KeepBackupsAsSpares(PlanBackedUp));
  } else {
    BackupsMayRemain = true;
  }
  PlanBackedUp = 0;
  return flushed;
}

void CommitChangeOrEnd() {
  if (!CommitChange()) SayAndEnd(Msg::CannotWriteFile, 0);
}

// The lock goes onto the rewrite before it takes the name, so that the
// data file under the name is locked by this program at every moment.
bool CommitReplacingDataFile(DosFile& rewrite) {
  if (FileSyncDirectory(DataFileName()) != 0 || !LockIncomingDataFile(rewrite.Name)) {
    SayAndEnd(Msg::CannotWriteFile, 0);
  }
  const bool replaced = FileReplace(rewrite) == 0;
  if (!replaced && !SameText(rewrite.Name, DataFileName())) SayAndEnd(Msg::CannotWriteFile, 0);
  SettleIncomingDataFile();
  const bool erased = FileErase(JournalName()) == 0;
  const bool flushed = FileSyncDirectory(DataFileName()) == 0;
  TakePendingIoError();
  if (erased && flushed) {
    EraseBackupsOf(PlanBackedUp & ~KeepBackupsAsSpares(PlanBackedUp));
  } else {
    BackupsMayRemain = true;
  }
  PlanBackedUp = 0;
  return replaced && erased && flushed;
}

// ---- A creation's journal ----

// Creates the journal, or opens the one that stands there, and locks it.
// Nothing is held, and a journal made here is gone again, when it fails.
static uint16_t HoldJournal() {
  if (JournalFile.IsOpen) FileClose(JournalFile);
  FileBind(JournalFile, JournalName());
  uint16_t code = FileCreateNew(JournalFile);
  JournalMadeHere = code == 0;
  // One left by a creation that stopped, or another program's under way:
  // the lock tells them apart.
  if (code == DosErrExists) code = FileOpen(JournalFile);
  if (code == 0) code = FileLock(JournalFile);
  TakePendingIoError();
  if (code != 0) {
    if (JournalFile.IsOpen) FileClose(JournalFile);
    if (JournalMadeHere) FileErase(JournalName());
    JournalMadeHere = false;
    TakePendingIoError();
  }
  return code;
}

void TakeCreationJournal() {
  if (HoldJournal() != 0) SayAndEnd(Msg::CannotCreateFile, 0);
}

bool HoldJournalForDeletion() { return HoldJournal() == 0; }

void WriteCreationJournal() {
  StartJournal(KindCreation, 0, 0, ListUntouched, 0);
  bool created = false;
  PutJournal(JournalFile, false, &created);
}

// The name goes while the lock is still held, so that no program takes a
// journal this one is about to erase.
bool DropCreationJournal() {
  JournalMadeHere = false;
  if (!JournalFile.IsOpen) return true;
  const uint16_t code = FileErase(JournalName());
  FileClose(JournalFile);
  TakePendingIoError();
  return code == 0 || code == DosErrNotFound;
}

void ReleaseCreationJournal() {
  if (JournalMadeHere) {
    DropCreationJournal();
  } else if (JournalFile.IsOpen) {
    FileClose(JournalFile);
  }
  JournalMadeHere = false;
  TakePendingIoError();
}

// ---- Playback ----

// What the opening found under the journal's name.
enum class JournalFound : uint8_t {
  None,        // no journal: the last command committed
  CutShort,    // read whole, its sum wrong: cut short as it was written, before any change
  Unreadable,  // there, but it could not be read whole
  Damaged,     // not a journal this program wrote
  Whole,       // read whole, its sum right: in Journal, JournalSize bytes before the sum
};

// Only a journal that was read whole can be judged by its sum: a failed
// read says nothing of what the journal holds, and taking it for one cut
// short would throw away the only way back of a command half done.
static JournalFound ReadJournal() {
  DosFile file;
  FileBind(file, JournalName());
  const uint16_t code = FileOpen(file);
  TakePendingIoError();
  if (code == DosErrNotFound) return JournalFound::None;
  if (code != 0) return JournalFound::Unreadable;
  const int64_t size = FileSize(file);
  // A journal cut short is shorter than the one being written; a longer
  // file is none of this program's.
  JournalFound found = size < 0 ? JournalFound::Unreadable
                       : size > MaxJournalSize ? JournalFound::Damaged : JournalFound::Whole;
  if (found == JournalFound::Whole && size > 0 &&
      (FileSeek(file, 0) != 0 || FileRead(file, Journal, static_cast<uint32_t>(size)) != 0)) {
    found = JournalFound::Unreadable;
  }
  FileClose(file);
  TakePendingIoError();
  if (found != JournalFound::Whole) return found;
  if (size < 4) return JournalFound::CutShort;
  JournalSize = static_cast<int32_t>(size) - 4;
  return Crc32(Journal, JournalSize) == GetUint32(Journal + JournalSize) ? JournalFound::Whole
                                                                         : JournalFound::CutShort;
}

struct JournalRegion {
  uint8_t File;
  int32_t Offset;
  uint16_t Length;
  const uint8_t* Bytes;   // in Journal
};

// A journal taken apart. AppendAtMost: a journal of the old layout gives
// no bound on what its command appended.
struct JournalContent {
  uint8_t Kind = 0, FieldCount = 0;
  uint32_t BackedUp = 0;
  int32_t DataSize = 0, ListSize = 0;
  int64_t AppendAtMost = 0;
  uint8_t RegionCount = 0;
  JournalRegion Regions[MaxRegions];
};

// The journal's bytes as a journal of this program; false when they are
// none: every count and length stays inside the bytes read.
static bool TakeApart(JournalContent* j) {
  if (JournalSize < OldHeadSize || std::memcmp(Journal, JournalMagic, 4) != 0) return false;
  j->Kind = Journal[4];
  if (j->Kind == KindCreation) return true;
  if (j->Kind != KindCommand && j->Kind != KindOldCommand) return false;
  const int32_t head = j->Kind == KindCommand ? JournalHeadSize : OldHeadSize;
  if (JournalSize < head) return false;
  j->FieldCount = Journal[5];
  j->BackedUp = GetUint32(Journal + 6);
  j->DataSize = GetInt32(Journal + 10);
  j->ListSize = GetInt32(Journal + 14);
  j->AppendAtMost = j->Kind == KindCommand ? GetInt32(Journal + 18) : MaxFileSize;
  j->RegionCount = Journal[head - 1];
  if (j->RegionCount > MaxRegions) return false;
  int32_t at = head;
  for (uint8_t i = 0; i < j->RegionCount; i++) {
    if (JournalSize - at < RegionHeadSize) return false;
    JournalRegion& r = j->Regions[i];
    r.File = Journal[at];
    r.Offset = GetInt32(Journal + at + 1);
    r.Length = static_cast<uint16_t>(Journal[at + 5] | Journal[at + 6] << 8);
    at += RegionHeadSize;
    if (JournalSize - at < r.Length) return false;
    r.Bytes = Journal + at;
    at += r.Length;
  }
  return at == JournalSize;
}

enum class Verdict : uint8_t { Sound, Damaged, Unreadable };

// Whether every number of a command's journal is one its command could have
// written, against the files as they stand now: a playback then only cuts
// back what that command appended and writes old bytes back inside the old
// files. Each check holds again after a playback stopped half-way.
static Verdict Judge(const JournalContent& j) {
  if (j.FieldCount > MaxFields) return Verdict::Damaged;
  const uint32_t indexBits = (1u << j.FieldCount) - 1;
  if ((j.BackedUp & ~(indexBits | JournalListBit | JournalDataBit | JournalReplacedBit)) != 0) return Verdict::Damaged;
  const int64_t recordsStart = HeaderSize + static_cast<int64_t>(FieldDefSize) * j.FieldCount;
  if (j.DataSize < recordsStart || j.AppendAtMost < 0) return Verdict::Damaged;

  // The data file only grows, by what the command appends; rewritten in
  // place it never grows, and its copy holds the old size exactly.
  const int64_t dataNow = FileSize(DataFile());
  if (dataNow < 0) return Verdict::Unreadable;
  if ((j.BackedUp & JournalReplacedBit) != 0) {
    if ((j.BackedUp & JournalDataBit) != 0 || dataNow > j.DataSize) return Verdict::Damaged;
  } else if ((j.BackedUp & JournalDataBit) != 0) {
    const int64_t copy = FileSizeOf(BackupNameOf(DataFileName()));
    if (copy == -2) return Verdict::Unreadable;
    if (copy != j.DataSize || dataNow > j.DataSize) return Verdict::Damaged;
  } else if (dataNow < j.DataSize || dataNow - j.DataSize > j.AppendAtMost) {
    return Verdict::Damaged;
  }

  // A deletion is one position appended over up to 3 stray bytes, to a
  // list that was there or that the command made; a list that is rewritten
  // stands under its backup instead, and is never also appended to.
  if (j.ListSize != ListUntouched) {
    if ((j.BackedUp & JournalListBit) != 0 || j.ListSize < ListNone) return Verdict::Damaged;
    const int64_t listNow = FileSizeOf(DeletionListName());
    if (listNow == -2) return Verdict::Unreadable;
    if (j.ListSize == ListNone) {
      if (listNow > MagicSize + 4) return Verdict::Damaged;
    } else if (j.ListSize < MagicSize || listNow < j.ListSize || listNow - j.ListSize > 4) {
      return Verdict::Damaged;
    }
  }

  // The header once, as a sound header of this field count; other bytes of
  // the data file behind the definitions; the list's behind its magic.
  int headers = 0;
  uint32_t made = 0;
  for (uint8_t i = 0; i < j.RegionCount; i++) {
    const JournalRegion& r = j.Regions[i];
    const int64_t end = static_cast<int64_t>(r.Offset) + r.Length;
    if (r.File == RegionData && r.Offset == 0 && r.Length == HeaderSize) {
      DatabaseHeaderT header;
      DecodeHeader(r.Bytes, header);
      if (!HeaderIsSound(header) || header.FieldCount != j.FieldCount) return Verdict::Damaged;
      headers++;
    } else if (r.File == RegionData) {
      if (r.Length == 0 || r.Offset < recordsStart || end > j.DataSize) return Verdict::Damaged;
    } else if (r.File == RegionList) {
      if (j.ListSize < MagicSize || r.Length == 0 || r.Length > 3 || r.Offset < MagicSize || end > j.ListSize) {
        return Verdict::Damaged;
      }
    } else if (r.File == RegionMadeIndex) {
      if (r.Length != 0 || r.Offset < 1 || r.Offset > j.FieldCount) return Verdict::Damaged;
      const uint32_t bit = IndexBit(static_cast<uint8_t>(r.Offset));
      if (((j.BackedUp | made) & bit) != 0) return Verdict::Damaged;
      made |= bit;
    } else {
      return Verdict::Damaged;
    }
  }
  return headers == 1 ? Verdict::Sound : Verdict::Damaged;
}

// Every step of a playback must succeed, or the program ends with the
// journal still there.
static void MustSucceed(bool ok) {
  if (!ok || TakePendingIoError() != 0) SayAndEnd(Msg::CannotWriteFile, 0);
}

static bool IsMissing(uint16_t code) {
  TakePendingIoError();
  return code == DosErrNotFound;
}

// Puts back every byte the journal kept. Each step can be done again, so a
// stop in the middle is played back by the next start as a whole.
static void PlayBack(const JournalContent& j) {
  for (uint32_t bit = 1; bit <= JournalListBit; bit <<= 1) {
    if ((j.BackedUp & bit) == 0) continue;
    PString backup;
    const uint16_t code = FileSpelling(BackupNameOf(BackedUpName(bit)), &backup);
    // No backup: the file was not yet set aside, so it is the old one.
    if (IsMissing(code)) continue;
    MustSucceed(code == 0 && backup.Length > BackupSuffix.Length);
    // The backup carries the file's own spelling, which the file takes back.
    const PString name = BytesText(backup.Chars, backup.Length - BackupSuffix.Length);
    MustSucceed(FileRenameAsSpelt(backup, name) == 0);
  }

  // The copy was whole before the journal named it, and stays until the
  // journal is gone: copying it back can be done again and again.
  if ((j.BackedUp & JournalDataBit) != 0) MustSucceed(CopyDataFileBack());

  DosFile list;
  if (j.ListSize == ListNone) {
    const uint16_t code = FileErase(DeletionListName());
    MustSucceed(code == 0 || IsMissing(code));
  } else if (j.ListSize >= 0) {
    FileBind(list, DeletionListName());
    MustSucceed(FileOpen(list) == 0 && FileTruncate(list, j.ListSize) == 0);
  }
  if (FileSize(DataFile()) > j.DataSize) MustSucceed(FileTruncate(DataFile(), j.DataSize) == 0);

  for (uint8_t i = 0; i < j.RegionCount; i++) {
    const JournalRegion& r = j.Regions[i];
    if (r.File == RegionMadeIndex) {
      const uint16_t code = FileErase(IndexFileNameOf(static_cast<uint8_t>(r.Offset)));
      MustSucceed(code == 0 || IsMissing(code));
      continue;
    }
    DosFile& file = r.File == RegionData ? DataFile() : list;
    MustSucceed(FileSeek(file, r.Offset) == 0 && FileWrite(file, r.Bytes, r.Length) == 0);
  }
  MustSucceed(FileFlush(DataFile()) == 0);
  if (list.IsOpen) MustSucceed(FileFlush(list) == 0 && FileClose(list) == 0);
  MustSucceed(FileSyncDirectory(DataFileName()) == 0);
}

// A command whose data file was replaced, its commit: the old versions of
// the other files it replaced go. Each step can be done again.
static void FinishReplacement(const JournalContent& j) {
  for (uint32_t bit = 1; bit <= JournalListBit; bit <<= 1) {
    if ((j.BackedUp & bit) == 0) continue;
    const uint16_t code = FileErase(BackupNameOf(BackedUpName(bit)));
    MustSucceed(code == 0 || IsMissing(code));
  }
}

// Every name a leftover of a database of fieldCount fields can have: the
// journal first, the rewrite and backup names of each of its files, and the
// index files past its fields, which no command of it reads or writes.
static int32_t LeftoverNames(uint8_t fieldCount, PString* names) {
  int32_t n = 0;
  names[n++] = JournalName();
  for (uint8_t field = 0; field <= MaxFields + 1; field++) {
    const PString name = field == 0 ? DeletionListName() : field <= MaxFields ? IndexFileNameOf(field) : DataFileName();
    names[n++] = RewriteNameOf(name);
    names[n++] = BackupNameOf(name);
  }
  names[n++] = RewriteNameOf(BackupNameOf(DataFileName()));
  names[n++] = ScratchNameOf(1);
  names[n++] = ScratchNameOf(2);
  for (int32_t field = fieldCount + 1; field <= MaxFields; field++) {
    names[n++] = IndexFileNameOf(static_cast<uint8_t>(field));
  }
  return n;
}

// The field count of the data file's header as it stands on disk, read on
// its own so that the caller need not have read it. A header that cannot be
// read or is not sound gives 16: then no index file counts as past the fields.
static uint8_t FieldCountOnDisk() {
  DosFile file;
  FileBind(file, DataFileName());
  uint8_t bytes[HeaderSize];
  bool read = FileOpen(file) == 0 && FileRead(file, bytes, HeaderSize) == 0;
  if (file.IsOpen) FileClose(file);
  TakePendingIoError();
  DatabaseHeaderT header = {};
  if (read) DecodeHeader(bytes, header);
  return read && HeaderIsSound(header) ? header.FieldCount : MaxFields;
}

void SurveyLeftovers(LeftoverSurvey* survey) {
  PString all[MaxLeftoverNames];
  const int32_t count = LeftoverNames(FieldCountOnDisk(), all);
  survey->Count = 0;
  survey->UnreadableCount = 0;
  for (int32_t i = 0; i < count; i++) {
    if (IsSpare(all[i])) continue;  // this program's own, not left by a stop
    DosEntryKind kind = DosEntryKind::Missing;
    if (FileFind(all[i], &kind) != 0) {
      survey->Unreadable[survey->UnreadableCount++] = all[i];
    } else if (kind != DosEntryKind::Missing) {
      survey->Names[survey->Count++] = all[i];
    }
  }
  TakePendingIoError();
}

int32_t FindLeftovers(PString* names, int32_t max, bool* lookupFailed) {
  LeftoverSurvey survey;
  SurveyLeftovers(&survey);
  const int32_t found = survey.Count < max ? survey.Count : max;
  for (int32_t i = 0; i < found; i++) names[i] = survey.Names[i];
  if (lookupFailed != nullptr) *lookupFailed = survey.UnreadableCount > 0;
  return found;
}

bool EraseLitter(uint8_t fieldCount, bool withSpares) {
  PString names[MaxLeftoverNames];
  const int32_t count = LeftoverNames(fieldCount, names);
  bool allGone = true;
  for (int32_t i = 1; i < count; i++) {
    if (!withSpares && IsSpare(names[i])) continue;
    const uint16_t code = FileErase(names[i]);
    if (code != 0 && code != DosErrNotFound) allGone = false;
  }
  TakePendingIoError();
  return allGone;
}

// A backup that stays could be taken for the next command's own at a
// playback: that command erases it first.
void EraseLeftovers() {
  BackupsMayRemain = !EraseLitter(Db().Header.FieldCount, false);
}

void RecoverDatabase() {
  const JournalFound found = ReadJournal();
  if (found == JournalFound::None) return;
  JournalContent j;
  Verdict verdict = found == JournalFound::Unreadable ? Verdict::Unreadable
                    : found == JournalFound::Damaged ? Verdict::Damaged : Verdict::Sound;
  if (found == JournalFound::Whole) {
    verdict = !TakeApart(&j) ? Verdict::Damaged : j.Kind == KindCreation ? Verdict::Sound : Judge(j);
  }
  if (verdict == Verdict::Unreadable) SayAndEnd(Msg::JournalUnreadable, 0);
  if (verdict == Verdict::Damaged) SayAndEnd(Msg::JournalDamaged, 0);
  if (found == JournalFound::Whole && j.Kind != KindCreation) {
    if ((j.BackedUp & JournalReplacedBit) != 0 && FileSize(DataFile()) < j.DataSize) {
      FinishReplacement(j);
    } else {
      PlayBack(j);
      RecoveryUndidCommand = true;
    }
  }
  // A journal cut short was written before anything changed, and a
  // creation's, with the data file there, had placed it as its last step.
  const uint16_t code = FileErase(JournalName());
  MustSucceed(code == 0 || IsMissing(code));
  MustSucceed(FileSyncDirectory(DataFileName()) == 0);
}

bool TakeRecoveryNotice() {
  const bool undid = RecoveryUndidCommand;
  RecoveryUndidCommand = false;
  return undid;
}
