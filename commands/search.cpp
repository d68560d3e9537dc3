// commands/search.cpp — finding a piece of text in any field of any record,
// and going on to the next occurrence.
// Owns: SearchState, and the mark of the cursor and CurrentField that a
// fruitless search gives back.
// Used by: the command loop (KeySearch, KeySearchNext), only when the
// database holds records.
// Leaves to the index cursor: opening the browsing order's index file,
// stepping it and loading records, with their failure messages and program
// ends; to the store's pass (store/scan.cpp): reading the data file for the
// records that may hold the pattern.
// The scan walks the browsing order's index file. Before a new search reads
// its first record, and before a continued one goes beyond the record it
// starts in, one pass over the data file lists the records whose values
// hold the pattern; with that list the walk loads only those and tests the
// others' positions as a load would, so that what is found, said and left
// is what loading every record would give. An empty list ends the search
// there, unwalked: no record can be found, and a damaged entry the walk
// would have met is told by the next command that reads it. Without a list
// (more records hold it than the list takes) each record is loaded once.
// Upper-casing and matching work in fixed buffers, so a record costs memory
// copies only.
// When a command ends: found, the cursor stands on the record of the
// occurrence with CurrentField and CurrentChar on it; otherwise the cursor
// (its entry and values included) and CurrentField are what they were
// before.
#include "commands/commands.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/store.h"

SearchStateT SearchState;

// The cursor as the command found it.
static CursorMark Saved;
static uint8_t SavedField;

// The records that may hold the pattern, made at most once a command.
static HoldingList Holding;
static bool HoldingListed;

// Whether the pass over the data file (made first, when it is not yet)
// found that no record holds the pattern: then no walk of the index can
// find it, and none is made.
static bool NoRecordHolds(const PString& pattern) {
  if (!HoldingListed) {
    ListRecordsHolding(pattern, Holding);
    HoldingListed = true;
  }
  return Holding.Made && Holding.Count == 0;
}

// The scan's step to the next record in the order: the list made first,
// when it is not yet. False when the record was not loaded, since its values
// do not hold the pattern.
static bool StepOn(const PString& pattern) {
  NoRecordHolds(pattern);
  return NextRecordOnList(Holding);
}

static void RememberCursor() {
  Saved = MarkCursor();
  SavedField = CurrentField;
}

// Makes the remembered record current again in every respect.
static void GiveCursorBack() {
  ReturnToMark(Saved);
  CurrentField = SavedField;
}

// The value with a-z upper-cased, as UpperCopy gives it, written into a
// buffer of the scan's own: only the value's bytes are touched.
static void UpperInto(PString& out, const PString& value) {
  out.Length = value.Length;
  for (int i = 0; i < value.Length; i++) {
    const uint8_t c = value.Chars[i];
    out.Chars[i] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  }
}

uint16_t FindFrom(const PString& pattern, const PString& text, uint16_t start) {
  const uint16_t textLength = text.Length;
  const uint16_t patternLength = pattern.Length;
  if (start > textLength || patternLength > textLength || start + patternLength - 1 > textLength) return 0;
  if (start == 0) start = 1;  // the part from character 0 is the whole text
  if (patternLength == 0) return start;
  const uint8_t* const at = FindBytes(text.Chars + start - 1, text.Chars + textLength, pattern);
  return static_cast<uint16_t>(at != nullptr ? at - text.Chars + 1 : start - 1);
}

void Search(bool newSearch) {
  RememberCursor();
  HoldingListed = false;

  PString pattern;
  uint8_t fieldsDone = 0;
  uint16_t after = 0;  // the next occurrence must begin after this character

  if (!newSearch && SearchState.SearchPattern.Length > 0) {
    // The record of the last occurrence, found by its position (never by an
    // offset kept from before an edit); gone when the record was deleted.
    if (FindLiveEntry(SearchState.SearchRecordPos, BrowseOrder())) {
      pattern = SearchState.SearchPattern;
      fieldsDone = SearchState.SearchFieldsDone;
      after = SearchState.SearchHitPos;
    } else {
      // Its record is gone: there is nothing to continue from.
      SearchState = SearchStateT();
      GiveCursorBack();
      newSearch = true;
    }
  } else {
    newSearch = true;
  }

  if (newSearch) {
    Say(Msg::WhatToSearch);
    PString answer;
    ReadLine(answer, 255, true);
    if (answer.Length == 0) {
      SignalCancel();
      return;
    }
    pattern = UpperCopy(answer);
    if (NoRecordHolds(pattern)) {
      GiveCursorBack();
      Say(Msg::NotFoundText);
      return;
    }
    OpenIndexOf(BrowseOrder());
    const bool loaded = StepOn(pattern);
    if (At().RecordNo == 0) {  // the index file holds no entry at all
      GiveCursorBack();
      Say(Msg::NotFoundText);
      return;
    }
    if (!loaded) fieldsDone = Db().Header.FieldCount;  // nothing to look at in it
  }

  const uint8_t fieldCount = Db().Header.FieldCount;
  static PString upper;
  uint16_t hit = 0;
  for (;;) {
    if (fieldsDone >= fieldCount) {
      if (At().RecordNo < Db().Header.LiveRecordCount && !IndexAtEnd() && !NoRecordHolds(pattern)) {
        fieldsDone = StepOn(pattern) ? 0 : fieldCount;
        after = 0;
      } else {
        GiveCursorBack();
        Say(Msg::NotFoundText);
        return;
      }
    }
    UpperInto(upper, At().Values[fieldsDone + 1]);
    hit = FindFrom(pattern, upper, static_cast<uint16_t>(after + 1));
    if (hit > after) break;
    fieldsDone++;
    after = 0;
  }

  SearchState.SearchPattern = pattern;
  SearchState.SearchFieldsDone = fieldsDone;
  SearchState.SearchHitPos = static_cast<uint8_t>(hit);
  SearchState.SearchRecordPos = At().Entry.RecordPos;
  CurrentField = static_cast<uint8_t>(fieldsDone + 1);
  CurrentChar = static_cast<uint8_t>(hit);
  SpeakRecord();
}
