// tests/support/db_writer.h — a database's files written straight in their
// on-disk layout, in the order the caller gives each index file, for the
// tests and the benchmarks that need a database without typing it in
// (100 000 records put in through the program would take longer than what
// a benchmark times).
// Owns: nothing but the files it writes. It writes with the standard
// library, not through the Dos seam, so faults injected there never reach
// it; it links no test framework, so that a benchmark can link it.
// Used by: db_fixture.h (the tests' databases, index order by the insert
// rule) and bench/bench_common.h (the benchmarks', sorted).
// Leaves to store/layout.h: every byte of every layout; to its callers: the
// order of each index file and the files' host names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FixtureField {
  std::string Name;     // bytes as typed (in the build's code page)
  uint8_t Length;
};

// The bytes of field (1-based) of record (0-based); cut to the field's
// Length when longer.
using FixtureValue = std::function<std::string(int32_t record, int field)>;

// Writes STEM.DTA: the header (the stamps given, the live count records
// less the deleted ones), the definitions, then records slots in order, the
// filler zero; STEM.IX0, STEM.IX1, ...: index file k - 1 holds an entry for
// each record orders[k - 1] lists, in that order, keyed by its value of
// field k; and, when deleted is not empty, STEM.DRI: the positions of the
// records it lists, in that order. Returns false, with a line on stderr,
// when a file cannot be written.
bool WriteLayoutFiles(const std::string& stem, const std::vector<FixtureField>& fields, int32_t records,
                      const FixtureValue& value, const std::vector<std::vector<int32_t>>& orders,
                      const std::vector<int32_t>& deleted, uint32_t created, uint32_t lastChange);

// The record position of 0-based record j of such a database.
int32_t FixtureRecordPos(const std::vector<FixtureField>& fields, int32_t j);
