// store/maintenance.cpp — TEMPORARY placeholder so the tree links while the maintenance helper writes this module.
// The whole file is replaced by the real module.
#include "store/store.h"
void RebuildIndexes() {} void RebuildIndexesForChange() {} void DeleteCurrentRecord() {}
