// bench/store_bench.cpp — how the index rewrites of the store compare with
// copying the same files.
// Usage: store_bench [RECORDS...]   (default: 1000 10000 100000)
// For each size it writes a database of 16 fields straight in the file
// layout, then times one insert, one change, one delete, one restore and a
// walk of index file 0, each beside `cp` of the same index files followed
// by `sync FILE` on the copies, and prints the ratios and the peak memory
// of the process that ran the store.
// The values are letters of the alphabet only, never C before H, so that
// the order test is a total order and a plain sort gives the very files
// that inserting the records one by one would give. Each size runs in a
// child of its own: the writer's memory does not count, and the store's
// peak memory shows whether it grows with the records.
// No speaking happens on the good path; a failing check ends the child.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dos/files.h"
#include "speech/speech.h"
#include "store/layout.h"
#include "store/store.h"

namespace {

constexpr int Fields = 16;
constexpr uint8_t FieldLength = 20;

// The letters of the Kamenický alphabet in their order, without the two
// digraph bytes; a letter's rank is its place here.
const uint8_t Letters[] = {
    'A', 0x8F, 'B', 'C', 0x80, 'D', 0x85, 'E', 0x90, 0x89, 'F', 'G', 'H', 'I', 0x8B, 'J', 'K',
    'L', 'M', 'N', 0xA5, 'O', 0x95, 'P', 'Q', 'R', 0x9E, 'S', 0x9B, 'T', 0x86, 'U', 0x97, 0xA6,
    'V', 'W', 'X', 'Y', 0x9D, 'Z', 0x92, 'a', 0xA0, 'b', 'c', 0x87, 'd', 0x83, 'e', 0x82, 0x88,
    'f', 'g', 'h', 'i', 0xA1, 'j', 'k', 'l', 'm', 'n', 0xA4, 'o', 0xA2, 'p', 'q', 'r', 0xA9,
    's', 0xA8, 't', 0x9F, 'u', 0xA3, 0x96, 'v', 'w', 'x', 'y', 0x98, 'z', 0x91};
constexpr int LetterCount = sizeof Letters;

bool IsC(uint8_t b) { return b == 'C' || b == 'c'; }
bool IsH(uint8_t b) { return b == 'H' || b == 'h'; }

// A value of 1 to FieldLength letters, as letter ranks.
std::string RandomRanks(std::mt19937& random) {
  std::string ranks;
  const int n = 1 + static_cast<int>(random() % FieldLength);
  while (static_cast<int>(ranks.size()) < n) {
    const int r = static_cast<int>(random() % LetterCount);
    if (!ranks.empty() && IsC(Letters[static_cast<uint8_t>(ranks.back())]) && IsH(Letters[r])) continue;
    ranks.push_back(static_cast<char>(r));
  }
  return ranks;
}

PString FromRanks(const std::string& ranks) {
  PString s;
  for (char r : ranks) AppendChar(s, Letters[static_cast<uint8_t>(r)]);
  return s;
}

void Die(const char* what) {
  std::perror(what);
  std::exit(2);
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) Die(name.c_str());
}

int32_t RecordPosOf(int64_t j) { return static_cast<int32_t>(HeaderSize + FieldDefSize * Fields + j * Fields * (FieldLength + 1)); }

// Writes B.DTA and B.IX0..B.IXF for count records in the current directory.
void WriteDatabase(int32_t count) {
  std::mt19937 random(1234);
  std::vector<std::vector<std::string>> ranks(Fields, std::vector<std::string>(count));
  for (int32_t j = 0; j < count; j++)
    for (int f = 0; f < Fields; f++) ranks[f][j] = RandomRanks(random);

  DatabaseHeaderT header = {};
  header.LiveRecordCount = count;
  header.FieldCount = Fields;
  header.Created = header.LastChange = 0x006570E0;
  std::vector<uint8_t> data(HeaderSize);
  EncodeHeader(header, data.data());
  for (int i = 0; i < 4; i++) data[i] = DataFileMagic[i];
  for (int f = 0; f < Fields; f++) {
    FieldDef def;
    def.Name = Str("Pole");
    AppendChar(def.Name, static_cast<uint8_t>('A' + f));
    def.Length = FieldLength;
    uint8_t bytes[FieldDefSize];
    EncodeFieldDef(def, bytes);
    data.insert(data.end(), bytes, bytes + FieldDefSize);
  }
  data.reserve(data.size() + static_cast<size_t>(count) * Fields * (FieldLength + 1));
  for (int32_t j = 0; j < count; j++)
    for (int f = 0; f < Fields; f++) {
      uint8_t slot[MaxSlotSize] = {};
      EncodeSlot(FromRanks(ranks[f][j]), FieldLength, slot);
      data.insert(data.end(), slot, slot + FieldLength + 1);
    }
  WriteFile("B.DTA", data);

  // Ranks compare as the order test does: place by place, a prefix first.
  // Among equal keys the later record comes first, as inserts put it.
  std::vector<int32_t> order(count);
  for (int f = 0; f < Fields; f++) {
    for (int32_t j = 0; j < count; j++) order[j] = j;
    const auto& r = ranks[f];
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return r[a] != r[b] ? r[a] < r[b] : a > b; });
    std::vector<uint8_t> index(IndexMagic, IndexMagic + MagicSize);
    PString previous;
    for (int32_t i = 0; i < count; i++) {
      IndexEntry e;
      e.RecordPos = RecordPosOf(order[i]);
      e.Key = FromRanks(r[order[i]]);
      e.TrailingLength = e.Key.Length;
      // The files must be those of inserts: each key not less than the one before.
      if (i > 0 && !KeyNotLess(e.Key, previous)) {
        std::fprintf(stderr, "the values do not give a total order\n");
        std::exit(2);
      }
      previous = e.Key;
      uint8_t bytes[MaxIndexEntrySize];
      const int32_t n = EncodeIndexEntry(e, bytes);
      index.insert(index.end(), bytes, bytes + n);
    }
    WriteFile(std::string("B.IX") + IndexSuffixes[f], index);
  }
  // On disk before the timing starts, so that no step pays for the writer.
  sync();
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// cp of the given index files into copies/, then sync of each copy.
double CopyTime(int files) {
  std::string command = "rm -rf copies && mkdir copies && cp";
  for (int f = 0; f < files; f++) command += std::string(" B.IX") + IndexSuffixes[f];
  command += " copies/ && sync";
  for (int f = 0; f < files; f++) command += std::string(" copies/B.IX") + IndexSuffixes[f];
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) Die("cp");
  return Seconds(start);
}

void SetRandomRecord(std::mt19937& random) {
  for (int f = 1; f <= Fields; f++) RecordBuffer[f] = FromRanks(RandomRanks(random));
}

void Report(int32_t count, const char* what, double store, double copy) {
  std::printf("%8d  %-8s %10.1f %12.1f %8.2f\n", count, what, store * 1000, copy * 1000, store / copy);
  std::fflush(stdout);
}

// Runs the store's operations on B in the current directory.
void TimeOperations(int32_t count) {
  ConversionOn = false;
  InitStore();
  DatabaseName = Str("B");
  OpenDataFile();
  ReadFieldDefs();
  IndexFileName = Str("B.IX0");
  OpenIndex();
  std::mt19937 random(99);

  // Insert.
  auto start = std::chrono::steady_clock::now();
  SetRandomRecord(random);
  CurrentEntry.RecordPos = static_cast<int32_t>(FileSize(DataFile));
  RemoveMode = false;
  AppendDataSwitch = true;
  RebuildIndexes();
  DatabaseHeader.LiveRecordCount++;
  RecordCount++;
  WriteHeader();
  double took = Seconds(start);
  Report(count, "insert", took, CopyTime(Fields));

  // Change of field 1 of the record in the middle of the data file.
  const int32_t target = RecordPosOf(count / 2);
  LoadRecord(true, target);
  start = std::chrono::steady_clock::now();
  CurrentEntry.RecordPos = target;
  RecordBuffer[1] = FromRanks(RandomRanks(random));
  RebuildIndexesForChange();
  took = Seconds(start);
  Report(count, "change", took, CopyTime(Fields));

  // Delete of the same record, then its restore.
  start = std::chrono::steady_clock::now();
  CurrentEntry.RecordPos = target;
  DeleteCurrentRecord();
  took = Seconds(start);
  Report(count, "delete", took, CopyTime(Fields));

  start = std::chrono::steady_clock::now();
  CurrentEntry.RecordPos = target;
  AppendDataSwitch = false;
  RebuildIndexes();
  AppendDataSwitch = true;
  DatabaseHeader.LiveRecordCount++;
  RecordCount++;
  WriteHeader();
  took = Seconds(start);
  Report(count, "restore", took, CopyTime(Fields));

  // A walk of index file 0, loading every record.
  start = std::chrono::steady_clock::now();
  IndexFileName = Str("B.IX0");
  OpenIndex();
  for (int32_t i = 0; i < RecordCount; i++) NextRecord();
  took = Seconds(start);
  Report(count, "walk", took, CopyTime(1));
  if (CurrentRecordNo != RecordCount) {
    std::fprintf(stderr, "the walk ended on record %d of %d\n", CurrentRecordNo, RecordCount);
    std::exit(2);
  }
  CloseStoreFiles();

  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%8d  peak memory of the store's process: %ld KiB\n", count, usage.ru_maxrss);
}

void InChild(void (*run)(int32_t), int32_t count) {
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<int32_t> sizes = {1000, 10000, 100000};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; i++) sizes.push_back(std::atoi(argv[i]));
  }
  char pattern[] = "/tmp/zaznam-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Die("mkdtemp");
  const std::filesystem::path dir = pattern;
  std::filesystem::current_path(dir);
  std::printf("%8s  %-8s %10s %12s %8s\n", "records", "step", "store ms", "cp+sync ms", "ratio");
  for (int32_t count : sizes) {
    if (count < 2) continue;
    InChild(WriteDatabase, count);
    InChild(TimeOperations, count);
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
