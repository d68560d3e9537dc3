// store/journal.h — the rollback journal, which makes every command that
// changes a database's files all or nothing.
// Owns: the journal file NAME.JRN, the backups of replaced files, and
// the playback of a journal left by a command that did not commit.
// Used by: the store's record operations (store/records.cpp), the creation
// of a database and OpenDataFile; nothing outside the store.
// Leaves to callers: the changes themselves. A caller describes what it will
// change in a ChangePlan, calls BeginChange before changing anything, makes
// its changes (replacing or erasing files only through JournalSwapIn and
// JournalErase), and calls CommitChange; a failure in between ends the
// program and the next opening of the database undoes whatever was done.
//
// Journal file, written whole and flushed (with its directory) first:
//   0  4  JournalMagic 5A 4A 52 4E
//   4  1  kind: 3 a record command, 2 a creation (1: a record command
//         written before the append bound, its layout without bytes 18-21)
//   5  1  FieldCount (a creation: index files 1 to this are its own)
//   6  4  BackedUp: bit k-1 index file k, bit 16 the deletion list; each
//         such file's old version stands under its backup name until the
//         commit. Bit 17: a whole copy of the data file stands under its
//         backup name, made and flushed before this journal was written
//         (a command of an earlier version that rewrote the data file in
//         place; only played back now). Bit 18: the data file is replaced
//         by its rewrite, which is shorter, and that rename is the commit:
//         a data file shorter than its old size is the new one, and the
//         playback then finishes the command (the backups go) instead of
//         undoing it
//  10  4  the data file's old size
//  14  4  the deletion list's old size; -1 none existed, -2 left alone
//  18  4  the most bytes the command appends to the data file
//  22  1  RegionCount, then each region: 1 file (0 data file, 1 deletion
//         list), 4 offset, 2 length, the old bytes; or file 2, offset the
//         field of an index file that did not exist and that the command
//         makes, length 0
// end  4  CRC-32 of every byte before it; a journal read whole whose sum
//         does not match was cut short before anything was changed.
// Numbers little-endian, as in every database file. A playback changes
// nothing until every number has been found to be one the command could
// have written against the files as they stand; a journal that fails that
// is damaged, and so is one that is not a journal at all.
#pragma once

#include <cstdint>

#include "dos/files.h"
#include "store/store.h"

inline constexpr int32_t JournalHeadSize = 23;
inline constexpr int32_t RegionHeadSize = 7;
// The header, a record's slots, the bytes of a record cut off at the end
// (less than one record), up to 3 stray bytes of the list, and an empty
// region for each index file made; a record is at most 16 slots of 256
// bytes. No journal this program writes is longer.
inline constexpr uint8_t MaxRegions = 4 + MaxFields;
inline constexpr int32_t MaxRecordBytes = MaxFields * 256;
inline constexpr int32_t MaxJournalSize =
    JournalHeadSize + MaxRegions * RegionHeadSize + HeaderSize + MaxRecordBytes + (MaxRecordBytes - 1) + 3 + 4;

inline constexpr uint32_t JournalListBit = 1u << 16;
inline constexpr uint32_t JournalDataBit = 1u << 17;
inline constexpr uint32_t JournalReplacedBit = 1u << 18;

struct ChangePlan {
  uint32_t BackedUp = 0;        // the files the command replaces or erases
  bool ListAppended = false;    // the deletion list is appended to (made when missing)
  int32_t SlotPos = 0;          // a record whose slots are written over in place; 0 none
  uint32_t Made = 0;            // index files that do not exist and that the command makes
  bool DataReplaced = false;    // the data file is replaced by a shorter rewrite (CommitReplacingDataFile)
  // The most bytes the command appends to the data file, its records
  // going from RecordAreaEnd() on: the bytes of a record cut off at the end
  // that they write over are kept.
  int64_t AppendAtMost = 0;
};

// The bit of index file field (1 to 16).
inline uint32_t IndexBit(uint8_t field) { return 1u << (field - 1); }
// Every index file of the open database.
uint32_t AllIndexBits();

// Writes the journal of plan: the old sizes, the header's bytes and those of
// SlotPos's record as they stand, and the bytes that appends write over
// (of the deletion list, and of a record cut off at the data file's end).
// The deletion list is open when it exists (the caller opens it first);
// not open means none exists. Ends the program on failure ("Nelze zapsat
// do souboru") with nothing changed.
void BeginChange(const ChangePlan& plan);
// Puts a finished rewrite of one of the plan's files in place, its old
// version under the backup name. A failure is left pending.
uint16_t JournalSwapIn(DosFile& rewrite);
// Erases one of the plan's files by giving it its backup name. A failure is
// left pending.
uint16_t JournalErase(const PString& name);
// Puts a finished rewrite of one of the plan's Made files in place, where
// no file stands. A failure is left pending.
uint16_t JournalPlaceNew(DosFile& rewrite);
// The commit: the journal erased and the directory flushed, which takes
// the renames of the command and the erasure to disk at once; then the
// backups go (the old index files as spares). A journal that cannot be
// erased ends the program ("Nelze zapsat do souboru"): nothing is
// committed, and the next opening undoes the command. False when only the
// flush failed: the command stands, but a power loss before the directory
// reaches the disk may still undo it, so it is not to be confirmed as
// done without saying so (the backups stay for that playback).
[[nodiscard]] bool CommitChange();
// CommitChange for a command that is confirmed only when its commit is on
// disk: one that could not be flushed ends the program unconfirmed.
void CommitChangeOrEnd();
// The commit of a plan with DataReplaced, once every other file of the
// plan is in place: those renames flushed to disk, the finished rewrite of
// the data file locked and renamed over it (the commit: from then on a
// playback finishes the command), the data file opened on it, then the
// journal erased as CommitChange erases it. A failure before the rename
// ends the program ("Nelze zapsat do souboru") and the next opening undoes
// the command; nothing after it ends the program. False when the change
// stands but not all of it was flushed, or the journal stays (the next
// opening then finishes the command).
[[nodiscard]] bool CommitReplacingDataFile(DosFile& rewrite);

// A creation's journal: taken before the creation writes anything, so that
// a second program creating the same database meanwhile finds it held and
// ends ("nelze vytvořit soubor.") touching nothing. TakeCreationJournal ends
// the program the same way when it cannot take it; WriteCreationJournal
// leaves a failure pending; DropCreationJournal erases and releases it;
// ReleaseCreationJournal (a data file turned out to be there) erases it only
// when this program made it: one found there may be another's to play back.
// DropCreationJournal is false when the journal's name could not be erased.
// HoldJournalForDeletion takes it as a creation does, for the deletion of
// the database, so that no creation of the name starts while its files go;
// false (nothing held) when it cannot; DropCreationJournal ends it.
void TakeCreationJournal();
void WriteCreationJournal();
bool DropCreationJournal();
void ReleaseCreationJournal();
bool HoldJournalForDeletion();

// Under the database lock, with DataFile open and before its header is
// read: plays back a journal left by a command that did not commit, then
// erases the journal; erases one cut short. A journal that cannot be read
// ("Nedokončený příkaz nelze vrátit, jeho deník nelze přečíst. …") or that
// is damaged ("… jeho deník je poškozen. …") ends the program with every
// file as it was found, the journal and the backups kept for a later
// opening. Ends the program when the playback cannot be done ("Nelze
// zapsat do souboru"); a later start plays it back again.
void RecoverDatabase();
// Once RecoverDatabase is done and the header read: erases every rewrite
// or backup file left of the database and its index files past
// the header's FieldCount, the litter of commands that stopped. Spares are
// passed over. Failures are not told (a later opening tries again).
void EraseLeftovers();
// Erases what a database of fieldCount fields would call litter (see
// FindLeftovers in store.h) but the journal: every rewrite and backup file
// of the name, and index files fieldCount + 1 to 16. Spares this program
// keeps are passed over unless withSpares. False when a file that is there
// could not be erased; the error is taken.
bool EraseLitter(uint8_t fieldCount, bool withSpares);
