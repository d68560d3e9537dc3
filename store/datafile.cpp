// store/datafile.cpp — the data file: its header and field definitions, the
// fatal check of the pending I/O error, the store's start and end, the
// database lock and the creation of a new database's files.
// Owns: the open database (Db(): its name, its three files, its header and
// definitions; only this module writes the header, the definitions and the
// name), the lock descriptor (a DosFile of its own, so that it survives the
// data file being closed and reopened) and the bookkeeping of a creation.
// Used by: the command layer (opening, creating, quitting, editing) and the
// other store modules (FatalCheck, RecordSize).
// Leaves to others: the index files' content (cursor.cpp, maintenance.cpp)
// and what the command layer says around these operations.
// Every failure that ends the program speaks its message first and ends
// through EndProgram, so the exit steps close what is open.
#include <algorithm>

#include "dos/exit.h"
#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/journal.h"
#include "store/layout.h"
#include "store/own.h"
#include "store/store.h"

static Database TheDb;

const Database& Db() { return TheDb; }

DosFile& DataFile() { return TheDb.Data; }
DosFile& IndexFile() { return TheDb.Index; }
DosFile& DeletionListFile() { return TheDb.DeletionList; }

void NameDatabase(const PString& name) { TheDb.Name = name; }

static DosFile LockFile;      // open while the lock is held
static PString LockedName;    // the data file name the lock is for
static DosFile IncomingLock;  // the lock on a rewrite of the data file about to take its name

// ---- Checks ----

void FatalCheck(const PString& message) {
  if (TakePendingIoError() != 0) SayAndEnd(message, 0);
}

// ---- Start and end ----

// Releases the lock; an error of the close is of no interest.
static void ReleaseLock() {
  if (LockFile.IsOpen) FileClose(LockFile);
  if (IncomingLock.IsOpen) FileClose(IncomingLock);
  LockedName = PString{};
}

void InitStore() {
  RegisterExitStep(CloseStoreFiles);
  TheDb.Name = PString{};
  TheDb.Header = DatabaseHeaderT{};
  for (FieldDef& def : TheDb.Fields) def = FieldDef{};
  ForgetCurrentRecord();
}

// Errors of these closes are not reported: the program is ending. A file
// under its rewrite name is a creation's, which takes it away itself.
static void CloseIfOpen(DosFile& file) {
  if (file.IsOpen && !file.IsRewrite) FileClose(file);
}

void CloseStoreFiles() {
  CloseIfOpen(TheDb.Data);
  CloseIfOpen(TheDb.Index);
  CloseIfOpen(TheDb.DeletionList);
  ReleaseLock();
}

// ---- Sizes and the name rule ----

int32_t RecordSize() { return RecordSizeOf(TheDb.Fields, TheDb.Header.FieldCount); }

int32_t SlotOffset(uint8_t field) { return SlotOffsetOf(TheDb.Fields, field); }

void EncodeRecord(const PString* values, uint8_t* out) {
  const uint8_t n = std::min<uint8_t>(TheDb.Header.FieldCount, MaxFields);
  for (uint8_t k = 1; k <= n; k++) {
    EncodeSlot(values[k], TheDb.Fields[k].Length, out);
    out += TheDb.Fields[k].Length + 1;
  }
}

int64_t RecordAreaStart() { return RecordAreaStartOf(TheDb.Header.FieldCount); }

bool RecordFitsAt(int64_t position) {
  return position >= 0 && position + RecordSize() <= MaxFileSize;
}

// A name is the base of file names in the current directory: a dot would
// give it an extension, a slash or backslash would reach another directory,
// and control bytes make names nobody can type again. All are refused alike.
bool DatabaseNameAcceptable(const PString& name) {
  if (name.Length > 8) return false;
  for (int i = 1; i <= name.Length; i++) {
    const uint8_t c = CharAt(name, i);
    if (c == '.' || c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

PackedDateTime StampNow() {
  DosDateTime now;
  Dos.LocalDateTime(&now);
  return PackDateTime(now);
}

// ---- Opening ----

// Takes the lock on name, or ends the program (on a lock another program
// holds only when endWhenHeld). Nothing is held unless Taken.
static LockState TakeLockOf(const PString& name, bool endWhenHeld) {
  ReleaseLock();
  FileBind(LockFile, name);
  uint16_t code = FileOpen(LockFile);
  if (code == DosErrNotFound) {
    TakePendingIoError();
    return LockState::Missing;
  }
  if (code != 0) SayAndEnd(Msg::CannotReadFile, 0);
  code = FileLock(LockFile);
  if (code != 0) {
    FileClose(LockFile);
    if (code == DosErrLocked && !endWhenHeld) {
      TakePendingIoError();
      return LockState::Held;
    }
    SayAndEnd(code == DosErrLocked ? Msg::DatabaseInUse : Msg::CannotReadFile, 0);
  }
  LockedName = name;
  return LockState::Taken;
}

// Takes the lock on name, or ends the program. Returns false when no file of
// that name exists (nothing is held then).
static bool TakeLock(const PString& name) { return TakeLockOf(name, true) == LockState::Taken; }

bool LockDatabase() { return TakeLock(DataFileName()); }

LockState TryLockDatabase() { return TakeLockOf(DataFileName(), false); }

void ReleaseDatabaseLock() { ReleaseLock(); }

void HandOverLock(DosFile& keeper) {
  keeper = LockFile;
  LockFile = DosFile{};
  LockedName = PString{};
}


// The lock is taken before the data file is read, and kept while the same
// database is reopened. Only a file that does not exist counts as not found;
// the open's own result decides, never an error left pending before it. A
// command left unfinished is undone once the lock is taken, before the
// header is read.
bool OpenDataFile() {
  const PString name = DataFileName();
  if (TheDb.Data.IsOpen) {
    const uint16_t code = FileClose(TheDb.Data);
    if (code != 0) SayAndEnd(Msg::CannotWriteFile, 0);   // buffered bytes were lost
  }
  FileBind(TheDb.Data, name);
  const bool reopened = LockFile.IsOpen && SameText(LockedName, name);
  if (!reopened && !TakeLock(name)) {
    Say(Msg::FileNotFound);
    return false;
  }
  const uint16_t code = FileOpen(TheDb.Data);
  TakePendingIoError();
  if (code == DosErrNotFound) {
    ReleaseLock();
    Say(Msg::FileNotFound);
    return false;
  }
  if (code != 0) SayAndEnd(Msg::CannotReadFile, 0);
  // A reopening under the lock this program holds finds no journal: a
  // command of its own that did not commit has ended it.
  if (!reopened) RecoverDatabase();

  uint8_t bytes[HeaderSize];
  FileSeek(TheDb.Data, 0);  // a playback leaves it elsewhere
  FileRead(TheDb.Data, bytes, HeaderSize);
  FatalCheck(Msg::CannotReadFile);
  DecodeHeader(bytes, TheDb.Header);
  if (!HeaderIsSound(TheDb.Header)) SayAndEnd(Msg::FileDamaged, 1);
  if (!reopened) EraseLeftovers();
  return true;
}

// ---- Header and definitions ----

// A count the header could not hold is refused before any file changes, as
// a data file that cannot grow is.
bool CountFits(int64_t delta) {
  const int64_t count = static_cast<int64_t>(TheDb.Header.LiveRecordCount) + delta;
  return count >= 0 && count <= INT32_MAX;
}

void SetRecordCount(int32_t count) { TheDb.Header.LiveRecordCount = count; }

// The 17 header bytes with the magic and a fresh LastChange, at offset 0 of
// the file, flushed so that a failed write is reported here.
static void PutHeader(DosFile& file, bool stamp = true) {
  if (stamp) TheDb.Header.LastChange = StampNow();
  for (int i = 0; i < 4; i++) TheDb.Header.Magic[i] = DataFileMagic[i];
  uint8_t bytes[HeaderSize];
  EncodeHeader(TheDb.Header, bytes);
  FileWrite(file, bytes, HeaderSize);
  FileFlush(file);
}

void WriteHeaderInto(DosFile& file) {
  if (FileSeek(file, 0) == 0) PutHeader(file);
}

bool LockIncomingDataFile(const PString& name) {
  FileBind(IncomingLock, name);
  const bool locked = FileOpen(IncomingLock) == 0 && FileLock(IncomingLock) == 0;
  if (!locked && IncomingLock.IsOpen) FileClose(IncomingLock);
  TakePendingIoError();
  return locked;
}

void SettleIncomingDataFile() {
  if (LockFile.IsOpen) FileClose(LockFile);
  LockFile = IncomingLock;
  IncomingLock = DosFile{};
  LockedName = DataFileName();
  if (TheDb.Data.IsOpen) FileClose(TheDb.Data);
  FileBind(TheDb.Data, LockedName);
  FileOpen(TheDb.Data);
}

void WriteHeader() {
  if (!TheDb.Data.IsOpen) SayAndEnd(Msg::CannotCreateFile, 0);
  FileSeek(TheDb.Data, 0);
  FatalCheck(Msg::CannotCreateFile);
  PutHeader(TheDb.Data);
  FatalCheck(Msg::CannotWriteFile);
}

// Once the definitions give the record size, a count of live records
// above the slots the data file holds is a damaged header: no record could
// stand behind it, and counting on from it could pass what 32 bits hold.
void LoadFieldDefs() {
  FileSeek(TheDb.Data, HeaderSize);
  const uint8_t n = std::min<uint8_t>(TheDb.Header.FieldCount, MaxFields);
  for (uint8_t i = 1; i <= n; i++) {
    uint8_t bytes[FieldDefSize];
    FileRead(TheDb.Data, bytes, FieldDefSize);
    FatalCheck(Msg::CannotReadDefinitions);
    DecodeFieldDef(bytes, TheDb.Fields[i]);
  }
}

RecordGrid DataFileGrid() { return GridOf(TheDb.Fields, TheDb.Header.FieldCount, FileSize(TheDb.Data)); }

int64_t RecordSlotCount() { return DataFileGrid().Slots; }

int64_t RecordAreaEnd() {
  if (RecordSize() == 0) return FileSize(TheDb.Data);
  return RecordAreaStart() + RecordSlotCount() * RecordSize();
}

void ReadFieldDefs() {
  LoadFieldDefs();
  if (TheDb.Header.LiveRecordCount > RecordSlotCount()) SayAndEnd(Msg::FileDamaged, 1);
}

// Stops at the first failure (a failed positioning writes nothing); the
// error stays pending for the caller's check.
void WriteFieldDefs() {
  if (FileSeek(TheDb.Data, HeaderSize) != 0) return;
  const uint8_t n = std::min<uint8_t>(TheDb.Header.FieldCount, MaxFields);
  for (uint8_t i = 1; i <= n; i++) {
    uint8_t bytes[FieldDefSize];
    EncodeFieldDef(TheDb.Fields[i], bytes);
    if (FileWrite(TheDb.Data, bytes, FieldDefSize) != 0) return;
  }
  FileFlush(TheDb.Data);
}

// ---- Creation ----

// What the creation under way has made, so that a failure erases it.
static DosFile CreationFile;          // the index or data file being written
static uint8_t IndexFilesMade = 0;    // index files 1 to this are in place
static bool ListMade = false;         // the creation's deletion list is in place
static bool DataRewriteOpen = false;
// From the journal taken to the commit: an end of the program meanwhile
// (a content callback's check) undoes the creation as a failure does.
static bool CreationUnderWay = false;
static bool CreationStepRegistered = false;

static void UndoCreation(bool eraseIndexFiles) {
  CreationUnderWay = false;
  FileDiscardRewrite(CreationFile);
  if (DataRewriteOpen) FileDiscardRewrite(TheDb.Data);
  DataRewriteOpen = false;
  ReleaseLock();
  if (eraseIndexFiles) {
    for (uint8_t k = 1; k <= IndexFilesMade; k++) FileErase(IndexFileNameOf(k));
    if (ListMade) FileErase(DeletionListName());
  }
  IndexFilesMade = 0;
  ListMade = false;
  DropCreationJournal();
  TakePendingIoError();
}

static void UndoUnfinishedCreation() {
  if (CreationUnderWay) UndoCreation(true);
}

[[noreturn]] static void FailCreation(const PString& message) {
  UndoCreation(true);
  SayAndEnd(message, 0);
}

static void CheckCreation(const PString& message) {
  if (TakePendingIoError() != 0) FailCreation(message);
}

// Each index file is written whole under a rewrite name and then takes its
// name, so a file planted under that name (a link included) is replaced,
// never written through.
static void CreateIndexFile(uint8_t field, const CreationContent& content) {
  if (FileCreateRewrite(CreationFile, IndexFileNameOf(field)) != 0) {
    FailCreation(Msg::CannotCreateIndex);
  }
  FileWrite(CreationFile, IndexMagic, MagicSize);
  if (content.WriteEntries != nullptr) content.WriteEntries(field, CreationFile);
  if (TakePendingIoError() != 0) {
    FileDiscardRewrite(CreationFile);
    FailCreation(Msg::CannotCreateIndex);
  }
  if (FileReplace(CreationFile) != 0) {
    // In place when only the flush of the directory failed: erased too.
    if (SameText(CreationFile.Name, IndexFileNameOf(field))) IndexFilesMade = field;
    FailCreation(Msg::CannotCreateIndex);
  }
  IndexFilesMade = field;
  TakePendingIoError();
}

// The deletion list of a copied database, put in place as the index files
// are; none when it would hold no position.
static void CreateListedFile(const CreationContent& content) {
  if (FileCreateRewrite(CreationFile, DeletionListName()) != 0) FailCreation(Msg::CannotCreateDeletionList);
  FileWrite(CreationFile, DeletionListMagic, MagicSize);
  const int32_t count = content.WriteListed(CreationFile);
  if (TakePendingIoError() != 0 || count == 0) {
    FileDiscardRewrite(CreationFile);
    TakePendingIoError();
    if (count == 0) return;
    FailCreation(Msg::CannotCreateDeletionList);
  }
  const uint16_t code = FileReplace(CreationFile);
  if (code == 0 || SameText(CreationFile.Name, DeletionListName())) ListMade = true;
  if (code != 0) FailCreation(Msg::CannotCreateDeletionList);
}

// A data file that exists now was made by another program since this one
// found none: nothing of it may be touched, the journal it holds included.
static void EnsureNoDataFile(const PString& name) {
  if (FileSizeOf(name) != -1) {
    ReleaseCreationJournal();
    SayAndEnd(Msg::CannotCreateFile, 0);
  }
}

bool CreateDatabaseFiles(const DatabaseLayout& made, const CreationContent& content) {
  TheDb.Header = made.Header;
  for (uint8_t k = 0; k <= MaxFields; k++) TheDb.Fields[k] = made.Fields[k];
  const PString name = DataFileName();
  TakePendingIoError();
  if (TheDb.Data.IsOpen) FileClose(TheDb.Data);
  ReleaseLock();
  IndexFilesMade = 0;
  DataRewriteOpen = false;
  // The name is taken first: another program creating the same database
  // holds the journal and this one ends before it writes anything.
  TakeCreationJournal();
  EnsureNoDataFile(name);
  if (!CreationStepRegistered) {
    RegisterExitStep(UndoUnfinishedCreation);
    CreationStepRegistered = true;
  }
  CreationUnderWay = true;
  WriteCreationJournal();
  CheckCreation(Msg::CannotCreateFile);
  // No data file stands, so every file of the name is litter: what the new
  // database does not replace goes before anything of it is written.
  if (!EraseLitter(TheDb.Header.FieldCount, false)) FailCreation(Msg::CannotCreateFile);

  // The data file first, whole under its rewrite name: the index files'
  // entries may be made from its records.
  TheDb.Header.LiveRecordCount = 0;
  if (FileCreateRewrite(TheDb.Data, name) != 0) FailCreation(Msg::CannotCreateFile);
  DataRewriteOpen = true;
  PutHeader(TheDb.Data, !content.KeepLastChange);
  CheckCreation(Msg::CannotWriteFile);
  WriteFieldDefs();
  CheckCreation(Msg::DefinitionWriteError);
  if (content.WriteRecords != nullptr) {
    FileSeek(TheDb.Data, RecordAreaStart());
    TheDb.Header.LiveRecordCount = content.WriteRecords(TheDb.Data);
    FileSeek(TheDb.Data, 0);
    PutHeader(TheDb.Data, !content.KeepLastChange);
    CheckCreation(Msg::CannotWriteFile);
  }

  for (uint8_t k = 1; k <= TheDb.Header.FieldCount && k <= MaxFields; k++) CreateIndexFile(k, content);

  const uint16_t erased = FileErase(DeletionListName());
  TakePendingIoError();
  if (erased != 0 && erased != DosErrNotFound) FailCreation(Msg::CannotCreateFile);
  if (content.WriteListed != nullptr) CreateListedFile(content);

  // The lock is on the new file before it appears under its name.
  FileBind(LockFile, TheDb.Data.Name);
  if (FileOpen(LockFile) != 0 || FileLock(LockFile) != 0) FailCreation(Msg::CannotCreateFile);

  // The data file in place is the creation's commit. When only the flush
  // of the directory failed it is in place all the same, and the creation
  // stands (unconfirmed: a power loss may yet take its name away).
  const uint16_t placed = FilePlace(TheDb.Data);
  DataRewriteOpen = false;
  if (placed != 0 && !SameText(TheDb.Data.Name, name)) {
    // A data file of this name put in place meanwhile by a program that
    // took no journal: the index files may be its own now, so they stay.
    UndoCreation(placed != DosErrExists);
    SayAndEnd(Msg::CannotCreateFile, 0);
  }
  CreationUnderWay = false;
  LockedName = name;
  IndexFilesMade = 0;
  ListMade = false;
  DropCreationJournal();
  TakePendingIoError();
  return placed == 0;
}
