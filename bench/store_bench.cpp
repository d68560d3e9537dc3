// bench/store_bench.cpp — how the record commands' index rewrites compare
// with copying the same files, and what the rollback journal adds to them.
// Usage: store_bench [RECORDS...]   (default: 1000 10000 100000)
// For each size it writes a database of 16 fields straight in the file
// layout (bench/bench_db.h), then runs one insert, one change, one delete
// and one restore as the command loop dispatches their keys, with the
// benchmark driver typing the values and answering yes, and a walk of
// index file 0 loading every record. Each is timed beside `cp` of the same
// index files followed by `sync FILE` on the copies; it prints the ratios
// and the peak memory of the process that ran the commands.
// Beside each step it prints the host flushes the step made (calls of
// Dos.Sync and Dos.SyncDirectory) and the largest size the journal file
// NAME.JRN reached, both counted through the Dos seam: the journal is meant
// to cost a small file and a few flushes per command, and these columns
// show whether either grows with the records.
// The values are letters of the alphabet only, never C before H, so that
// the order test is a total order and a plain sort gives the very files
// that inserting the records one by one would give. Each size runs in a
// child of its own: the writer's memory does not count, and the peak
// memory shows whether the store's grows with the records.
// A failing check ends the child with its message; a command that did not
// do its work fails the run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_driver.h"
#include "commands/commands.h"
#include "dos/dos.h"
#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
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

uint8_t RankOf[256];

bool IsC(uint8_t b) { return b == 'C' || b == 'c'; }
bool IsH(uint8_t b) { return b == 'H' || b == 'h'; }

// A value of 1 to FieldLength letters.
std::string RandomValue(std::mt19937& random) {
  std::string value;
  const int n = 1 + static_cast<int>(random() % FieldLength);
  while (static_cast<int>(value.size()) < n) {
    const uint8_t letter = Letters[random() % LetterCount];
    if (!value.empty() && IsC(static_cast<uint8_t>(value.back())) && IsH(letter)) continue;
    value.push_back(static_cast<char>(letter));
  }
  return value;
}

// The order the collation gives such values: place by place by rank, a
// prefix first.
bool RankedBefore(const std::string& a, const std::string& b) {
  const size_t m = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < m; i++) {
    const uint8_t ra = RankOf[static_cast<uint8_t>(a[i])], rb = RankOf[static_cast<uint8_t>(b[i])];
    if (ra != rb) return ra < rb;
  }
  return a.size() < b.size();
}

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(2);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(2);
}

// B.DTA and B.IX0..B.IXF for count records in the current directory.
void WriteDatabase(int32_t count) {
  std::mt19937 random(1234);
  std::vector<std::string> values(static_cast<size_t>(count) * Fields);
  for (std::string& v : values) v = RandomValue(random);
  std::vector<BenchField> fields;
  static char names[Fields][8];
  for (int f = 0; f < Fields; f++) {
    std::snprintf(names[f], sizeof names[f], "Pole%c", 'A' + f);
    fields.push_back({names[f], FieldLength});
  }
  const bool written = WriteBenchDatabase(
      "B", fields, count,
      [&](int32_t record, int field) { return values[static_cast<size_t>(record) * Fields + field - 1]; },
      RankedBefore);
  if (!written) std::exit(2);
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

// What the step under way asked of the host, counted by the entries below.
int Flushes = 0;
int64_t JournalBytes = 0;                // the journal's largest end of write
DosHandle JournalHandle = DosNoHandle;   // the journal file while it is open

bool IsJournalName(const PString& name) { return View(name).ends_with(".JRN"); }

uint16_t CountingSync(DosHandle handle) {
  Flushes++;
  return HostDos.Sync(handle);
}

uint16_t CountingSyncDirectory(const PString& name) {
  Flushes++;
  return HostDos.SyncDirectory(name);
}

uint16_t CountingCreateNew(const PString& name, uint32_t mode, DosHandle* handle) {
  const uint16_t code = HostDos.CreateNew(name, mode, handle);
  if (code == 0 && IsJournalName(name)) JournalHandle = *handle;
  return code;
}

uint16_t CountingClose(DosHandle handle) {
  if (handle == JournalHandle) JournalHandle = DosNoHandle;
  return HostDos.Close(handle);
}

uint16_t CountingWriteAt(DosHandle handle, int64_t pos, const void* buf, uint32_t count, uint32_t* done) {
  const uint16_t code = HostDos.WriteAt(handle, pos, buf, count, done);
  if (handle == JournalHandle && pos + *done > JournalBytes) JournalBytes = pos + *done;
  return code;
}

void StartCounting() {
  Flushes = 0;
  JournalBytes = 0;
  JournalHandle = DosNoHandle;
  Dos.Sync = CountingSync;
  Dos.SyncDirectory = CountingSyncDirectory;
  Dos.CreateNew = CountingCreateNew;
  Dos.Close = CountingClose;
  Dos.WriteAt = CountingWriteAt;
}

void StopCounting() { Dos = HostDos; }

void Report(int32_t count, const char* what, double store, double copy) {
  std::printf("%8d  %-8s %10.1f %12.1f %8.2f %8d %10lld\n", count, what, store * 1000, copy * 1000, store / copy,
              Flushes, static_cast<long long>(JournalBytes));
  std::fflush(stdout);
}

// Runs key through the command loop's dispatch, timed and counted.
double TimeKey(uint16_t key) {
  StartCounting();
  const auto start = std::chrono::steady_clock::now();
  DispatchKey(key);
  const double took = Seconds(start);
  StopCounting();
  return took;
}

void ExpectOkay(const char* what) {
  if (BenchScript.LastSpoken != ToStdString(Msg::Okay)) {
    std::fprintf(stderr, "%s ended with \"%s\"\n", what, BenchScript.LastSpoken.c_str());
    std::exit(2);
  }
}

// Runs the commands on B in the current directory.
void TimeCommands(int32_t count) {
  UseBenchDriver();
  ConversionOn = false;
  InitStore();
  DatabaseName = Str("B");
  FirstOpen = false;
  OpenDatabase();
  CurrentField = 1;
  std::mt19937 random(99);

  // Insert: the driver types one value per field.
  std::vector<std::string> inserted;
  for (int f = 0; f < Fields; f++) inserted.push_back(RandomValue(random));
  BenchScript.Lines.assign(inserted.begin(), inserted.end());
  double took = TimeKey(KeyInsertRecord);
  ExpectOkay("the insert");
  if (RecordCount != count + 1 || ToStdString(RecordBuffer[1]) != inserted[0])
    Fail("the insert did not leave the cursor on the new record");
  Report(count, "insert", took, CopyTime(Fields));

  // Change of field 1 of the record just inserted.
  const std::string changed = RandomValue(random);
  BenchScript.Lines = {changed};
  took = TimeKey(KeyChangeField);
  ExpectOkay("the change");
  if (ToStdString(RecordBuffer[1]) != changed) Fail("the change did not take");
  Report(count, "change", took, CopyTime(Fields));

  // Delete of that record (the driver answers yes), then its restore: the
  // deletion list holds its position alone, and Enter restores it.
  const int32_t position = CurrentEntry.RecordPos;
  took = TimeKey(KeyDeleteRecord);
  if (RecordCount != count) Fail("the delete did not take");
  Report(count, "delete", took, CopyTime(Fields));

  BenchScript.Keys = {KeyEnter};
  took = TimeKey(KeyBackspace);
  ExpectOkay("the restore");
  if (RecordCount != count + 1 || CurrentEntry.RecordPos != position) Fail("the restore did not take");
  Report(count, "restore", took, CopyTime(Fields));

  // A walk of index file 0, loading every record.
  StartCounting();
  const auto start = std::chrono::steady_clock::now();
  IndexFileName = IndexFileNameOf(1);
  OpenIndex();
  for (int32_t i = 0; i < RecordCount; i++) NextRecord();
  took = Seconds(start);
  StopCounting();
  if (CurrentRecordNo != RecordCount || !FileEof(IndexFile)) Fail("the walk did not reach the last record");
  Report(count, "walk", took, CopyTime(1));
  CloseStoreFiles();

  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%8d  peak memory of the commands' process: %ld KiB\n", count, usage.ru_maxrss);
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
  for (int k = 0; k < LetterCount; k++) RankOf[Letters[k]] = static_cast<uint8_t>(k + 1);
  std::vector<int32_t> sizes = {1000, 10000, 100000};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; i++) sizes.push_back(std::atoi(argv[i]));
  }
  char pattern[] = "/tmp/zaznam-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Die("mkdtemp");
  const std::filesystem::path dir = pattern;
  std::filesystem::current_path(dir);
  std::printf("%8s  %-8s %10s %12s %8s %8s %10s\n", "records", "step", "store ms", "cp+sync ms", "ratio",
              "flushes", "journal B");
  for (int32_t count : sizes) {
    if (count < 2) continue;
    InChild(WriteDatabase, count);
    InChild(TimeCommands, count);
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
