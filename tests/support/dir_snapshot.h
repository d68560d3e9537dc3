// tests/support/dir_snapshot.h — the regular files under one directory as
// bytes, taken and put back whole, so that a test can start a child at a
// moment it kept.
// Owns: nothing; it reads and writes with the standard library, never
// through the Dos seam, so injected faults and stops never reach it.
// Used by: the tests that run a command from the files kept at its
// boundary (the all-or-nothing, journal, leftover and random-sequence
// tests, the store's and the tool's fault sweeps).
#pragma once

#include <map>
#include <string>

// Path under the directory ("KNIHY.DTA", "home/CLIPBORD.TXT") -> bytes,
// for every regular file in it and in its sub-directories.
using DirFiles = std::map<std::string, std::string>;

DirFiles TakeFiles(const std::string& dir);
// Makes dir hold exactly files: every other entry under it is removed,
// a sub-directory as well unless one of files is in it. A test that needs
// an empty directory there (DosTestDir's home) makes it again.
void PutFiles(const std::string& dir, const DirFiles& files);
