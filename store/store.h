// store/store.h — the record store: the database files, their layouts, the
// I/O checks, the index cursor, collation, the deletion list and index
// maintenance.
// Owns: two values, each written by its own module alone: the open database
// (its name, its three files, its header and field definitions; the data
// file's module, store/datafile.cpp) and the cursor (its entry, its record
// number, the record's values; store/cursor.cpp). Outside the store both
// are read-only (Db(), At()); the store's modules reach the files through
// store/own.h. Also the database lock.
// Used by: the command layer and zaznam-tool, which read these values and
// change them and the files only through the operations below.
// Leaves to callers: what to say beyond the store's own failure messages.
// Files reach the host only through dos/files.h.
// Every multi-byte number on disk is little-endian; every layout is encoded
// byte by byte (store/layout.h), never by overlaying a structure.
#pragma once

#include <cstdint>
#include <vector>

#include "base/codepage.h"
#include "base/pstring.h"
#include "dos/files.h"

inline constexpr uint8_t MaxFields = 16;
inline constexpr int32_t HeaderSize = 17;
inline constexpr int32_t FieldDefSize = 18;
inline constexpr int64_t MaxFileSize = 2147483647;  // the most a RecordPos addresses
inline constexpr char IndexSuffixes[] = "0123456789ABCDEF";

// PackedDateTime: low 16 bits the DOS time, high 16 bits the DOS date.
using PackedDateTime = uint32_t;

struct DatabaseHeaderT {
  uint8_t Magic[4];
  PackedDateTime Created;
  PackedDateTime LastChange;
  int32_t LiveRecordCount;
  uint8_t FieldCount;          // 0 to 16 once validated
};

struct FieldDef {
  PString Name;                // at most 16 characters
  uint8_t Length;              // the most characters a value may hold
};

// An index entry as read or about to be written: its key length is
// Key.Length; TrailingLength is kept as read so a copied entry is written
// back byte for byte.
struct IndexEntry {
  int32_t RecordPos = 0;
  PString Key;
  uint8_t TrailingLength = 0;
};

// ---- The open database (store/datafile.cpp) ----
struct Database {
  PString Name;                       // 1 to 8 characters, no "."
  DosFile Data, Index, DeletionList;  // each open as its own IsOpen tells
  DatabaseHeaderT Header = {};
  FieldDef Fields[MaxFields + 1];     // 1-based
};
const Database& Db();
// The database the next lock, opening, creation or erasure works on: the
// name every file name is built from (the name rule is the caller's:
// DatabaseNameAcceptable).
void NameDatabase(const PString& name);

// What a creation makes: the header's Created, LastChange (kept only with
// CreationContent's KeepLastChange) and FieldCount, and the definitions.
struct DatabaseLayout {
  DatabaseHeaderT Header = {};
  FieldDef Fields[MaxFields + 1];     // 1-based
};

// ---- The cursor (store/cursor.cpp) ----
// When a step ends: the cursor stands at the end of the entry in Entry, and
// RecordNo is that entry's 1-based ordinal (0 before the first read).
struct Cursor {
  int32_t RecordNo = 0;
  IndexEntry Entry;
  PString Values[MaxFields + 1];      // the record loaded, 1-based
};
const Cursor& At();
// The cursor as it stands, and putting it back: the index file it walks and
// its place there, the entry, the record number and the values.
struct CursorMark {
  Cursor Kept;
  uint8_t Field = 0;                  // the index file open, 0 none
  int64_t IndexPos = -1;
};
CursorMark MarkCursor();
void ReturnToMark(const CursorMark& mark);
// Whether the walk of the open index file has no entry left.
bool IndexAtEnd();

// ---- Checks and the data file ----
// FatalCheck: takes the pending error; if one was pending, says message and
// ends the program with exit code 0. Returns only when none was pending.
void FatalCheck(const PString& message);
// The store's start: no database named, the cursor before any entry.
void InitStore();
void CloseStoreFiles();
// Takes the database lock (a second program: "Databáze je otevřena jiným
// programem", exit 0), opens the named database's data file; a file that does not exist
// says "Soubor nelze najít" and gives false; another failure ends with
// "Nelze číst ze souboru". Validates the header (magic, FieldCount <= 16,
// LiveRecordCount >= 0: "soubor je poškozen.", exit 1).
bool OpenDataFile();
// Stamps LastChange and writes the 17 header bytes of the open data file.
// With the data file not open it says "nelze vytvořit soubor." and ends.
void WriteHeader();
// Stamps LastChange and writes the 17 header bytes at offset 0 of file, a
// rewrite of the data file that is to replace it; a failure is left
// pending.
void WriteHeaderInto(DosFile& file);
// The lock taken also on the file of that name, which is to take the data
// file's name, while the lock on the data file is still held; false (and
// nothing more held) when it cannot be taken.
bool LockIncomingDataFile(const PString& name);
// Once that file stands under the data file's name: its lock is the
// database's, the old file's lock goes, and the data file is opened on it
// (a failure is left pending).
void SettleIncomingDataFile();
void ReadFieldDefs();
// ReadFieldDefs without the check of the count against the slots, for the
// repair of a count that is wrong.
void LoadFieldDefs();
// Whole records the data file's record area holds (a cut-off one not).
int64_t RecordSlotCount();
// Where the records of a data file lie: the first at Start, RecordSize bytes
// each, Slots whole ones up to the file's end (store/layout.h reckons it).
struct RecordGrid {
  int64_t Start = 0;
  int32_t RecordSize = 0;
  int64_t Slots = 0;
};
// The open data file's grid.
RecordGrid DataFileGrid();
// Where the next record goes: the end of the last whole record, so that the
// bytes of a record cut off at the file's end belong to no record (with no
// fields, whose records are empty, the file's end).
int64_t RecordAreaEnd();
// The lock of the named database alone, with no journal played back and nothing
// read: false when no data file exists; held by another program: "Databáze
// je otevřena jiným programem" and the end. For reading only.
bool LockDatabase();
// What taking the lock found.
enum class LockState : uint8_t { Taken, Missing, Held };
// LockDatabase, except that a lock another program holds is answered
// (nothing held then) instead of ended on.
LockState TryLockDatabase();
void ReleaseDatabaseLock();
// Gives the lock held to keeper, which holds it until it is closed; the
// store holds none afterwards.
void HandOverLock(DosFile& keeper);
// Writes the definitions 1 to FieldCount into the data file from offset 17 and flushes
// them. A failure is left pending: the creation, its one caller, erases
// what it made before it ends with "Chyba zápisu definic".
void WriteFieldDefs();
// Bytes one record occupies: the sum of Length + 1 over the fields.
int32_t RecordSize();
// Where field's slot begins in a record: the sum of Length + 1 before it.
int32_t SlotOffset(uint8_t field);
// The values (1-based, one a field) as the record's RecordSize() bytes, each
// slot whole (its filler what the value's text holds behind its length).
void EncodeRecord(const PString* values, uint8_t* out);
// The current local date and time, packed (one clock reading).
PackedDateTime StampNow();
// The offset of the first record: 17 + 18 * FieldCount.
int64_t RecordAreaStart();
// True when a record written at position would end within MaxFileSize.
bool RecordFitsAt(int64_t position);
// Whether name may be a database's name: 1 to 8 bytes (the caller refuses an
// empty one), none of them ".", "/", "\\", a control byte or 7Fh.
bool DatabaseNameAcceptable(const PString& name);

// ---- The database's file names (store/names.cpp), all from the database's name ----
// A file's rewrite name, which its spare takes too, is RewriteNameOf's.
inline constexpr char DataFileExtension[] = ".dta";
// The name + DataFileExtension, the data file.
PString DataFileName();
// The name + ".IX" + IndexSuffixes[field - 1], field 1 to 16.
PString IndexFileNameOf(uint8_t field);
// The name + ".dri", the deletion list.
PString DeletionListName();
// The name + ".JRN", the journal.
PString JournalName();
// name + BackupSuffix: where the journal keeps the old version of a file
// it replaces or erases, under the file's own spelling.
inline constexpr PString BackupSuffix = Str(".OLD");
PString BackupNameOf(const PString& name);
// The name + ".SR1" or ".SR2" (which 1 or 2): the scratch files of a
// rebuild, which sorts through them the keys it cannot hold.
PString ScratchNameOf(uint8_t which);

// What a creation writes besides an empty database; null members write
// nothing. WriteRecords writes the records into the data file (open under
// its rewrite name, at the end of the definitions) and returns how many;
// WriteEntries writes index file field's entries after its magic. Either
// leaves a failure pending or ends the program.
// WriteListed writes the deletion list's positions after its magic and
// returns how many (none: no list is made). KeepLastChange: the header keeps
// the LastChange the caller set (a copy of a database) instead of the time.
struct CreationContent {
  int32_t (*WriteRecords)(DosFile& data) = nullptr;
  void (*WriteEntries)(uint8_t field, DosFile& index) = nullptr;
  int32_t (*WriteListed)(DosFile& list) = nullptr;
  bool KeepLastChange = false;
};

// Creates the database laid out by made (Created, FieldCount, the
// definitions; no records counted) under the database's name: first every file of the name that the new
// database does not replace is erased (index files past its fields, rewrite
// and backup files; spares this program keeps stay), then the data file is
// written whole under a rewrite name, with the records of content, then the
// index files, each with its magic and content's entries ("Nelze vytvořit
// index."), a stale deletion list erased, and the data file locked and put
// in place without replacing any file ("nelze vytvořit soubor."), which
// commits the creation. On a failure, and on an end of the program before
// the commit (a content callback's check), what this creation made is
// erased before the program ends. Returns with the data file closed and in
// place: true when the directory's flush took its name to disk, false when
// only that flush failed (the database stands, unconfirmed, as a commit
// that CommitChange could not flush).
[[nodiscard]] bool CreateDatabaseFiles(const DatabaseLayout& made, const CreationContent& content = CreationContent{});

// ---- Index cursor ----
// Opens index file field (1 to 16) and checks its magic; the cursor stands
// before its first entry.
void OpenIndexOf(uint8_t field);
void ReadIndexEntry(bool forward);
// The walk of the open index file, forward from the cursor: the step
// ReadIndexEntry(true) makes, false when it read no entry (the end of the
// file, or a file that is not open, whose error is left pending), so that
// `while (NextIndexEntry())` visits every entry left, in the cursor's Entry, with
// the cursor's failure messages.
bool NextIndexEntry();
void LoadRecord(bool forward, int32_t position);
void NextRecord();
void PreviousRecord();
// Onto the last entry of the open index file, by one step back from its
// end, and its record loaded.
void LastRecord();
// The test LoadRecord makes of a record position before it reads: at is at
// or after the first record, on a record boundary, and its record ends
// within the data file.
bool RecordPositionSound(int64_t at);

// ---- The search's pass over the data file (store/scan.cpp) ----
inline constexpr int32_t MaxHoldingRecords = 4096;
// The records that may hold a piece of text, from one pass over the data
// file. Made clear: no list (every record may hold it). Positions ascend.
struct HoldingList {
  bool Made = false;
  int32_t Count = 0;
  int32_t Positions[MaxHoldingRecords];
};
// One sequential read of the data file's record area, its whole records
// only, in blocks of a fixed buffer: lists the position of every record one
// of whose slot values (as LoadRecord decodes them, with a-z upper-cased)
// holds pattern, listed records among them (a deleted record may be listed;
// none whose values do not hold it is). No list is made (false) when more
// than MaxHoldingRecords records hold it, the pattern is empty, the data
// file is not open or has unwritten bytes, or a read fails (its error is
// taken: call it with none pending, and the scan then meets the failure
// itself, with its own message).
bool ListRecordsHolding(const PString& pattern, HoldingList& list);
// How FindFoldedBytes takes the places: one by one, or 16 or 32 at a time
// with the processor's vector unit (SSE2, AVX2). A width the processor
// lacks is taken as the widest it has; every width finds the same.
enum class ScanWidth : uint8_t { One = 1, Sse2 = 16, Avx2 = 32 };
// The widest this processor has (One on a processor that is not x86-64):
// the one the pass takes.
ScanWidth WidestScan();
// The first place in [from, end) where pattern stands whole, each byte with
// a-z taken as A-Z (UpperCopy's rule; a pattern holding a-z stands
// nowhere); null when none does, or the pattern is empty.
const uint8_t* FindFoldedBytes(const uint8_t* from, const uint8_t* end, const PString& pattern, ScanWidth width);
// Whether a list made holds position (a list not made holds every one).
bool ListHolds(const HoldingList& list, int32_t position);
// NextRecord for a scan that needs only the records of list: the entry is
// read as NextRecord reads it; while the list was made and does not hold
// its position, the position is only tested as LoadRecord tests it ("nelze
// číst záznam" and the end when it is not sound) and the walk goes on to
// the next entry, up to the end of the file or the entry whose RecordNo is
// the header's count: there, false, with no record loaded. Otherwise the
// record of the entry reached is loaded, as NextRecord: true.
bool NextRecordOnList(const HoldingList& list);

// ---- Collation ----
// Puts the alphabet of the code page in force (Kamenický until then); the
// start-up calls it once with the build's code page.
void ChooseCollation(CodePage page);
bool KeyNotLess(const PString& a, const PString& b);
// The key's length bytes into out, each small letter of the alphabet in
// force as its capital (a-z as A-Z, each small Czech letter as the capital
// 42 places before it, FEh as FFh): a key compared so compares case-blind,
// the digraph included, since its C then is the capital one.
void CapitalsInto(PString& out, const uint8_t* key, uint8_t length);
// KeyNotLess of the key with CapitalsInto's capitals against b.
bool CapitalsNotLess(const uint8_t* key, uint8_t length, const PString& b);
// The same test for a key that stands as raw bytes (an entry in a file's
// block), so that a walk compares keys without copying them.
bool KeyBytesNotLess(const uint8_t* a, uint8_t aLength, const PString& b);
// Folds CH/Ch/cH/ch into one byte (FFh when the C is capital, FEh else) in
// place; bytes behind the new length keep what they held.
void FoldDigraphs(PString& buffer);
// The places of the 256 bytes in the alphabet in force: 1 to 84, 0 for a
// byte outside it.
const uint8_t* CollationPlaces();
// The place the test gives place i (0-based, i < length) of the key once
// it is folded, with the bytes the folding leaves behind: where two keys
// first differ at i, KeyNotLess compares these two places.
uint8_t FoldedPlaceAt(const uint8_t* key, uint8_t length, int32_t i);

// ---- Orders of many keys at once (store/order.cpp) ----
// A key of bulk work: Pos is the caller's (a record position), At the
// offset of the key's length byte in the caller's arena, its bytes after
// it. An arena ends in at least 256 spare bytes, so that each key can be
// seen as the PString it is laid out as.
struct ArenaKey {
  int32_t Pos;
  uint32_t At;
};
// Puts keys, given in the order they are added, in the order that adding
// them one by one to an index file without entries gives: each in front of
// the first key there that is not less than it. Not less is KeyNotLess for
// keys without the letter CH (C or c, then H or h); with CH it is the same
// order with CH compared as the letter it is, where KeyNotLess compares the
// bytes its folding leaves behind (so that the order is transitive). Time
// about n log n for n keys.
void OrderAsAdded(const uint8_t* arena, ArenaKey* keys, int32_t count);
// What OrderAsAdded keeps between calls, sized by the most keys it was
// given, given back: for the end of a bulk pass, before work that needs
// the memory.
void ReleaseOrderWork();
// The same order for keys too many to hold at once, in two sorts that
// can each be made in runs and merged: (1) the keys in the letter order
// (CompareLetterOrder), walked from its last key back to its first, each
// given its order key by NextOrderKey after a StartOrderKeys; (2) the keys
// by their order keys, bytes that compare (memcmp, as many as the shorter
// has; neither begins the other) as OrderAsAdded orders the keys given in
// the order of added: the two orders are the same.
// The letter order: by the chunks, each ranking by its place and chunks
// of one place apart by spelling, the first chunk that differs deciding; a
// key in front of every longer key it begins; of equal keys the later
// added first. Returns -1 when a comes first, 1 when b does, 0 when they
// are the same key added at the same time.
int32_t CompareLetterOrder(const uint8_t* a, uint8_t al, int32_t addedA, const uint8_t* b, uint8_t bl,
                           int32_t addedB);
// keys (Pos: when each was added) in the reverse of the letter order.
void SortLettersReversed(const uint8_t* arena, ArenaKey* keys, int32_t count);
inline constexpr int32_t MaxKeyChunks = 255;
inline constexpr int32_t MaxOrderKeySize = MaxKeyChunks * 5 + 5;
void StartOrderKeys();
// The order key of the next key in the reverse of the letter order, into
// out (at most MaxOrderKeySize bytes); returns its size.
int32_t NextOrderKey(const uint8_t* key, uint8_t length, int32_t added, uint8_t* out);
// For each of fresh: how many of old (an index file's entries in their
// order) stand in front of the first whose key KeyNotLess finds not less
// than it, all of them when there is none: where adding it alone puts it.
void FindGaps(const uint8_t* arena, const ArenaKey* old, int32_t oldCount, const ArenaKey* fresh,
              int32_t freshCount, int32_t* gaps);
// The order check of one index file, a pass over its keys in their order:
// CheckKeyOrder gives, for the next key, the id (not negative) of an
// earlier key that no sequence of the program's inserts and removals, with
// any keys at all, can leave in front of it, or -1 when the rule finds
// none. The check keeps copies of what it needs of the keys, so the
// caller's bytes need not outlive the call. What it keeps stays bounded
// however many keys pass, save where keys part at bytes outside the
// alphabet (digits, punctuation): those branches are all kept.
void StartOrderCheck();
int64_t CheckKeyOrder(const uint8_t* key, uint8_t length, int64_t id);
void EndOrderCheck();

// ---- Deletion list (store/deletions.cpp, the one reader and writer of it) ----
// Opens the deletion list, made when it does not exist and create is set;
// false when there is none (and create is clear).
bool OpenDeletionList(bool create);
// Opens the deletion list when one exists: false when there is none.
bool OpenDeletionListIfAny();
// The deletion list closed if open and opened again, its magic checked
// afresh; false when there is none.
bool ReopenDeletionList();
// The whole positions a list of size bytes holds: its magic and 1 to 3
// bytes after the last whole position are none.
int64_t ListedCountOfSize(int64_t size);
// The whole positions the open deletion list holds (0 when none is open);
// a size that cannot be told ends with "nelze číst seznam výmazů".
int64_t ListedCount();
// The first count positions of the open deletion list, in their order,
// into positions; false when they cannot be read (the error taken).
bool ReadListed(int32_t* positions, int64_t count);
// The deletion list read through a file of its own, whatever its magic:
// for the tool's check, repair and copy, which judge it themselves, a
// position at a time, so that none of them holds the file. OpenListedFile
// tells what stands under the name; NextListed gives each whole position
// after the magic in order, false at the end or once a read fails (Found
// is then Unreadable); CloseListedFile lets the file go. No error is left
// pending.
enum class ListFound : uint8_t { Missing, Read, Unreadable };
struct ListedFile {
  ListFound Found = ListFound::Missing;
  int64_t Size = 0;                  // bytes, magic included
  bool MagicSound = false;
  DosFile File;
  int64_t At = 0;                    // where the next position stands
};
void OpenListedFile(ListedFile* list);
bool NextListed(ListedFile* list, int32_t* position);
void CloseListedFile(ListedFile* list);
// The list made to hold the count positions (erased when none), closed
// first when it is open, under the journal of the change under way, which
// keeps the old list under its backup name until the commit. A failure:
// "Nelze vytvořit záložní soubor" and the end.
void RewriteDeletionList(const int32_t* positions, int64_t count);
// OpenDeletionListIfAny before a deletion, which makes a missing list later
// under its journal: a list that exists but cannot be opened says "nelze
// vytvořit seznam výmazů", as creating it would.
void OpenDeletionListBeforeAppend();
void AppendDeletion(int32_t position);

// ---- Index maintenance (the record operations' passes) ----
// What a rewrite of every index file does with the record at a position.
enum class IndexPass : uint8_t {
  // Appends the record's slots there and writes them out to the host (cut
  // back on failure: "Nelze zapsat data."; they reach the disk with the
  // header's flush, before the commit makes any new entry lasting), and
  // places its entries.
  Add,
  // Takes out the entries at the position, whatever their keys.
  Remove,
  // Drops the entries at the position and places those under the record's
  // new values in the same pass: the files of a remove pass followed by an
  // add pass. No data is appended.
  Change,
};
// Rewrites every index file for the record at position with values (1-based;
// not read by a remove pass). Each file is swapped in under the journal of
// the operation under way, its old version kept under its backup name; the
// cursor ends on the index file of field order (the order browsed in)
// before its first entry. Returns the offset in that file of the entry
// placed, or for a remove pass of the entry that followed the one removed
// (0: none).
int32_t RebuildIndexes(IndexPass pass, int32_t position, const PString* values, uint8_t order);

// ---- Record operations ----
// Each is all or nothing: under one journal, committed and durable when it
// returns; any failure before that speaks its message and ends the program,
// and the next opening of the database undoes what was done. order is the
// field whose index file the user browses in: the cursor ends in that file.
//
// Adds the record of values (1-based, one a field) at the data file's end;
// the cursor ends on it. A data file or count that cannot grow: "Nelze
// zapsat data.".
void AddRecord(const PString* values, uint8_t order);
// Gives field of the current record the value; the cursor stays on it.
void ChangeCurrentField(uint8_t field, const PString& value, uint8_t order);
// Lists the current record as deleted and takes its entries out; the cursor
// ends on the record before it, or on the record now first, or (none left)
// before the first entry with its values empty.
void DeleteCurrentRecord(uint8_t order);
// Makes the listed record at position (its values loaded in the cursor) live
// again and takes it off the deletion list, whose positions (count of them,
// in their order, as ReadListed gives them) are given and compacted in place.
// A position the order's index file holds already is only taken off the
// list. The cursor ends on the record.
void RestoreListedRecord(int32_t position, int32_t* listed, int32_t count, uint8_t order);
// Erases every file of the database's name, the data file first: index
// files of all 16 fields, the deletion list, rewrite and backup files and
// the journal; false when any is left. A failure erasing the data file
// erases nothing else.
bool EraseDatabaseFiles();
// The header's LiveRecordCount for count live records (not yet written:
// WriteHeader does).
void SetRecordCount(int32_t count);
// Whether the header's count can go delta records up or down.
bool CountFits(int64_t delta);
// True once after the opening of the database undid a command that had not
// committed (a stop, a failure, a power loss in its middle).
bool TakeRecoveryNotice();

// The files of the database's name that are not its database's: the journal,
// rewrite and backup files that a command which did not finish left, and the
// index files past the field count of the data file's header as it stands
// on disk (none when that header cannot be read). Spares are not among them.
// A name that cannot be looked up is not taken for a file that is there: it
// is told apart, as a name that could not be read.
inline constexpr int32_t MaxLeftoverNames = 1 + 2 * (MaxFields + 2) + 1 + 2 + MaxFields;
struct LeftoverSurvey {
  int32_t Count = 0;              // Names[0, Count): files that are there
  PString Names[MaxLeftoverNames];
  int32_t UnreadableCount = 0;    // Unreadable[0, UnreadableCount): lookups that failed
  PString Unreadable[MaxLeftoverNames];
};
void SurveyLeftovers(LeftoverSurvey* survey);
// SurveyLeftovers' files, at most max of them put in names; returns how
// many. *lookupFailed (when not null) tells whether any name could not be
// looked up.
int32_t FindLeftovers(PString* names, int32_t max, bool* lookupFailed = nullptr);
// Spares: at the commit, the old version of each replaced index file takes
// that file's rewrite name instead of being erased, and the next rewrite of
// the file writes over it in place (see FileCreateRewrite); freeing a file
// and allocating another costs the disk far more. DropSpares erases them;
// it runs when the program ends, and a caller that wants the directory as a
// command alone leaves it calls it. FindLeftovers does not count them.
void DropSpares();

// ---- What the status report tells ----
// A PackedDateTime as spoken: "5. března 1980, 14:7" (Kamenický).
PString DateTimeText(PackedDateTime packed);
// How many more records the free space holds, at most INT32_MAX.
int32_t FreeRecordEstimate();

// ---- Bulk work (zaznam-tool), each all or nothing like the operations above ----
// Progress of bulk work: called now and then with the work done out of
// total. Null: nothing is told.
using BulkProgress = void (*)(int64_t done, int64_t total);
// What a bulk change did: how many records it added or dropped, and
// whether its commit reached the disk. CommitFlushed false: the change
// stands, but a power loss before the directory reaches the disk may still
// undo it (see CommitChange), so it is not to be confirmed without saying
// so. Nothing after the commit ends the program: a change that stands is
// never told as a failure. The index files are left closed (OpenIndexOf
// before a walk).
struct BulkResult {
  int64_t Records = 0;
  bool CommitFlushed = true;
};
// Appends the records next puts into values (1-based, one a field) one by
// one (false when there are no more), count of them (a count that cannot be added, or more
// records than count: "Nelze zapsat data."), to the data file, and adds
// their entries to every index file, each rewritten once. For keys whose
// collation is a total order the index files are those that adding the
// records one by one in that order would make. Records: how many were
// added.
BulkResult AddRecords(bool (*next)(PString* values), int64_t count, BulkProgress progress = nullptr);
// Writes the entries of field for the records of the data file's record
// area into index, in the order AddRecords gives them: for a creation's
// WriteEntries.
void WriteSortedEntries(uint8_t field, DosFile& index);
// As WriteSortedEntries, but in the order of the records where the program
// could have left that order (no key behind one it could never stand
// behind), so that an export of the records in that order comes back as it
// went.
void WriteEntriesKeepingOrder(uint8_t field, DosFile& index);
// What the rebuild of a database from its data file found and did.
struct RebuildReport {
  int64_t Slots = 0;          // whole records in the data file
  int64_t Listed = 0;         // valid positions kept on the deletion list
  int64_t ListDropped = 0;    // positions dropped from it (off the records, twice)
  bool ListRewritten = false; // the list was rewritten or erased
  uint32_t IndexesMade = 0;   // index files that were missing (bits as IndexBit)
  bool CommitFlushed = false; // as BulkResult's
};
// Every index file made again from the data file (a record is live when
// its slots exist and the deletion list does not hold its position), the
// deletion list cleaned, the header's count set. Ends as AddRecords.
// The keys of one field are held within keyBudget bytes, those past it
// sorted through scratch files (ScratchNameOf), which are gone at the end.
inline constexpr int64_t BulkKeyBudget = 8 << 20;
void RebuildFromDataFile(RebuildReport* report, BulkProgress progress = nullptr, int64_t keyBudget = BulkKeyBudget);
// Drops the listed records from the data file for good: the data file is
// written anew without them, the live ones in their order, every index file
// is rewritten with the new positions, the deletion list goes, and the new
// data file takes the old one's name as the commit. The database must be
// sound (every entry at a record; one at a listed record is dropped).
// Records: how many were dropped (none listed: nothing is changed). Ends as
// AddRecords.
BulkResult PackDataFile(BulkProgress progress = nullptr);

// After index maintenance (cursor before the first entry of the index file
// it left open): steps that file onto the record whose entry lies at offset entryAt
// (RebuildIndexes' answer) and loads that record alone. throughEntry: the
// entry that begins at entryAt (insert, change, restore); else the entry
// that ends there (the one before a deleted entry). Stops early when a step
// reads no entry. Returns whether it read an entry; when not, nothing was
// loaded.
bool StepOntoPendingEntry(int32_t entryAt, bool throughEntry);
// Looks for an entry of position in index file field (opened afresh),
// reading entries only. Found: the cursor stands on it, its RecordNo its
// place in that order, its values untouched. Not found: the cursor is at
// the end of the file.
bool FindEntryOf(int32_t position, uint8_t field);
// FindEntryOf, and the record found loaded.
bool FindLiveEntry(int32_t position, uint8_t field);
// Walks index file field (opened afresh) once for the key that comes first
// at or after text with small letters taken as capitals (CapitalsInto on
// both sides, KeyNotLess as the test): of the entries whose key is not less
// than text, the one that no other such entry is less than, of equal ones
// the first in the walk. Found: the cursor stands on it, its record loaded.
// Not found (every key less): the cursor is at the end of the file and the
// values are untouched.
bool JumpToKey(uint8_t field, const PString& text);
// No record is current: nothing of the last one is heard or acted on.
void ForgetCurrentRecord();
