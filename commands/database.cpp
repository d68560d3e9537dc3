// commands/database.cpp — TEMPORARY placeholder so the tree links while the browsing helper writes this module.
// The whole file is replaced by the real module.
#include "commands/commands.h"
void CreateDatabase() {} void OpenDatabase() {} void DeleteDatabase() {}
