// commands/search.cpp — TEMPORARY placeholder so the tree links while the search helper writes this module.
// The whole file is replaced by the real module.
#include "commands/commands.h"
SearchStateT SearchState; void Search(bool) {} uint16_t FindFrom(const PString&, const PString&, uint16_t) { return 0; }
