// tests/browse_orders_test.cpp — browsing in the order of any field, the
// jump to a value, and the record read with its field names, run on the
// real programs under the scripted driver over a database whose three
// fields sort its records in three different orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"

namespace {

const std::vector<FixtureField> Fields(bool kamenicky) {
  return {{InCodePage("Jméno", kamenicky), 12}, {"Obec", 12}, {"Druh", 8}};
}

// Records 1 to 6 as they were made. By the collation, capitals before
// small letters, CH after H, an empty value first:
//   Jméno: Čapek 3, Hora 5, Chalupa 4, Novák 1, Nováková 6, adam 2
//   Obec:  (empty) 3, Brno 1, Opava 4, Praha 5, Žďár 2, brno 6
//   Druh:  Deska 6, Film 2, Kniha 4, deska 3, film 5, kniha 1
const std::vector<std::vector<std::string>> Made = {
    {"Novák", "Brno", "kniha"},  {"adam", "Žďár", "Film"},  {"Čapek", "", "deska"},
    {"Chalupa", "Opava", "Kniha"}, {"Hora", "Praha", "film"}, {"Nováková", "brno", "Deska"},
};
const int ByField[3][6] = {{3, 5, 4, 1, 6, 2}, {3, 1, 4, 5, 2, 6}, {6, 2, 4, 3, 5, 1}};
const char* const FieldNames[3] = {"Jméno", "Obec", "Druh"};

// deleted: 0-based records on the deletion list instead of live.
std::string MakeDatabase(const std::string& tag, bool kamenicky, const std::vector<int>& deleted = {}) {
  const std::string dir = MakeTempDir(tag + (kamenicky ? "-kam" : ""));
  std::vector<std::vector<std::string>> records;
  for (const auto& r : Made) records.push_back({InCodePage(r[0], kamenicky), InCodePage(r[1], kamenicky), r[2]});
  WriteDatabaseFiles(dir, "KNIHY", Fields(kamenicky), records, !kamenicky, deleted);
  return dir;
}

std::vector<std::string> Keys(const std::vector<std::string>& names) {
  std::vector<std::string> items;
  for (const auto& n : names) items.push_back("key " + n);
  return items;
}

// The read-out of a record, each value with CR LF.
std::vector<std::string> ReadOut(int record, bool kamenicky) {
  std::vector<std::string> lines;
  for (const auto& v : Made[static_cast<size_t>(record - 1)]) lines.push_back(SayLine(v + "\r\n", kamenicky));
  return lines;
}

std::string OrderLine(int field, bool kamenicky) {
  return SayLine(std::string("Pořadí podle ") + FieldNames[field - 1], kamenicky);
}

}  // namespace

// Each order stepped through whole, forward from its first record and back
// from its last, always hearing field 1, against the orders sorted above;
// the press after the last field comes back to field 1.
TEST(BrowseOrder, EveryOrderIsSteppedThroughWholeBothWays) {
  for (bool kamenicky : {false, true}) {
    SCOPED_TRACE(kamenicky ? "zaznam-kam" : "zaznam");
    const std::string dir = MakeDatabase("orders", kamenicky);
    std::vector<std::string> items;
    std::vector<std::vector<std::string>> expected;  // what each key says
    int order = 1;
    for (int pass = 0; pass < 4; pass++) {
      if (pass > 0) {
        order = order % 3 + 1;
        items.push_back("key KeyOrder");
        expected.push_back({OrderLine(order, kamenicky)});
      }
      const int* sorted = ByField[order - 1];
      const auto name = [&](int i) { return SayLine(Made[static_cast<size_t>(sorted[i] - 1)][0], kamenicky); };
      items.push_back("key KeyFirstRecord");
      expected.push_back({SayLine("Začátek databáze", kamenicky), name(0)});
      for (int i = 1; i < 6; i++) {
        items.push_back("key KeyNextRecord");
        expected.push_back({name(i)});
      }
      items.push_back("key KeyNextRecord");
      expected.push_back({SayLine("!<TO30/1000/50000/2>")});
      items.push_back("key KeyLastRecord");
      expected.push_back({SayLine("konec databáze", kamenicky), name(5)});
      for (int i = 4; i >= 0; i--) {
        items.push_back("key KeyPrevRecord");
        expected.push_back({name(i)});
      }
      items.push_back("key KeyWhereAmI");
      expected.push_back({SayLine(WhereLine(1)), SayLine("Jméno", kamenicky)});
    }
    const ScriptRun run = Play(dir, items, true, {}, kamenicky).Run;
    std::vector<std::vector<std::string>> per = SaysPerKey(run);
    ASSERT_EQ(per.size(), expected.size() + 1) << run.Transcript;
    per.pop_back();  // the quit
    for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(per[i], expected[i]) << "key " << i << ": " << items[i];
  }
}

// The record stays the one heard: only its number changes, to its place in
// the new order; the field stays the one chosen.
TEST(BrowseOrder, ThePressKeepsTheRecordAndTheField) {
  const std::string dir = MakeDatabase("keep", false);
  // From Novák (record 4 by Jméno) in field Druh.
  const ScriptRun run = Play(dir, Keys({"KeyNextRecord", "KeyNextRecord", "KeyNextRecord", "KeyLastField",
                                        "KeyOrder", "KeyWhereAmI", "KeyReadRecord", "KeyOrder", "KeyWhereAmI",
                                        "KeyNextRecord"}))
                            .Run;
  const auto per = SaysPerKey(run);
  ASSERT_EQ(per.size(), 11u) << run.Transcript;
  EXPECT_EQ(per[4], std::vector<std::string>{OrderLine(2, false)});
  EXPECT_EQ(per[5], (std::vector<std::string>{SayLine(WhereLine(2)), SayLine("Druh")}));
  EXPECT_EQ(per[6], ReadOut(1, false));
  EXPECT_EQ(per[7], std::vector<std::string>{OrderLine(3, false)});
  EXPECT_EQ(per[8], (std::vector<std::string>{SayLine(WhereLine(6)), SayLine("Druh")}));
  EXPECT_EQ(per[9], std::vector<std::string>{SayLine("!<TO30/1000/50000/2>")});
}

// With one field the order stays its own; with no live record none of the
// three commands does more than say so.
TEST(BrowseOrder, OneFieldAndNoRecords) {
  for (bool kamenicky : {false, true}) {
    SCOPED_TRACE(kamenicky ? "zaznam-kam" : "zaznam");
    const std::string one = MakeTempDir(std::string("onefield") + (kamenicky ? "-kam" : ""));
    WriteDatabaseFiles(one, "KNIHY", {{"Kniha", 10}}, {{"Babicka"}, {"Alois"}}, !kamenicky);
    EXPECT_EQ(SayLines({"KNIHY připravena.", "Alois", "Pořadí podle Kniha", "Babicka", "Pořadí podle Kniha",
                        WhereLine(2), "Kniha", "Zavírám databázi"},
                       kamenicky),
              Play(one, Keys({"KeyOrder", "KeyNextRecord", "KeyOrder", "KeyWhereAmI"}), true, {}, kamenicky).Says);
    const std::string empty = MakeTempDir(std::string("norecords") + (kamenicky ? "-kam" : ""));
    WriteDatabaseFiles(empty, "KNIHY", Fields(kamenicky), {}, !kamenicky);
    EXPECT_EQ(SayLines({"KNIHY připravena.", "", "databáze je prázdná", "databáze je prázdná",
                        "databáze je prázdná", "Zavírám databázi"},
                       kamenicky),
              Play(empty, Keys({"KeyOrder", "KeyJump", "KeyReadWithNames"}), true, {}, kamenicky).Says);
  }
}

// Jumps in the order of Jméno, then one in the order of Obec, where two
// values are equal but for their case and the first in the walk is taken.
TEST(Jump, GoesToTheFirstValueAtOrAfterTheTextWhateverItsCase) {
  const struct {
    const char* Typed;
    int Record;  // 0: nothing found
  } Cases[] = {
      {"aa", 2},       // before every value: the first case-blind, although small letters stand last
      {"ad", 2},       // the beginning of one
      {"HORA", 5},     // equal to one, in other case
      {"h", 5},        // H before the digraph
      {"ch", 4},       // the small digraph as the capital one
      {"ci", 3},       // C before Č
      {"č", 3},        // a small Czech letter as its capital
      {"i", 1},        // between two: the next one
      {"nováko", 6},
      {"nz", 0},       // past the last
  };
  for (bool kamenicky : {false, true}) {
    SCOPED_TRACE(kamenicky ? "zaznam-kam" : "zaznam");
    const std::string dir = MakeDatabase("jump", kamenicky);
    std::vector<std::string> items;
    for (const auto& c : Cases) {
      items.push_back("key KeyJump");
      items.push_back(std::string("line ") + c.Typed);
      items.push_back("key KeyWhereAmI");
    }
    items.push_back("key KeyOrder");
    items.push_back("key KeyJump");
    items.push_back("line br");
    items.push_back("key KeyWhereAmI");
    const ScriptRun run = Play(dir, items, true, {}, kamenicky).Run;
    const auto per = SaysPerKey(run);
    ASSERT_EQ(per.size(), 2 * std::size(Cases) + 4) << run.Transcript;
    int at = 1;  // where the user stands, by Jméno
    for (size_t i = 0; i < std::size(Cases); i++) {
      SCOPED_TRACE(Cases[i].Typed);
      std::vector<std::string> jumped = {SayLine("Skok na: ", kamenicky)};
      if (Cases[i].Record == 0) {
        jumped.push_back(SayLine("Nelze najít", kamenicky));
      } else {
        for (const auto& line : ReadOut(Cases[i].Record, kamenicky)) jumped.push_back(line);
        for (int k = 0; k < 6; k++)
          if (ByField[0][k] == Cases[i].Record) at = k + 1;
      }
      EXPECT_EQ(per[2 * i], jumped);
      EXPECT_EQ(per[2 * i + 1], (std::vector<std::string>{SayLine(WhereLine(at)), SayLine("Jméno", kamenicky)}));
    }
    const size_t j = 2 * std::size(Cases);
    EXPECT_EQ(per[j], std::vector<std::string>{OrderLine(2, kamenicky)});
    EXPECT_EQ(per[j + 1], Concatenated({SayLine("Skok na: ", kamenicky)}, ReadOut(1, kamenicky)));
    // The field of the order becomes the current one.
    EXPECT_EQ(per[j + 2], (std::vector<std::string>{SayLine(WhereLine(2)), SayLine("Obec")}));
  }
}

TEST(Jump, AnEmptyAnswerCancels) {
  const std::string dir = MakeDatabase("jumpcancel", false);
  const ScriptRun run = Play(dir, {"key KeyJump", "line ", "key KeyWhereAmI"}).Run;
  const auto per = SaysPerKey(run);
  ASSERT_EQ(per.size(), 3u) << run.Transcript;
  EXPECT_EQ(per[0], std::vector<std::string>{SayLine("Skok na: ")});
  EXPECT_NE(run.Transcript.find("signal 11"), std::string::npos) << run.Transcript;
  EXPECT_EQ(per[1], (std::vector<std::string>{SayLine(WhereLine(1)), SayLine("Jméno")}));
}

// Names and values, each its own text, an empty value heard as a word.
TEST(ReadWithNames, SaysEachFieldsNameThenItsValue) {
  for (bool kamenicky : {false, true}) {
    SCOPED_TRACE(kamenicky ? "zaznam-kam" : "zaznam");
    const std::string dir = MakeDatabase("named", kamenicky);
    const ScriptRun run = Play(dir, {"key KeyReadWithNames", "key KeyWhereAmI"}, true, {}, kamenicky).Run;
    const auto per = SaysPerKey(run);
    ASSERT_EQ(per.size(), 3u) << run.Transcript;
    EXPECT_EQ(per[0], SayLines({"Jméno", "Čapek", "Obec", "prázdné", "Druh", "deska"}, kamenicky));
    EXPECT_EQ(per[1], (std::vector<std::string>{SayLine(WhereLine(1)), SayLine("Jméno", kamenicky)}));
  }
}

// A run of continued searches in the order of Druh meets each hit once, in
// that order, and then nothing.
TEST(SearchInOrder, ContinuedSearchesVisitEachHitOnceInTheOrder) {
  // (place in the order, field) of every K: Nováková, Deska; Kniha;
  // Čapek, deska; Novák, kniha.
  const struct {
    int At;
    const char* Field;
  } Hits[] = {{1, "Jméno"}, {1, "Druh"}, {3, "Druh"}, {4, "Jméno"}, {4, "Druh"}, {6, "Jméno"}, {6, "Druh"}};
  for (bool kamenicky : {false, true}) {
    SCOPED_TRACE(kamenicky ? "zaznam-kam" : "zaznam");
    const std::string dir = MakeDatabase("searchorder", kamenicky);
    std::vector<std::string> items = {"key KeyOrder", "key KeyOrder", "key KeySearch", "line k", "key KeyWhereAmI"};
    for (int i = 0; i < 7; i++) {
      items.push_back("key KeySearchNext");
      items.push_back("key KeyWhereAmI");
    }
    const ScriptRun run = Play(dir, items, true, {}, kamenicky).Run;
    const auto per = SaysPerKey(run);
    ASSERT_EQ(per.size(), items.size()) << run.Transcript;
    size_t key = 2;
    for (const auto& hit : Hits) {
      SCOPED_TRACE(key);
      ASSERT_LT(key + 1, per.size());
      EXPECT_EQ(per[key].back(), ReadOut(ByField[2][hit.At - 1], kamenicky).back());
      EXPECT_EQ(per[key + 1],
                (std::vector<std::string>{SayLine(WhereLine(hit.At)), SayLine(hit.Field, kamenicky)}));
      key += 2;
    }
    EXPECT_EQ(per[key], std::vector<std::string>{SayLine("Nelze najít", kamenicky)});
  }
}

// After each edit in a chosen order the cursor stands where the edit left it
// in that order: on the inserted, changed or restored record, or on the one
// before the deleted record; its number and both neighbours are heard.
TEST(EditInOrder, TheCursorIsPutBackInTheChosenOrder) {
  const struct {
    const char* Name;
    std::vector<int> Deleted;
    std::vector<std::string> Items;
    int At;                     // WhereAmI's number
    const char* Field;          // and field
    const char* Before;         // KeyPrevRecord, then KeyNextRecord twice
    const char* Back;
    const char* After;
  } Cases[] = {
      // Eso goes second by Druh: Deska, Eso, Film, ...
      {"insert", {}, {"key KeyOrder", "key KeyOrder", "key KeyInsertRecord", "line Malý", "line Cheb", "line Eso"},
       2, "Jméno", "Nováková", "Malý", "adam"},
      // Čapek's Obec, empty and first, becomes Polná: Brno, Opava, Polná, Praha.
      {"change", {}, {"key KeyOrder", "key KeyNextField", "key KeyChangeField", "line Polná"},
       3, "Obec", "Opava", "Polná", "Praha"},
      // Praha (Hora) goes: the one before it by Obec is Opava (Chalupa).
      {"delete", {}, {"key KeyOrder", "key KeyNextRecord", "key KeyNextRecord", "key KeyNextRecord",
                      "key KeyDeleteRecord", "yes"},
       3, "Jméno", "Novák", "Chalupa", "adam"},
      // The list of deleted records left with Esc: back on Hora, third by Obec
      // once Brno (Novák) is gone.
      {"restore-left", {0}, {"key KeyOrder", "key KeyNextRecord", "key KeyNextRecord", "key KeyBackspace",
                             "key KeyNextRecord", "key KeyEscape"},
       3, "Jméno", "Chalupa", "Hora", "adam"},
      // Novák (kniha) comes back last by Druh.
      {"restore", {0}, {"key KeyOrder", "key KeyOrder", "key KeyBackspace", "key KeyEnter"},
       6, "Jméno", "Hora", "Novák", "!<TO30/1000/50000/2>"},
  };
  for (bool kamenicky : {false, true}) {
    for (const auto& c : Cases) {
      SCOPED_TRACE(std::string(c.Name) + (kamenicky ? " zaznam-kam" : " zaznam"));
      const std::string dir = MakeDatabase(std::string("edit-") + c.Name, kamenicky, c.Deleted);
      std::vector<std::string> items = c.Items;
      for (const char* k : {"key KeyWhereAmI", "key KeyPrevRecord", "key KeyNextRecord", "key KeyNextRecord"})
        items.push_back(k);
      const ScriptRun run = Play(dir, items, true, {}, kamenicky).Run;
      const auto per = SaysPerKey(run);
      ASSERT_GE(per.size(), 5u) << run.Transcript;
      const size_t w = per.size() - 5;
      EXPECT_EQ(per[w], (std::vector<std::string>{SayLine(WhereLine(c.At)), SayLine(c.Field, kamenicky)}))
          << run.Transcript;
      EXPECT_EQ(per[w + 1], std::vector<std::string>{SayLine(c.Before, kamenicky)});
      EXPECT_EQ(per[w + 2], std::vector<std::string>{SayLine(c.Back, kamenicky)});
      EXPECT_EQ(per[w + 3], std::vector<std::string>{SayLine(c.After, kamenicky)});
    }
  }
}

// An index file that lacks the record the user stands on (a damaged
// database): the new order starts from its first record, with nothing of the
// old one left current.
TEST(BrowseOrder, ARecordTheNewOrderLacksLeavesTheUserOnItsFirst) {
  const std::string dir = MakeDatabase("lacking", false);
  // The index of field 2 of the first five records alone: Nováková is not in it.
  const std::string five = MakeTempDir("lacking-five");
  std::vector<std::vector<std::string>> records;
  for (size_t i = 0; i < 5; i++) records.push_back({InCodePage(Made[i][0]), InCodePage(Made[i][1]), Made[i][2]});
  WriteDatabaseFiles(five, "KNIHY", Fields(false), records);
  WriteWholeFile(dir + "/KNIHY.IX1", ReadWholeFile(five + "/KNIHY.IX1"));
  const ScriptRun run = Play(dir, Keys({"KeyLastRecord", "KeyPrevRecord", "KeyOrder", "KeyWhereAmI", "KeyReadRecord"})).Run;
  const auto per = SaysPerKey(run);
  ASSERT_EQ(per.size(), 6u) << run.Transcript;
  EXPECT_EQ(per[1], std::vector<std::string>{SayLine("Nováková")});
  EXPECT_EQ(per[2], std::vector<std::string>{OrderLine(2, false)});
  EXPECT_EQ(per[3], (std::vector<std::string>{SayLine(WhereLine(1)), SayLine("Jméno")}));
  EXPECT_EQ(per[4], ReadOut(3, false));
}
