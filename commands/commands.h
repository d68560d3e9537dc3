// commands/commands.h — the command layer: start-up, the command loop and
// every user command.
// Owns: CurrentField, CurrentChar, AnnounceField, FirstOpen, SearchState,
// and the command-name table.
// Used by: the program's entry point (commands/main.cpp) and the tests.
// Reads the store's database and cursor (Db(), At()), changes them only
// through the store's operations (store/store.h), and speaks only through
// speech/speech.h.
// When a command ends: the cursor's RecordNo, its place in the index file of
// the browsing order, its Entry and its Values designate the same record.
#pragma once

#include <cstdint>

#include "base/pstring.h"
#include "link/link.h"

// ---- State ----
extern uint8_t CurrentField;     // 1 to FieldCount
extern uint8_t CurrentChar;      // 0, or a 1-based position in the current field
extern bool AnnounceField;
extern bool FirstOpen;

struct SearchStateT {
  PString SearchPattern;         // upper-cased; empty until a search succeeds
  uint8_t SearchFieldsDone;
  uint8_t SearchHitPos;
  int32_t SearchRecordPos;       // the record of the last occurrence, found again on continuing
};
extern SearchStateT SearchState;

// ---- Lifecycle and loop (commands/loop.cpp) ----
// The whole program after the runtime's start; conversion is the build's
// ConversionOn. Never returns.
[[noreturn]] void RunProgram(bool conversion);
void RegisterCommandNames();
void CommandLayerExit();
[[noreturn]] void Quit();
void SayDatabaseEmpty();
[[noreturn]] void CommandLoop();
// One pass of the loop for a key already read (the announcement and the
// key read are the loop's own); returns after the command.
void DispatchKey(uint16_t key);

// ---- Browsing (commands/browse.cpp) ----
void SignalBoundary();
void SpeakRecord();
// The record, field, character, where-am-I and read keys, the order and
// the jump.
void BrowseCommand(uint16_t key);
// The field whose index file the user browses in, 1 to FieldCount: the
// order of the record steps, of the search, and of the cursor's walk back
// after an edit. Only the order command changes it; every run starts at 1.
uint8_t BrowseOrder();
void StartInFirstOrder();

// ---- Databases (commands/database.cpp) ----
void CreateDatabase();
void OpenDatabase();
void DeleteDatabase();

// ---- Editing (commands/edit.cpp) ----
void InsertRecord();
void ChangeField();
void DeleteRecord();
void CopyRecord();

// ---- Search (commands/search.cpp) ----
void Search(bool newSearch);
uint16_t FindFrom(const PString& pattern, const PString& text, uint16_t start);

// ---- Restore (commands/restore.cpp) ----
void RestoreDeleted();

// ---- Status (commands/status.cpp) ----
void StatusReport();
