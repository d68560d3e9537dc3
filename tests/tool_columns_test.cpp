// tests/tool_columns_test.cpp — zaznam-tool's table columns and the fields
// they stand for, with a database that has two fields of one name, as the
// program lets one have.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"
#include "tests/support/fault_dos.h"
#include "tests/support/tool_child.h"
#include "tool/tool.h"

namespace {

// Checks that a table's columns are matched to fields by name and by occurrence: the second Jmeno
// column belongs to the second Jmeno field. The fixture writes the database DVOJI with such a
// pair, and the tests drive it through Export and Import, each a fresh child that sets its own
// Options. What passes from one step to the next is the files in the test directory, so the steps
// of a test depend on their order.
const std::vector<FixtureField> Fields = {{"Jmeno", 8}, {"Rok", 4}, {"Jmeno", 10}};
const std::vector<std::vector<std::string>> Records = {
    {"Jan", "1990", "Novak"}, {"Eva", "1985", "Svobodova"}, {"Petr", "2001", "Dvorak"}};

class ToolColumns : public DosTestDir {
 protected:
  void SetUp() override {
    DosTestDir::SetUp();
    WriteDatabaseFiles(".", "DVOJI", Fields, Records, true);
  }

  static ToolChild Export(const std::string& name, const std::string& file) {
    return RunToolInChild(ExportDatabase, [&] {
      Options.Args = {name};
      Options.Output = file;
    }, [] {});
  }

  static ToolChild Import(const std::string& name, const std::string& file, bool create) {
    return RunToolInChild(ImportDatabase, [&] {
      Options.Args = {name, file};
      Options.Create = create;
    }, [] {});
  }

  // The data rows of an exported table, sorted.
  static std::vector<std::string> Rows(const std::string& file) {
    // Skips the line of names by starting after the first CR LF. Each row must end in CR LF too:
    // after the last one, at equals the size and the loop ends.
    const std::string text = ReadWholeFile(file);
    std::vector<std::string> rows;
    for (size_t at = text.find("\r\n") + 2; at < text.size();) {
      const size_t end = text.find("\r\n", at);
      rows.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    // Sorted so that two exports compare by their records, whatever order they came out in.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

TEST_F(ToolColumns, TwoFieldsOfOneNameComeBackFromTheirExport) {
  ASSERT_EQ(ExitDone, Export("DVOJI", "dvoji.csv").Code);
  // 17 is the whole first line: 5 + 1 + 3 + 1 + 5 characters and the CR LF.
  ASSERT_EQ("Jmeno,Rok,Jmeno\r\n", ReadWholeFile("dvoji.csv").substr(0, 17));
  const std::vector<std::string> rows = Rows("dvoji.csv");
  ASSERT_EQ((std::vector<std::string>{"Eva,1985,Svobodova", "Jan,1990,Novak", "Petr,2001,Dvorak"}), rows);

  // A new database made from it: a field for each column.
  const ToolChild made = Import("NOVA", "dvoji.csv", true);
  ASSERT_EQ(ExitDone, made.Code) << made.Said;
  ASSERT_EQ(ExitDone, Export("NOVA", "nova.csv").Code);
  EXPECT_EQ(ReadWholeFile("dvoji.csv"), ReadWholeFile("nova.csv"));

  // Into the database itself, and in another order of the columns: the
  // first column of a name to the first field of it.
  WriteWholeFile("jinak.csv", "Jmeno,Jmeno,Rok\r\nIvo,Maly,1977\r\n");
  // Both imports add to the same database: three records again from dvoji.csv, then one from
  // jinak.csv, which makes seven with the original three.
  for (const char* file : {"dvoji.csv", "jinak.csv"}) {
    const ToolChild added = Import("DVOJI", file, false);
    EXPECT_EQ(ExitDone, added.Code) << file << ": " << added.Said;
  }
  ASSERT_EQ(ExitDone, Export("DVOJI", "znovu.csv").Code);
  std::vector<std::string> twice = rows;
  twice.insert(twice.end(), rows.begin(), rows.end());
  // The cells Ivo,Maly,1977 came under Jmeno,Jmeno,Rok; the export puts them in field order, so
  // the year stands between the names.
  twice.push_back("Ivo,1977,Maly");
  std::sort(twice.begin(), twice.end());
  EXPECT_EQ(twice, Rows("znovu.csv"));
  EXPECT_EQ(ExitDone, RunToolInChild(CheckDatabase, [] { Options.Args = {"DVOJI"}; }, [] {}).Code);
}

TEST_F(ToolColumns, AColumnNameTheDatabaseHasFewerTimesIsRefused) {
  const struct {
    const char* Head;
    const char* Said;
  } Cases[] = {
      {"Jmeno,Jmeno,Jmeno", "řádek 1, sloupec 3: databáze nemá 3. pole Jmeno; nic nezapsáno."},
      {"Rok,Jmeno,Rok", "řádek 1, sloupec 3: databáze nemá 2. pole Rok; nic nezapsáno."},
      {"Jmeno,Barva", "řádek 1, sloupec 2: databáze nemá pole Barva; nic nezapsáno."},
  };
  const std::vector<std::string> before = FilesIn(".");
  const std::string data = ReadWholeFile("DVOJI.DTA");
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Head);
    WriteWholeFile("in.csv", std::string(c.Head) + "\r\na,1,b\r\n");
    const ToolChild run = Import("DVOJI", "in.csv", false);
    EXPECT_EQ(ExitProblems, run.Code);
    EXPECT_TRUE(Said(run, c.Said)) << run.Said;
    EXPECT_EQ(data, ReadWholeFile("DVOJI.DTA"));
  }
  // The list before was taken when in.csv did not exist yet, so the test's own table is left out
  // of the comparison.
  std::vector<std::string> now = FilesIn(".");
  now.erase(std::remove(now.begin(), now.end(), "in.csv"), now.end());
  EXPECT_EQ(before, now);
}

}  // namespace
