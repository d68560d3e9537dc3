// commands/status.cpp — the spoken status report of the open database: its
// name and dates, its record count, the room left for records, its fields.
// Owns: no state; reads DatabaseHeader and FieldDefs as the store keeps them.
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
  SayMixed(Msg::StatusDatabase, DatabaseName,
           Concat(Msg::StatusCreated, DateTimeText(DatabaseHeader.Created), Msg::FullStop));
  Say(Concat(Msg::StatusLastChange, DateTimeText(DatabaseHeader.LastChange)));
  Say(Concat(Msg::StatusRecords, NumberText(DatabaseHeader.LiveRecordCount), Msg::StatusRecordsEnd));
  Say(Concat(Msg::StatusFreeRecords, NumberText(FreeRecordEstimate())));
  Say(Concat(Msg::StatusFieldCount, NumberText(DatabaseHeader.FieldCount)));
  for (uint8_t i = 1; i <= DatabaseHeader.FieldCount; i++) {
    Say(Concat(Msg::StatusFieldName, NumberText(i), Msg::StatusIs));
    SayVerbatim(FieldDefs[i].Name);
    PString length = Concat(Msg::StatusFieldLength, NumberText(i), Msg::StatusIs);
    Append(length, NumberText(FieldDefs[i].Length));
    Say(length);
  }
}
