// commands/edit.cpp — TEMPORARY placeholder so the tree links while the editing helper writes this module.
// The whole file is replaced by the real module.
#include "commands/commands.h"
void InsertRecord() {} void ChangeField() {} void DeleteRecord() {} void CopyRecord() {}
