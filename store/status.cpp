// store/status.cpp — what the status report tells of the open database
// that is not a field of its header: its dates as spoken text, and the room
// left for records.
// Owns: no state; reads the open database's header and definitions.
// Used by: the status report (commands/status.cpp) and zaznam-tool's info.
// Leaves to the platform: how much room the disk has (Dos.FreeSpace).
#include <cstdint>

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
int32_t FreeRecordEstimate() {
  const int64_t perRecord = 2 * static_cast<int64_t>(RecordSize()) + 6;
  const int64_t free = Dos.FreeSpace();
  int64_t estimate = free / perRecord;
  if (estimate < 0) estimate = 0;
  if (estimate > INT32_MAX) estimate = INT32_MAX;
  return static_cast<int32_t>(estimate);
}
