// store/own.h — the open database's three files as the store's own modules
// read and write them: each module that works on a file takes it here; and
// the walk of an index file where its entries stand.
// Owns: nothing; the files are the open database's (store/datafile.cpp).
// Used by: the store's modules only; outside the store the database is
// read-only (Db()), and the layer check keeps this header out of reach.
// The header, the definitions and the name are written by
// store/datafile.cpp alone, the cursor by store/cursor.cpp alone.
#pragma once

#include "dos/files.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/layout.h"
#include "store/store.h"

DosFile& DataFile();
DosFile& IndexFile();
DosFile& DeletionListFile();

// The count steps forward over passed entries leave in the cursor's
// RecordNo, for a walk that passed them without the steps.
void CountEntriesPassed(int64_t passed);

// The walk of the open index file from its position to its end, each entry
// looked at where it stands in the file's block, so that a walk copies no
// entry: visit(entry, end, passed) gets the entry's bytes (its key length
// first), the offset where it ends and how many entries the walk has passed
// with it; a true answer stops the walk there, the file's position at that
// end and RecordNo counted as the steps count it. blockDone() runs once a
// block's entries have been visited, while their bytes are still there. An
// entry that runs past its block (or past the file's end) is read as the
// steps read it, with their failure messages, and is a block of its own.
template <typename Visit, typename BlockDone>
bool WalkIndexEntries(Visit visit, BlockDone blockDone) {
  DosFile& index = IndexFile();
  int64_t passed = 0;
  while (!FileEof(index)) {
    const int64_t blockAt = FilePos(index);
    const uint8_t* block = nullptr;
    uint32_t available = 0;
    FilePeek(index, &block, &available);
    if (TakePendingIoError() != 0 || available == 0) SayAndEnd(Msg::CannotReadIndexLength, 0);
    const int64_t blockStart = passed;
    // The step from entry to entry is the walk's one chain of dependent
    // loads: a pointer and one addition.
    const uint8_t* entry = block;
    const uint8_t* const blockEnd = block + available;
    bool stopped = false;
    while (!stopped && blockEnd - entry >= IndexEntryOverhead) {
      const uint8_t* const next = entry + IndexEntryOverhead + entry[0];
      if (next > blockEnd) break;
      stopped = visit(entry, blockAt + (next - block), ++passed);
      entry = next;
    }
    const uint32_t used = static_cast<uint32_t>(entry - block);
    CountEntriesPassed(passed - blockStart);
    blockDone();
    FileSkip(index, used);
    if (stopped) return true;
    if (used == 0) {
      ReadIndexEntry(true);
      uint8_t bytes[MaxIndexEntrySize];
      EncodeIndexEntry(At().Entry, bytes);
      stopped = visit(bytes, FilePos(index), ++passed);
      blockDone();
      if (stopped) return true;
    }
  }
  return false;
}
