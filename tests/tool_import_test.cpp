// tests/tool_import_test.cpp — zaznam-tool's import of the tables people
// have: short rows (--fill), characters the code page lacks (--translit,
// --replace), line breaks and control characters in values (--join-lines),
// values cut (--truncate), the lengths of a new database (--lengths), each
// count said in Czech agreement, and the distributions' release tables
// nobody here wrote.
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

// Drives the tool's import with small tables and judges it by three things: the exit code, the
// last line said, and what a later export or check finds in the files. Import writes the table and
// runs the subcommand in a child; Exported runs a second child to read the database back. The
// tests are mostly lists of cases, each starting from a directory emptied by PutFiles, since a
// database left by one case would be in the way of the next creation. A refused import has to
// leave no files of its own, which Files shows.
class ToolImport : public DosTestDir {
 protected:
  // import of csv (written to in.csv) into name, with --create unless
  // create is false; more options set by options.
  static ToolChild Import(const std::string& csv, const SetOptions& options = [] {}, const std::string& name = "NOVA",
                          bool create = true) {
    // The name is fixed, so each call overwrites the table of the one before, and the expected
    // messages can begin with in.csv.
    WriteWholeFile("in.csv", csv);
    return RunToolInChild(ImportDatabase, [&] {
      Options.Args = {name, "in.csv"};
      Options.Create = create;
      // Called after the defaults are set, so a test's options can override them. It runs in the
      // child, and the parent's Options stay as they were.
      options();
    }, [] {});
  }

  // The database's rows as its TSV export gives them, the line of names
  // first, each row's cells joined by TAB.
  static std::vector<std::string> Exported(const std::string& name, CodePage page = CodePage::Cp852) {
    // The page has to be the one the database was imported with, or the stored bytes would be read
    // as other characters. TSV keeps a value's quotes as they are, where CSV would double them.
    const ToolChild run = RunToolInChild(ExportDatabase, [&] {
      Options.Args = {name};
      Options.Output = "out.tsv";
      Options.Format = TableFormat::Tsv;
      Options.Page = page;
    }, [] {});
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_EQ(ExitDone, run.Code) << run.Said;
    std::vector<std::string> rows;
    // The rows keep the export's own order and are not sorted here; a test that compares the whole
    // list depends on that order.
    std::istringstream lines(ReadWholeFile("out.tsv"));
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    // Removed so that a later Files or directory comparison does not meet the helper's own output.
    std::filesystem::remove("out.tsv");
    return rows;
  }

  // The files here but the table.
  static std::vector<std::string> Files() {
    // Import leaves in.csv behind even when it is refused, so an empty list here means that the
    // import itself wrote nothing.
    std::vector<std::string> names = FilesIn(".");
    names.erase(std::remove(names.begin(), names.end(), "in.csv"), names.end());
    return names;
  }

  // The length of field k (1-based) of name's data file.
  static int FieldLength(const std::string& name, int k) {
    // The fields' descriptions start at byte 17 and take 18 bytes each, with the length in the
    // last one: field 1 has it at byte 34, field 2 at 52. The cast keeps a length of 255 from
    // coming out negative where char is signed.
    return static_cast<unsigned char>(ReadWholeFile(name + ".DTA").at(17 + 18 * (k - 1) + 17));
  }
};

// The last line the run said, without its line end.
std::string LastLine(const ToolChild& run) {
  // Works on a copy, as the line ends are stripped from the back first; otherwise the last LF
  // would be found and the result would be empty. A text of one line has no LF left and is
  // returned whole.
  std::string said = run.Said;
  while (!said.empty() && said.back() == '\n') said.pop_back();
  return said.substr(said.rfind('\n') == std::string::npos ? 0 : said.rfind('\n') + 1);
}

// The fields of a new database, and the "s" or "se" their number takes as
// it is said.
TEST_F(ToolImport, ANewDatabasesFieldsAreCountedWithSOrSe) {
  // The choice follows the spoken number and not its last digit: 6 and 16 take "se" (šesti,
  // šestnácti), while 1 and 11 take "s" (jedním, jedenácti).
  const struct {
    int Fields;
    const char* Said;
  } Made[] = {{1, "s 1 polem"}, {2, "se 2 poli"}, {4, "se 4 poli"}, {5, "s 5 poli"},
              {6, "se 6 poli"}, {7, "se 7 poli"}, {11, "s 11 poli"}, {16, "se 16 poli"}};
  for (const auto& m : Made) {
    SCOPED_TRACE(m.Fields);
    PutFiles(".", {});
    // Builds one line of names and one row of equal width; for two fields they are P1,P2 and x,x.
    // The single row keeps the record part of the message the same in each case.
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
    // Runs in the child through Import, so what one case sets does not reach the next.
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
      // The rows are compared in full, so a missing cell has to come back as an empty one: "d" of
      // three columns is d and two TABs.
      EXPECT_EQ(c.Rows, Exported("NOVA"));
      EXPECT_EQ(ExitDone, RunToolInChild(CheckDatabase, [] { Options.Args = {"NOVA"}; }, [] {}).Code);
    } else {
      // The first case has a good row before the short one; that row must not leave a database
      // behind either.
      EXPECT_EQ(std::vector<std::string>{}, Files());
    }
  }

  // Into a database that exists, its columns in another order.
  PutFiles(".", {});
  // The fields are Autor, Rok and the table's columns Rok, Autor. The short row 1921 therefore
  // lacks its Autor, and the export gives it as an empty cell before the year. That row is
  // expected first, ahead of Capek and Nemcova.
  WriteDatabaseFiles(".", "KNIHY", {{"Autor", 8}, {"Rok", 4}}, {{"Capek", "1936"}}, true);
  const ToolChild added = Import("Rok,Autor\r\n1921\r\n1855,Nemcova\r\n", Fill, "KNIHY", false);
  EXPECT_EQ(ExitDone, added.Code) << added.Said;
  EXPECT_EQ("Dovezeny 2 záznamy do databáze KNIHY; doplněn 1 řádek.", LastLine(added));
  EXPECT_EQ((std::vector<std::string>{"Autor\tRok", "\t1921", "Capek\t1936", "Nemcova\t1855"}), Exported("KNIHY"));
}

TEST_F(ToolImport, ACharacterTheCodePageLacksIsNamedOrReplacedAndOneItHasStays) {
  // ReplaceGiven is set beside Replace, so that a replacement by nothing, as in Drop, is told
  // apart from no --replace at all. Both sets the two options together: the nearest letter goes
  // first (Å gives A), and the question mark is left for what has none, such as the emoji.
  const SetOptions None = [] {};
  const SetOptions Translit = [] { Options.Translit = true; };
  const SetOptions Question = [] { Options.ReplaceGiven = true; Options.Replace = "?"; };
  const SetOptions Both = [] { Options.Translit = true; Options.ReplaceGiven = true; Options.Replace = "?"; };
  const SetOptions Drop = [] { Options.ReplaceGiven = true; Options.Replace = ""; };
  // The hint depends on the options already given: with --translit on, the message no longer
  // offers it and names --replace alone.
  const std::string Lacks852 = "který kódová stránka cp852 nemá", LacksKam = "který kódová stránka kam nemá";
  const std::string Hint = " (nahradí ho --translit nebo --replace)";
  const std::string NoNearest = " a --translit k němu nezná blízký (nahradí ho --replace)";
  // Error decides which way a case is judged: when it is empty the import must succeed and Stored
  // is compared, otherwise the import must be refused with that text. The same characters are
  // tried in both pages because the pages differ: cp852 has ł and Kamenický does not, so ł stays
  // in one and becomes l in the other.
  const struct {
    const char* Name;
    CodePage Page;
    SetOptions Set;
    const char* Value;
    std::string Stored;   // or, when the import is refused:
    std::string Error;    // what follows "řádek 2, sloupec 2: "
  } Cases[] = {
      {"Å", CodePage::Cp852, None, "xÅ", "", "znak „Å“ (U+00C5), " + Lacks852 + Hint},
      {"ł", CodePage::Cp852, None, "xł", "xł", ""},
      {"ß", CodePage::Cp852, None, "xß", "xß", ""},
      {"emoji", CodePage::Cp852, None, "x😀", "", "znak „😀“ (U+1F600), " + Lacks852 + Hint},
      {"Å translit", CodePage::Cp852, Translit, "xÅ", "xA", ""},
      {"ł translit", CodePage::Cp852, Translit, "Åł", "Ał", ""},   // beside one it replaces
      {"ß translit", CodePage::Cp852, Translit, "Åß", "Aß", ""},
      {"emoji translit", CodePage::Cp852, Translit, "x😀", "", "znak „😀“ (U+1F600), " + Lacks852 + NoNearest},
      {"Å ?", CodePage::Cp852, Question, "xÅ", "x?", ""},
      {"ł ?", CodePage::Cp852, Question, "Åł", "?ł", ""},
      {"emoji ?", CodePage::Cp852, Question, "x😀", "x?", ""},
      {"Å translit ?", CodePage::Cp852, Both, "xÅ", "xA", ""},
      {"emoji translit ?", CodePage::Cp852, Both, "x😀y", "x?y", ""},
      {"emoji dropped", CodePage::Cp852, Drop, "x😀y", "xy", ""},
      {"kam Å", CodePage::Kamenicky, None, "xÅ", "", "znak „Å“ (U+00C5), " + LacksKam + Hint},
      {"kam ł", CodePage::Kamenicky, None, "xł", "", "znak „ł“ (U+0142), " + LacksKam + Hint},
      {"kam ß", CodePage::Kamenicky, None, "xß", "xß", ""},
      {"kam emoji", CodePage::Kamenicky, None, "x😀", "", "znak „😀“ (U+1F600), " + LacksKam + Hint},
      {"kam Å translit", CodePage::Kamenicky, Translit, "xÅ", "xA", ""},
      {"kam ł translit", CodePage::Kamenicky, Translit, "xł", "xl", ""},
      {"kam ß translit", CodePage::Kamenicky, Translit, "Åß", "Aß", ""},
      {"kam emoji translit", CodePage::Kamenicky, Translit, "x😀", "", "znak „😀“ (U+1F600), " + LacksKam + NoNearest},
      {"kam ł ?", CodePage::Kamenicky, Question, "xł", "x?", ""},
      {"kam emoji translit ?", CodePage::Kamenicky, Both, "ł😀", "l?", ""},
      // One that shows nothing is named by its code alone.
      {"soft hyphen", CodePage::Kamenicky, None, "a\u00ADb", "", "znak U+00AD, " + LacksKam + Hint},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    PutFiles(".", {});
    const CodePage page = c.Page;
    const SetOptions& set = c.Set;
    const ToolChild run = Import(std::string("A,B\r\n1,") + c.Value + "\r\n", [&] {
      Options.Page = page;
      set();
    });
    if (c.Error.empty()) {
      EXPECT_EQ(ExitDone, run.Code) << run.Said;
      // Read back with the page it was stored in; the default page would turn the Kamenický bytes
      // into other letters.
      EXPECT_EQ((std::vector<std::string>{"A\tB", "1\t" + c.Stored}), Exported("NOVA", c.Page));
    } else {
      EXPECT_EQ(ExitProblems, run.Code);
      EXPECT_EQ("in.csv: řádek 2, sloupec 2: " + c.Error + "; nic nezapsáno.", LastLine(run));
      // Beside the exit code, the words "nic nezapsáno" are held to the directory: no file but the
      // table may be there.
      EXPECT_EQ(std::vector<std::string>{}, Files());
    }
  }
}

TEST_F(ToolImport, TranslitGivesTheNearestLettersAndPunctuationInBothCodePages) {
  // Letters either page has stay: cp852 has đ, Ő, ť; Kamenický ť alone.
  const struct {
    // Holds commas, so the test puts the value in quotes when it writes the table; unquoted it
    // would be split into several columns.
    const char* Utf8;
    // What comes back from each page; an empty text here means that the import must be refused.
    const char* Cp852;
    const char* Kamenicky;
  } Cases[] = {
      {"„Ano“, ‚ne‘ – snad — ano…", "\"Ano\", 'ne' - snad - ano...", "\"Ano\", 'ne' - snad - ano..."},
      {"Æsop, œuvre, Øre, Þór, ðe", "AEsop, oeuvre, Ore, THór, de", "AEsop, oeuvre, Ore, THór, de"},
      {"Đorđe, Ősz, ıi, ť", "Đorđe, Ősz, ii, ť", "Dorde, Osz, ii, ť"},
      {"ǅemal, Ǉ, ĳ, ﬀ", "", ""},   // ﬀ (U+FB00) lies past the tables
      {"ǅemal, Ǉ, ĳ, Ș, ǎ, ȫ", "Džemal, LJ, ij, S, a, o", "Džemal, LJ, ij, S, a, o"},
  };
  for (const auto& c : Cases) {
    // Each text is imported twice, as a letter that one page keeps is replaced in the other: Đorđe
    // stays in cp852 and becomes Dorde in Kamenický.
    for (const CodePage page : {CodePage::Cp852, CodePage::Kamenicky}) {
      const std::string want = page == CodePage::Cp852 ? c.Cp852 : c.Kamenicky;
      SCOPED_TRACE(testing::Message() << c.Utf8 << (page == CodePage::Cp852 ? " cp852" : " kam"));
      PutFiles(".", {});
      const ToolChild run = Import(std::string("A\r\n\"") + c.Utf8 + "\"\r\n", [page] {
        Options.Page = page;
        Options.Translit = true;
      });
      if (want.empty()) {
        EXPECT_EQ(ExitProblems, run.Code);
        // The text has other letters that do have a near one, and the refusal has to name the one
        // that stopped it.
        EXPECT_TRUE(Said(run, "znak „ﬀ“ (U+FB00)")) << run.Said;
      } else {
        EXPECT_EQ(ExitDone, run.Code) << run.Said;
        // The quotation marks that --translit makes from „ and “ are ordinary characters of the
        // value by now, and the TSV export returns them undoubled.
        EXPECT_EQ((std::vector<std::string>{"A", want}), Exported("NOVA", page));
      }
    }
  }
}

TEST_F(ToolImport, ALineBreakOrControlCharacterInAValueIsAnErrorOrJoinedOrReplaced) {
  const SetOptions Join = [] { Options.JoinLines = true; };
  const SetOptions Underscore = [] { Options.ReplaceGiven = true; Options.Replace = "_"; };
  // One message for CR, LF and CR LF; the cases below put it behind different places.
  const std::string Break = "hodnota má konec řádku (mezerou ho nahradí --join-lines)";
  // An array and not a pointer, so that its size is known past the NUL inside it. The case makes a
  // string of sizeof less one bytes, leaving out the terminator; a string made from the text alone
  // would end at p.
  const char WithNul[] = "A,B\r\nx,y\r\nz,p\0q\r\n";
  const struct {
    const char* Name;
    std::string Csv;
    SetOptions Set;
    std::string Stored;   // the value of row 3, column 2, or:
    std::string Error;    // the error's last line
  } Cases[] = {
      {"CR", "A,B\r\nx,y\r\nz,\"p\rq\"\r\n", [] {}, "", "in.csv: řádek 3, sloupec 2: " + Break + "; nic nezapsáno."},
      {"LF", "A,B\r\nx,y\r\nz,\"p\nq\"\r\n", [] {}, "", "in.csv: řádek 3, sloupec 2: " + Break + "; nic nezapsáno."},
      {"CR LF", "A,B\r\nx,y\r\nz,\"p\r\nq\"\r\n", [] {}, "", "in.csv: řádek 3, sloupec 2: " + Break + "; nic nezapsáno."},
      {"CR joined", "A,B\r\nx,y\r\nz,\"p\rq\"\r\n", Join, "p q", ""},
      {"LF joined", "A,B\r\nx,y\r\nz,\"p\nq\"\r\n", Join, "p q", ""},
      {"CR LF joined", "A,B\r\nx,y\r\nz,\"p\r\nq\"\r\n", Join, "p q", ""},
      {"each break a space", "A,B\r\nx,y\r\nz,\"p\r\n\n\rq\r\"\r\n", Join, "p   q ", ""},
      // A row after joined lines is told by the line it starts on.
      {"the line after", "A,B\r\nx,\"y\r\ny\"\r\nz,\"p\r\nq\"\r\n\"a\r\nb\",Å\r\n", Join, "",
       "in.csv: řádek 6, sloupec 2: znak „Å“ (U+00C5), který kódová stránka cp852 nemá (nahradí ho --translit nebo "
       "--replace); nic nezapsáno."},
      {"a break in a name", "A,\"B\r\nC\"\r\nx,y\r\nz,w\r\n", [] {}, "", "in.csv: řádek 1, sloupec 2: " + Break + "; nic nezapsáno."},
      {"TAB", "A,B\r\nx,y\r\nz,p\tq\r\n", [] {}, "",
       "in.csv: řádek 3, sloupec 2: hodnota má řídicí znak U+0009 (nahradí ho --replace); nic nezapsáno."},
      {"DEL", "A,B\r\nx,y\r\nz,p\x7Fq\r\n", [] {}, "",
       "in.csv: řádek 3, sloupec 2: hodnota má řídicí znak U+007F (nahradí ho --replace); nic nezapsáno."},
      {"NUL", std::string(WithNul, sizeof WithNul - 1), [] {}, "",
       "in.csv: řádek 3, sloupec 2: hodnota má řídicí znak U+0000 (nahradí ho --replace); nic nezapsáno."},
      {"TAB under --translit", "A,B\r\nx,y\r\nz,p\tq\r\n", [] { Options.Translit = true; }, "",
       "in.csv: řádek 3, sloupec 2: hodnota má řídicí znak U+0009 (nahradí ho --replace); nic nezapsáno."},
      {"TAB replaced", "A,B\r\nx,y\r\nz,p\tq\x1B\r\n", Underscore, "p_q_", ""},
      {"--replace leaves breaks", "A,B\r\nx,y\r\nz,\"p\nq\"\r\n", Underscore, "",
       "in.csv: řádek 3, sloupec 2: " + Break + "; nic nezapsáno."},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    PutFiles(".", {});
    const ToolChild run = Import(c.Csv, c.Set);
    if (c.Error.empty()) {
      EXPECT_EQ(ExitDone, run.Code) << run.Said;
      const std::vector<std::string> rows = Exported("NOVA");
      // Looks for the whole line of the row z, wherever it is, as the table's other row is
      // exported too and its place does not matter here.
      EXPECT_NE(std::find(rows.begin(), rows.end(), "z\t" + c.Stored), rows.end()) << testing::PrintToString(rows);
    } else {
      EXPECT_EQ(ExitProblems, run.Code);
      EXPECT_EQ(c.Error, LastLine(run));
      EXPECT_EQ(std::vector<std::string>{}, Files());
    }
  }

  // TSV's escapes make the same characters.
  PutFiles(".", {});
  // The backslashes are doubled for C++: the file holds the escapes \r\n and \n as text, and they
  // become breaks only when the table is read.
  WriteWholeFile("in.tsv", "A\tB\nx\tp\\r\\nq\\nr\n");
  // Import cannot be used, as it writes and names in.csv; the extension has to be .tsv here.
  const auto importTsv = [](const SetOptions& set) {
    return RunToolInChild(ImportDatabase, [&] {
      Options.Args = {"NOVA", "in.tsv"};
      Options.Create = true;
      set();
    }, [] {});
  };
  EXPECT_EQ("in.tsv: řádek 2, sloupec 2: " + Break + "; nic nezapsáno.", LastLine(importTsv([] {})));
  // Runs in the same directory as the refused import before it and creates the same NOVA, which
  // works because that one wrote nothing.
  const ToolChild joined = importTsv(Join);
  // Two breaks from three escaped characters: the CR LF between p and q is one, the LF between q
  // and r the other.
  EXPECT_EQ("Databáze NOVA vytvořena se 2 poli, dovezen 1 záznam; mezerou nahrazeny 2 konce řádků.", LastLine(joined));
  EXPECT_EQ((std::vector<std::string>{"A\tB", "x\tp q r"}), Exported("NOVA"));
}

TEST_F(ToolImport, TruncateSaysHowManyValuesItCutAndWhereTheFirstWas) {
  // Made once for the whole test, without records. The cases below add to it in turn and are not
  // independent of each other.
  WriteDatabaseFiles(".", "KNIHY", {{"Autor", 5}, {"Rok", 4}}, {}, true);
  const SetOptions Truncate = [] { Options.Truncate = true; };
  const struct {
    const char* Name;
    std::string Csv;
    std::string Said;
  } Cases[] = {
      {"none", "Rok,Autor\r\n1936,Capek\r\n", "Dovezen 1 záznam do databáze KNIHY; zkráceno 0 hodnot."},
      {"one", "Rok,Autor\r\n1936,Capek\r\n1921,Hasek\r\n18555,Arbes\r\n",
       "Dovezeny 3 záznamy do databáze KNIHY; zkrácena 1 hodnota (řádek 4, sloupec 1, pole Rok)."},
      {"three", "Rok,Autor\r\n1936,Capek\r\n1921,Hasekk\r\n18555,Nemcova\r\n",
       "Dovezeny 3 záznamy do databáze KNIHY; zkráceny 3 hodnoty (první: řádek 3, sloupec 2, pole Autor)."},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    const ToolChild run = Import(c.Csv, Truncate, "KNIHY", false);
    EXPECT_EQ(ExitDone, run.Code) << run.Said;
    EXPECT_EQ(c.Said, LastLine(run));
  }
  // All 1 + 3 + 3 rows of the cases are there, so Capek comes three times; 18555 is cut to 1855
  // and Nemcova to Nemco, from the end.
  EXPECT_EQ((std::vector<std::string>{"Autor\tRok", "Arbes\t1855", "Capek\t1936", "Capek\t1936", "Capek\t1936",
                                      "Hasek\t1921", "Hasek\t1921", "Nemco\t1855"}),
            Exported("KNIHY"));
  // Without it, the length is the error's, and the option is named.
  const ToolChild refused = Import("Rok,Autor\r\n1,Nemcova\r\n", [] {}, "KNIHY", false);
  EXPECT_EQ("in.csv: řádek 2, sloupec 2: hodnota má 7 znaků, pole jen 5 (zkrátí ji --truncate); nic nezapsáno.",
            LastLine(refused));
}

TEST_F(ToolImport, ANewDatabasesLengthsComeFromLengthsOrFromItsValuesAndAreNeverZero) {
  const struct {
    const char* Name;
    std::string Csv;
    // Empty means that --lengths is not given, and the lengths are then taken from the longest
    // value of each column.
    std::vector<uint8_t> Lengths;
    bool Truncate;
    int Code;
    std::string Said;                // the last line
    // In "a column with no value" the longest values are 3, 1 and 0 characters long, and the last
    // length is raised to 1. The 255 of another case is the most a uint8_t holds.
    std::vector<int> FieldLengths;   // when made
  } Cases[] = {
      {"the names alone", "Jmeno,Rok\r\n", {}, false, ExitProblems,
       "in.csv: tabulka má jen řádek jmen polí a délky polí z ní nelze určit; zadejte je: --lengths 30,20,… (po jedné na "
       "sloupec); nic nezapsáno.", {}},
      {"the names and lengths", "Jmeno,Rok\r\n", {30, 4}, false, ExitDone,
       "Databáze NOVA vytvořena se 2 poli, dovezeno 0 záznamů.", {30, 4}},
      {"lengths and rows", "Jmeno,Rok\r\nEva,1985\r\n", {255, 1}, true, ExitDone,
       "Databáze NOVA vytvořena se 2 poli, dovezen 1 záznam; zkrácena 1 hodnota (řádek 2, sloupec 2, pole Rok).", {255, 1}},
      {"a value past its length", "Jmeno,Rok\r\nEva,1985\r\n", {3, 2}, false, ExitProblems,
       "in.csv: řádek 2, sloupec 2: hodnota má 4 znaky, pole jen 2 (zkrátí ji --truncate); nic nezapsáno.", {}},
      {"a column with no value", "Jmeno,Rok,Pozn\r\nEva,,\r\nJan,1,\r\n", {}, false, ExitDone,
       "Databáze NOVA vytvořena se 3 poli, dovezeny 2 záznamy.", {3, 1, 1}},
      {"too few lengths", "Jmeno,Rok\r\nEva,1985\r\n", {3}, false, ExitProblems,
       "in.csv: řádek 1: 2 sloupce, ale --lengths udává 1 délku; nic nezapsáno.", {}},
      {"too many lengths", "Jmeno\r\nEva\r\n", {3, 4, 5, 6, 7}, false, ExitProblems,
       "in.csv: řádek 1: 1 sloupec, ale --lengths udává 5 délek; nic nezapsáno.", {}},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    PutFiles(".", {});
    // Both options are set in each case, to their empty or false values where the case does not
    // use them.
    const ToolChild run = Import(c.Csv, [&] {
      Options.Lengths = c.Lengths;
      Options.Truncate = c.Truncate;
    });
    EXPECT_EQ(c.Code, run.Code) << run.Said;
    EXPECT_EQ(c.Said, LastLine(run));
    // A refused case has no data file to read the lengths from, so it ends here.
    if (c.Code != ExitDone) {
      EXPECT_EQ(std::vector<std::string>{}, Files());
      continue;
    }
    // k is the field's number from 1, as FieldLength takes it, and the list is indexed from 0.
    for (size_t k = 1; k <= c.FieldLengths.size(); k++) EXPECT_EQ(c.FieldLengths[k - 1], FieldLength("NOVA", int(k))) << k;
    EXPECT_EQ(ExitDone, RunToolInChild(CheckDatabase, [] { Options.Args = {"NOVA"}; }, [] {}).Code);
  }
}

// Each row short, with a letter to transliterate, a line break to join and
// a value to cut: one of each per row, so that every count is n.
TEST_F(ToolImport, EveryCountIsSaidInCzechAgreement) {
  // 21 and 22 are here because a rule that looked only at small numbers would miss them: 21 is
  // said as 5 is, not as 1, while 22 is said as 2 is. One cut value is given its place directly,
  // more than one get "první:" before it. With no rows there is no place, and the count of changed
  // values is left out as well.
  const struct {
    int Rows;
    const char* Said;
  } Cases[] = {
      {0, "dovezeno 0 záznamů; doplněno 0 řádků; nahrazeno 0 znaků; mezerou nahrazeno 0 konců řádků; zkráceno 0 hodnot."},
      {1, "dovezen 1 záznam; doplněn 1 řádek; nahrazen 1 znak, změněna 1 hodnota; mezerou nahrazen 1 konec řádku; "
          "zkrácena 1 hodnota (řádek 2, sloupec 1, pole A)."},
      {2, "dovezeny 2 záznamy; doplněny 2 řádky; nahrazeny 2 znaky, změněny 2 hodnoty; mezerou nahrazeny 2 konce řádků; "
          "zkráceny 2 hodnoty (první: řádek 2, sloupec 1, pole A)."},
      {4, "dovezeny 4 záznamy; doplněny 4 řádky; nahrazeny 4 znaky, změněny 4 hodnoty; mezerou nahrazeny 4 konce řádků; "
          "zkráceny 4 hodnoty (první: řádek 2, sloupec 1, pole A)."},
      {5, "dovezeno 5 záznamů; doplněno 5 řádků; nahrazeno 5 znaků, změněno 5 hodnot; mezerou nahrazeno 5 konců řádků; "
          "zkráceno 5 hodnot (první: řádek 2, sloupec 1, pole A)."},
      {21, "dovezeno 21 záznamů; doplněno 21 řádků; nahrazeno 21 znaků, změněno 21 hodnot; mezerou nahrazeno 21 konců "
           "řádků; zkráceno 21 hodnot (první: řádek 2, sloupec 1, pole A)."},
      {22, "dovezeny 22 záznamy; doplněny 22 řádky; nahrazeny 22 znaky, změněny 22 hodnoty; mezerou nahrazeny 22 konce "
           "řádků; zkráceny 22 hodnoty (první: řádek 2, sloupec 1, pole A)."},
      {25, "dovezeno 25 záznamů; doplněno 25 řádků; nahrazeno 25 znaků, změněno 25 hodnot; mezerou nahrazeno 25 konců "
           "řádků; zkráceno 25 hodnot (první: řádek 2, sloupec 1, pole A)."},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Rows);
    PutFiles(".", {});
    std::string csv = "A,B\r\n";
    for (int i = 0; i < c.Rows; i++) csv += "\"Å\r\nb\"\r\n";
    const ToolChild run = Import(csv, [] {
      // Given because the case of no rows has no values to take the lengths from, and because a
      // length taken from the values would leave nothing to cut.
      Options.Lengths = {1, 1};
      Options.Fill = Options.Translit = Options.JoinLines = Options.Truncate = true;
    });
    EXPECT_EQ(ExitDone, run.Code) << run.Said;
    EXPECT_EQ(std::string("Databáze NOVA vytvořena se 2 poli, ") + c.Said, LastLine(run));
  }
}

// The release tables of the distributions, as the system has them: short
// rows where a release has no later dates.
TEST_F(ToolImport, TheDistributionsReleaseTablesComeInWholeWithFill) {
  const std::string dir = "/usr/share/distro-info";
  std::vector<std::string> tables;
  std::error_code ec;
  // With ec a missing directory gives an empty walk instead of an exception, and the test is then
  // skipped below.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".csv") tables.push_back(e.path());
  }
  if (tables.empty()) GTEST_SKIP() << "no tables in " << dir << " (package distro-info-data)";
  // The order of a directory walk is not fixed; sorted, the tables are tried in the same order in
  // each run.
  std::sort(tables.begin(), tables.end());
  for (const std::string& table : tables) {
    SCOPED_TRACE(table);
    // The database's name is the file's name without its extension, in capitals and cut to 8
    // characters, the length of a DOS name. The min matters for shorter names, which resize would
    // otherwise pad with NUL characters.
    std::string name = std::filesystem::path(table).stem();
    std::transform(name.begin(), name.end(), name.begin(), [](char ch) { return static_cast<char>(std::toupper(ch)); });
    name.resize(std::min<size_t>(name.size(), 8));
    // First without Fill, to learn whether this table has short rows at all; the test does not
    // know the tables beforehand.
    const ToolChild refused = RunToolInChild(ImportDatabase, [&] {
      Options.Args = {name, table};
      Options.Create = true;
    }, [] {});
    const bool hasShortRows = refused.Code != ExitDone;
    if (hasShortRows) {
      // A refusal for another reason than a short row would be misread as one, so the message has
      // to carry the hint that belongs to short rows.
      EXPECT_TRUE(Said(refused, "(prázdné místo chybějících doplní --fill)")) << refused.Said;
    }
    // When the first import was not refused it made the database, which must be gone before the
    // second creates it. The table itself is outside this directory and stays.
    PutFiles(".", {});
    const ToolChild run = RunToolInChild(ImportDatabase, [&] {
      Options.Args = {name, table};
      Options.Create = true;
      Options.Fill = true;
    }, [] {});
    ASSERT_EQ(ExitDone, run.Code) << run.Said;
    // The two runs must agree: a table refused without Fill has some rows filled with it, and one
    // that was accepted has none. A count such as 20 does not match the text, as the 0 has to
    // follow the space.
    EXPECT_EQ(hasShortRows, !Said(run, "doplněno 0 řádků")) << run.Said;
    EXPECT_EQ(ExitDone, RunToolInChild(CheckDatabase, [&] { Options.Args = {name}; }, [] {}).Code);

    // Every row comes back, its missing cells empty.
    TableReader reader;
    // The expected rows are read from the table by the tool's own reader, without a database
    // between, and then compared with what the database gives back.
    ASSERT_TRUE(OpenTable(reader, table, TableFormat::Csv));
    std::vector<std::string> cells, rows;
    size_t columns = 0;
    // Goes on while a row is returned; the first row is the line of names and sets the width.
    while (ReadRow(reader, &cells) == 1) {
      if (columns == 0) columns = cells.size();
      // Lengthens a short row with empty cells, as Fill does on the way into the database.
      cells.resize(columns);
      std::string row;
      // Joined by TAB, the form in which Exported returns a row.
      for (size_t i = 0; i < columns; i++) row += (i > 0 ? "\t" : "") + cells[i];
      rows.push_back(row);
    }
    CloseTable(reader);
    std::vector<std::string> exported = Exported(name);
    ASSERT_FALSE(exported.empty());
    // The names are compared before the sorting and kept out of it by the + 1 below, as they have
    // to stay first. The other rows are sorted on both sides because the export need not keep the
    // table's order.
    EXPECT_EQ(rows.front(), exported.front());
    std::sort(rows.begin() + 1, rows.end());
    std::sort(exported.begin() + 1, exported.end());
    EXPECT_EQ(rows, exported);
  }
}

// The Czech names of the countries as iso-codes has them, written by
// Python's csv module: the one "Å" (of "Ålandské ostrovy") is named where it
// stands, --translit takes it in, and the SQLite shell reads every row of
// the export back.
TEST_F(ToolImport, TheCountriesCzechNamesComeInWithTranslitAndLeaveAsCsvOthersRead) {
  const char* const json = "/usr/share/iso-codes/json/iso_3166-1.json";
  const char* const names = "/usr/share/locale/cs/LC_MESSAGES/iso_3166-1.mo";
  if (!std::filesystem::exists(json) || !std::filesystem::exists(names)) GTEST_SKIP() << "iso-codes is not installed";
  // The shell returns 0 only when both programs are found, so a machine without one of them skips
  // the test.
  if (std::system("command -v python3 >/dev/null && command -v sqlite3 >/dev/null") != 0) {
    GTEST_SKIP() << "python3 or sqlite3 is not available";
  }
  // The script opens the output with newline='' so that the csv module's own CR LF reaches the
  // file unchanged; the search below looks for that line end.
  WriteWholeFile("zeme.py",
                 "import csv, gettext, json, sys\n"
                 "cs = gettext.translation('iso_3166-1', localedir='/usr/share/locale', languages=['cs'])\n"
                 "rows = json.load(open(sys.argv[1], encoding='utf-8'))['3166-1']\n"
                 "with open('zeme.csv', 'w', newline='', encoding='utf-8') as f:\n"
                 "    w = csv.writer(f)\n"
                 "    w.writerow(['kód', 'název'])\n"
                 "    for r in rows: w.writerow([r['alpha_2'], cs.gettext(r['name'])])\n");
  ASSERT_EQ(0, std::system((std::string("python3 zeme.py ") + json).c_str()));
  const std::string table = ReadWholeFile("zeme.csv");
  const size_t aland = table.find("AX,Ålandské ostrovy\r\n");
  // gettext returns the English name when it has no translation, so a missing line means the wrong
  // input and not a failure of the import.
  ASSERT_NE(aland, std::string::npos) << "the names are not the Czech ones";
  // The line's number is one more than the count of LF before it. The rows are the count of LF in
  // the file less the line of names; both need each row to be a single line.
  const auto line = 1 + std::count(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(aland), '\n');
  const auto rows = std::count(table.begin(), table.end(), '\n') - 1;

  const ToolChild refused = RunToolInChild(ImportDatabase, [] {
    Options.Args = {"ZEME", "zeme.csv"};
    Options.Create = true;
  }, [] {});
  EXPECT_EQ(ExitProblems, refused.Code);
  EXPECT_TRUE(Said(refused, "zeme.csv: řádek " + std::to_string(line) + ", sloupec 2: znak „Å“ (U+00C5), který kódová "
                            "stránka cp852 nemá")) << refused.Said;
  // Creates ZEME in the same directory right after the refusal, so it also needs that import to
  // have left nothing.
  const ToolChild run = RunToolInChild(ImportDatabase, [] {
    Options.Args = {"ZEME", "zeme.csv"};
    Options.Create = true;
    Options.Translit = true;
  }, [] {});
  ASSERT_EQ(ExitDone, run.Code) << run.Said;
  // The words around the count are fixed in the form that 5 or 25 takes; a list whose length takes
  // another form, as 22 does, needs other words here.
  EXPECT_EQ("Databáze ZEME vytvořena se 2 poli, dovezeno " + std::to_string(rows) +
                " záznamů; nahrazen 1 znak, změněna 1 hodnota.",
            LastLine(run));

  ASSERT_EQ(ExitDone, RunToolInChild(ExportDatabase, [] {
              Options.Args = {"ZEME"};
              Options.Output = "zeme-ven.csv";
            }, [] {}).Code);
  // The shell makes the table t from the file's first line, so the names become its columns and
  // are not counted as a row. The query looks for the name as --translit left it, with A for Å.
  WriteWholeFile("read.sql", ".import --csv zeme-ven.csv t\nSELECT count(*) FROM t;\n"
                             "SELECT \"kód\" FROM t WHERE \"název\" = 'Alandské ostrovy';\n");
  // Errors go to the same file as the results, so a warning about a malformed row would show up as
  // a difference in the next comparison.
  ASSERT_EQ(0, std::system("sqlite3 :memory: <read.sql >read.out 2>&1"));
  EXPECT_EQ(std::to_string(rows) + "\nAX\n", ReadWholeFile("read.out"));
}

}  // namespace
