// bench/search_bench.cpp — the search beside the least a scan of the same
// values must cost, in the same process, and beside `grep -c -i`.
// Usage: search_bench [RECORDS...]   (default: 1000 10000 100000; 1000000
// takes about a minute and 0.8 GB of disk)
// Owns: a temporary directory with the database B and the text file B.TXT.
// For each size, two databases of 16 fields written straight in the file
// layout (bench/bench_common.h): records stored in index order (the walk of
// index file 0 reads the data file front to back; equal keys of field 1
// stand in the index latest first, so runs of them go backwards) and
// scattered (the records in the order they were made, unrelated to the
// index, so each is fetched from elsewhere in the data file). B.TXT holds
// the same values as text, a record a line in the data file's order, its
// fields parted by ';'.
// The searches, run as Search with the benchmark driver typing the pattern:
//   none       "qqqq", found nowhere (the values hold no q), in both
//              layouts;
//   digits     "0000", found nowhere (the values hold no digit), in both
//              layouts: a pattern without letters, which grep matches
//              faster than one with them;
//   order 5    "qqqq" in the order of field 5, chosen by four presses of
//              KeyOrder as the command loop dispatches them (in-order
//              layout), beside the same search in the order of field 1;
//   last hit   "qwq", planted in field 16 of the last record of index file
//              0 and nowhere else (scattered layout): the walk, then the
//              record spoken.
// The floor and grep count every pattern too, so that a value holding one
// that must be found nowhere fails the run.
// The floor, timed right after each run in the same process: B.TXT read in
// blocks of FileBlockSize, ASCII letters upper-cased as the search does,
// and each line searched for the pattern, the lines holding it counted.
// grep: `LC_ALL=C grep -c -i -F` of the pattern over B.TXT, a child process
// started through the shell, for comparison ("vs grep": the search's time
// over grep's); its count is checked too.
// read: B.DTA read once front to back with plain read in blocks of
// FileBlockSize: the least any pass over the data file costs, whose bytes
// are many more than B.TXT's (every slot whole, filler included).
// Each figure is the median of BenchRuns runs, with the files in the page
// cache and the processor's caches emptied before each timed step (else
// each step would find in them what the step before it read). Peak memory:
// the largest resident size of the searching process up to the end of the
// row (each layout of each size in a child of its own, the writer in
// another).
// A search that does not end as it must fails the run.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "commands/commands.h"
#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/store.h"
#include "tests/support/fake_driver.h"

namespace {

const char* const NonePattern = "qqqq";
const char* const DigitsPattern = "0000";
constexpr uint8_t OtherOrder = 5;
const char* const HitPattern = "qwq";
const char* const PlantedValue = "KonecQwQ";   // the hit begins at its character 6
constexpr int PlantedAt = 6;

bool InIndexOrder = true;   // the layout the next children write and search

// The records of count, laid out as InIndexOrder says, with the planted
// value in the last record of index file 0; then B.TXT.
void WriteLayout(int32_t count) {
  std::vector<std::string> values = RandomRecords(count, 1234);
  const auto Value = [&](int32_t j, int field) -> std::string& {
    return values[static_cast<size_t>(j) * BenchFieldCount + field - 1];
  };
  if (InIndexOrder) {
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t j = 0; j < count; j++) order[static_cast<size_t>(j)] = j;
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return RankedBefore(Value(a, 1), Value(b, 1)); });
    std::vector<std::string> sorted;
    sorted.reserve(values.size());
    for (int32_t j : order)
      for (int f = 1; f <= BenchFieldCount; f++) sorted.push_back(Value(j, f));
    values.swap(sorted);
  }
  // The last entry of index file 0: the greatest key, and of equal ones the
  // record stored first (equal keys stand latest first).
  int32_t last = 0;
  for (int32_t j = 1; j < count; j++)
    if (RankedBefore(Value(last, 1), Value(j, 1))) last = j;
  Value(last, BenchFieldCount) = PlantedValue;
  WriteRecords("B", values);

  FILE* text = std::fopen("B.TXT", "wb");
  if (text == nullptr) Die("B.TXT");
  for (int32_t j = 0; j < count; j++) {
    std::string line;
    for (int f = 1; f <= BenchFieldCount; f++) {
      if (f > 1) line += ';';
      line += Value(j, f);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), text);
  }
  if (std::fclose(text) != 0) Die("B.TXT");
  sync();
}

// The floor: the lines of B.TXT that hold pattern (upper case), counted.
char FloorBlock[FileBlockSize];

int32_t FloorCount(const std::string& pattern) {
  const int fd = open("B.TXT", O_RDONLY);
  if (fd < 0) Die("B.TXT");
  int32_t found = 0;
  size_t have = 0;   // bytes of an unfinished line at the block's start, upper-cased already
  const auto Scan = [&](const char* from, const char* end) {
    if (memmem(from, static_cast<size_t>(end - from), pattern.data(), pattern.size()) != nullptr) found++;
  };
  for (;;) {
    const ssize_t n = read(fd, FloorBlock + have, sizeof FloorBlock - have);
    if (n < 0) Die("read");
    if (n == 0) break;
    // Every byte stored, a-z less 32: a loop the compiler makes wide (a
    // store under a test is not, and costs ten times as much).
    uint8_t* const fresh = reinterpret_cast<uint8_t*>(FloorBlock + have);
    for (ssize_t i = 0; i < n; i++) {
      const uint8_t c = fresh[i];
      fresh[i] = static_cast<uint8_t>(c - (static_cast<uint8_t>(c - 'a') < 26 ? 'a' - 'A' : 0));
    }
    const char* line = FloorBlock;
    const char* const end = FloorBlock + have + n;
    for (;;) {
      const char* eol = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
      if (eol == nullptr) break;
      Scan(line, eol);
      line = eol + 1;
    }
    have = static_cast<size_t>(end - line);
    std::memmove(FloorBlock, line, have);
  }
  if (have > 0) Scan(FloorBlock, FloorBlock + have);
  close(fd);
  return found;
}

// Before each timed step: a child process reads a buffer larger than the
// processor's caches, so that every step finds the files in the page cache
// but none of their bytes in the processor's caches (as the first step on
// them after other work does), whatever the step before it read; the child's
// memory does not count in the peak.
void EmptyCaches() {
  constexpr size_t Size = 96u << 20;   // twice the largest cache of the machines at hand
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) Die("fork");
  if (child == 0) {
    uint8_t* const bytes = static_cast<uint8_t*>(std::malloc(Size));
    if (bytes == nullptr) std::_Exit(1);
    std::memset(bytes, 1, Size);
    uint64_t sum = 0;
    for (size_t i = 0; i < Size; i += 64) sum += bytes[i];
    std::_Exit(sum == Size / 64 ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Fail("the child that empties the caches failed");
}


// grep's count of pattern over B.TXT, its time in *took.
int32_t GrepCount(const char* pattern, double* took) {
  const std::string command = std::string("LC_ALL=C grep -c -i -F ") + pattern + " B.TXT";
  const auto start = std::chrono::steady_clock::now();
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) Die("grep");
  int count = -1;
  if (std::fscanf(out, "%d", &count) != 1) count = -1;
  pclose(out);
  *took = SecondsSince(start);
  return count;
}

void PrintHeader() {
  std::printf("%8s  %-17s %10s %10s %7s %10s %7s %10s %9s\n", "records", "search", "ms", "floor ms", "ratio",
              "grep ms", "vs grep", "read ms", "peak KiB");
}

// Runs of one search with its floor and grep; expected is the number of
// lines that hold the pattern (0 or 1).
void TimeSearch(int32_t count, const char* what, const char* pattern, int32_t expected) {
  std::string upper = pattern;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
  std::vector<double> search, floor, grep, data;
  for (int run = 0; run < BenchRuns; run++) {
    FakeDriver.LastSpoken.clear();
    FakeDriver.Lines = {pattern};
    EmptyCaches();
    const auto start = std::chrono::steady_clock::now();
    Search(true);
    search.push_back(SecondsSince(start));
    if (expected == 0 && FakeDriver.LastSpoken != ToStdString(Msg::NotFoundText)) {
      std::fprintf(stderr, "the search ended with \"%s\", not \"Nelze najít\"\n", FakeDriver.LastSpoken.c_str());
      std::exit(2);
    }
    if (expected == 1 &&
        (At().RecordNo != Db().Header.LiveRecordCount || CurrentField != BenchFieldCount || CurrentChar != PlantedAt))
      Fail("the search did not stop at the planted value in the last record");

    EmptyCaches();
    const auto floorStart = std::chrono::steady_clock::now();
    const int32_t found = FloorCount(upper);
    floor.push_back(SecondsSince(floorStart));
    if (found != expected) Fail("the floor's count is not the planted one");

    EmptyCaches();
    double took = 0;
    if (GrepCount(pattern, &took) != expected) Fail("grep's count is not the planted one");
    grep.push_back(took);

    EmptyCaches();
    data.push_back(PlainReadTime("B.DTA"));
  }
  const double s = Median(search), f = Median(floor), g = Median(grep);
  std::printf("%8d  %-17s %10s %10s %7.2f %10s %7.2f %10s %9ld\n", count, what, Ms(s).c_str(), Ms(f).c_str(), s / f,
              Ms(g).c_str(), s / g, Ms(Median(data)).c_str(), PeakKiB());
  std::fflush(stdout);
}

void RunSearches(int32_t count) {
  OpenBenchDatabase(count);
  if (InIndexOrder) {
    TimeSearch(count, "none, in order", NonePattern, 0);
    TimeSearch(count, "digits, in order", DigitsPattern, 0);
    for (uint8_t field = 1; field < OtherOrder; field++) DispatchKey(KeyOrder);
    if (BrowseOrder() != OtherOrder) Fail("the order keys did not choose field 5");
    TimeSearch(count, "none, order 5", NonePattern, 0);
  } else {
    TimeSearch(count, "none, scattered", NonePattern, 0);
    TimeSearch(count, "digits, scattered", DigitsPattern, 0);
    TimeSearch(count, "last, scattered", HitPattern, 1);
  }
  CloseStoreFiles();
}

}  // namespace

int main(int argc, char** argv) {
  InitBenchLetters();
  const std::vector<int32_t> sizes = BenchSizes(argc, argv);
  const std::filesystem::path dir = EnterBenchDir("search-bench");
  std::printf("search, 16 fields, median of %d runs; none: \"%s\", found nowhere (order 5: in the\n"
              "order of field 5); digits: \"%s\", found nowhere; last: \"%s\", only in field 16 of the\n"
              "last record; floor: the same values as text lines, upper-cased and searched line by\n"
              "line in this process; read: the data file read once\n",
              BenchRuns, NonePattern, DigitsPattern, HitPattern);
  PrintHeader();
  for (int32_t count : sizes) {
    for (const bool inOrder : {true, false}) {
      InIndexOrder = inOrder;
      InChild(WriteLayout, count);
      InChild(RunSearches, count);
    }
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
