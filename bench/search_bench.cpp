// bench/search_bench.cpp — a search that finds nothing in 100 000 records,
// beside `grep -c` over the same values written out as text, one record a
// line.
// Owns: a temporary directory with the database and the text file.
// Runs Search in this process with the benchmark driver, which types the
// pattern and swallows the speech; the data are in the page cache for both (each is
// timed best of several runs). Two layouts: records stored in index order
// (the data file is read front to back) and stored in an order unrelated to
// it (each record is fetched from elsewhere in the data file).
// Prints the times and their ratio; exits 1 when the search did not end
// with "Nelze najít".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_driver.h"
#include "commands/commands.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/store.h"

namespace {

constexpr int32_t Records = 100000;
constexpr int Rounds = 5;
const char* const Pattern = "qqqq";   // the values never hold a q

// Letters that collate in byte order (no c, h or q).
const char Letters[] = "abdefgijklmnoprstuvwxyz";
constexpr uint32_t LetterCount = sizeof Letters - 1;

// n as a word of `width` letters, most significant first, so words of one
// width sort as the numbers do.
std::string Word(uint64_t n, int width) {
  std::string w(static_cast<size_t>(width), 'a');
  for (int i = width - 1; i >= 0; i--) {
    w[static_cast<size_t>(i)] = Letters[n % LetterCount];
    n /= LetterCount;
  }
  return w;
}

uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}

const std::vector<BenchField> Fields = {{"Prijmeni", 20}, {"Jmeno", 12}, {"Mesto", 20}, {"Poznamka", 60}};
const int Widths[] = {0, 10, 6, 12, 48};

bool InIndexOrder = true;

std::string Value(int32_t record, int field) {
  if (field == 1 && InIndexOrder) return Word(static_cast<uint64_t>(record), Widths[1]);
  return Word(Mix(static_cast<uint64_t>(record) * 16 + static_cast<uint64_t>(field)), Widths[field]);
}

void WriteText(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  for (int32_t j = 0; j < Records; j++) {
    std::string line;
    for (int k = 1; k <= static_cast<int>(Fields.size()); k++) {
      if (k > 1) line += ';';
      line += Value(j, k);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fclose(f);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Opens the database as the program does, which leaves the cursor on
// record 1.
void OpenBenchDatabase() {
  CloseStoreFiles();
  InitStore();
  DatabaseName = Str("BENCH");
  FirstOpen = false;
  OpenDatabase();
  CurrentField = 1;
}

bool Measure(const char* layout, bool inIndexOrder) {
  InIndexOrder = inIndexOrder;
  if (!WriteBenchDatabase("BENCH", Fields, Records, Value)) return false;
  WriteText("bench.txt");
  OpenBenchDatabase();

  double search = 1e9;
  for (int round = 0; round < Rounds; round++) {
    BenchScript.LastSpoken.clear();
    BenchScript.Lines = {Pattern};
    const auto start = std::chrono::steady_clock::now();
    Search(true);
    search = std::min(search, Seconds(std::chrono::steady_clock::now() - start));
    if (BenchScript.LastSpoken != ToStdString(Msg::NotFoundText)) {
      std::fprintf(stderr, "the search ended with \"%s\", not \"Nelze najít\"\n",
                   BenchScript.LastSpoken.c_str());
      return false;
    }
  }

  // The same walk through index file 0 with every record loaded, nothing
  // matched: what the store's reads cost on their own.
  double walk = 1e9;
  for (int round = 0; round < Rounds; round++) {
    const auto start = std::chrono::steady_clock::now();
    IndexFileName = Str("BENCH.ix0");
    OpenIndex();
    for (int32_t j = 0; j < RecordCount; j++) NextRecord();
    walk = std::min(walk, Seconds(std::chrono::steady_clock::now() - start));
  }
  OpenBenchDatabase();

  double grep = 1e9;
  const std::string command = std::string("LC_ALL=C grep -c -i -F ") + Pattern + " bench.txt >/dev/null";
  for (int round = 0; round < Rounds; round++) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    grep = std::min(grep, Seconds(std::chrono::steady_clock::now() - start));
    if (status == -1) {
      std::perror("grep");
      return false;
    }
  }

  const auto dataBytes = std::filesystem::file_size("BENCH.DTA");
  const auto textBytes = std::filesystem::file_size("bench.txt");
  std::printf("%s (%.1f MB data, %.1f MB text):\n", layout, static_cast<double>(dataBytes) / 1e6,
              static_cast<double>(textBytes) / 1e6);
  std::printf("  search %8.1f ms   grep -c %6.1f ms   ratio %6.1f   (the walk alone %8.1f ms)\n",
              search * 1e3, grep * 1e3, search / grep, walk * 1e3);
  return true;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/zaznam-search-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) {
    std::perror("temporary directory");
    return 1;
  }
  UseBenchDriver();
  ConversionOn = true;
  std::printf("search for \"%s\" (no hit) in %d records of 4 fields, best of %d\n", Pattern, Records, Rounds);
  const bool ok = Measure("records stored in index order", true) &&
                  Measure("records stored in another order", false);
  CloseStoreFiles();
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return ok ? 0 : 1;
}
