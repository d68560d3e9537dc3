// tool/tool.h — zaznam-tool: the command-line keeper of databases, built on
// the store's own code (store/store.h) so that no second reader or writer of
// the files exists.
// Owns: the options of one run, the tool's output (Czech, UTF-8, on stderr;
// data on stdout), its exit code, and the opening of a database by name.
// Used by: tool/main.cpp and the subcommands in tool/.
// Leaves to the store: every change of a database's files, each under the
// store's journal, and the lock.
// The store speaks its failure messages through the speech front end; here
// that front end's driver is the tool itself (ToolTransport), which writes
// each text to stderr as one line and ends the program with exit code 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/pstring.h"

// Exit codes.
inline constexpr int ExitDone = 0;
inline constexpr int ExitProblems = 1;   // check found problems, or the work was refused
inline constexpr int ExitUsage = 2;

enum class TableFormat : uint8_t { Csv, Tsv };

struct ToolOptions {
  CodePage Page = CodePage::Cp852;       // --codepage: whose build the database is
  CodePage ToPage = CodePage::Kamenicky; // convert --to
  bool ToGiven = false;
  bool Quiet = false;                    // --quiet: no progress lines
  bool DryRun = false;                   // repair --dry-run
  bool Yes = false;                      // pack --yes
  bool Deleted = false;                  // export --deleted
  bool Create = false;                   // import --create
  bool Truncate = false;                 // import --truncate
  bool Fill = false;                     // import --fill: a short row's missing cells empty
  bool Translit = false;                 // import --translit
  bool JoinLines = false;                // import --join-lines
  bool ReplaceGiven = false;             // import --replace TEXT (UTF-8; may be empty)
  std::string Replace;
  std::vector<uint8_t> Lengths;          // import --create --lengths: one per column, 1 to 255
  TableFormat Format = TableFormat::Csv; // --format
  bool FormatGiven = false;
  std::string Output;                    // -o FILE; empty: stdout
  std::string Order;                     // export --order FIELD (UTF-8)
  std::vector<std::string> Args;         // the subcommand's operands
};
extern ToolOptions Options;

// ---- Output ----
// A line to stderr (the text is UTF-8, no line end).
void Note(const std::string& utf8);
// A problem line of check, counted.
void Problem(const std::string& utf8);
int32_t ProblemCount();
// A file check could not read: a problem line ("Soubor nelze přečíst: "
// and the name), counted among the problems and apart, since it is no
// finding about the database: a check that could not read is to be run
// again, not mended.
void ReadFailure(const std::string& utf8Name);
int32_t ReadFailureCount();
// A file of the name that is none of the database's (a leftover of a
// command that stopped, an index file past its fields): a problem line,
// counted apart too, since the next opening clears such files.
void Litter(const std::string& utf8);
int32_t LitterCount();
// Ends the run: code as given; any other end (a store failure) is code 1.
[[noreturn]] void Finish(int code);
// Says the UTF-8 message and ends with ExitProblems.
[[noreturn]] void Refuse(const std::string& utf8);
// The line of a change that stands: what was done and a full stop, or,
// when its commit could not be flushed to disk, what was done, "but", and
// the check to run on the database as given (database; empty: Args[0]).
void SayDone(const std::string& utf8Done, bool commitFlushed, const std::string& database = "");
// A count as Czech says it: the form for 1, the one for 2 to 4 (not 12 to
// 14, and so on past 20: 22, 103), the one for the rest (0, 5, 21, 25).
const char* CountForm(int64_t n, const char* one, const char* few, const char* many);
// The number and its word: "1 záznam", "3 záznamy", "5 záznamů".
std::string Counted(int64_t n, const char* one, const char* few, const char* many);
// Why a file call failed (errno): in Czech for the usual causes, the
// system's own text for the rest.
std::string FileErrorText(int error);
// Text in the database's code page, as UTF-8 for output.
std::string Utf8Of(const PString& text);
std::string Utf8Of(const PString& text, CodePage page);
// UTF-8 to the code page, false when a character has no byte there.
bool CodePageTextOf(const std::string& utf8, CodePage page, std::string* out);

// Progress of long work: Begin with the amount of work, Step as it is done;
// a line "40 %" at each tenth, only when stderr is a terminal and not --quiet.
void BeginProgress(int64_t total);
void StepProgress(int64_t done);
void EndProgress();

// Connects the store's messages to stderr and sets the code page.
void StartTool();

// ---- Databases ----
// Selects the database NAME (a path whose last part is the name, with or
// without ".dta"): the current directory becomes the name's directory and
// the database named (NameDatabase) the name in the code page. Refuses a name the program would
// refuse.
void SelectDatabase(const std::string& utf8Name);
// Takes the lock of the selected database; refuses, in one line, a database
// that does not exist or that another program has open. For reading only.
void LockSelectedDatabase();
// Refuses a new database's name that is taken: a database of that name
// exists (open elsewhere or not).
void RefuseExistingDatabase(const std::string& utf8Name);
// Opens the selected database as the program does (lock, a journal left by
// a stopped command played back, header and definitions read); refuses a
// database that does not exist or is open in another program.
void OpenSelectedDatabase();

// The integrity check of the selected database (its lock held): one
// problem line each; returns how many. Reads only. A file it cannot read
// is a ReadFailure, and nothing that would need its bytes is told.
int32_t RunCheck();

// ---- Subcommands (each returns its exit code) ----
int ListDatabases();
int InfoDatabase();
int CheckDatabase();
int RepairDatabase();
int ExportDatabase();
int ImportDatabase();
int PackDatabase();
int ConvertDatabase();
