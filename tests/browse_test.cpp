// tests/browse_test.cpp — moving through records, fields and characters,
// where-am-I and reading the record, run on the real programs under the
// scripted driver over databases written by the fixture.
// Each test checks every text spoken after the database is announced,
// line for line as the transcript holds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"

namespace {

const std::string Tone = "!<TO30/1000/50000/2>";

std::vector<FixtureField> Fields(bool kamenicky = false) {
  return {{InCodePage("Jméno", kamenicky), 20},
          {InCodePage("Počet", kamenicky), 4},
          {InCodePage("Město", kamenicky), 10}};
}

const std::vector<std::vector<std::string>> FiveRecords = {
    {"Alena", "1970", "Brno"}, {"Bohus", "1980", "Praha"}, {"Cyril", "1990", "Kolin"},
    {"Dana", "2000", "Opava"}, {"Eva", "2010", "Tabor"},
};

// Opens KNIHY, presses the keys, quits; what was spoken from the
// announcement on.
std::vector<std::string> SaysAfterKeys(const std::string& dir, const std::vector<std::string>& keys,
                                       bool kamenicky = false) {
  std::vector<std::string> items;
  for (const auto& k : keys) items.push_back("key " + k);
  return Play(dir, items, true, {}, kamenicky).Says;
}

}  // namespace

TEST(RecordSteps, OneRecordOnlySoundsTheTone) {
  const std::string dir = MakeTempDir("onerecord");
  WriteDatabaseFiles(dir, "KNIHY", Fields(), {FiveRecords[0]});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena", Tone, Tone, WhereLine(1), "Jméno", "Zavírám databázi"}),
            SaysAfterKeys(dir, {"KeyPrevRecord", "KeyNextRecord", "KeyWhereAmI"}));
}

// The field chosen stays the field heard; the first and last records are
// reached and their edges marked.
TEST(RecordSteps, FiveRecordsWalkedWithFirstAndLast) {
  const std::string dir = MakeTempDir("fiverecords");
  WriteDatabaseFiles(dir, "KNIHY", Fields(), FiveRecords);
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena",
                      "1970",                          // KeyNextField
                      "1980", "1990",                  // KeyNextRecord twice, no tone
                      "konec databáze", "2010",        // KeyLastRecord
                      "2000", "2010",                  // KeyPrevRecord, KeyNextRecord from the end
                      Tone,                            // KeyNextRecord on the last
                      WhereLine(5), "Počet",
                      "Začátek databáze", "1970",      // KeyFirstRecord, not announced again
                      Tone,                            // KeyPrevRecord on the first
                      WhereLine(1), "Počet",
                      "1980",                          // KeyNextRecord
                      "Zavírám databázi"}),
            SaysAfterKeys(dir, {"KeyNextField", "KeyNextRecord", "KeyNextRecord", "KeyLastRecord",
                                "KeyPrevRecord", "KeyNextRecord", "KeyNextRecord", "KeyWhereAmI", "KeyFirstRecord", "KeyPrevRecord",
                                "KeyWhereAmI", "KeyNextRecord"}));
}

TEST(RecordSteps, WhereAmIOnRecordTwelveSpeaksTheNumberThenTheFieldName) {
  const std::string dir = MakeTempDir("twelve");
  std::vector<std::vector<std::string>> records;
  for (int i = 1; i <= 14; i++) records.push_back({"R" + std::string(i < 10 ? "0" : "") + std::to_string(i), "1", ""});
  WriteDatabaseFiles(dir, "KNIHY", Fields(), records);
  std::vector<std::string> keys = {"KeyNextField"};
  for (int i = 0; i < 11; i++) keys.push_back("KeyNextRecord");
  keys.push_back("KeyWhereAmI");
  const std::vector<std::string> says = SaysAfterKeys(dir, keys);
  ASSERT_GE(says.size(), 3u);
  // "Počet" goes out as typed: its "č" (9Fh) would become 9Ch if converted.
  EXPECT_EQ(SayLines({WhereLine(12), "Počet", "Zavírám databázi"}),
            std::vector<std::string>(says.end() - 3, says.end()));
}

TEST(FieldSteps, FieldsStopAtTheirEnds) {
  const std::string dir = MakeTempDir("fields");
  WriteDatabaseFiles(dir, "KNIHY", Fields(), {FiveRecords[1]});
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Bohus",
                      "Bohus",              // KeyPrevField on field 1: no tone
                      Tone, "Praha",        // KeyLastField
                      "Praha",              // KeyNextField on the last field: no tone
                      "1980",               // KeyPrevField
                      Tone, "Bohus",        // KeyFirstField
                      Tone, "Bohus",        // KeyFirstField on field 1
                      "Zavírám databázi"}),
            SaysAfterKeys(dir, {"KeyPrevField", "KeyLastField", "KeyNextField", "KeyPrevField",
                                "KeyFirstField", "KeyFirstField"}));
}

TEST(CharacterSteps, FiveCharacterFieldWalkedBothWays) {
  const std::string dir = MakeTempDir("chars");
  WriteDatabaseFiles(dir, "KNIHY", Fields(), {FiveRecords[0]});
  const std::vector<std::string> keys = {
      "KeyNextChar", "KeyNextChar", "KeyNextChar", "KeyNextChar", "KeyNextChar", "KeyNextChar",
      "KeyPrevChar", "KeyPrevChar", "KeyPrevChar", "KeyPrevChar", "KeyPrevChar",
      "KeySpace",    "KeyPrevChar",                  // from no character: tone, character 1
      "KeyLastChar", "KeyPrevChar",                  // character 4
      "KeyFirstChar", "KeyNextChar",                 // character 2
      "KeySpace",    "KeyNextChar",                  // starts again at character 1
  };
  EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena",
                      "!<SCA>", "!<SCl>", "!<SCe>", "!<SCn>", "!<SCa>", Tone, "!<SCa>",
                      "!<SCn>", "!<SCe>", "!<SCl>", "!<SCA>", Tone, "!<SCA>",
                      Tone, "!<SCA>",
                      Tone, "!<SCn>",
                      "!<scA>", "!<SCl>",
                      "!<SCA>",
                      "Zavírám databázi"}),
            SaysAfterKeys(dir, keys));
}

// Letters from 80h up are user data: spelt as stored in both builds.
TEST(CharacterSteps, CzechLettersAreSpeltAsStored) {
  for (const bool kamenicky : {false, true}) {
    SCOPED_TRACE(kamenicky ? "zaznam-kam" : "zaznam");
    const std::string dir = MakeTempDir("czechchars");
    WriteDatabaseFiles(dir, "KNIHY", Fields(kamenicky), {{InCodePage("čáp", kamenicky), "1", ""}}, !kamenicky);
    EXPECT_EQ(SayLines({"KNIHY připravena.", "čáp", "!<scč>", "!<SCá>", Tone, Tone, "!<SCp>", "Zavírám databázi"},
                       kamenicky),
              SaysAfterKeys(dir, {"KeyFirstChar", "KeyNextChar", "KeyLastChar", "KeyNextChar"}, kamenicky));
  }
}

// A text holds 255 characters: the CR LF after a value is cut to fit. The
// 255-character value also meets its end in a character step.
TEST(ReadingTheRecord, ValuesOf254And255CharactersAndAnEmptyOne) {
  const std::string dir = MakeTempDir("read");
  const std::string a(254, 'a'), b(255, 'b');
  WriteDatabaseFiles(dir, "KNIHY", {{"A", 255}, {"B", 255}, {"C", 10}}, {{a, b, ""}});
  EXPECT_EQ(SayLines({"KNIHY připravena.", a,
                      a + "\r", b, "\r\n",          // KeyEnter: one text per field
                      "Začátek databáze", a,        // KeyFirstRecord: converted again after the read-out
                      b,                            // KeyNextField
                      Tone, Tone, "!<SCb>",         // KeyLastChar, KeyNextChar at character 255
                      "Zavírám databázi"}),
            SaysAfterKeys(dir, {"KeyEnter", "KeyFirstRecord", "KeyNextField", "KeyLastChar", "KeyNextChar"}));
}

// No character is spelt where the value has none (an empty field, or the
// empty database where only the first and last character keys act), and no
// key passes in silence.
TEST(CharacterSteps, EmptyValuesSpellNothing) {
  {
    SCOPED_TRACE("empty field");
    const std::string dir = MakeTempDir("emptyvalue");
    WriteDatabaseFiles(dir, "KNIHY", Fields(), {{"Alena", "1970", ""}});
    EXPECT_EQ(SayLines({"KNIHY připravena.", "Alena", Tone, "", Tone, Tone, Tone, Tone, "Zavírám databázi"}),
              SaysAfterKeys(dir, {"KeyLastField", "KeyFirstChar", "KeyNextChar", "KeyPrevChar", "KeyNextChar"}));
  }
  {
    SCOPED_TRACE("empty database");
    const std::string dir = MakeTempDir("emptydb");
    WriteDatabaseFiles(dir, "KNIHY", Fields(), {});
    // The first pass of the loop hands the driver the empty value of field 1.
    EXPECT_EQ(SayLines({"KNIHY připravena.", "", Tone, Tone, "databáze je prázdná", "Zavírám databázi"}),
              SaysAfterKeys(dir, {"KeyFirstChar", "KeyLastChar", "KeyNextChar"}));
  }
}
