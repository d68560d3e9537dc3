// tests/support/host_name.h — the host file a DOS name stands for, worked out
// beside the seam, for tests that look at or write the disk directly.
// Owns: nothing; reads the directory and HOME only.
// Used by: the power-loss model (crash_dos.cpp) and the database fixture.
// It follows the seam's rule (dos/dos.h) for the names tests use; the seam's
// own tests check that rule through Dos itself.
#pragma once

#include <string>
#include <string_view>

#include "base/codepage.h"
#include "base/pstring.h"

// The host spelling a new file of a plain DOS name gets: the name in UTF-8
// from page, its ASCII letters upper-cased ("knihy.dta" is KNIHY.DTA).
std::string NewHostName(std::string_view dosName, CodePage page);

// The host path name stands for now, in DosNameCodePage: the clipboard name
// is CLIPBORD.TXT in $HOME, any other name one in the current directory
// (a relative path). An entry there spelt as the name converts is taken;
// else one that equals it without regard to ASCII case (the smallest of
// several); else NewHostName's spelling. HOME must be set (DosTestDir sets
// it). "" for a name the seam refuses.
std::string HostPathOf(const PString& name);
