// bench/bench_common.h — what store_bench, search_bench and order_bench
// share: the database of 16 fields they run on, the directory they run in,
// the plain read a floor is made of, medians, the children each size runs
// in, and the figures' format.
// Owns: RankOf (filled by InitBenchLetters), the results page the children
// write into.
// Used by: bench/store_bench.cpp, bench/search_bench.cpp, bench/order_bench.cpp.
// Leaves to tests/support/db_writer.h: the files' bytes; to
// tests/support/fake_driver.h (InstallBenchDriver): the driver.
// The values are letters of the Kamenický alphabet only (the database
// belongs to zaznam-kam: ConversionOn off), never C before H, so that the
// collation test is a total order on them and a plain sort by RankedBefore
// gives the very files that inserting the records one by one would give.
// Q and q are left out of the random values, so that a search for them
// finds only what a benchmark plants.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "speech/speech.h"
#include "store/store.h"
#include "tests/support/db_writer.h"
#include "tests/support/fake_driver.h"

inline constexpr int BenchFieldCount = 16;
inline constexpr uint8_t BenchFieldLength = 20;
inline constexpr int BenchRuns = 7;   // each figure is the median of this many runs

// The letters of the Kamenický alphabet in their order, without the two
// digraph bytes; a letter's rank is its place here.
inline constexpr uint8_t BenchLetters[] = {
    'A', 0x8F, 'B', 'C', 0x80, 'D', 0x85, 'E', 0x90, 0x89, 'F', 'G', 'H', 'I', 0x8B, 'J', 'K',
    'L', 'M', 'N', 0xA5, 'O', 0x95, 'P', 'Q', 'R', 0x9E, 'S', 0x9B, 'T', 0x86, 'U', 0x97, 0xA6,
    'V', 'W', 'X', 'Y', 0x9D, 'Z', 0x92, 'a', 0xA0, 'b', 'c', 0x87, 'd', 0x83, 'e', 0x82, 0x88,
    'f', 'g', 'h', 'i', 0xA1, 'j', 'k', 'l', 'm', 'n', 0xA4, 'o', 0xA2, 'p', 'q', 'r', 0xA9,
    's', 0xA8, 't', 0x9F, 'u', 0xA3, 0x96, 'v', 'w', 'x', 'y', 0x98, 'z', 0x91};
inline constexpr int BenchLetterCount = sizeof BenchLetters;

inline uint8_t RankOf[256];

inline void InitBenchLetters() {
  for (int k = 0; k < BenchLetterCount; k++) RankOf[BenchLetters[k]] = static_cast<uint8_t>(k + 1);
}

inline bool IsBenchC(uint8_t b) { return b == 'C' || b == 'c'; }
inline bool IsBenchH(uint8_t b) { return b == 'H' || b == 'h'; }

// A value of 1 to BenchFieldLength letters, no Q or q.
inline std::string RandomValue(std::mt19937& random) {
  std::string value;
  const int n = 1 + static_cast<int>(random() % BenchFieldLength);
  while (static_cast<int>(value.size()) < n) {
    const uint8_t letter = BenchLetters[random() % BenchLetterCount];
    if (letter == 'Q' || letter == 'q') continue;
    if (!value.empty() && IsBenchC(static_cast<uint8_t>(value.back())) && IsBenchH(letter)) continue;
    value.push_back(static_cast<char>(letter));
  }
  return value;
}

// The order the collation gives such values: place by place by rank, a
// prefix first.
inline bool RankedBefore(const std::string& a, const std::string& b) {
  const size_t m = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < m; i++) {
    const uint8_t ra = RankOf[static_cast<uint8_t>(a[i])], rb = RankOf[static_cast<uint8_t>(b[i])];
    if (ra != rb) return ra < rb;
  }
  return a.size() < b.size();
}

[[noreturn]] inline void Die(const char* what) {
  std::perror(what);
  std::exit(2);
}

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(2);
}

// Database B of the current directory opened in this process as the
// program opens it, with the benchmark driver, on its first field; the run
// ends when it does not hold count records.
inline void OpenBenchDatabase(int32_t count) {
  InstallBenchDriver();
  ConversionOn = false;
  InitStore();
  NameDatabase(Str("B"));
  FirstOpen = false;
  OpenDatabase();
  CurrentField = 1;
  if (Db().Header.LiveRecordCount != count) Fail("the database does not hold its records");
}

// count random records of BenchFieldCount values, record by record.
inline std::vector<std::string> RandomRecords(int32_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> values(static_cast<size_t>(count) * BenchFieldCount);
  for (std::string& v : values) v = RandomValue(random);
  return values;
}

// name.DTA and its index files for the records of values (as RandomRecords
// lays them out), written straight in the layout and flushed to disk, so
// that no measurement pays for the writer. Each index file is sorted by
// RankedBefore, equal keys latest first as repeated inserts leave them; the
// collation test is no total order and may not sort, so every neighbouring
// pair is checked with it instead, and a file the program would not have
// made ends the run.
inline void WriteRecords(const std::string& name, const std::vector<std::string>& values) {
  std::vector<FixtureField> fields;
  for (int f = 0; f < BenchFieldCount; f++) fields.push_back({std::string("Pole") + char('A' + f), BenchFieldLength});
  const int32_t count = static_cast<int32_t>(values.size() / BenchFieldCount);
  const auto value = [&](int32_t record, int field) -> const std::string& {
    return values[static_cast<size_t>(record) * BenchFieldCount + field - 1];
  };
  std::vector<std::vector<int32_t>> orders(BenchFieldCount, std::vector<int32_t>(static_cast<size_t>(count)));
  for (int k = 1; k <= BenchFieldCount; k++) {
    std::vector<int32_t>& order = orders[static_cast<size_t>(k - 1)];
    for (int32_t j = 0; j < count; j++) order[static_cast<size_t>(j)] = j;
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      const std::string& va = value(a, k);
      const std::string& vb = value(b, k);
      return va != vb ? RankedBefore(va, vb) : a > b;
    });
    for (size_t i = 1; i < order.size(); i++) {
      const std::string& later = value(order[i], k);
      const std::string& earlier = value(order[i - 1], k);
      if (!KeyNotLess(BytesText(later), BytesText(earlier))) {
        std::fprintf(stderr, "field %d: \"%s\" does not collate after \"%s\"\n", k, later.c_str(), earlier.c_str());
        std::exit(2);
      }
    }
  }
  // Made and last changed 5 March 1980 14:07, as the tests' databases.
  if (!WriteLayoutFiles(name, fields, count, value, orders, {}, 0x006570E0, 0x006570E0)) std::exit(2);
  sync();
}

inline double SecondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The least any pass over a file costs: the file read once, front to
// back, with plain read in blocks of FileBlockSize; its time.
inline double PlainReadTime(const char* name) {
  static uint8_t block[FileBlockSize];
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(name, O_RDONLY);
  if (fd < 0) Die(name);
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0) Die("read");
    if (n == 0) break;
  }
  close(fd);
  return SecondsSince(start);
}

inline double Median(std::vector<double> runs) {
  if (runs.empty()) return 0;
  std::sort(runs.begin(), runs.end());
  const size_t n = runs.size();
  return n % 2 == 1 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
}

// The largest resident size this process has had so far.
inline long PeakKiB() {
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Milliseconds with three significant digits at least, never in an
// exponent: a record step is a fraction of a microsecond, an edit of
// 100 000 records hundreds of milliseconds.
inline std::string Ms(double seconds) {
  const double ms = seconds * 1000;
  char text[32];
  if (ms >= 100)
    std::snprintf(text, sizeof text, "%.0f", ms);
  else if (ms >= 10)
    std::snprintf(text, sizeof text, "%.1f", ms);
  else if (ms >= 1)
    std::snprintf(text, sizeof text, "%.2f", ms);
  else if (ms >= 0.001)
    std::snprintf(text, sizeof text, "%.4f", ms);
  else
    std::snprintf(text, sizeof text, "%.6f", ms);
  return text;
}

// A page shared with the children, for the few figures a later size is
// compared with (a child's memory is its own).
template <typename T>
T* SharedResults() {
  void* page = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) Die("mmap");
  return new (page) T();
}

// Runs run(count) in a child and waits for it: what the child allocates
// (the writer's values, the store's buffers) neither stays nor counts in
// the next child's peak memory, which starts at this small process's size.
// A child that fails ends the benchmark.
inline void InChild(void (*run)(int32_t), int32_t count) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) Die("fork");
  if (child == 0) {
    run(count);
    std::fflush(stdout);
    std::_Exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a run for %d records failed\n", count);
    std::exit(1);
  }
}

// A new directory /tmp/zaznam-TAG-XXXXXX, made the current directory; the
// benchmark removes it at its end.
inline std::filesystem::path EnterBenchDir(const std::string& tag) {
  std::string pattern = "/tmp/zaznam-" + tag + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Die("mkdtemp");
  std::filesystem::current_path(pattern);
  return pattern;
}

// The sizes of the command line, or 1 000, 10 000 and 100 000 records.
inline std::vector<int32_t> BenchSizes(int argc, char** argv) {
  std::vector<int32_t> sizes = {1000, 10000, 100000};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; i++) {
      const int32_t n = std::atoi(argv[i]);
      if (n >= 2) sizes.push_back(n);
    }
  }
  return sizes;
}
