// store/state.cpp — the record store's module-level state, in one place.
// Owns: the open files and their flags, the header and field definitions,
// RecordBuffer, the cursor state and the maintenance switch.
// Used by: every store module and the command layer, which read and set this
// state directly.
// Leaves to others: every operation on it (datafile.cpp, cursor.cpp,
// deletions.cpp, maintenance.cpp).
#include "store/store.h"

PString DatabaseName;
DosFile DataFile, IndexFile, DeletionListFile;
DatabaseHeaderT DatabaseHeader = {};
FieldDef FieldDefs[MaxFields + 1];
PString RecordBuffer[MaxFields + 1];
int32_t CurrentRecordNo = 0;
IndexEntry CurrentEntry;
