// tests/tool_import_test.cpp — zaznam-tool's import of the tables people
// have: short rows (--fill), each count said in Czech agreement, and the
// distributions' release tables nobody here wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/db_fixture.h"
#include "tests/support/dir_snapshot.h"
#include "tests/support/e2e.h"
#include "tests/support/fault_dos.h"
#include "tests/support/tool_child.h"
#include "tool/table.h"
#include "tool/tool.h"

namespace {

using SetOptions = std::function<void()>;

class ToolImport : public DosTestDir {
 protected:
  // import of csv (written to in.csv) into name, with --create unless
  // create is false; more options set by options.
  static ToolChild Import(const std::string& csv, const SetOptions& options = [] {}, const std::string& name = "NOVA",
                          bool create = true) {
    WriteWholeFile("in.csv", csv);
    return RunToolInChild(ImportDatabase, [&] {
      Options.Args = {name, "in.csv"};
      Options.Create = create;
      options();
    }, [] {});
  }

  // The database's rows as its TSV export gives them, the line of names
  // first, each row's cells joined by TAB.
  static std::vector<std::string> Exported(const std::string& name, CodePage page = CodePage::Cp852) {
    const ToolChild run = RunToolInChild(ExportDatabase, [&] {
      Options.Args = {name};
      Options.Output = "out.tsv";
      Options.Format = TableFormat::Tsv;
      Options.Page = page;
    }, [] {});
    EXPECT_EQ(ExitDone, run.Code) << run.Said;
    std::vector<std::string> rows;
    std::istringstream lines(ReadWholeFile("out.tsv"));
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    std::filesystem::remove("out.tsv");
    return rows;
  }

  // The files here but the table.
  static std::vector<std::string> Files() {
    std::vector<std::string> names = FilesIn(".");
    names.erase(std::remove(names.begin(), names.end(), "in.csv"), names.end());
    return names;
  }

  // The length of field k (1-based) of name's data file.
  static int FieldLength(const std::string& name, int k) {
    return static_cast<unsigned char>(ReadWholeFile(name + ".DTA").at(17 + 18 * (k - 1) + 17));
  }
};

// The last line the run said, without its line end.
std::string LastLine(const ToolChild& run) {
  std::string said = run.Said;
  while (!said.empty() && said.back() == '\n') said.pop_back();
  return said.substr(said.rfind('\n') == std::string::npos ? 0 : said.rfind('\n') + 1);
}

// The fields of a new database, and the "s" or "se" their number takes as
// it is said.
TEST_F(ToolImport, ANewDatabasesFieldsAreCountedWithSOrSe) {
  const struct {
    int Fields;
    const char* Said;
  } Made[] = {{1, "s 1 polem"}, {2, "se 2 poli"}, {4, "se 4 poli"}, {5, "s 5 poli"},
              {6, "se 6 poli"}, {7, "se 7 poli"}, {11, "s 11 poli"}, {16, "se 16 poli"}};
  for (const auto& m : Made) {
    SCOPED_TRACE(m.Fields);
    PutFiles(".", {});
    std::string names, values;
    for (int k = 1; k <= m.Fields; k++) {
      names += (k > 1 ? ",P" : "P") + std::to_string(k);
      values += k > 1 ? ",x" : "x";
    }
    const ToolChild run = Import(names + "\r\n" + values + "\r\n");
    EXPECT_EQ(std::string("Databáze NOVA vytvořena ") + m.Said + ", dovezen 1 záznam.", LastLine(run));
  }
}

const SetOptions Fill = [] { Options.Fill = true; };

TEST_F(ToolImport, AShortRowIsAnErrorThatNamesFillAndWithFillItsMissingCellsAreEmpty) {
  const struct {
    const char* Name;
    std::string Csv;
    SetOptions Set;
    int Code;
    std::string Said;                  // the last line
    std::vector<std::string> Rows;     // the export's, when made
  } Cases[] = {
      {"short rows", "A,B,C\r\na,2,3\r\nd\r\ne,6\r\n", [] {}, ExitProblems,
       "in.csv: řádek 3: 1 hodnota, méně než 3 sloupce řádku jmen polí (prázdné místo chybějících doplní --fill); "
       "nic nezapsáno.", {}},
      {"short rows filled", "A,B,C\r\na,2,3\r\nd\r\ne,6\r\n", Fill, ExitDone,
       "Databáze NOVA vytvořena se 3 poli, dovezeny 3 záznamy; doplněny 2 řádky.", {"A\tB\tC", "a\t2\t3", "d\t\t", "e\t6\t"}},
      {"none short", "A,B\r\n1,2\r\n", Fill, ExitDone, "Databáze NOVA vytvořena se 2 poli, dovezen 1 záznam; doplněno 0 řádků.",
       {"A\tB", "1\t2"}},
      {"a long row", "A,B\r\n1,2\r\n3,4,5\r\n", Fill, ExitProblems,
       "in.csv: řádek 3: 3 hodnoty, víc než 2 sloupce řádku jmen polí; nic nezapsáno.", {}},
      {"a long row of five", "A,B,C,D\r\n1,2,3,4,5\r\n", [] {}, ExitProblems,
       "in.csv: řádek 2: 5 hodnot, víc než 4 sloupce řádku jmen polí; nic nezapsáno.", {}},
      {"two of five", "A,B,C,D,E\r\n1,2\r\n", [] {}, ExitProblems,
       "in.csv: řádek 2: 2 hodnoty, méně než 5 sloupců řádku jmen polí (prázdné místo chybějících doplní --fill); "
       "nic nezapsáno.", {}},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    PutFiles(".", {});
    const ToolChild run = Import(c.Csv, c.Set);
    EXPECT_EQ(c.Code, run.Code) << run.Said;
    EXPECT_EQ(c.Said, LastLine(run));
    if (c.Code == ExitDone) {
      EXPECT_EQ(c.Rows, Exported("NOVA"));
      EXPECT_EQ(ExitDone, RunToolInChild(CheckDatabase, [] { Options.Args = {"NOVA"}; }, [] {}).Code);
    } else {
      EXPECT_EQ(std::vector<std::string>{}, Files());
    }
  }

  // Into a database that exists, its columns in another order.
  PutFiles(".", {});
  WriteDatabaseFiles(".", "KNIHY", {{"Autor", 8}, {"Rok", 4}}, {{"Capek", "1936"}}, true);
  const ToolChild added = Import("Rok,Autor\r\n1921\r\n1855,Nemcova\r\n", Fill, "KNIHY", false);
  EXPECT_EQ(ExitDone, added.Code) << added.Said;
  EXPECT_EQ("Dovezeny 2 záznamy do databáze KNIHY; doplněn 1 řádek.", LastLine(added));
  EXPECT_EQ((std::vector<std::string>{"Autor\tRok", "\t1921", "Capek\t1936", "Nemcova\t1855"}), Exported("KNIHY"));
}

// The release tables of the distributions, as the system has them: short
// rows where a release has no later dates.
TEST_F(ToolImport, TheDistributionsReleaseTablesComeInWholeWithFill) {
  const std::string dir = "/usr/share/distro-info";
  std::vector<std::string> tables;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".csv") tables.push_back(e.path());
  }
  if (tables.empty()) GTEST_SKIP() << "no tables in " << dir << " (package distro-info-data)";
  std::sort(tables.begin(), tables.end());
  for (const std::string& table : tables) {
    SCOPED_TRACE(table);
    std::string name = std::filesystem::path(table).stem();
    std::transform(name.begin(), name.end(), name.begin(), [](char ch) { return static_cast<char>(std::toupper(ch)); });
    name.resize(std::min<size_t>(name.size(), 8));
    const ToolChild refused = RunToolInChild(ImportDatabase, [&] {
      Options.Args = {name, table};
      Options.Create = true;
    }, [] {});
    const bool hasShortRows = refused.Code != ExitDone;
    if (hasShortRows) {
      EXPECT_TRUE(Said(refused, "(prázdné místo chybějících doplní --fill)")) << refused.Said;
    }
    PutFiles(".", {});
    const ToolChild run = RunToolInChild(ImportDatabase, [&] {
      Options.Args = {name, table};
      Options.Create = true;
      Options.Fill = true;
    }, [] {});
    ASSERT_EQ(ExitDone, run.Code) << run.Said;
    EXPECT_EQ(hasShortRows, !Said(run, "doplněno 0 řádků")) << run.Said;
    EXPECT_EQ(ExitDone, RunToolInChild(CheckDatabase, [&] { Options.Args = {name}; }, [] {}).Code);

    // Every row comes back, its missing cells empty.
    TableReader reader;
    ASSERT_TRUE(OpenTable(reader, table, TableFormat::Csv));
    std::vector<std::string> cells, rows;
    size_t columns = 0;
    while (ReadRow(reader, &cells) == 1) {
      if (columns == 0) columns = cells.size();
      cells.resize(columns);
      std::string row;
      for (size_t i = 0; i < columns; i++) row += (i > 0 ? "\t" : "") + cells[i];
      rows.push_back(row);
    }
    CloseTable(reader);
    std::vector<std::string> exported = Exported(name);
    ASSERT_FALSE(exported.empty());
    EXPECT_EQ(rows.front(), exported.front());
    std::sort(rows.begin() + 1, rows.end());
    std::sort(exported.begin() + 1, exported.end());
    EXPECT_EQ(rows, exported);
  }
}

}  // namespace
