// store/datafile.cpp — TEMPORARY placeholder so the tree links while the store helper writes this module.
// The whole file is replaced by the real module.
#include "store/store.h"
void SoftCheck(const PString&) {} void FatalCheck(const PString&) {} void InitStore() {} void CloseStoreFiles() {}
void OpenDataFile() {} void WriteHeader() {} void ReadFieldDefs() {} void WriteFieldDefs() {}
int32_t RecordSize() { return 0; } PackedDateTime StampNow() { return 0; } void CreateDatabaseFiles() {}
