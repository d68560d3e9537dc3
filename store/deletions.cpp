// store/deletions.cpp — the deletion list: opening or creating it, and
// adding one record position at its end.
// Owns: the operations on DeletionListFile.
// Used by: record deletion (opens with create, appends) and restoring
// (opens without create; the restore operation rewrites or erases it).
#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/layout.h"
#include "store/store.h"

// A new list appears whole: its magic is written under a rewrite name, and
// the file takes the list's name only once the magic is on disk. Another
// file that appeared under the name meanwhile is not replaced. The magic
// only fills the new file's empty block; its write reaches the host, and
// can fail, in FilePlace, which then removes the rewrite file.
static void CreateDeletionList() {
  const PString name = DeletionListName();
  if (FileCreateRewrite(DeletionListFile, name) != 0) SayAndEnd(Msg::CannotCreateDeletionList, 0);
  FileWrite(DeletionListFile, DeletionListMagic, MagicSize);
  if (FilePlace(DeletionListFile) != 0) SayAndEnd(Msg::CannotPrepareDeletionList, 0);
  FileBind(DeletionListFile, name);
  if (FileOpen(DeletionListFile) != 0) SayAndEnd(Msg::CannotCreateDeletionList, 0);
  FileSeek(DeletionListFile, MagicSize);
  FatalCheck(Msg::CannotCreateDeletionList);
}

// Only a list that does not exist is created (with create) or reported as
// none (false, without); any other failure to open it ends the program,
// so an unreadable list is never replaced by an empty one. A list that is to
// be appended to and cannot be opened is one that cannot be made (a
// directory in its place, say): appending says so even before it creates.
static bool OpenList(bool create, bool forAppend) {
  if (DeletionListFile.IsOpen) return true;
  FileBind(DeletionListFile, DeletionListName());
  const uint16_t code = FileOpen(DeletionListFile);
  TakePendingIoError();
  if (code == DosErrNotFound) {
    if (!create) return false;
    CreateDeletionList();
  } else if (code != 0) {
    SayAndEnd(forAppend ? Msg::CannotCreateDeletionList : Msg::CannotReadDeletionList, 0);
  } else {
    uint8_t magic[MagicSize];
    FileRead(DeletionListFile, magic, MagicSize);
    FatalCheck(Msg::CannotReadDeletionList);
    if (!SameMagic(magic, DeletionListMagic)) SayAndEnd(Msg::DeletionListDamaged, 0);
  }
  return true;
}

bool OpenDeletionList(bool create) { return OpenList(create, create); }

bool OpenDeletionListIfAny() { return OpenList(false, false); }

void OpenDeletionListBeforeAppend() { OpenList(false, true); }

// Written at 4 + 4 × (the number of whole positions), over any 1 to 3 stray
// bytes at the end, and flushed: a deleted record's position is on disk
// before its index entries go.
void AppendDeletion(int32_t position) {
  const int64_t size = FileSize(DeletionListFile);
  const int64_t whole = size >= MagicSize ? size / 4 - 1 : 0;
  uint8_t bytes[4];
  PutInt32(bytes, position);
  if (size >= 0 && FileSeek(DeletionListFile, MagicSize + 4 * whole) == 0) {
    FileWrite(DeletionListFile, bytes, 4);
    FileFlush(DeletionListFile);
  }
  FatalCheck(Msg::CannotWriteDeletionList);
}
