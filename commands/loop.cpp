// commands/loop.cpp — the program's main line: start-up in its fixed order,
// the registration of the command names and the title, the command loop and
// its key table, and quitting.
// Owns: CurrentField, CurrentChar, AnnounceField, FirstOpen and the
// command-name table (allocated at start-up, released by CommandLayerExit).
// Used by: commands/main.cpp (RunProgram); the restore browser (Quit).
// Leaves to the other command modules: what each key does; to the store:
// the files and the header.
// When a command ends: the loop reads the next key, after speaking the
// current field when AnnounceField is set.
#include <cstdlib>
#include <cstring>

#include "commands/commands.h"
#include "dos/dos.h"
#include "dos/exit.h"
#include "driver/driver.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/store.h"

uint8_t CurrentField = 1;
uint8_t CurrentChar = 0;
bool AnnounceField = false;
bool FirstOpen = false;

// 16 slots, each a zero-terminated name in a block of its own.
static char** CommandNameTable = nullptr;

// ---- Ending ----

// A lost driver ends the program as quitting does, without a word: the
// header is written only when a database is open, so that no data file is
// made by it.
static void WriteHeaderAndEnd() {
  if (Db().Data.IsOpen) WriteHeader();
  EndProgram(0);
}

void CommandLayerExit() {
  if (!DriverIsLost) DriverCall(EntryExit);
  if (CommandNameTable != nullptr) {
    for (int slot = 0; slot < 16; slot++) std::free(CommandNameTable[slot]);
    std::free(CommandNameTable);
    CommandNameTable = nullptr;
  }
}

void Quit() {
  Say(Msg::ClosingDatabase);
  WriteHeader();
  EndProgram(0);
}

void SayDatabaseEmpty() { Say(Msg::DatabaseIsEmpty); }

// ---- Start-up ----

// Memory for the name table; the program cannot go on without it.
static void* AllocateOrEnd(size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) EndProgram(0);
  return block;
}

void RegisterCommandNames() {
  CommandNameTable = static_cast<char**>(AllocateOrEnd(16 * sizeof(char*)));
  for (int slot = 0; slot < 16; slot++) CommandNameTable[slot] = nullptr;
  DriverCall(EntryRegister1);
  const PString* names = ConversionOn ? CommandNamesCp852 : CommandNamesKamenicky;
  for (int slot = 0; slot < 16; slot++) {
    const PString& name = names[slot];
    char* block = static_cast<char*>(AllocateOrEnd(name.Length + 1u));
    std::memcpy(block, name.Chars, name.Length);
    block[name.Length] = '\0';
    CommandNameTable[slot] = block;
  }
  DriverCallZeroArgs(EntryRegister2);
  DriverCallZeroArgs(EntryRegister3);
  DriverCommandNames(CommandNameTable);
  static char title[256];
  std::memcpy(title, ProgramTitle.Chars, ProgramTitle.Length);
  title[ProgramTitle.Length] = '\0';
  DriverTitle(title);
}

void RunProgram(bool conversion) {
  InstallSignalHandlers();
  DriverLostHandler = WriteHeaderAndEnd;
  if (!BindDriver()) {
    Dos.WriteStandardOutput(Msg::DriverNotLoaded, static_cast<uint32_t>(std::strlen(Msg::DriverNotLoaded)));
    EndProgram(0);
  }
  InitStore();
  ConversionOn = conversion;
  DosNameCodePage = conversion ? CodePage::Cp852 : CodePage::Kamenicky;
  ChooseCollation(DosNameCodePage);
  FirstOpen = true;
  SearchState.SearchPattern.Length = 0;
  RegisterCommandNames();
  RegisterExitStep(CommandLayerExit);
  StartInFirstOrder();
  CreateDatabase();
  OpenDatabase();
  CurrentField = 1;
  CurrentChar = 0;
  CommandLoop();
}

// ---- The key table ----

struct KeyBinding {
  uint16_t Code;
  bool RefusedWhenEmpty;   // only "databáze je prázdná" while no record is live
  void (*Run)(uint16_t key);
};

static void RunBrowse(uint16_t key) { BrowseCommand(key); }
static void RunRestore(uint16_t) { RestoreDeleted(); }
static void RunQuit(uint16_t) { Quit(); }
static void RunNewSearch(uint16_t) { Search(true); }
static void RunSearchNext(uint16_t) { Search(false); }
static void RunInsert(uint16_t) { InsertRecord(); }
static void RunChange(uint16_t) { ChangeField(); }
static void RunDeleteDatabase(uint16_t) { DeleteDatabase(); }
static void RunDeleteRecord(uint16_t) { DeleteRecord(); }
static void RunCopy(uint16_t) { CopyRecord(); }
static void RunStatus(uint16_t) { StatusReport(); }

static const KeyBinding KeyTable[] = {
    {KeyBackspace, false, RunRestore},
    {KeyEnter, true, RunBrowse},
    {KeyEscape, false, RunQuit},
    {KeyPrevRecord, true, RunBrowse},
    {KeyNextRecord, true, RunBrowse},
    {KeyPrevChar, true, RunBrowse},
    {KeyFirstField, true, RunBrowse},
    {KeyPrevField, true, RunBrowse},
    {KeyNextChar, true, RunBrowse},
    {KeyLastField, true, RunBrowse},
    {KeyNextField, true, RunBrowse},
    {KeyFirstRecord, true, RunBrowse},
    {KeyLastRecord, true, RunBrowse},
    {KeyFirstChar, false, RunBrowse},
    {KeyLastChar, false, RunBrowse},
    {KeySearch, true, RunNewSearch},
    {KeyWhereAmI, true, RunBrowse},
    {KeyInsertRecord, false, RunInsert},
    {KeyChangeField, true, RunChange},
    {KeyOrder, true, RunBrowse},
    {KeyJump, true, RunBrowse},
    {KeyReadWithNames, true, RunBrowse},
    {KeyReadRecord, true, RunBrowse},
    {KeySearchNext, true, RunSearchNext},
    {KeyDeleteDatabase, false, RunDeleteDatabase},
    {KeyDeleteRecord, true, RunDeleteRecord},
    {KeyCopyRecord, true, RunCopy},
    {KeyStatus, true, RunStatus},
    {KeyShutdown, false, RunQuit},
};

// ---- The loop ----

void DispatchKey(uint16_t key) {
  // A character step goes on from the position reached; any other code,
  // refused and unknown ones included, starts the next step from the front.
  if (key != KeyPrevChar && key != KeyNextChar) CurrentChar = 0;
  for (const KeyBinding& action : KeyTable) {
    if (action.Code != key) continue;
    if (action.RefusedWhenEmpty && Db().Header.LiveRecordCount == 0)
      SayDatabaseEmpty();
    else
      action.Run(key);
    return;
  }
}

void CommandLoop() {
  for (;;) {
    if (AnnounceField) {
      SayVerbatim(At().Values[CurrentField]);
      AnnounceField = false;
    }
    DispatchKey(DriverReadKey());
  }
}
