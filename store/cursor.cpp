// store/cursor.cpp — TEMPORARY placeholder so the tree links while the store helper writes this module.
// The whole file is replaced by the real module.
#include "store/store.h"
void OpenIndex() {} void ReadIndexEntry(bool) {} void LoadRecord(bool, int32_t) {} void NextRecord() {} void PreviousRecord() {}
