// tests/database_test.cpp — choosing, creating, opening and deleting a
// database, run on the real programs under the scripted driver.
// Each test checks what was spoken, line for line as the transcript holds
// it, and what the run left on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"

namespace {

const std::string IndexMagic = std::string("\x3F\x25\xAD\x7E", 4);

// What the creation dialogue says for the fields of a CreationScript, from
// the name prompt to the last read-back line.
std::vector<std::string> CreationSays(const std::vector<TypedField>& fields) {
  std::vector<std::string> says = {"Vlož jméno databáze", "Soubor nelze najít"};
  size_t i = 1;
  for (; i <= fields.size(); i++) {
    says.push_back("Vlož jméno pole " + std::to_string(i));
    says.push_back("Vlož délku pole " + std::to_string(i));
  }
  if (fields.size() < 16) says.push_back("Vlož jméno pole " + std::to_string(i));
  else says.push_back("Více polí nelze zadat.");
  says.push_back("Zde je seznam polí s jejich délkami.");
  for (const auto& f : fields) says.push_back(f.Name + ": " + f.Length + ".");
  return says;
}

// Creates name with the fields, confirms them and quits: the dialogue, the
// announcement, the new database's empty field 1 (the first pass of the
// loop speaks it) and the goodbye are all that is said.
void ExpectCreatedAndLeft(const std::string& dir, const std::string& name, const std::vector<TypedField>& fields,
                          bool kamenicky = false) {
  const Outcome out =
      PlayLines(dir, Concatenated(CreationScript(name, fields), {"yes", "key KeyEscape"}), kamenicky);
  EXPECT_EQ(SayLines(Concatenated(CreationSays(fields), {name + " připravena.", "", "Zavírám databázi"}), kamenicky),
            out.Says)
      << out.Run.Transcript;
}

uint8_t ByteAt(const std::string& bytes, size_t at) { return static_cast<uint8_t>(bytes.at(at)); }

std::string IndexName(int field) { return std::string("KNIHY.IX") + "0123456789ABCDEF"[field - 1]; }

}  // namespace

TEST(DatabaseName, RefusedNamesAreAskedAgainAndAnExistingDatabaseOpensAtOnce) {
  const std::string dir = MakeTempDir("names");
  WriteDatabaseFiles(dir, "ABCDEFGH", {{"Jmeno", 10}}, {{"Alena"}});
  // The driver cuts "KNIHY.DTA" to the 8 characters asked for; it still
  // holds the dot.
  const std::vector<std::string> refused = {"KNIHY.DTA", "A.B", "a/b", "a\\\\b", "a\\x01b", "\\x1Fx", "a\\x7Fb"};
  std::vector<std::string> script, says;
  for (const auto& name : refused) {
    script.push_back("line " + name);
    says.push_back("Vlož jméno databáze");
    says.push_back("Jméno souboru musí mít maximálně 8 znaků a nesmí obsahovat příponu.");
  }
  script.insert(script.end(), {"line ABCDEFGH", "key KeyEscape"});
  says.insert(says.end(), {"Vlož jméno databáze", "ABCDEFGH připravena.", "Alena", "Zavírám databázi"});

  const Outcome out = PlayLines(dir, script);
  EXPECT_EQ(SayLines(says), out.Says) << out.Run.Transcript;
  EXPECT_TRUE(LinesStartingWith(out.Run, "ask ").empty()) << out.Run.Transcript;
  EXPECT_EQ((std::vector<std::string>{"ABCDEFGH.DTA", "ABCDEFGH.IX0"}), FilesIn(dir));
}

// Every way of leaving start-up without a database: nothing is written.
TEST(DatabaseCreation, StartsThatEndWithoutADatabaseWriteNothing) {
  const std::vector<std::string> offer = {"Vlož jméno databáze", "Soubor nelze najít"};
  const struct {
    const char* Case;
    std::vector<std::string> Script;
    std::vector<std::string> Says;
  } Cases[] = {
      {"empty name", {"line"}, {"Vlož jméno databáze"}},
      {"creation declined", {"line KNIHY", "no"}, Concatenated(offer, {"Databáze nebyla vytvořena."})},
      {"empty field list confirmed",
       {"line KNIHY", "yes", "line", "yes"},
       Concatenated(offer, {"Vlož jméno pole 1", "Zde je seznam polí s jejich délkami.",
                            "Databáze nebyla vytvořena."})},
      {"driver lost at the offer", {"line KNIHY", "close"}, offer},
      {"driver lost at a length",
       {"line KNIHY", "yes", "line Jmeno", "close"},
       Concatenated(offer, {"Vlož jméno pole 1", "Vlož délku pole 1"})},
      {"driver lost at the confirmation",
       {"line KNIHY", "yes", "line Jmeno", "line 20", "line", "close"},
       Concatenated(offer, {"Vlož jméno pole 1", "Vlož délku pole 1", "Vlož jméno pole 2",
                            "Zde je seznam polí s jejich délkami.", "Jmeno: 20."})},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Case);
    const std::string dir = MakeTempDir("ends");
    const Outcome out = PlayLines(dir, c.Script);
    EXPECT_EQ(SayLines(c.Says), out.Says) << out.Run.Transcript;
    EXPECT_TRUE(FilesIn(dir).empty());
  }
}

TEST(DatabaseCreation, NewDatabaseHasItsFilesAndOpensEmpty) {
  const std::string dir = MakeTempDir("create");
  const std::vector<TypedField> fields = {{"Jmeno", "20"}, {"Rok", "4"}, {"Pozn", "0"}};
  ExpectCreatedAndLeft(dir, "knihy", fields);
  EXPECT_EQ((std::vector<std::string>{"KNIHY.DTA", "KNIHY.IX0", "KNIHY.IX1", "KNIHY.IX2"}), FilesIn(dir));
  for (int k = 1; k <= 3; k++) EXPECT_EQ(IndexMagic, ReadWholeFile(dir + "/" + IndexName(k)));

  const std::string data = ReadWholeFile(dir + "/KNIHY.DTA");
  ASSERT_EQ(17u + 3 * 18, data.size());
  EXPECT_EQ(std::string("\x0D\x3F\xE3\x01", 4), data.substr(0, 4));
  EXPECT_EQ(std::string(4, '\0'), data.substr(12, 4));  // no live records
  EXPECT_EQ(3, ByteAt(data, 16));
  EXPECT_EQ(std::string("\x05Jmeno"), data.substr(17, 6));
  EXPECT_EQ(20, ByteAt(data, 17 + 17));
  EXPECT_EQ(std::string("\x03Rok"), data.substr(35, 4));
  EXPECT_EQ(4, ByteAt(data, 35 + 17));
  EXPECT_EQ(0, ByteAt(data, 53 + 17));
}

// Each field gets its length after a run of answers that do not convert;
// the read-back and the definitions on disk carry the converted length.
TEST(DatabaseCreation, LengthAnswersAreConvertedOrAskedAgain) {
  const struct {
    std::vector<std::string> Refused;
    std::string Accepted;
    int Length;
  } Cases[] = {
      {{"20 ", "abc", "", " ", "+", "-", "$", "+$", "1a", "2 3", "$G", "0x1"}, "20", 20},
      {{}, " 20", 20},
      {{}, "  7", 7},
      {{}, "0", 0},
      {{}, "256", 0},
      {{}, "300", 44},
      {{}, "999", 231},
      {{}, "-1", 255},
      {{}, "+12", 12},
      {{}, "$1F", 31},
      {{}, "$ff", 255},
      {{}, "-$1", 255},
      {{}, "007", 7},
  };
  const std::string dir = MakeTempDir("lengths");
  std::vector<std::string> script = {"line KNIHY", "yes"};
  std::vector<std::string> says = {"Vlož jméno databáze", "Soubor nelze najít"};
  std::vector<std::string> readBack;
  int i = 1;
  for (const auto& c : Cases) {
    const std::string n = std::to_string(i);
    script.push_back("line F" + n);
    says.push_back("Vlož jméno pole " + n);
    for (const auto& r : c.Refused) {
      script.push_back("line " + r);
      says.push_back("Vlož délku pole " + n);
    }
    script.push_back("line " + c.Accepted);
    says.push_back("Vlož délku pole " + n);
    readBack.push_back("F" + n + ": " + std::to_string(c.Length) + ".");
    i++;
  }
  script.insert(script.end(), {"line", "yes", "key KeyEscape"});
  says.push_back("Vlož jméno pole " + std::to_string(i));
  says.push_back("Zde je seznam polí s jejich délkami.");
  says = Concatenated(says, readBack);
  says.insert(says.end(), {"KNIHY připravena.", "", "Zavírám databázi"});

  const Outcome out = PlayLines(dir, script);
  EXPECT_EQ(SayLines(says), out.Says) << out.Run.Transcript;
  const std::string data = ReadWholeFile(dir + "/KNIHY.DTA");
  ASSERT_EQ(17u + 18 * std::size(Cases), data.size());
  for (size_t k = 0; k < std::size(Cases); k++) {
    SCOPED_TRACE(Cases[k].Accepted);
    EXPECT_EQ(Cases[k].Length, ByteAt(data, 17 + 18 * k + 17));
  }
}

TEST(DatabaseCreation, SixteenFieldsEndTheDialogue) {
  const std::string dir = MakeTempDir("sixteen");
  std::vector<TypedField> fields;
  for (int i = 1; i <= 16; i++) fields.push_back({"Pole" + std::to_string(i), std::to_string(i)});
  ExpectCreatedAndLeft(dir, "KNIHY", fields);
  for (int k = 1; k <= 16; k++) EXPECT_EQ(IndexMagic, ReadWholeFile(dir + "/" + IndexName(k))) << k;
  EXPECT_EQ(17u + 16 * 18, ReadWholeFile(dir + "/KNIHY.DTA").size());
}

TEST(DatabaseCreation, NoToTheFieldListStartsAgainAtField1) {
  const std::string dir = MakeTempDir("restart");
  const std::vector<TypedField> first = {{"Jmeno", "20"}, {"Rok", "4"}};
  const std::vector<TypedField> second = {{"Nazev", "30"}};
  std::vector<std::string> script = CreationScript("KNIHY", first);
  script.push_back("no");
  const std::vector<std::string> retyped = CreationScript("KNIHY", second);
  script.insert(script.end(), retyped.begin() + 2, retyped.end());  // no name, no offer this time
  script.insert(script.end(), {"yes", "key KeyEscape"});

  std::vector<std::string> says = CreationSays(first);
  const std::vector<std::string> again = CreationSays(second);
  says.insert(says.end(), again.begin() + 2, again.end());
  says.insert(says.end(), {"KNIHY připravena.", "", "Zavírám databázi"});

  const Outcome out = PlayLines(dir, script);
  EXPECT_EQ(SayLines(says), out.Says) << out.Run.Transcript;
  EXPECT_EQ((std::vector<std::string>{"KNIHY.DTA", "KNIHY.IX0"}), FilesIn(dir));
  const std::string data = ReadWholeFile(dir + "/KNIHY.DTA");
  ASSERT_EQ(17u + 18, data.size());
  EXPECT_EQ(std::string("\x05Nazev"), data.substr(17, 6));
  EXPECT_EQ(30, ByteAt(data, 17 + 17));
}

// Index files and a deletion list under the name belong to no data file:
// the new database does not take them over.
TEST(DatabaseCreation, LeftoversOfAnOlderDatabaseAreNotTakenOver) {
  const std::string dir = MakeTempDir("leftovers");
  WriteWholeFile(dir + "/KNIHY.IX0", IndexMagic + std::string("\x03\x47\x00\x00\x00" "abc\x03", 9));
  WriteWholeFile(dir + "/KNIHY.DRI", std::string("\xDC\x12\x06\x3B\x47\x00\x00\x00", 8));
  std::vector<std::string> script = CreationScript("KNIHY", {{"Jmeno", "20"}});
  script.insert(script.end(), {"yes", "key KeyEnter", "key KeyEscape"});

  const Outcome out = PlayLines(dir, script);
  EXPECT_EQ(IndexMagic, ReadWholeFile(dir + "/KNIHY.IX0"));
  EXPECT_FALSE(FileExists(dir + "/KNIHY.DRI"));
  const std::vector<std::string>& says = out.Says;
  ASSERT_GE(says.size(), 3u);
  // The new database is empty: the read key is refused.
  EXPECT_EQ(SayLines({"databáze je prázdná", "Zavírám databázi"}),
            std::vector<std::string>(says.end() - 2, says.end()))
      << out.Run.Transcript;
}

// (a) an index file cannot be made, (b) the data file's name is a directory.
// Neither leaves a file of this database behind, and what was there stays.
TEST(DatabaseCreation, FailedCreationLeavesNoFile) {
  {
    SCOPED_TRACE("index file blocked by a directory");
    const std::string dir = MakeTempDir("failindex");
    std::filesystem::create_directory(dir + "/KNIHY.IX1");
    WriteWholeFile(dir + "/KNIHY.IX1/keep", "x");
    std::vector<std::string> script = CreationScript("KNIHY", {{"Jmeno", "20"}, {"Rok", "4"}, {"Mesto", "9"}});
    script.push_back("yes");
    const Outcome out = PlayLines(dir, script);
    const std::vector<std::string>& says = out.Says;
    ASSERT_FALSE(says.empty());
    EXPECT_EQ(SayLine("Nelze vytvořit index."), says.back()) << out.Run.Transcript;
    EXPECT_EQ((std::vector<std::string>{"KNIHY.IX1"}), FilesIn(dir));
    EXPECT_EQ("x", ReadWholeFile(dir + "/KNIHY.IX1/keep"));
  }
  {
    SCOPED_TRACE("data file name taken by a directory");
    const std::string dir = MakeTempDir("faildata");
    std::filesystem::create_directory(dir + "/KNIHY.DTA");
    const Outcome out = PlayLines(dir, {"line KNIHY"});
    // Something is there: creation is not offered, and the program ends on
    // the failed open.
    EXPECT_EQ(SayLines({"Vlož jméno databáze", "Nelze číst ze souboru"}), out.Says) << out.Run.Transcript;
    EXPECT_TRUE(LinesStartingWith(out.Run, "ask ").empty()) << out.Run.Transcript;
    EXPECT_EQ((std::vector<std::string>{"KNIHY.DTA"}), FilesIn(dir));
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/KNIHY.DTA"));
  }
}

// (a) a 12-field database is made with .IX0 to .IXB; (b) a "no" to the
// deletion keeps it; (c) a "yes" erases all twelve index files and the data
// file, with no deletion list ever made.
TEST(DatabaseDeletion, TwelveFieldsMakeAndLoseTwelveIndexFiles) {
  const std::string dir = MakeTempDir("twelve");
  std::vector<TypedField> fields;
  for (int i = 1; i <= 12; i++) fields.push_back({"P" + std::to_string(i), "5"});
  ExpectCreatedAndLeft(dir, "KNIHY", fields);
  std::vector<std::string> expected = {"KNIHY.DTA"};
  for (int k = 1; k <= 12; k++) expected.push_back(IndexName(k));
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(expected, FilesIn(dir));
  EXPECT_EQ("KNIHY.IXB", expected.back());

  const Outcome out =
      PlayLines(dir, {"line KNIHY", "key KeyDeleteDatabase", "no", "key KeyDeleteDatabase", "yes"});
  EXPECT_EQ(SayLines({"Vlož jméno databáze", "KNIHY připravena.", "", "Databáze je vymazána"}), out.Says)
      << out.Run.Transcript;
  EXPECT_EQ(1u, LinesStartingWith(out.Run, "signal 11").size()) << out.Run.Transcript;
  EXPECT_TRUE(FilesIn(dir).empty());
}

TEST(DatabaseDeletion, AFileThatCannotBeErasedIsReportedAndTheRestErased) {
  const std::string dir = MakeTempDir("undeletable");
  WriteDatabaseFiles(dir, "KNIHY", {{"Jmeno", 10}, {"Rok", 4}}, {{"Alena", "1970"}});
  std::filesystem::create_directory(dir + "/KNIHY.DRI");
  WriteWholeFile(dir + "/KNIHY.DRI/keep", "x");
  const Outcome out = PlayLines(dir, {"line KNIHY", "key KeyDeleteDatabase", "yes"});
  EXPECT_EQ(SayLines({"Vlož jméno databáze", "KNIHY připravena.", "Alena", "Databázi nelze celou vymazat"}),
            out.Says)
      << out.Run.Transcript;
  EXPECT_EQ((std::vector<std::string>{"KNIHY.DRI"}), FilesIn(dir));
}

// The name is spoken as typed, in the driver's code page, and only the
// program's own words are converted: "č" is 9Fh in CP852 and 87h in
// Kamenický, and must reach the driver as such.
TEST(DatabaseAnnouncement, NameWithCzechLettersIsSpokenAsTyped) {
  for (const bool kamenicky : {false, true}) {
    SCOPED_TRACE(kamenicky ? "zaznam-kam" : "zaznam");
    const std::string dir = MakeTempDir("czechname");
    ExpectCreatedAndLeft(dir, "Počty", {{"Částka", "9"}}, kamenicky);

    // Opened again: the same announcement, no creation.
    const Outcome again = PlayLines(dir, {"line Počty", "key KeyEscape"}, kamenicky);
    EXPECT_EQ(SayLines({"Vlož jméno databáze", "Počty připravena.", "", "Zavírám databázi"}, kamenicky),
              again.Says)
        << again.Run.Transcript;
  }
}
