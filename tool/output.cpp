// tool/output.cpp — what zaznam-tool writes and how it ends: its own lines
// and the store's messages on stderr, the progress lines, the exit code,
// and the choosing and opening of a database by name.
// Owns: Options, the problem and read-failure counts, the progress state,
// whether the run is finishing by its own choice.
// Used by: tool/main.cpp and every subcommand.
// Leaves to the store: the files. The store's failures end the program
// through its exit steps; the step registered here turns every such end
// into exit code 1.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "dos/dos.h"
#include "dos/exit.h"
#include "driver/driver.h"
#include "link/link.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/store.h"
#include "tool/texts.h"
#include "tool/tool.h"

ToolOptions Options;

static int32_t Problems = 0;
static int32_t ReadFailures = 0;   // of Problems, the files not read
static int32_t LitterLines = 0;    // of Problems, files that are none of the database's
static bool Finishing = false;

// ---- Lines ----

void Note(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  std::fputc('\n', stderr);
}

void Problem(const std::string& utf8) {
  Problems++;
  Note(utf8);
}

int32_t ProblemCount() { return Problems; }

void ReadFailure(const std::string& utf8Name) {
  ReadFailures++;
  Problem("Soubor nelze přečíst: " + utf8Name);
}

int32_t ReadFailureCount() { return ReadFailures; }

void Litter(const std::string& utf8) {
  LitterLines++;
  Problem(utf8);
}

int32_t LitterCount() { return LitterLines; }

const char* CountForm(int64_t n, const char* one, const char* few, const char* many) {
  if (n == 1) return one;
  const int64_t tens = n % 100;
  return n % 10 >= 2 && n % 10 <= 4 && (tens < 12 || tens > 14) ? few : many;
}

std::string Counted(int64_t n, const char* one, const char* few, const char* many) {
  return std::to_string(n) + " " + CountForm(n, one, few, many);
}

std::string FileErrorText(int error) {
  switch (error) {
    case ENOENT: return "soubor nebo adresář neexistuje";
    case EACCES:
    case EPERM: return "přístup odepřen";
    case EISDIR: return "je to adresář";
    case ENOTDIR: return "není to adresář";
    case ENOSPC:
    case EDQUOT: return "disk je plný";
    case EROFS: return "disk je jen pro čtení";
    default: return std::strerror(error);
  }
}

std::string Utf8Of(const PString& text, CodePage page) { return CodePageToUtf8(page, View(text)); }

std::string Utf8Of(const PString& text) { return Utf8Of(text, Options.Page); }

bool CodePageTextOf(const std::string& utf8, CodePage page, std::string* out) {
  return Utf8ToCodePage(page, utf8, out);
}

// ---- Ending ----

// Every end that is not the tool's own choice is a failure: a store check
// that fired has said why already.
static void EndAsFailure() {
  if (!Finishing) EndProgram(ExitProblems);
}

void Finish(int code) {
  // Data on stdout that could not all be written is no success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Note("Výstup nelze zapsat: " + FileErrorText(errno));
    if (code == ExitDone) code = ExitProblems;
  }
  Finishing = true;
  EndProgram(code);
}

void Refuse(const std::string& utf8) {
  Note(utf8);
  Finish(ExitProblems);
}

void SayDone(const std::string& utf8Done, bool commitFlushed, const std::string& database) {
  Note(commitFlushed ? utf8Done + "." : utf8Done + Txt::NotConfirmed + (database.empty() ? Options.Args[0] : database));
}

// ---- Progress ----

static int64_t ProgressTotal = 0;
static int ProgressTenths = 0;
static bool ProgressShown = false;

void BeginProgress(int64_t total) {
  ProgressTotal = total;
  ProgressTenths = 0;
  ProgressShown = !Options.Quiet && isatty(STDERR_FILENO) == 1 && total > 0;
}

void StepProgress(int64_t done) {
  if (!ProgressShown) return;
  const int tenths = static_cast<int>(done * 10 / ProgressTotal);
  while (ProgressTenths < tenths && ProgressTenths < 10) {
    ProgressTenths++;
    Note(std::to_string(ProgressTenths * 10) + " %");
  }
}

void EndProgress() {
  StepProgress(ProgressTotal);
  ProgressShown = false;
}

// ---- The store's messages ----

// The tool stands in for the speech driver: a text the store says becomes
// a line on stderr; nothing is asked of the user through it.
static bool ToolTransport(uint8_t entry, const std::string& args, uint16_t* result, std::string* data) {
  *result = 0;
  data->clear();
  if (entry == 38) {
    size_t at = 0;
    std::string text;
    if (GetText(args, &at, &text)) {
      // Messages went out in Latin-2 when ConversionOn is set.
      Note(CodePageToUtf8(ConversionOn ? CodePage::Cp852 : CodePage::Kamenicky, text));
    }
  }
  return true;
}

void StartTool() {
  DriverEntryTransport = ToolTransport;
  InitStore();
  ConversionOn = Options.Page == CodePage::Cp852;
  DosNameCodePage = Options.Page;
  ChooseCollation(Options.Page);
  RegisterExitStep(EndAsFailure);
}

// ---- Databases ----

void SelectDatabase(const std::string& utf8Name) {
  std::string name = utf8Name;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    const std::string dir = slash == 0 ? "/" : name.substr(0, slash);
    if (chdir(dir.c_str()) != 0) Refuse(Txt::NoSuchDirectory + dir + ": " + FileErrorText(errno));
    name.erase(0, slash + 1);
  }
  const size_t extension = sizeof DataFileExtension - 1;
  if (name.size() > extension && strcasecmp(name.c_str() + name.size() - extension, DataFileExtension) == 0) {
    name.resize(name.size() - extension);
  }
  std::string bytes;
  if (!CodePageTextOf(name, Options.Page, &bytes) || bytes.empty() || bytes.size() > 8 ||
      !DatabaseNameAcceptable(BytesText(bytes))) {
    Refuse(Txt::BadName + utf8Name);
  }
  NameDatabase(BytesText(bytes));
}

[[noreturn]] static void RefuseHeld() { Refuse(Txt::InUseBefore + Utf8Of(Db().Name) + Txt::InUseAfter); }

void LockSelectedDatabase() {
  switch (TryLockDatabase()) {
    case LockState::Taken: return;
    case LockState::Missing: Refuse(Txt::NoDatabase + Utf8Of(Db().Name));
    case LockState::Held: RefuseHeld();
  }
}

void RefuseExistingDatabase(const std::string& utf8Name) {
  const LockState found = TryLockDatabase();
  if (found == LockState::Held) RefuseHeld();
  if (found == LockState::Taken) Refuse(Txt::DatabaseExists + utf8Name);
}

void OpenSelectedDatabase() {
  // The refusals first, in one line each; the opening takes the lock again,
  // with the playback of a stopped command that only a first taking does.
  LockSelectedDatabase();
  ReleaseDatabaseLock();
  if (!OpenDataFile()) Refuse(Txt::NoDatabase + Utf8Of(Db().Name));
  if (TakeRecoveryNotice()) Note(Utf8Of(Msg::CommandUndone, CodePage::Kamenicky));
  ReadFieldDefs();
}
