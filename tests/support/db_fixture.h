// tests/support/db_fixture.h — database files written directly in their
// on-disk layout, for tests that need a database without typing it in.
// Owns: nothing but the files it writes (through db_writer.h).
// Used by: store, command and tool tests that need a ready database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/db_writer.h"

// Writes DIR/NAME.DTA (header with the given Created/LastChange stamps, by default 5 March 1980 14:07:00,
// definitions, records in the order given, values as raw code-page bytes)
// and one index file per field with an entry per record, placed by the
// program's own rule (as if the records had been inserted in order).
// deleted lists 0-based record numbers that are left out of the indexes and
// written to NAME.DRI in that order (no .DRI when empty). A file that
// cannot be written fails the test.
void WriteDatabaseFiles(const std::string& dir, const std::string& name,
                        const std::vector<FixtureField>& fields,
                        const std::vector<std::vector<std::string>>& records,
                        bool latin2 = true, const std::vector<int>& deleted = {},
                        uint32_t created = 0x006570E0, uint32_t lastChange = 0x006570E0);
