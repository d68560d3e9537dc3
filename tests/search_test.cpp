// tests/search_test.cpp — finding text across the database and going on to
// the next occurrence, run on the real programs under the scripted driver.
// The position of a hit is heard through the character step that follows
// it (KeyPrevChar spells the character before the hit, or sounds the tone
// and spells character 1 when the hit is at 1), its record through the
// read-out and KeyWhereAmI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "tests/support/db_check.h"
#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"

namespace {

const std::string Tone = SayLine("!<TO30/1000/50000/2>");
const std::string NotFound = SayLine("Nelze najít");
const std::string WhatToSearch = SayLine("Co mám hledat");

// The read-out of a record: each value with CR LF.
std::vector<std::string> ReadOut(const std::vector<std::string>& values) {
  std::vector<std::string> lines;
  for (const auto& v : values) lines.push_back(SayLine(v + "\r\n"));
  return lines;
}

// The search's prompt, then what follows it.
std::vector<std::string> Asked(const std::vector<std::string>& then) {
  return Concatenated({WhatToSearch}, then);
}

std::string Spelt(char c) { return SayLine(std::string("!<SC") + c + ">"); }

// What KeyWhereAmI says on record in field.
std::vector<std::string> WhereAmI(int record, const std::string& field) {
  return {SayLine(WhereLine(record)), SayLine(field)};
}

const std::vector<FixtureField> TwoFields = {{"Jmeno", 20}, {"Pozn", 20}};

struct Heard {
  ScriptRun Result;
  std::vector<std::vector<std::string>> Per;
};

Heard RunOn(const std::string& tag, const std::vector<FixtureField>& fields,
          const std::vector<std::vector<std::string>>& records, const std::vector<std::string>& items,
          bool kamenicky = false) {
  const std::string dir = MakeTempDir(tag);
  WriteDatabaseFiles(dir, "KNIHY", fields, records, !kamenicky);
  Heard run;
  run.Result = Play(dir, items, true, {}, kamenicky).Run;
  run.Per = SaysPerKey(run.Result);
  return run;
}

// The occurrence test: the result counts as a hit when it is at least start.
TEST(FindFrom, Cases) {
  const std::string full(255, 'A');
  struct Case {
    std::string Pattern, Text;
    uint16_t Start, Result;
  } cases[] = {
      {"AA", "AAA", 1, 1},
      {"AA", "AAA", 2, 2},            // overlapping the one before
      {"AA", "AAA", 3, 0},            // does not fit in the rest
      {"AK", "NOVAK", 1, 4},          // up to the last character
      {"NOVAK", "NOVAK", 1, 1},
      {"NOVAKS", "NOVAK", 1, 0},      // longer than the text
      {"X", "NOVAK", 2, 1},           // fits, not there: start - 1
      {"A", "NOVAK", 6, 0},           // start past the end
      {"A", full, 255, 255},
      {"A", full, 256, 0},            // 256 must not wrap to 0 and match at 1
      {"A", "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Pattern + " in " + c.Text.substr(0, 12) + " from " + std::to_string(c.Start));
    EXPECT_EQ(FindFrom(BytesText(c.Pattern), BytesText(c.Text), c.Start), c.Result);
  }
}

// ASCII letters match in either case, whichever record holds them; every
// record is found once and then there is nothing more.
TEST(Search, AsciiCaseIsIgnored) {
  Heard run = RunOn("case", {{"Jmeno", 10}}, {{"Novak"}, {"Adam"}, {"NOVAK"}, {"novak"}},
                  {"key KeySearch", "line novak", "key KeySearchNext", "key KeySearchNext",
                   "key KeySearchNext"});
  ASSERT_EQ(run.Per.size(), 5u) << run.Result.Transcript;
  std::vector<std::string> heard;
  EXPECT_EQ(run.Per[0].front(), WhatToSearch);
  for (int k = 0; k < 3; k++) {
    ASSERT_FALSE(run.Per[k].empty());
    heard.push_back(run.Per[k].back());
  }
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{SayLine("NOVAK\r\n"), SayLine("Novak\r\n"), SayLine("novak\r\n")}));
  EXPECT_EQ(run.Per[3], std::vector<std::string>{NotFound});
}

// Only a-z are upper-cased: a Czech small letter does not find its capital,
// while the capital finds itself with the rest of the word in any case.
TEST(Search, CzechLettersMatchOnlyAsTyped) {
  for (bool kamenicky : {false, true}) {
    SCOPED_TRACE(kamenicky ? "zaznam-kam" : "zaznam");
    const std::string capitalC = kamenicky ? "\x80" : "\xAC";   // Č
    Heard run = RunOn(kamenicky ? "czech-kam" : "czech", {{"Jmeno", 10}}, {{capitalC + "APEK"}},
                    {"key KeySearch", "line čapek", "key KeySearch", "line Čapek"}, kamenicky);
    ASSERT_EQ(run.Per.size(), 3u) << run.Result.Transcript;
    EXPECT_EQ(run.Per[0].back(), NotFound);
    EXPECT_EQ(run.Per[1].back(), SayLine("ČAPEK\r\n", kamenicky));
  }
}

// AA in AAA: at 1, then at 2 (overlapping), then on in the next field and
// the next record, then nothing.
TEST(Search, OverlappingOccurrencesThenLaterFieldsAndRecords) {
  Heard run = RunOn("overlap", TwoFields, {{"AAA", "xAA"}, {"BAA", "-"}},
                  {"key KeySearch", "line aa", "key KeyPrevChar",
                   "key KeySearchNext", "key KeyPrevChar",
                   "key KeySearchNext", "key KeyPrevChar",
                   "key KeySearchNext", "key KeyPrevChar",
                   "key KeySearchNext"});
  ASSERT_EQ(run.Per.size(), 10u) << run.Result.Transcript;
  const auto first = ReadOut({"AAA", "xAA"});
  EXPECT_EQ(run.Per[0], Asked(first));
  EXPECT_EQ(run.Per[1], (std::vector<std::string>{Tone, Spelt('A')}));    // at 1
  EXPECT_EQ(run.Per[2], first);
  EXPECT_EQ(run.Per[3], std::vector<std::string>{Spelt('A')});            // at 2
  EXPECT_EQ(run.Per[4], first);
  EXPECT_EQ(run.Per[5], std::vector<std::string>{Spelt('x')});            // field 2 at 2
  EXPECT_EQ(run.Per[6], ReadOut({"BAA", "-"}));
  EXPECT_EQ(run.Per[7], std::vector<std::string>{Spelt('B')});            // record 2 at 2
  EXPECT_EQ(run.Per[8], std::vector<std::string>{NotFound});
}

// After a hit at 10 of field 1 the rest of field 1 holds none; field 2 is
// searched from its first character on.
TEST(Search, ContinuesIntoTheNextFieldFromItsStart) {
  Heard run = RunOn("nextfield", TwoFields, {{"123456789NOVAK", "xnovak"}},
                  {"key KeySearch", "line novak", "key KeyPrevChar", "key KeySearchNext",
                   "key KeyPrevChar", "key KeyWhereAmI"});
  ASSERT_EQ(run.Per.size(), 6u) << run.Result.Transcript;
  EXPECT_EQ(run.Per[1], std::vector<std::string>{Spelt('9')});
  EXPECT_EQ(run.Per[2], ReadOut({"123456789NOVAK", "xnovak"}));
  EXPECT_EQ(run.Per[3], std::vector<std::string>{Spelt('x')});
  EXPECT_EQ(run.Per[4], WhereAmI(1, "Pozn"));
}

// The last field of the last record is searched; going on from there finds
// nothing and the cursor stays on that record and field.
TEST(Search, LastFieldOfLastRecordThenNothing) {
  Heard run = RunOn("last", TwoFields, {{"Adam", "a"}, {"Cyril", "zz"}, {"Bohus", "b"}},
                  {"key KeyNextRecord", "key KeySearch", "line zz", "key KeySearchNext",
                   "key KeyWhereAmI", "key KeyPrevChar", "key KeyEnter"});
  ASSERT_EQ(run.Per.size(), 7u) << run.Result.Transcript;
  // Cyril is the last record in index order.
  EXPECT_EQ(run.Per[1], Asked(ReadOut({"Cyril", "zz"})));
  EXPECT_EQ(run.Per[2], std::vector<std::string>{NotFound});
  EXPECT_EQ(run.Per[3], WhereAmI(3, "Pozn"));
  EXPECT_EQ(run.Per[4], (std::vector<std::string>{Tone, Spelt('z')}));
  EXPECT_EQ(run.Per[5], ReadOut({"Cyril", "zz"}));
}

// Going on after the last hit's record was changed so that no record holds
// the pattern: nothing is found beyond it, and the user stays on it, in
// the field of the hit.
TEST(Search, GoingOnWhenNoRecordHoldsThePatternAnyMore) {
  Heard run = RunOn("nomore", TwoFields, {{"Adam", "a"}, {"Bohus", "novak"}, {"Cyril", "c"}},
                    {"key KeySearch", "line novak", "key KeyChangeField", "line x", "key KeySearchNext",
                     "key KeyWhereAmI", "key KeyEnter"});
  ASSERT_EQ(run.Per.size(), 6u) << run.Result.Transcript;
  EXPECT_EQ(run.Per[0], Asked(ReadOut({"Bohus", "novak"})));
  EXPECT_EQ(run.Per[2], std::vector<std::string>{NotFound});
  EXPECT_EQ(run.Per[3], WhereAmI(2, "Pozn"));
  EXPECT_EQ(run.Per[4], ReadOut({"Bohus", "x"}));
}

// KeySearchNext before any search has found anything asks like KeySearch;
// an empty answer cancels and moves nothing.
TEST(Search, FirstContinuedSearchAsks) {
  Heard run = RunOn("first", TwoFields, {{"Adam", "a"}, {"Bohus", "b"}},
                  {"key KeySearchNext", "line", "key KeySearchNext", "line bohus", "key KeyWhereAmI"});
  ASSERT_EQ(run.Per.size(), 4u) << run.Result.Transcript;
  EXPECT_EQ(run.Per[0], std::vector<std::string>{WhatToSearch});
  EXPECT_NE(run.Result.Transcript.find("signal 11"), std::string::npos);
  EXPECT_EQ(run.Per[1], Asked(ReadOut({"Bohus", "b"})));
  EXPECT_EQ(run.Per[2], WhereAmI(2, "Jmeno"));
}

// A new search that finds nothing keeps the last successful one, and gives
// back the record current before it: the read-out and a change act on that
// record, not on the last one the scan loaded.
TEST(Search, FailedSearchKeepsStateAndCursor) {
  const std::string dir = MakeTempDir("failed");
  WriteDatabaseFiles(dir, "KNIHY", TwoFields, {{"AAA", "a"}, {"Bohus", "b"}, {"Cyril", "c"}});
  const ScriptRun result = Play(dir, {
      "key KeySearch", "line aa",
      "key KeyNextRecord",
      "key KeySearch", "line zzz",
      "key KeyEnter",
      "key KeyChangeField", "line Bohumil",
      "key KeyEnter",
      "key KeySearchNext", "key KeyPrevChar"}).Run;
  const auto per = SaysPerKey(result);
  ASSERT_EQ(per.size(), 9u) << result.Transcript;
  EXPECT_EQ(per[2], (std::vector<std::string>{WhatToSearch, NotFound}));
  EXPECT_EQ(per[3], ReadOut({"Bohus", "b"}));
  EXPECT_EQ(per[5], ReadOut({"Bohumil", "b"}));
  EXPECT_EQ(per[6], ReadOut({"AAA", "a"}));       // the search for aa goes on, at 2
  EXPECT_EQ(per[7], std::vector<std::string>{Spelt('A')});
  // The change reached the record that was current, and only it.
  const std::string data = ReadWholeFile(dir + "/KNIHY.DTA");
  EXPECT_EQ(data.substr(FixtureRecordPos(TwoFields, 1), 8), std::string("\x07") + "Bohumil");
  EXPECT_EQ(data.substr(FixtureRecordPos(TwoFields, 2), 6), std::string("\x05") + "Cyril");
}

// A search that finds nothing puts index file 0's read position back too:
// the record steps go on from the record current before it.
TEST(Search, FailedSearchGivesBackTheIndexPosition) {
  Heard run = RunOn("failedpos", TwoFields, {{"Adam", "a"}, {"Bohus", "b"}, {"Cyril", "c"}, {"Dana", "d"}},
                  {"key KeyNextRecord", "key KeySearch", "line zzz", "key KeyNextRecord", "key KeyPrevRecord",
                   "key KeyPrevRecord"});
  ASSERT_EQ(run.Per.size(), 6u) << run.Result.Transcript;
  EXPECT_EQ(run.Per[1], (std::vector<std::string>{WhatToSearch, NotFound}));
  EXPECT_EQ(run.Per[2], std::vector<std::string>{SayLine("Cyril")});
  EXPECT_EQ(run.Per[3], std::vector<std::string>{SayLine("Bohus")});
  EXPECT_EQ(run.Per[4], std::vector<std::string>{SayLine("Adam")});
}

// A change moves the record of the last hit to another place in index
// order: going on continues in that record, at its new place, after the
// hit. A deleted record leaves nothing to go on from.
TEST(Search, ContinuesFromTheRecordAfterEdits) {
  Heard run = RunOn("edit", TwoFields, {{"Adam", "a"}, {"Bednar novak", "b"}, {"Cyril", "novak"}},
                  {"key KeySearch", "line novak",
                   "key KeyChangeField", "line Zeman novak novak",
                   "key KeySearchNext", "key KeyPrevChar", "key KeyWhereAmI",
                   "key KeySearchNext",
                   "key KeyFirstRecord", "key KeySearch", "line cyril",
                   "key KeyDeleteRecord", "yes",
                   "key KeySearchNext", "line"});
  ASSERT_EQ(run.Per.size(), 11u) << run.Result.Transcript;
  EXPECT_EQ(run.Per[0], Asked(ReadOut({"Bednar novak", "b"})));
  EXPECT_EQ(run.Per[2], ReadOut({"Zeman novak novak", "b"}));
  EXPECT_EQ(run.Per[3], std::vector<std::string>{SayLine("!<SC >")});    // the hit at 13
  EXPECT_EQ(run.Per[4], WhereAmI(3, "Jmeno"));
  EXPECT_EQ(run.Per[5], std::vector<std::string>{NotFound});             // Cyril lies before it now
  EXPECT_EQ(run.Per[7], Asked(ReadOut({"Cyril", "novak"})));
  EXPECT_EQ(run.Per[9], std::vector<std::string>{WhatToSearch});
}

// ---- The pass over the data file before the scan ----
// The search reads the data file once, in blocks, to learn which records
// may hold the pattern, and then loads only those while it walks index file
// 0. Each case is one a pass could get wrong: a record it misses (the last
// one, one across a block, beyond its list's bound, a byte it upper-cases
// wrongly), one it takes for a hit (a deleted record, bytes across two
// slots, the filler, a byte one bit away from the pattern's), or a failure
// the skipped loads could hide. What is heard must be what loading every
// record in index order gives, with one difference: when no record holds
// the pattern, nothing is walked and "Nelze najít" is said, and a damaged
// entry is met by the next command that reads it.

const std::string CannotReadRecord = SayLine("nelze číst záznam");
const std::string CannotReadIndex = SayLine("Nelze číst index");

// n as a word of four capitals that sort as the numbers do (digits do not
// collate, and C, H and Q are left out).
std::string Numbered(int n) {
  const std::string letters = "ABDEFGIJKLMNOPRSTUVXYZ";
  std::string w(4, 'A');
  for (int i = 3; i >= 0; i--, n /= static_cast<int>(letters.size()))
    w[static_cast<size_t>(i)] = letters[static_cast<size_t>(n) % letters.size()];
  return w;
}

// Sets the RecordPos of the entry of index file 0 that points at from.
void RepointEntry(const std::string& dir, int32_t from, int32_t to) {
  std::vector<CheckedEntry> entries = ReadIndex(dir + "/KNIHY.IX0").Entries;
  for (CheckedEntry& e : entries) {
    if (e.RecordPos == from) {
      e.RecordPos = to;
      WriteWholeFile(dir + "/KNIHY.IX0", IndexBytes(entries));
      return;
    }
  }
  ADD_FAILURE() << "no entry points at " << from;
}

// Index file 0 cut after keep bytes of its entry number entry (1-based).
void CutIndexInEntry(const std::string& dir, int entry, size_t keep) {
  const std::string path = dir + "/KNIHY.IX0";
  std::vector<CheckedEntry> before = ReadIndex(path).Entries;
  before.resize(static_cast<size_t>(entry - 1));
  WriteWholeFile(path, ReadWholeFile(path).substr(0, IndexBytes(before).size() + keep));
}

void PatchData(const std::string& dir, size_t at, const std::string& bytes) {
  std::string data = ReadWholeFile(dir + "/KNIHY.DTA");
  data.replace(at, bytes.size(), bytes);
  WriteWholeFile(dir + "/KNIHY.DTA", data);
}

// count records of {Cislo, Pozn}; Cislo counts down, so that index order is
// the data file's backwards and the first hits in it are the records stored
// last; every Pozn holds the pattern.
std::vector<std::vector<std::string>> AllHolding(int count) {
  std::vector<std::vector<std::string>> records;
  for (int j = 0; j < count; j++) records.push_back({Numbered(count - 1 - j), "novak"});
  return records;
}

const std::vector<FixtureField> NumberAndNote = {{"Cislo", 5}, {"Pozn", 20}};

// 3000 records of {Cislo, Pozn} in index order, record size 27: record 2425's
// Pozn begins at byte 65535 of the data file, so "Novak" stands across the
// 64 KiB mark; 2426 is the last whole record of the first 64 KiB of the
// record area and 2427 the first after it; 2999 is the last record.
const std::vector<int> AcrossBlocks = {2425, 2426, 2427, 2999};
std::vector<std::vector<std::string>> BlockRecords() {
  std::vector<std::vector<std::string>> records;
  for (int j = 0; j < 3000; j++) {
    const bool hit = std::find(AcrossBlocks.begin(), AcrossBlocks.end(), j) != AcrossBlocks.end();
    records.push_back({Numbered(j), hit ? "Novak " + std::to_string(j) : "Dvorak"});
  }
  return records;
}

struct PassCase {
  std::string Name;
  std::vector<FixtureField> Fields;
  std::vector<std::vector<std::string>> Records;   // in the data file's order
  std::vector<int> Deleted;
  std::function<void(const std::string& dir)> Damage;   // null: none
  std::vector<std::string> Items;
  std::vector<std::vector<std::string>> Heard;   // after each key, up to the last
  bool Ends = false;                             // the last key ends the program
};

TEST(Search, ThePassOverTheDataFileChangesNothingHeard) {
  const std::vector<FixtureField> wide = {{"Jmeno", 3}, {"Pozn", 80}};
  const std::vector<PassCase> cases = {
      {"the only hit in the last record in index order, stored in the middle",
       TwoFields, {{"Bohus", "x"}, {"Zdena", "novak"}, {"Adam", "y"}, {"Cyril", "z"}}, {}, nullptr,
       {"key KeySearch", "line novak", "key KeyWhereAmI", "key KeySearchNext", "key KeyWhereAmI"},
       {Asked(ReadOut({"Zdena", "novak"})), WhereAmI(4, "Pozn"), {NotFound}, WhereAmI(4, "Pozn")}},
      {"the only hit in the last record, last in the data file too",
       TwoFields, {{"Adam", "x"}, {"Bohus", "y"}, {"Zdena", "xnovak"}}, {}, nullptr,
       {"key KeySearch", "line NOVAK", "key KeyPrevChar"},
       {Asked(ReadOut({"Zdena", "xnovak"})), {Spelt('x')}}},
      {"only a deleted record holds it",
       TwoFields, {{"Adam", "a"}, {"Bohus", "novak"}, {"Cyril", "c"}}, {1}, nullptr,
       {"key KeyNextRecord", "key KeySearch", "line novak", "key KeyEnter", "key KeyWhereAmI"},
       {{SayLine("Cyril")}, {WhatToSearch, NotFound}, ReadOut({"Cyril", "c"}), WhereAmI(2, "Jmeno")}},
      {"a deleted record holds it before the live one that does",
       TwoFields, {{"Adam", "novak"}, {"Bohus", "b"}, {"Cyril", "Novak"}}, {0}, nullptr,
       {"key KeySearch", "line novak", "key KeySearchNext", "key KeyWhereAmI"},
       {Asked(ReadOut({"Cyril", "Novak"})), {NotFound}, WhereAmI(2, "Pozn")}},
      {"across the slots of two fields, through the length byte",
       // "xyK", then Pozn's length byte 76 ('L'), then "M": KLM in the file.
       wide, {{"xyK", "M" + std::string(75, '-')}, {"Adam", "b"}}, {}, nullptr,
       {"key KeySearch", "line klm", "key KeyWhereAmI"},
       {{WhatToSearch, NotFound}, WhereAmI(1, "Jmeno")}},
      {"across two records",
       // Record 1's full value ends in K, record 2's slot begins with its
       // length byte 76 ('L'), then "M": KLM in the file.
       {{"Pozn", 80}}, {{std::string(79, '-') + "K"}, {"M" + std::string(75, '-')}}, {}, nullptr,
       {"key KeySearch", "line klm", "key KeyWhereAmI"},
       {{WhatToSearch, NotFound}, WhereAmI(1, "Pozn")}},
      {"only in a slot's filler",
       TwoFields, {{"Adam", "ab"}, {"Bohus", "b"}}, {},
       [](const std::string& dir) { PatchData(dir, FixtureRecordPos(TwoFields, 0) + 21 + 1 + 2, "NOVAK"); },
       {"key KeySearch", "line novak", "key KeyWhereAmI"},
       {{WhatToSearch, NotFound}, WhereAmI(1, "Jmeno")}},
      {"a value's length byte is a small letter",
       // 100 is 'd': upper-cased it would cut the value to 68 characters.
       {{"Pozn", 120}}, {{std::string(95, '-') + "novak"}}, {}, nullptr,
       {"key KeySearch", "line novak", "key KeyPrevChar"},
       {Asked(ReadOut({std::string(95, '-') + "novak"})), {Spelt('-')}}},
      {"only a-z are upper-cased, the letters of 80h and above as they are",
       // š ň ý (E7h E5h ECh) are g e l with the top bit set; Š Ň Ý below.
       TwoFields, {{"Adam", "Pa\xE7\xE5\xECk"}, {"Bohus", "x{a`z@[y"}, {"Cyril", "\xE6\xD5\xED"}}, {}, nullptr,
       {"key KeySearch", "line šňý", "key KeySearchNext", "key KeySearch", "line {A`z@[", "key KeyPrevChar"},
       {Asked(ReadOut({"Adam", "Pašňýk"})), {NotFound},
        Asked(ReadOut({"Bohus", "x{a`z@[y"})), {Spelt('x')}}},
      {"patterns that begin with a non-letter, each beside the byte one bit 5 away",
       TwoFields, {{"Adam", "x`novak"}, {"Bohus", "y@NOVAK"}, {"Cyril", "z[a{b"}}, {}, nullptr,
       {"key KeySearch", "line @novak", "key KeyPrevChar", "key KeySearchNext",
        "key KeySearch", "line `NOVAK", "key KeyPrevChar", "key KeySearch", "line {b", "key KeyPrevChar"},
       {Asked(ReadOut({"Bohus", "y@NOVAK"})), {Spelt('y')}, {NotFound},
        Asked(ReadOut({"Adam", "x`novak"})), {Spelt('x')}, Asked(ReadOut({"Cyril", "z[a{b"})), {Spelt('a')}}},
      {"a pattern of digits, overlapping itself",
       TwoFields, {{"Adam", "a1000"}, {"Bohus", "x0000y"}}, {}, nullptr,
       {"key KeySearch", "line 000", "key KeySearchNext", "key KeyPrevChar", "key KeySearchNext",
        "key KeyPrevChar", "key KeySearchNext"},
       {Asked(ReadOut({"Adam", "a1000"})), ReadOut({"Bohus", "x0000y"}), {Spelt('x')},
        ReadOut({"Bohus", "x0000y"}), {Spelt('0')}, {NotFound}}},
      {"one letter, the last byte of the data file",
       TwoFields, {{"Adam", "b"}, {"Bohus", std::string(19, '-') + "w"}}, {}, nullptr,
       {"key KeySearch", "line W", "key KeyPrevChar"},
       {Asked(ReadOut({"Bohus", std::string(19, '-') + "w"})), {Spelt('-')}}},
      {"records stored out of index order, going on from one to the next",
       TwoFields, {{"Cyril", "novak"}, {"Adam", "x"}, {"Bohus", "novak"}, {"Dana", "y"}}, {}, nullptr,
       {"key KeySearch", "line novak", "key KeyWhereAmI", "key KeySearchNext", "key KeyWhereAmI",
        "key KeySearchNext", "key KeyWhereAmI"},
       {Asked(ReadOut({"Bohus", "novak"})), WhereAmI(2, "Pozn"), ReadOut({"Cyril", "novak"}),
        WhereAmI(3, "Pozn"), {NotFound}, WhereAmI(3, "Pozn")}},
      {"hits on both sides of the 64 KiB marks, and in the last record",
       NumberAndNote, BlockRecords(), {}, nullptr,
       {"key KeySearch", "line novak", "key KeyWhereAmI", "key KeySearchNext", "key KeySearchNext",
        "key KeySearchNext", "key KeyWhereAmI", "key KeySearchNext", "key KeyWhereAmI"},
       {Asked(ReadOut({Numbered(2425), "Novak 2425"})), WhereAmI(2426, "Pozn"),
        ReadOut({Numbered(2426), "Novak 2426"}), ReadOut({Numbered(2427), "Novak 2427"}), ReadOut({Numbered(2999), "Novak 2999"}),
        WhereAmI(3000, "Pozn"), {NotFound}, WhereAmI(3000, "Pozn")}},
      {"as many records hold it as the list takes, the first in index order stored last",
       NumberAndNote, AllHolding(4096), {}, nullptr,
       {"key KeySearch", "line novak", "key KeyWhereAmI", "key KeySearchNext", "key KeySearchNext",
        "key KeyWhereAmI"},
       {Asked(ReadOut({Numbered(0), "novak"})), WhereAmI(1, "Pozn"), ReadOut({Numbered(1), "novak"}),
        ReadOut({Numbered(2), "novak"}), WhereAmI(3, "Pozn")}},
      {"one record more than the list takes",
       NumberAndNote, AllHolding(4097), {}, nullptr,
       {"key KeySearch", "line novak", "key KeyWhereAmI", "key KeySearchNext", "key KeySearchNext",
        "key KeyWhereAmI"},
       {Asked(ReadOut({Numbered(0), "novak"})), WhereAmI(1, "Pozn"), ReadOut({Numbered(1), "novak"}),
        ReadOut({Numbered(2), "novak"}), WhereAmI(3, "Pozn")}},
      {"index file 0 cut inside an entry, the pattern only in a deleted record",
       TwoFields, {{"Adam", "a"}, {"Bohus", "b"}, {"Cyril", "c"}, {"Dana", "zzz"}}, {3},
       [](const std::string& dir) { CutIndexInEntry(dir, 3, 3); },
       {"key KeySearch", "line zzz"}, {{WhatToSearch, CannotReadIndex}}, true},
      {"index file 0 cut inside an entry, the pattern nowhere: nothing is walked, the next step meets the cut",
       TwoFields, {{"Adam", "a"}, {"Bohus", "b"}, {"Cyril", "c"}}, {},
       [](const std::string& dir) { CutIndexInEntry(dir, 3, 3); },
       {"key KeySearch", "line zzz", "key KeyWhereAmI", "key KeyNextRecord", "key KeyNextRecord"},
       {{WhatToSearch, NotFound}, WhereAmI(1, "Jmeno"), {SayLine("Bohus")}, {CannotReadIndex}}, true},
      {"index file 0 cut inside an entry after the hit",
       TwoFields, {{"Adam", "a"}, {"Bohus", "zzz"}, {"Cyril", "c"}}, {},
       [](const std::string& dir) { CutIndexInEntry(dir, 3, 3); },
       {"key KeySearch", "line zzz", "key KeySearchNext"},
       {Asked(ReadOut({"Bohus", "zzz"})), {CannotReadIndex}}, true},
      {"index file 0 ends before the count of records, the pattern nowhere",
       TwoFields, {{"Adam", "a"}, {"Bohus", "b"}, {"Cyril", "c"}}, {},
       [](const std::string& dir) { CutIndexInEntry(dir, 3, 0); },
       {"key KeyNextRecord", "key KeySearch", "line zzz", "key KeyWhereAmI"},
       {{SayLine("Bohus")}, {WhatToSearch, NotFound}, WhereAmI(2, "Jmeno")}},
      {"the count of records ends the walk before the entry of the hit",
       TwoFields, {{"Adam", "a"}, {"Bohus", "b"}, {"Cyril", "zzz"}}, {},
       [](const std::string& dir) { PatchData(dir, 12, Le32(2)); },
       {"key KeySearch", "line zzz", "key KeyWhereAmI"},
       {{WhatToSearch, NotFound}, WhereAmI(1, "Jmeno")}},
      {"an entry off a record boundary, the pattern only in a deleted record",
       TwoFields, {{"Adam", "a"}, {"Bohus", "b"}, {"Cyril", "c"}, {"Dana", "zzz"}}, {3},
       [](const std::string& dir) {
         RepointEntry(dir, FixtureRecordPos(TwoFields, 2), FixtureRecordPos(TwoFields, 2) - 1);
       },
       {"key KeySearch", "line zzz"}, {{WhatToSearch, CannotReadRecord}}, true},
      {"an entry off a record boundary, the pattern nowhere: nothing is walked, the next load meets it",
       TwoFields, {{"Adam", "a"}, {"Bohus", "b"}, {"Cyril", "c"}}, {},
       [](const std::string& dir) {
         RepointEntry(dir, FixtureRecordPos(TwoFields, 2), FixtureRecordPos(TwoFields, 2) - 1);
       },
       {"key KeySearch", "line zzz", "key KeyWhereAmI", "key KeyNextRecord", "key KeyNextRecord"},
       {{WhatToSearch, NotFound}, WhereAmI(1, "Jmeno"), {SayLine("Bohus")}, {CannotReadRecord}}, true},
      {"an entry past the data file's end, the pattern only in a deleted record",
       TwoFields, {{"Adam", "a"}, {"Bohus", "b"}, {"Cyril", "c"}, {"Dana", "zzz"}}, {3},
       [](const std::string& dir) { RepointEntry(dir, FixtureRecordPos(TwoFields, 1), FixtureRecordPos(TwoFields, 4)); },
       {"key KeySearch", "line zzz"}, {{WhatToSearch, CannotReadRecord}}, true},
      {"an entry before the first record, the pattern only in a deleted record",
       TwoFields, {{"Adam", "a"}, {"Bohus", "b"}, {"Cyril", "c"}, {"Dana", "zzz"}}, {3},
       [](const std::string& dir) { RepointEntry(dir, FixtureRecordPos(TwoFields, 1), 17); },
       {"key KeySearch", "line zzz"}, {{WhatToSearch, CannotReadRecord}}, true},
      {"an entry off a record boundary before the only hit",
       TwoFields, {{"Adam", "a"}, {"Bohus", "b"}, {"Cyril", "zzz"}}, {},
       [](const std::string& dir) { RepointEntry(dir, FixtureRecordPos(TwoFields, 1), FixtureRecordPos(TwoFields, 1) + 1); },
       {"key KeySearch", "line zzz"}, {{WhatToSearch, CannotReadRecord}}, true},
      {"an entry off a record boundary after a hit, met by going on",
       TwoFields, {{"Adam", "zzz"}, {"Bohus", "b"}, {"Cyril", "zzz"}}, {},
       [](const std::string& dir) { RepointEntry(dir, FixtureRecordPos(TwoFields, 1), FixtureRecordPos(TwoFields, 1) + 3); },
       {"key KeySearch", "line zzz", "key KeySearchNext"},
       {Asked(ReadOut({"Adam", "zzz"})), {CannotReadRecord}}, true},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeTempDir("pass");
    WriteDatabaseFiles(dir, "KNIHY", c.Fields, c.Records, true, c.Deleted);
    if (c.Damage) c.Damage(dir);
    const ScriptRun result = Play(dir, c.Items).Run;
    const auto per = SaysPerKey(result);
    // The program ends at the last key, or reads the closing Escape.
    EXPECT_EQ(per.size(), c.Heard.size() + (c.Ends ? 0 : 1)) << result.Transcript.substr(0, 4000);
    for (size_t k = 0; k < c.Heard.size() && k < per.size(); k++)
      EXPECT_EQ(per[k], c.Heard[k]) << "after key " << k + 1;
  }
}

}  // namespace
