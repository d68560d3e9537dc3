// store/deletions.cpp — TEMPORARY placeholder so the tree links while the store helper writes this module.
// The whole file is replaced by the real module.
#include "store/store.h"
void OpenDeletionList(bool) {} void AppendDeletion(int32_t) {}
