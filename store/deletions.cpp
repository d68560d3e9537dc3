// store/deletions.cpp — the deletion list: opening or creating it, adding
// one record position at its end, reading its positions and writing it
// anew. The one reader and writer of its format.
// Owns: the operations on DeletionListFile.
// Used by: record deletion (opens with create, appends), restoring (reads
// the positions; the restore operation rewrites or erases the list), and
// the bulk work and zaznam-tool (read it a position at a time, write it
// anew).
#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/journal.h"
#include "store/layout.h"
#include "store/own.h"
#include "store/store.h"

// A new list appears whole: its magic is written under a rewrite name, and
// the file takes the list's name only once the magic is on disk. Another
// file that appeared under the name meanwhile is not replaced. The magic
// only fills the new file's empty block; its write reaches the host, and
// can fail, in FilePlace, which then removes the rewrite file.
static void CreateDeletionList() {
  const PString name = DeletionListName();
  if (FileCreateRewrite(DeletionListFile(), name) != 0) SayAndEnd(Msg::CannotCreateDeletionList, 0);
  FileWrite(DeletionListFile(), DeletionListMagic, MagicSize);
  if (FilePlace(DeletionListFile()) != 0) SayAndEnd(Msg::CannotPrepareDeletionList, 0);
  FileBind(DeletionListFile(), name);
  if (FileOpen(DeletionListFile()) != 0) SayAndEnd(Msg::CannotCreateDeletionList, 0);
  FileSeek(DeletionListFile(), MagicSize);
  FatalCheck(Msg::CannotCreateDeletionList);
}

// Only a list that does not exist is created (with create) or reported as
// none (false, without); any other failure to open it ends the program,
// so an unreadable list is never replaced by an empty one. A list that is to
// be appended to and cannot be opened is one that cannot be made (a
// directory in its place, say): appending says so even before it creates.
static bool OpenList(bool create, bool forAppend) {
  if (DeletionListFile().IsOpen) return true;
  FileBind(DeletionListFile(), DeletionListName());
  const uint16_t code = FileOpen(DeletionListFile());
  TakePendingIoError();
  if (code == DosErrNotFound) {
    if (!create) return false;
    CreateDeletionList();
  } else if (code != 0) {
    SayAndEnd(forAppend ? Msg::CannotCreateDeletionList : Msg::CannotReadDeletionList, 0);
  } else {
    uint8_t magic[MagicSize];
    FileRead(DeletionListFile(), magic, MagicSize);
    FatalCheck(Msg::CannotReadDeletionList);
    if (!SameMagic(magic, DeletionListMagic)) SayAndEnd(Msg::DeletionListDamaged, 0);
  }
  return true;
}

bool OpenDeletionList(bool create) { return OpenList(create, create); }

bool OpenDeletionListIfAny() { return OpenList(false, false); }

bool ReopenDeletionList() {
  if (DeletionListFile().IsOpen) FileClose(DeletionListFile());
  return OpenList(false, false);
}

void OpenDeletionListBeforeAppend() { OpenList(false, true); }

// Written at 4 + 4 × (the number of whole positions), over any 1 to 3 stray
// bytes at the end, and flushed: a deleted record's position is on disk
// before its index entries go.
void AppendDeletion(int32_t position) {
  const int64_t size = FileSize(DeletionListFile());
  const int64_t whole = ListedCountOfSize(size);
  uint8_t bytes[4];
  PutInt32(bytes, position);
  if (size >= 0 && FileSeek(DeletionListFile(), MagicSize + 4 * whole) == 0) {
    FileWrite(DeletionListFile(), bytes, 4);
    FileFlush(DeletionListFile());
  }
  FatalCheck(Msg::CannotWriteDeletionList);
}

// ---- Reading the positions ----

int64_t ListedCountOfSize(int64_t size) { return size >= MagicSize ? size / 4 - 1 : 0; }

int64_t ListedCount() {
  if (!DeletionListFile().IsOpen) return 0;
  const int64_t size = FileSize(DeletionListFile());
  if (size < 0) FatalCheck(Msg::CannotReadDeletionList);
  return ListedCountOfSize(size);
}

// In one transfer, decoded in place: the 4 bytes of each position become
// its number where they stood.
bool ReadListed(int32_t* positions, int64_t count) {
  if (count < 0 || count > INT32_MAX / 4) return false;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(positions);
  const bool ok = FileSeek(DeletionListFile(), MagicSize) == 0 &&
                  FileRead(DeletionListFile(), bytes, static_cast<uint32_t>(count * 4)) == 0;
  for (int64_t i = 0; ok && i < count; i++) positions[i] = GetInt32(bytes + 4 * i);
  TakePendingIoError();
  return ok;
}

void OpenListedFile(ListedFile* list) {
  *list = ListedFile{};
  FileBind(list->File, DeletionListName());
  const uint16_t code = FileOpen(list->File);
  if (code == DosErrNotFound) {
    TakePendingIoError();
    return;
  }
  const int64_t size = code == 0 ? FileSize(list->File) : -1;
  uint8_t magic[MagicSize];
  if (size < 0 || (size >= MagicSize && FileRead(list->File, magic, MagicSize) != 0)) {
    CloseListedFile(list);
    list->Found = ListFound::Unreadable;
    return;
  }
  TakePendingIoError();
  list->Found = ListFound::Read;
  list->Size = size;
  list->MagicSound = size >= MagicSize && SameMagic(magic, DeletionListMagic);
  list->At = MagicSize;
}

bool NextListed(ListedFile* list, int32_t* position) {
  if (list->Found != ListFound::Read || list->At + 4 > list->Size) return false;
  uint8_t bytes[4];
  if (FileRead(list->File, bytes, 4) != 0) {
    TakePendingIoError();
    list->Found = ListFound::Unreadable;
    return false;
  }
  list->At += 4;
  *position = GetInt32(bytes);
  return true;
}

void CloseListedFile(ListedFile* list) {
  if (list->File.IsOpen) FileClose(list->File);
  TakePendingIoError();
}

// ---- Writing it anew ----

void RewriteDeletionList(const int32_t* positions, int64_t count) {
  const PString name = DeletionListName();
  bool ok = true;
  if (DeletionListFile().IsOpen) ok = FileClose(DeletionListFile()) == 0;
  if (ok && count == 0) {
    ok = JournalErase(name) == 0;
  } else if (ok) {
    DosFile rewrite;
    ok = FileCreateRewrite(rewrite, name) == 0;
    if (ok) {
      ok = FileWrite(rewrite, DeletionListMagic, MagicSize) == 0;
      for (int64_t i = 0; ok && i < count; i++) {
        uint8_t bytes[4];
        PutInt32(bytes, positions[i]);
        ok = FileWrite(rewrite, bytes, 4) == 0;
      }
      if (ok) {
        ok = JournalSwapIn(rewrite) == 0;
      } else {
        FileDiscardRewrite(rewrite);
      }
    }
  }
  if (!ok) SayAndEnd(Msg::CannotCreateBackup, 0);
  TakePendingIoError();
}
