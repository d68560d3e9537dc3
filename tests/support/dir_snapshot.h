// tests/support/dir_snapshot.h — the regular files of one directory as
// bytes, taken and put back whole, so that a test can start a child at a
// moment it kept.
// Owns: nothing; it reads and writes with the standard library, never
// through the Dos seam, so injected faults and stops never reach it.
// Used by: the random-sequence test's kills at a command boundary.
#pragma once

#include <map>
#include <string>

// Name in the directory -> bytes.
using DirFiles = std::map<std::string, std::string>;

DirFiles TakeFiles(const std::string& dir);
// Makes dir hold exactly files: every other entry of it is removed.
void PutFiles(const std::string& dir, const DirFiles& files);
