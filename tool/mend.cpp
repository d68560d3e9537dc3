// tool/mend.cpp — the subcommands that change a database in place: repair
// and pack.
// Owns: what they say before and after the store's bulk work.
// Used by: tool/main.cpp.
// Leaves to the store: the work itself (RebuildFromDataFile, PackDataFile),
// each all or nothing under its journal, and the playback of a journal left
// by a stopped command, which the opening does and which also takes every
// leftover file away.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "speech/messages.h"
#include "store/journal.h"
#include "store/layout.h"
#include "store/store.h"
#include "tool/texts.h"
#include "tool/tool.h"

static void TellBulkProgress(int64_t done, int64_t total) {
  static int64_t began = -1;
  if (began != total) {
    BeginProgress(total);
    began = total;
  }
  StepProgress(done);
}

static std::string N(int64_t n) { return std::to_string(n); }

int RepairDatabase() {
  SelectDatabase(Options.Args[0]);
  LockSelectedDatabase();
  PString leftovers[64];
  const int32_t leftoverCount = FindLeftovers(leftovers, 64);
  const int32_t problems = RunCheck();
  if (problems == 0) {
    Note("Databáze " + Utf8Of(Db().Name) + " je v pořádku, není co opravit.");
    return ExitDone;
  }
  if (Options.DryRun) {
    Note("Oprava by sestavila znovu všechny indexy a počet záznamů z datového souboru a odstranila zbylé "
         "soubory. Nic nezměněno (--dry-run).");
    return ExitProblems;
  }
  // Opened as the program opens it: a stopped command is undone and the
  // leftovers go; a count the header cannot have is mended, not refused.
  ReleaseDatabaseLock();
  if (!OpenDataFile()) Refuse(Txt::NoDatabase + Options.Args[0]);
  if (TakeRecoveryNotice()) Note(Utf8Of(Msg::CommandUndone, CodePage::Kamenicky));
  LoadFieldDefs();
  // The header is read by the opening: the lock alone read none.
  const int32_t countBefore = Db().Header.LiveRecordCount;
  // The opening erases the leftovers; one that stays is not said as gone.
  PString staying[64];
  const int32_t stayingCount = FindLeftovers(staying, 64);
  for (int32_t i = 0; i < leftoverCount; i++) {
    bool stays = false;
    for (int32_t j = 0; j < stayingCount; j++) stays |= SameText(leftovers[i], staying[j]);
    if (!stays) Note("Odstraněn zbylý soubor " + Utf8Of(leftovers[i]));
  }
  RebuildReport report;
  RebuildFromDataFile(&report, TellBulkProgress);
  EndProgress();
  Note("Indexy sestaveny znovu z datového souboru: " + N(Db().Header.FieldCount) + ".");
  for (uint8_t k = 1; k <= Db().Header.FieldCount; k++) {
    if ((report.IndexesMade & IndexBit(k)) != 0) Note("Chybějící index vytvořen: " + Utf8Of(IndexFileNameOf(k)));
  }
  if (report.ListRewritten) {
    Note("Seznam smazaných přepsán: " + Counted(report.Listed, "pozice", "pozice", "pozic") + ", " +
         CountForm(report.ListDropped, "vyřazena ", "vyřazeny ", "vyřazeno ") + N(report.ListDropped) + ".");
  }
  if (countBefore != Db().Header.LiveRecordCount) {
    Note("Počet záznamů v hlavičce opraven z " + N(countBefore) + " na " + N(Db().Header.LiveRecordCount) + ".");
  }
  const std::string repaired = "Databáze " + Utf8Of(Db().Name) + " je opravena";
  // The old files stay for a playback until the directory reaches the
  // disk, and a check now would take them for leftovers: the check is the
  // user's, later.
  if (!report.CommitFlushed) {
    SayDone(repaired, false);
    return ExitDone;
  }
  // What a rebuild cannot mend (a record cut off at the end of the data
  // file, a value longer than its field) is told once more. A file the
  // check cannot read is none of that, nor is a file of a stopped command
  // that could not be erased (the next opening tries again): the repair
  // stands.
  const int32_t unreadBefore = ReadFailureCount(), litterBefore = LitterCount();
  const int32_t left = RunCheck();
  const int32_t unread = ReadFailureCount() - unreadBefore, litter = LitterCount() - litterBefore;
  if (left > unread + litter) {
    Note("Tyto problémy oprava neodstraní.");
    return ExitProblems;
  }
  if (unread > 0) {
    Note(repaired + ", ale kontrola potom nemohla přečíst všechny soubory; spusťte ji znovu: zaznam-tool check " +
         Options.Args[0]);
    return ExitDone;
  }
  if (litter > 0) {
    Note(repaired + ", ale uvedené soubory nedokončeného příkazu nešlo odstranit; odstraní je příští otevření databáze.");
    return ExitDone;
  }
  SayDone(repaired, true);
  return ExitDone;
}

// The answer to a question on the terminal: yes for "a", "y" and their
// capitals.
static bool AskYes(const std::string& question) {
  std::fprintf(stderr, "%s [a/n] ", question.c_str());
  std::fflush(stderr);
  char line[64];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return false;
  return line[0] == 'a' || line[0] == 'A' || line[0] == 'y' || line[0] == 'Y';
}

int PackDatabase() {
  SelectDatabase(Options.Args[0]);
  OpenSelectedDatabase();
  if (RunCheck() > 0) {
    Refuse("Databáze má chyby; nejdřív ji opravte: zaznam-tool repair " + Options.Args[0]);
  }
  const int64_t listed = OpenDeletionListIfAny() ? ListedCount() : 0;
  if (listed == 0) {
    Note("Databáze " + Utf8Of(Db().Name) + " nemá smazané záznamy.");
    return ExitDone;
  }
  if (!Options.Yes && isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1 &&
      !AskYes("Natrvalo odstranit " + Counted(listed, "smazaný záznam", "smazané záznamy", "smazaných záznamů") +
              " z databáze " + Utf8Of(Db().Name) + "?")) {
    Note("Nic nezměněno.");
    return ExitProblems;
  }
  const BulkResult dropped = PackDataFile(TellBulkProgress);
  EndProgress();
  SayDone(CountForm(dropped.Records, "Odstraněn ", "Odstraněny ", "Odstraněno ") +
              Counted(dropped.Records, "smazaný záznam", "smazané záznamy", "smazaných záznamů"),
          dropped.CommitFlushed);
  return ExitDone;
}
