// commands/status.cpp — the spoken status report of the open database: its
// name and dates, its record count, the room left for records, its fields.
// Owns: no state; reads the open database's header and definitions (Db()).
// Used by: the command loop (KeyStatus), only when the database holds records.
// Leaves to the platform: how much room the disk has (Dos.FreeSpace).
// It reads no file and changes nothing: the cursor, CurrentField,
// CurrentChar and AnnounceField are left as they were.
#include <cstdint>

#include "commands/commands.h"
#include "dos/dos.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/layout.h"
#include "store/store.h"

void StatusReport() {
  SayMixed(Msg::StatusDatabase, Db().Name,
           Concat(Msg::StatusCreated, DateTimeText(Db().Header.Created), Msg::FullStop));
  Say(Concat(Msg::StatusLastChange, DateTimeText(Db().Header.LastChange)));
  Say(Concat(Msg::StatusRecords, NumberText(Db().Header.LiveRecordCount), Msg::StatusRecordsEnd));
  Say(Concat(Msg::StatusFreeRecords, NumberText(FreeRecordEstimate())));
  Say(Concat(Msg::StatusFieldCount, NumberText(Db().Header.FieldCount)));
  for (uint8_t i = 1; i <= Db().Header.FieldCount; i++) {
    Say(Concat(Msg::StatusFieldName, NumberText(i), Msg::StatusIs));
    SayVerbatim(Db().Fields[i].Name);
    PString length = Concat(Msg::StatusFieldLength, NumberText(i), Msg::StatusIs);
    Append(length, NumberText(Db().Fields[i].Length));
    Say(length);
  }
}
