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

// "5. března 1980, 14:7": no zeros padded, no seconds. A month that a damaged
// header gives outside 1 to 12 has no name and is spoken as its number.
PString DateTimeText(PackedDateTime packed) {
  const DosDateTime when = UnpackDateTime(packed);
  PString text = NumberText(when.Day);
  Append(text, Msg::DayEnd);
  if (when.Month >= 1 && when.Month <= 12)
    Append(text, Msg::MonthNames[when.Month]);
  else
    Append(text, NumberText(when.Month));
  Append(text, Msg::Space);
  Append(text, NumberText(when.Year));
  Append(text, Msg::YearEnd);
  Append(text, NumberText(when.Hour));
  Append(text, Msg::HourEnd);
  Append(text, NumberText(when.Minute));
  return text;
}

// How many more records the free space holds, reckoning 2 * RecordSize + 6
// bytes of files for each (the record and its index entries, roughly).
// Counted in 64 bits, so a large disk does not wrap; spoken as at most the
// largest signed 32-bit number. Free space that cannot be told (-1) gives 0.
static int32_t FreeRecordEstimate() {
  const int64_t perRecord = 2 * static_cast<int64_t>(RecordSize()) + 6;
  const int64_t free = Dos.FreeSpace();
  int64_t estimate = free / perRecord;
  if (estimate < 0) estimate = 0;
  if (estimate > INT32_MAX) estimate = INT32_MAX;
  return static_cast<int32_t>(estimate);
}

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
