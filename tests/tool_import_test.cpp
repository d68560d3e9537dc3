// tests/tool_import_test.cpp — zaznam-tool's import of the tables people
// have: each count said in Czech agreement.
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

}  // namespace
