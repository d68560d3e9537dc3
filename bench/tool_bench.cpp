// bench/tool_bench.cpp — zaznam-tool's import, export, check, repair and
// pack of a table of 16 columns, beside the SQLite shell doing the same work
// on the same data.
// Usage: tool_bench [--records N | --sizes N,N,...] [ZAZNAM-TOOL]
//   (default: 100000 records; the tool next to this program)
// Owns: a temporary directory with, for each size, the tables data.csv and
// more.csv, the database B, the SQLite file t.db, what they export,
// kept/, B and t.db as the import made them, and listed/, B with every
// tenth record deleted.
// The values are Czech names and words cut to 5 to 20 characters, some with
// a number behind, in UTF-8; every character is one of CP852. Each step is
// a child process, timed from its start to its end, median of 3 runs; its
// peak memory is the largest maximum RSS that wait4 gave for the 3 runs.
// The steps, zaznam-tool first, sqlite3 beside it:
//   import  import --create B data.csv (no B files before each run)
//           | CREATE TABLE, its 16 indexes and .import --csv, one shell run
//             (no t.db before each run)
//   add     import B more.csv, a table of a tenth as many other rows, into
//           B as the import made it | .import --csv into t as it was made
//   export  export B -o x.csv | .mode csv, .output y.csv, SELECT ... ORDER BY f1
//   check   check B           | PRAGMA integrity_check
//   repair  repair B, B.IX5 removed before each run, so every index is
//           rebuilt | REINDEX
//   pack    pack -y B, B with every tenth record deleted (records 1, 11,
//           21, ... listed, the index files made again without them by a
//           repair) | DELETE of the same rows (rowid 1, 11, 21, ...) and
//           VACUUM, on t as the import made it
// The ratio is zaznam-tool's time over sqlite3's. The exports are checked to
// hold the rows of data.csv, and each step's exit code and result; a step
// that did not do its work fails the run. Without sqlite3 on PATH the
// tool's figures are printed alone.
// The children are forked from this process kept small (the table is
// written as it is made, the comparison runs in a child of its own): a
// forked child's maximum RSS starts at its parent's RSS.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int Fields = 16;
constexpr int Runs = 3;

const char* const FieldNames[Fields] = {"jméno",  "příjmení", "obec",   "ulice",   "číslo",    "povolání",
                                        "zájem",  "poznámka", "kraj",   "okres",   "řeč",      "škola",
                                        "úřad",   "oddělení", "přítel", "ďábel"};

const char* const Names[] = {"Šťastný", "Řezníček", "Čermák", "Dvořák",  "Ženíšek", "Úlehla",  "Ťopka",
                             "Ďurček",  "Ňachová",  "Žižka",  "Hájek",   "Růžička", "Kříž",    "Bělohlávek",
                             "Šimůnek", "Čapek",    "Ševčík", "Nováček", "Šťovíček", "Zelený", "Ódová",
                             "Ýbl",     "Íbl",      "Ěšek",   "Éder",    "Ámos",    "Švédová", "Křížková"};

const char* const Words[] = {"kůň",      "úpěl",     "ďábelské", "ódy",     "žluťoučký", "příliš",  "čeřovka",
                             "hřbitov",  "šťovík",   "ťukání",   "ňafání",  "ýpsilon",   "účetní",  "řeřicha",
                             "dívka",    "měsíc",    "pánev",    "šíře",    "světnice",  "dědeček", "vánoce",
                             "pětka",    "kolečko",  "zámek",    "hůl",     "můstek",    "léčba",   "sůl",
                             "řeka",     "lípa",     "ďolík",    "těsto",   "buňka",     "kóta",    "býk"};

fs::path TempDir;   // removed at every end

void RemoveTempDir() {
  if (TempDir.empty()) return;
  std::error_code ignored;
  fs::current_path("/", ignored);
  fs::remove_all(TempDir, ignored);
}

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  RemoveTempDir();
  std::exit(2);
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  RemoveTempDir();
  std::exit(1);
}

// Appends up to left characters of word (UTF-8), counting them off left.
void AppendCut(std::string& out, const char* word, int& left) {
  for (const char* p = word; *p != 0 && left > 0;) {
    out.push_back(*p++);
    while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) out.push_back(*p++);
    left--;
  }
}

// A value of 5 to 20 characters: names and words one after another, cut,
// and a number of 0 to 3 digits behind.
std::string RandomValue(std::mt19937& random) {
  const int length = 5 + static_cast<int>(random() % 16);
  const int digits = static_cast<int>(random() % 4);
  int left = length - digits;
  std::string value;
  while (left > 0) {
    if (random() % 2 == 0) AppendCut(value, Names[random() % std::size(Names)], left);
    else AppendCut(value, Words[random() % std::size(Words)], left);
  }
  for (int d = 0; d < digits; d++) value.push_back(static_cast<char>('0' + random() % 10));
  return value;
}

// A table: the field names, then count rows, CRLF-ended; no value needs
// quoting.
void WriteTable(const char* name, int32_t count, uint32_t seed) {
  FILE* out = std::fopen(name, "wb");
  if (out == nullptr) Die(name);
  std::mt19937 random(seed);
  for (int f = 0; f < Fields; f++) std::fprintf(out, "%s%s", f > 0 ? "," : "", FieldNames[f]);
  std::fputs("\r\n", out);
  std::string row;
  for (int32_t r = 0; r < count; r++) {
    row.clear();
    for (int f = 0; f < Fields; f++) {
      if (f > 0) row.push_back(',');
      row += RandomValue(random);
    }
    row += "\r\n";
    std::fwrite(row.data(), 1, row.size(), out);
  }
  if (std::fclose(out) != 0) Die(name);
}

std::string SqlColumns(const char* each) {
  std::string text;
  for (int f = 1; f <= Fields; f++) text += (f > 1 ? ", f" : "f") + std::to_string(f) + each;
  return text;
}

void WriteScript(const char* name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
  if (!out) Fail(std::string("cannot write ") + name);
}

void WriteSqlScripts() {
  std::string import = "CREATE TABLE t(" + SqlColumns(" TEXT") + ");\n";
  for (int f = 1; f <= Fields; f++) {
    import += "CREATE INDEX t" + std::to_string(f) + " ON t(f" + std::to_string(f) + ");\n";
  }
  import += ".import --csv --skip 1 data.csv t\n";
  WriteScript("import.sql", import);
  WriteScript("add.sql", ".import --csv --skip 1 more.csv t\n");
  WriteScript("export.sql", ".mode csv\n.headers on\n.output y.csv\nSELECT * FROM t ORDER BY f1;\n.output stdout\n");
  WriteScript("check.sql", "PRAGMA integrity_check;\n");
  WriteScript("reindex.sql", "REINDEX;\n");
  WriteScript("pack.sql", "DELETE FROM t WHERE rowid % 10 = 1;\nVACUUM;\n");
}

std::string ReadFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Measure {
  double Ms = 0;
  long PeakKiB = 0;
};

// Runs argv with stdin from input (or /dev/null), stdout into output,
// stderr into err.txt; ends the benchmark when it fails.
Measure RunChild(const std::vector<std::string>& argv, const char* input, const char* output) {
  std::fflush(stdout);
  std::fflush(stderr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) Die("fork");
  if (child == 0) {
    const int in = open(input != nullptr ? input : "/dev/null", O_RDONLY);
    const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (wait4(child, &status, 0, &usage) != child) Die("wait4");
  Measure m;
  m.Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  m.PeakKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const std::string& a : argv) command += " " + a;
    std::string err = ReadFile("err.txt");
    if (err.size() > 2000) err = "..." + err.substr(err.size() - 2000);
    const std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
    Fail("failed (" + how + "):" + command + "\n" + err);
  }
  return m;
}

// Median time and largest peak of Runs runs, prepare before each.
Measure Repeat(const std::function<void()>& prepare, const std::function<Measure()>& run) {
  std::vector<double> times;
  Measure result;
  for (int i = 0; i < Runs; i++) {
    prepare();
    const Measure m = run();
    times.push_back(m.Ms);
    result.PeakKiB = std::max(result.PeakKiB, m.PeakKiB);
  }
  std::sort(times.begin(), times.end());
  result.Ms = times[Runs / 2];
  return result;
}

void RemoveDatabase() {
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    if (entry.path().filename().string().starts_with("B.")) fs::remove(entry.path());
  }
}

// B's files (and t.db) kept in kept/ as the import made them, and put back.
void KeepDatabases(bool withSqlite) {
  fs::create_directory("kept");
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("B.") || (withSqlite && name == "t.db")) fs::copy_file(entry.path(), "kept/" + name);
  }
}
void PutDatabasesFrom(const char* dir) {
  RemoveDatabase();
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    fs::copy_file(entry.path(), entry.path().filename(), fs::copy_options::overwrite_existing);
  }
}
void PutKeptDatabases() { PutDatabasesFrom("kept"); }

// B's deletion list naming every tenth record of its data file (the first
// of each ten), from the header and definitions as they stand: the magic,
// then each position, little-endian.
void ListEveryTenth() {
  const std::string data = ReadFile("B.DTA");
  if (data.size() < 17) Fail("B.DTA has no header");
  const uint32_t fields = static_cast<unsigned char>(data[16]);
  const size_t start = 17 + 18 * static_cast<size_t>(fields);
  size_t size = 0;
  for (uint32_t k = 0; k < fields; k++) size += static_cast<unsigned char>(data[17 + 18 * k + 17]) + 1u;
  if (size == 0 || data.size() < start) Fail("B.DTA has no records");
  std::string list = "\xDC\x12\x06\x3B";
  for (size_t at = start; at + size <= data.size(); at += 10 * size) {
    for (int i = 0; i < 4; i++) list.push_back(static_cast<char>(at >> (8 * i)));
  }
  std::ofstream out("B.DRI", std::ios::binary);
  out << list;
  if (!out) Fail("cannot write B.DRI");
}

// B as the import made it, with every tenth record deleted, kept in
// listed/: the repair makes its index files again without those records.
void KeepListedDatabase(const std::string& tool) {
  PutKeptDatabases();
  ListEveryTenth();
  RunChild({tool, "-q", "repair", "B"}, nullptr, "/dev/null");
  fs::create_directory("listed");
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("B.")) fs::copy_file(entry.path(), "listed/" + name);
  }
}

// The data rows of a CSV file (the first line left out), quotes and line
// ends taken away (no value holds either), sorted.
std::vector<std::string> SortedRows(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::vector<std::string> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::erase(line, '"');
    std::erase(line, '\r');
    rows.push_back(line);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// In a child, so that this process stays small.
void CompareExports(bool withSqlite) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) Die("fork");
  if (child == 0) {
    TempDir.clear();   // the parent's to remove
    const std::vector<std::string> data = SortedRows("data.csv");
    if (SortedRows("x.csv") != data) Fail("zaznam-tool's export does not hold the rows of data.csv");
    if (withSqlite && SortedRows("y.csv") != data) Fail("sqlite3's export does not hold the rows of data.csv");
    std::_Exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    RemoveTempDir();
    std::exit(1);
  }
}

std::string OnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = (end > at ? dirs.substr(at, end - at) : std::string(".")) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return fs::absolute(candidate).string();
    at = end + 1;
  }
  return "";
}

void PrintRow(int32_t count, const char* work, const Measure& tool, const Measure* sqlite) {
  if (sqlite != nullptr) {
    std::printf("%8d  %-7s %15.1f %11.1f %7.2f %16ld %12ld\n", count, work, tool.Ms, sqlite->Ms, tool.Ms / sqlite->Ms,
                tool.PeakKiB, sqlite->PeakKiB);
  } else {
    std::printf("%8d  %-7s %15.1f %11s %7s %16ld %12s\n", count, work, tool.Ms, "-", "-", tool.PeakKiB, "-");
  }
  std::fflush(stdout);
}

void BenchSize(int32_t count, const std::string& tool, const std::string& sqlite) {
  const fs::path dir = fs::path("n").concat(std::to_string(count));
  fs::create_directory(dir);
  fs::current_path(dir);
  WriteTable("data.csv", count, 1234);
  WriteTable("more.csv", std::max(1, count / 10), 4321);
  WriteSqlScripts();
  const bool withSqlite = !sqlite.empty();
  const auto nothing = [] {};
  const auto zt = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {tool, "-q"});
    return RunChild(args, nullptr, "/dev/null");
  };
  const auto sq = [&](const char* script, const char* output) { return RunChild({sqlite, "-bail", "t.db"}, script, output); };
  Measure a, b;

  a = Repeat(RemoveDatabase, [&] { return zt({"import", "--create", "B", "data.csv"}); });
  if (withSqlite) {
    b = Repeat([] { fs::remove("t.db"); fs::remove("t.db-journal"); }, [&] { return sq("import.sql", "/dev/null"); });
  }
  PrintRow(count, "import", a, withSqlite ? &b : nullptr);

  KeepDatabases(withSqlite);
  a = Repeat(PutKeptDatabases, [&] { return zt({"import", "B", "more.csv"}); });
  if (withSqlite) b = Repeat(PutKeptDatabases, [&] { return sq("add.sql", "/dev/null"); });
  PrintRow(count, "add", a, withSqlite ? &b : nullptr);
  PutKeptDatabases();

  a = Repeat([] { fs::remove("x.csv"); }, [&] { return zt({"export", "B", "-o", "x.csv"}); });
  if (withSqlite) b = Repeat([] { fs::remove("y.csv"); }, [&] { return sq("export.sql", "/dev/null"); });
  CompareExports(withSqlite);
  PrintRow(count, "export", a, withSqlite ? &b : nullptr);

  a = Repeat(nothing, [&] { return zt({"check", "B"}); });
  if (withSqlite) {
    b = Repeat(nothing, [&] {
      const Measure m = sq("check.sql", "check.out");
      if (ReadFile("check.out") != "ok\n") Fail("sqlite3's integrity_check did not say ok");
      return m;
    });
  }
  PrintRow(count, "check", a, withSqlite ? &b : nullptr);

  a = Repeat([] { if (!fs::remove("B.IX5")) Fail("B.IX5 was not there to remove"); },
             [&] {
               const Measure m = zt({"repair", "B"});
               if (!fs::exists("B.IX5")) Fail("the repair did not make B.IX5 again");
               return m;
             });
  if (withSqlite) b = Repeat(nothing, [&] { return sq("reindex.sql", "/dev/null"); });
  PrintRow(count, "repair", a, withSqlite ? &b : nullptr);

  KeepListedDatabase(tool);
  const uintmax_t listedSize = fs::file_size("listed/B.DTA");
  a = Repeat([] { PutDatabasesFrom("listed"); },
             [&] {
               const Measure m = zt({"pack", "-y", "B"});
               if (fs::exists("B.DRI") || fs::file_size("B.DTA") >= listedSize) Fail("the pack dropped no record");
               return m;
             });
  if (withSqlite) b = Repeat(PutKeptDatabases, [&] { return sq("pack.sql", "/dev/null"); });
  PrintRow(count, "pack", a, withSqlite ? &b : nullptr);

  fs::current_path("..");
  fs::remove_all(dir);
}

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: tool_bench [--records N | --sizes N,N,...] [ZAZNAM-TOOL]\n");
  std::exit(2);
}

int32_t Count(const std::string& text) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || n < 1 || n > 10000000) Usage();
  return static_cast<int32_t>(n);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int32_t> sizes = {100000};
  std::string tool;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--records" && i + 1 < argc) {
      sizes = {Count(argv[++i])};
    } else if (arg == "--sizes" && i + 1 < argc) {
      sizes.clear();
      const std::string list = argv[++i];
      size_t at = 0;
      while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        sizes.push_back(Count(list.substr(at, end - at)));
        at = end + 1;
      }
    } else if (!arg.starts_with("-") && tool.empty()) {
      tool = arg;
    } else {
      Usage();
    }
  }
  if (tool.empty()) tool = (fs::read_symlink("/proc/self/exe").parent_path() / "zaznam-tool").string();
  tool = fs::absolute(tool).string();
  if (access(tool.c_str(), X_OK) != 0) Fail("no zaznam-tool at " + tool);
  const std::string sqlite = OnPath("sqlite3");

  char pattern[] = "/tmp/zaznam-tool-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Die("mkdtemp");
  TempDir = pattern;
  fs::current_path(TempDir);
  if (sqlite.empty()) std::printf("sqlite3 is not on PATH: zaznam-tool's figures alone.\n");
  std::printf("%8s  %-7s %15s %11s %7s %16s %12s\n", "records", "work", "zaznam-tool ms", "sqlite3 ms", "ratio",
              "zaznam-tool KiB", "sqlite3 KiB");
  for (int32_t count : sizes) BenchSize(count, tool, sqlite);
  RemoveTempDir();
  return 0;
}
