// bench/order_bench.cpp — the order key and the jump, each beside one plain
// read of the index file it walks.
// Usage: order_bench [RECORDS...]   (default: 1000 10000 100000)
// Owns: a temporary directory with the database B.
// For each size a database of 16 fields written straight in the file
// layout (bench/bench_common.h, the records of store_bench), then, as the
// command loop dispatches their keys:
//   order   KeyOrder from the order of field 1 to that of field 2, the user
//           on the record whose entry stands last in index file 1, so that
//           the order's look-up of the record walks that file whole (each
//           run starts on that record in the order of field 1 again);
//   jump    KeyJump in the order of field 2, the benchmark driver typing
//           the value of the middle entry of index file 1 at "Skok na: ":
//           the jump walks that file whole, whatever the text, and reads
//           the record found.
// The floor, timed right after each run in the same process: index file 1
// (B.IX1) read once front to back with plain read in blocks of
// FileBlockSize. Each figure is the median of BenchRuns runs, with the
// files in the page cache. Peak memory: the largest resident size of the
// process that ran the keys, up to the end of the row (each size in a child
// of its own, the writer in another).
// A key that does not do its work fails the run.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

constexpr uint8_t WalkedField = 2;
const char* const WalkedFile = "B.IX1";

void WriteDatabase(int32_t count) { WriteRecords("B", RandomRecords(count, 1234)); }

// The floor: the index file read once.
double FloorRead() { return PlainReadTime(WalkedFile); }

void PrintHeader() {
  std::printf("%8s  %-7s %10s %10s %7s %10s %9s\n", "records", "key", "ms", "floor ms", "ratio", "index KiB",
              "peak KiB");
}

void Print(int32_t count, const char* what, const std::vector<double>& runs, const std::vector<double>& floors) {
  const double s = Median(runs), f = Median(floors);
  std::printf("%8d  %-7s %10s %10s %7.2f %10lld %9ld\n", count, what, Ms(s).c_str(), Ms(f).c_str(), s / f,
              static_cast<long long>(std::filesystem::file_size(WalkedFile) / 1024), PeakKiB());
  std::fflush(stdout);
}

void TimeKeys(int32_t count) {
  OpenBenchDatabase(count);

  // The record whose entry stands last in index file 1, and the value of
  // its middle entry.
  OpenIndexOf(WalkedField);
  LastRecord();
  const int32_t last = At().Entry.RecordPos;
  OpenIndexOf(WalkedField);
  for (int32_t i = 0; i <= count / 2; i++) NextRecord();
  const std::string middle = ToStdString(At().Values[WalkedField]);

  std::vector<double> order, orderFloor;
  for (int run = 0; run < BenchRuns; run++) {
    StartInFirstOrder();
    if (!FindLiveEntry(last, 1)) Fail("the record is not in index file 0");
    const auto start = std::chrono::steady_clock::now();
    DispatchKey(KeyOrder);
    order.push_back(SecondsSince(start));
    if (BrowseOrder() != WalkedField || At().Entry.RecordPos != last || At().RecordNo != count)
      Fail("the order key did not keep the user on the record, last in the new order");
    orderFloor.push_back(FloorRead());
  }
  Print(count, "order", order, orderFloor);

  std::vector<double> jump, jumpFloor;
  for (int run = 0; run < BenchRuns; run++) {
    FakeDriver.LastSpoken.clear();
    FakeDriver.Lines = {middle};
    const auto start = std::chrono::steady_clock::now();
    DispatchKey(KeyJump);
    jump.push_back(SecondsSince(start));
    if (FakeDriver.LastSpoken == ToStdString(Msg::NotFoundText) || CurrentField != WalkedField ||
        At().RecordNo < 1 || At().RecordNo > count / 2 + 1)
      Fail("the jump did not reach the middle of the order");
    jumpFloor.push_back(FloorRead());
  }
  Print(count, "jump", jump, jumpFloor);
  CloseStoreFiles();
}

}  // namespace

int main(int argc, char** argv) {
  InitBenchLetters();
  const std::vector<int32_t> sizes = BenchSizes(argc, argv);
  const std::filesystem::path dir = EnterBenchDir("order-bench");
  std::printf("order and jump, 16 fields, median of %d runs; order: from field 1 to field 2, on the\n"
              "record last in field 2's order; jump: to the middle value of field 2; floor: index\n"
              "file 1 read once in this process\n",
              BenchRuns);
  PrintHeader();
  for (int32_t count : sizes) {
    InChild(WriteDatabase, count);
    InChild(TimeKeys, count);
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
