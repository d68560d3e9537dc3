// commands/status.cpp — TEMPORARY placeholder so the tree links while the search helper writes this module.
// The whole file is replaced by the real module.
#include "commands/commands.h"
void StatusReport() {} PString DateTimeText(uint32_t) { return PString(); }
