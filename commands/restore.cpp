// commands/restore.cpp — listening to deleted records and bringing one back.
// Owns: the list of deleted positions (allocated for one command and
// released when it ends) and the mark of the cursor taken when the command
// began, which Escape gives back.
// Used by: the command loop (KeyBackspace), whether or not records are live.
// Leaves to the store: opening, validating and reading the deletion list,
// loading records, and the restore operation itself with its messages.
// When the command ends: on KeyEnter one more record is live (or the
// position was live already), the cursor is on it and its position has left
// the deletion list, which is closed, or gone when it named no other; on
// KeyEscape everything is as it was, the deletion list open.
#include <cstdint>
#include <cstdlib>

#include "commands/commands.h"
#include "driver/driver.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/store.h"

// The deletion list's positions, in their order.
static int32_t* DeletedPositions = nullptr;
static int32_t DeletedCount = 0;
static CursorMark BeforeRestore;

static int32_t DeletedPositionAt(int32_t shown) {  // shown: 1 to DeletedCount
  return DeletedPositions[shown - 1];
}

static void ReleaseDeletedPositions() {
  std::free(DeletedPositions);
  DeletedPositions = nullptr;
  DeletedCount = 0;
}

[[noreturn]] static void EndWith(const PString& message) {
  ReleaseDeletedPositions();
  SayAndEnd(message, 0);
}

// Reads the deletion list's positions into DeletedPositions. Returns false,
// having spoken, when there is nothing to restore or no memory for them.
static bool LoadDeletedPositions() {
  // Opened and validated afresh.
  const int64_t count = ReopenDeletionList() ? ListedCount() : 0;
  if (count < 1) {
    Say(Msg::NothingToRestore);
    return false;
  }
  Say(Msg::LoadingDeleted);
  // The whole list in one block.
  if (count <= INT32_MAX / 4) {
    DeletedPositions = static_cast<int32_t*>(std::malloc(static_cast<size_t>(count) * sizeof(int32_t)));
  }
  if (DeletedPositions == nullptr) {
    Say(Msg::OutOfMemory);
    return false;
  }
  DeletedCount = static_cast<int32_t>(count);
  if (!ReadListed(DeletedPositions, count)) EndWith(Msg::DeletionListSizeMismatch);
  return true;
}

// Loads the deleted record at a listed position into the cursor's values. No record
// lies at 0 or below: to LoadRecord, 0 means the next index entry (the
// cursor would move) and a position below 0 loads nothing while no record is
// live; restoring either would give the index files entries that point at
// no record. So such a position is a record that cannot be read.
static void LoadDeletedRecord(int32_t position) {
  if (position <= 0) EndWith(Msg::CannotReadRecord);
  LoadRecord(true, position);
}

void RestoreDeleted() {
  BeforeRestore = MarkCursor();
  if (!LoadDeletedPositions()) return;

  int32_t shown = 1;
  LoadDeletedRecord(DeletedPositionAt(shown));
  SayVerbatim(At().Values[1]);
  for (;;) {
    uint16_t key = DriverReadKey();
    if (key == KeyEscape) {
      Say(Msg::LeavingDeletionList);
      ReturnToMark(BeforeRestore);
      AnnounceField = true;
      ReleaseDeletedPositions();
      return;
    }
    if (key == KeyShutdown) {
      ReleaseDeletedPositions();
      Quit();
    }
    if (key == KeyPrevRecord || key == KeyNextRecord) {
      // At either end the same record's field 1 is spoken again, no tone.
      int32_t next = shown + (key == KeyNextRecord ? 1 : -1);
      if (next >= 1 && next <= DeletedCount) {
        shown = next;
        LoadDeletedRecord(DeletedPositionAt(shown));
      }
      SayVerbatim(At().Values[1]);
    } else if (key == KeySpace || key == KeyReadRecord) {
      SpeakRecord();
    } else if (key == KeyEnter) {
      break;
    }
  }

  // Compacts DeletedPositions in place: released right after.
  RestoreListedRecord(DeletedPositionAt(shown), DeletedPositions, DeletedCount, BrowseOrder());
  ReleaseDeletedPositions();
  Say(Msg::Okay);
  AnnounceField = true;
}
