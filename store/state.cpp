// store/state.cpp — TEMPORARY placeholder so the tree links while the store helper writes this module.
// The whole file is replaced by the real module.
#include "store/store.h"
PString DatabaseName; DosFile DataFile, IndexFile, DeletionListFile;
bool DataFileOpen, IndexFileOpen, DeletionListOpen; DatabaseHeaderT DatabaseHeader;
FieldDef FieldDefs[MaxFields + 1]; PString RecordBuffer[MaxFields + 1]; int32_t RecordCount;
bool DatabaseEmpty, NotFound; PString IndexFileName; int32_t CurrentRecordNo; IndexEntry CurrentEntry;
bool CursorAtEnd, RemoveMode, AppendDataSwitch = true; int32_t PendingEntryPos;
