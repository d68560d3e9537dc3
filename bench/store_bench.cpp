// bench/store_bench.cpp — what the record commands cost beside the least
// any rewrite of the same index files must cost, and whether a record step
// stays the same at any size.
// Usage: store_bench [RECORDS...]   (default: 1000 10000 100000)
// Owns: a temporary directory with the database B and the floor's copies.
// For each size it writes a database of 16 fields straight in the file
// layout (bench/bench_common.h), then runs inserts, changes, deletes and
// restores as the command loop dispatches their keys, with the benchmark
// driver typing the values and answering yes, and walks of index file 0
// loading every record. Each figure is the median of BenchRuns runs.
// The floor of an edit, timed right after each run of it in the same
// process: each index file the command rewrote (each NAME.$$$ it created,
// seen through the Dos seam) read and written to a new file in floor/,
// in blocks of FileBlockSize with plain read and write, and flushed with
// fsync; the copies are removed after the clock stops. It leaves out the
// renames, the directory flushes, the data file and the journal, which are
// the columns beside it: the host flushes the step made (calls of Dos.Sync
// and Dos.SyncDirectory) and the largest size the journal file NAME.JRN
// reached. The journal is meant to cost a small file and a few flushes per
// command; these columns show whether either grows with the records.
// The record step ("next") is the time of walks of index file 0 over their
// steps (about StepsPerRun a run); its floor is the step at the first size,
// so its ratio must stay near 1.
// Peak memory: the largest resident size of the commands' process up to
// the end of the row. Each size runs in a child of its own (the writer in
// another): the writer's memory does not count, and the column shows
// whether the store's grows with the records.
// A failing check ends the child with its message; a command that did not
// do its work fails the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "commands/commands.h"
#include "dos/dos.h"
#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/own.h"
#include "store/store.h"
#include "tests/support/fake_driver.h"

namespace {

// The record step of the first size, for the ratio of the later ones.
struct StepResults {
  int32_t FirstCount = 0;
  double FirstStep = 0;
  int32_t LastCount = 0;
  double LastStep = 0;
};
StepResults* Steps = nullptr;
constexpr int32_t StepsPerRun = 100000;

void WriteDatabase(int32_t count) { WriteRecords("B", RandomRecords(count, 1234)); }

// What the step under way asked of the host, counted by the entries below.
int Flushes = 0;
int64_t JournalBytes = 0;                // the journal's largest end of write
DosHandle JournalHandle = DosNoHandle;   // the journal file while it is open
std::set<std::string> RewrittenIndexes;  // host names of the index files a rewrite file was made for

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

uint16_t CountingSync(DosHandle handle) {
  Flushes++;
  return HostDos.Sync(handle);
}

uint16_t CountingSyncDirectory(const PString& name) {
  Flushes++;
  return HostDos.SyncDirectory(name);
}

// A new file of an ASCII name gets it in upper case (dos/dos.h), as the
// index files of db_writer.h have it.
void NoteRewriteFile(const std::string& upper) {
  if (!EndsWith(upper, ".$$$")) return;
  const std::string target = upper.substr(0, upper.size() - 4);
  if (target.size() >= 4 && target.compare(target.size() - 4, 3, ".IX") == 0) RewrittenIndexes.insert(target);
}

uint16_t CountingCreateNew(const PString& name, uint32_t mode, DosHandle* handle) {
  const uint16_t code = HostDos.CreateNew(name, mode, handle);
  const std::string upper = Upper(View(name));
  if (code == 0 && EndsWith(upper, ".JRN")) JournalHandle = *handle;
  if (code == 0) NoteRewriteFile(upper);
  return code;
}

// A rewrite written over the spare an earlier command left.
uint16_t CountingOpenToReuse(const PString& name, uint32_t mode, DosHandle* handle, int64_t* size) {
  const uint16_t code = HostDos.OpenToReuse(name, mode, handle, size);
  if (code == 0) NoteRewriteFile(Upper(View(name)));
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
  RewrittenIndexes.clear();
  Dos.Sync = CountingSync;
  Dos.SyncDirectory = CountingSyncDirectory;
  Dos.CreateNew = CountingCreateNew;
  Dos.OpenToReuse = CountingOpenToReuse;
  Dos.Close = CountingClose;
  Dos.WriteAt = CountingWriteAt;
}

void StopCounting() { Dos = HostDos; }

// The floor: the files read and written anew into floor/, each flushed.
uint8_t FloorBlock[FileBlockSize];

double FloorTime(const std::set<std::string>& files) {
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& name : files) {
    const int in = open(name.c_str(), O_RDONLY);
    const int out = open(("floor/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (in < 0 || out < 0) Die(name.c_str());
    for (;;) {
      const ssize_t n = read(in, FloorBlock, sizeof FloorBlock);
      if (n < 0) Die("read");
      if (n == 0) break;
      for (ssize_t at = 0; at < n;) {
        const ssize_t w = write(out, FloorBlock + at, static_cast<size_t>(n - at));
        if (w <= 0) Die("write");
        at += w;
      }
    }
    if (fsync(out) != 0) Die("fsync");
    close(in);
    close(out);
  }
  const double took = SecondsSince(start);
  for (const std::string& name : files) unlink(("floor/" + name).c_str());
  return took;
}

std::set<std::string> AllIndexFiles() {
  std::set<std::string> all;
  for (int f = 0; f < BenchFieldCount; f++) all.insert(std::string("B.IX") + IndexSuffixes[f]);
  return all;
}

// One row of the table: the runs of one command at one size.
struct Row {
  std::vector<double> Command, Floor;
  size_t Files = 0;   // index files rewritten, the most of any run
  int Flushes = 0;    // the most of any run
  int64_t Journal = 0;
};

// Runs key through the command loop's dispatch, timed and counted, then
// its floor; adds both to row.
void TimeKey(uint16_t key, Row& row) {
  StartCounting();
  const auto start = std::chrono::steady_clock::now();
  DispatchKey(key);
  const double took = SecondsSince(start);
  StopCounting();
  row.Command.push_back(took);
  row.Files = std::max(row.Files, RewrittenIndexes.size());
  row.Flushes = std::max(row.Flushes, Flushes);
  row.Journal = std::max(row.Journal, JournalBytes);
  // A command that rewrote no index file is held to the copy of all.
  row.Floor.push_back(FloorTime(RewrittenIndexes.empty() ? AllIndexFiles() : RewrittenIndexes));
}

void PrintHeader() {
  std::printf("%8s  %-8s %10s %10s %7s %3s %8s %10s %9s\n", "records", "command", "ms", "floor ms", "ratio", "ix",
              "flushes", "journal B", "peak KiB");
}

void Print(int32_t count, const char* what, double command, double floor, size_t files, int flushes,
           int64_t journal) {
  std::printf("%8d  %-8s %10s %10s %7.2f %3zu %8d %10lld %9ld\n", count, what, Ms(command).c_str(),
              Ms(floor).c_str(), command / floor, files, flushes, static_cast<long long>(journal), PeakKiB());
  std::fflush(stdout);
}

void Print(int32_t count, const char* what, const Row& row) {
  Print(count, what, Median(row.Command), Median(row.Floor), row.Files, row.Flushes, row.Journal);
}

void ExpectOkay(const char* what) {
  if (FakeDriver.LastSpoken != ToStdString(Msg::Okay)) {
    std::fprintf(stderr, "%s ended with \"%s\"\n", what, FakeDriver.LastSpoken.c_str());
    std::exit(2);
  }
}

// Runs the commands on B in the current directory.
void TimeCommands(int32_t count) {
  OpenBenchDatabase(count);
  std::mt19937 random(99);
  if (mkdir("floor", 0755) != 0) Die("floor/");

  // Inserts: the driver types one value per field.
  Row insert;
  for (int run = 0; run < BenchRuns; run++) {
    std::vector<std::string> inserted;
    for (int f = 0; f < BenchFieldCount; f++) inserted.push_back(RandomValue(random));
    FakeDriver.Lines.assign(inserted.begin(), inserted.end());
    TimeKey(KeyInsertRecord, insert);
    ExpectOkay("the insert");
    if (Db().Header.LiveRecordCount != count + run + 1 || ToStdString(At().Values[1]) != inserted[0])
      Fail("the insert did not leave the cursor on the new record");
  }
  Print(count, "insert", insert);
  const int32_t live = count + BenchRuns;

  // Changes of field 1 of the record inserted last.
  Row change;
  for (int run = 0; run < BenchRuns; run++) {
    const std::string changed = RandomValue(random);
    FakeDriver.Lines = {changed};
    TimeKey(KeyChangeField, change);
    ExpectOkay("the change");
    if (ToStdString(At().Values[1]) != changed) Fail("the change did not take");
  }
  Print(count, "change", change);

  // Deletes of that record (the driver answers yes), each followed by its
  // restore: the deletion list holds its position alone, and Enter
  // restores it, which leaves the cursor on it for the next delete.
  Row remove, restore;
  const int32_t position = At().Entry.RecordPos;
  for (int run = 0; run < BenchRuns; run++) {
    if (At().Entry.RecordPos != position) Fail("the cursor left the record to delete");
    TimeKey(KeyDeleteRecord, remove);
    if (Db().Header.LiveRecordCount != live - 1) Fail("the delete did not take");
    FakeDriver.Keys = {KeyEnter};
    TimeKey(KeyBackspace, restore);
    ExpectOkay("the restore");
    if (Db().Header.LiveRecordCount != live || At().Entry.RecordPos != position) Fail("the restore did not take");
  }
  Print(count, "delete", remove);
  Print(count, "restore", restore);

  // Walks of index file 0, loading every record: as many in a run as make
  // about StepsPerRun steps, so that a run lasts alike at every size.
  std::vector<double> walks;
  int walkFlushes = 0;
  const int32_t walksPerRun = std::max<int32_t>(1, StepsPerRun / Db().Header.LiveRecordCount);
  for (int run = 0; run < BenchRuns; run++) {
    StartCounting();
    const auto start = std::chrono::steady_clock::now();
    for (int32_t walk = 0; walk < walksPerRun; walk++) {
      OpenIndexOf(1);
      for (int32_t i = 0; i < Db().Header.LiveRecordCount; i++) NextRecord();
      if (At().RecordNo != Db().Header.LiveRecordCount || !FileEof(IndexFile())) Fail("the walk did not reach the last record");
    }
    walks.push_back(SecondsSince(start));
    StopCounting();
    walkFlushes = std::max(walkFlushes, Flushes);
  }
  const double step = Median(walks) / (static_cast<double>(Db().Header.LiveRecordCount) * walksPerRun);
  if (Steps->FirstCount == 0) {
    Steps->FirstCount = count;
    Steps->FirstStep = step;
  }
  Steps->LastCount = count;
  Steps->LastStep = step;
  Print(count, "next", step, Steps->FirstStep, 0, walkFlushes, 0);
  CloseStoreFiles();
  std::filesystem::remove_all("floor");
}

}  // namespace

int main(int argc, char** argv) {
  InitBenchLetters();
  const std::vector<int32_t> sizes = BenchSizes(argc, argv);
  Steps = SharedResults<StepResults>();
  const std::filesystem::path dir = EnterBenchDir("bench");
  std::printf("record commands, 16 fields, median of %d runs; floor: the index files the command rewrote\n"
              "(ix) read and written anew with fsync, in this process; next: one record step, its floor\n"
              "the step at the first size\n",
              BenchRuns);
  PrintHeader();
  for (int32_t count : sizes) {
    InChild(WriteDatabase, count);
    InChild(TimeCommands, count);
  }
  if (Steps->LastCount != Steps->FirstCount)
    std::printf("next record: %s ms at %d records, %s ms at %d: ratio %.2f\n", Ms(Steps->FirstStep).c_str(),
                Steps->FirstCount, Ms(Steps->LastStep).c_str(), Steps->LastCount,
                Steps->LastStep / Steps->FirstStep);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
