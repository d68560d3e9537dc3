// tests/tool_test.cpp — zaznam-tool run as a user runs it: each kind of
// damage found by check and mended by repair so that the program opens and
// browses the database again; export and import and convert and back giving
// the same records and files; import errors that write nothing; a database
// open in the program left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "tests/support/console.h"
#include "tests/support/db_check.h"
#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"

namespace {

// Code stays -1 unless the shell ended by a normal exit, so it can't be taken for one of the codes
// 0, 1 and 2 that the tests expect.
struct ToolRun {
  int Code = -1;
  std::string Out, Err;
};

// Goes through the shell, so args is split, unquoted and expanded there; one case further down
// relies on that to build a tab with printf. The directory stands in single quotes and so must
// hold none itself. Running inside it lets the tests pass bare file names, and stdin from
// /dev/null means that a question from the tool gets end of file instead of hanging the test.
ToolRun RunTool(const std::string& dir, const std::string& args) {
  const std::string out = dir + "/.out", err = dir + "/.err";
  const std::string command = "cd '" + dir + "' && " + ZAZNAM_TOOL_BIN + " " + args + " >.out 2>.err </dev/null";
  const int status = std::system(command.c_str());
  ToolRun run;
  run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = ReadWholeFile(out);
  run.Err = ReadWholeFile(err);
  // Both capture files lie in the directory under test; left there, they would show up in the
  // FilesIn listings that tests take before and after a run.
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

// The lengths count code page bytes. A record's slot takes one byte more for each field, here 13 +
// 25 + 5 = 43, and the numbers written out in the tests below depend on it.
const std::vector<FixtureField> Fields = {{"Autor", 12}, {InCodePage("Název"), 24}, {"Rok", 4}};

// The second title holds both a comma and quotes, which the export test needs to see CSV quoting.
// Changing a value or its length also shifts the field lengths, file sizes and export orders that
// tests spell out.
std::vector<std::vector<std::string>> Records() {
  return {{InCodePage("Čapek"), InCodePage("Válka s mloky"), "1936"},
          {InCodePage("Hašek"), InCodePage("Švejk, díl \"1\""), "1921"},
          {InCodePage("Němcová"), InCodePage("Babička"), "1855"},
          {"Arbes", "Xaverius", "1873"},
          {InCodePage("Čapková"), "R.U.R.", "1920"}};
}

// KNIHY with record 3 (Arbes) deleted. No two keys of a field are equal:
// records of equal keys come back from an export in the order that adding
// them one by one reverses.
std::string MakeKnihy(const std::string& tag) {
  const std::string dir = MakeTempDir(tag);
  WriteDatabaseFiles(dir, "KNIHY", Fields, Records(), true, {3});
  return dir;
}

// The keys of an index file in their order.
std::vector<std::string> KeysOf(const std::string& path) {
  // Nothing is sorted here: the keys come back just as they lie in the file, so comparing two
  // results compares the order as well as the content.
  std::vector<std::string> keys;
  for (const CheckedEntry& e : ReadIndex(path).Entries) keys.push_back(e.Key);
  return keys;
}

// The program opens the database and steps through it to the end.
void ExpectProgramBrowses(const std::string& dir, int records) {
  // One press more than there are records, so that the last one is made with no further record to
  // go to. The two words looked for below belong to the program's messages of failure and damage.
  const ScriptRun run = Play(dir, std::vector<std::string>(records + 1, "key KeyNextRecord")).Run;
  EXPECT_EQ(run.Transcript.find("nelze"), std::string::npos) << run.Transcript;
  EXPECT_EQ(run.Transcript.find("poškozen"), std::string::npos) << run.Transcript;
}

// Each case starts from a fresh database and goes the same way: check is content, the damage is
// done, check names it with exit code 1, a dry repair changes no file names, repair ends with 0,
// and then both check and the program accept the result. A new kind of damage needs just a new
// row.
TEST(ToolCheckAndRepair, EachKindOfDamageIsFoundAndMended) {
  // The start of the first slot, a live record. The cases use it as a valid position that doesn't
  // belong in the list of deleted ones, and plus one as a position that is no slot's start.
  const int32_t record0 = FixtureRecordPos(Fields, 0);
  const struct {
    const char* Name;
    std::function<void(const std::string&)> Damage;
    const char* Found;   // a piece of check's line
    // Normally 4, the five fixture records less the deleted one. It differs where the damage
    // itself changes which records count as live.
    int LiveAfter;       // the records the program then browses
    // When null, the test demands that repair says nothing about the count, so a needless rewrite
    // of the header would fail the case.
    const char* CountMended = nullptr;  // repair's line on the header's count, if any
  } Cases[] = {
      {"a missing entry", [](const std::string& d) {
         auto e = ReadIndex(d + "/KNIHY.IX1").Entries;
         // The record keeps its entries in the other two index files and is missing from this one
         // alone.
         e.pop_back();
         WriteWholeFile(d + "/KNIHY.IX1", IndexBytes(e));
       }, "chybí záznam č.", 4},
      {"an extra entry", [](const std::string& d) {
         auto e = ReadIndex(d + "/KNIHY.IX0").Entries;
         // The copy points at the same record as the first entry, so one position occurs twice
         // while no record is missing.
         e.push_back(e.front());
         WriteWholeFile(d + "/KNIHY.IX0", IndexBytes(e));
       }, "je v indexu podruhé", 4},
      {"a wrong key", [](const std::string& d) {
         auto e = ReadIndex(d + "/KNIHY.IX2").Entries;
         // The entry still points at a proper record and the key keeps its length; just the
         // comparison with the record's value can tell.
         e[0].Key[0] = 'X';
         WriteWholeFile(d + "/KNIHY.IX2", IndexBytes(e));
       }, "není hodnota pole", 4},
      {"a misaligned position", [](const std::string& d) {
         auto e = ReadIndex(d + "/KNIHY.IX0").Entries;
         // One byte past a slot's start, thus between two positions of the 43-byte grid.
         e[1].RecordPos++;
         WriteWholeFile(d + "/KNIHY.IX0", IndexBytes(e));
       }, "pozici mimo záznamy", 4},
      {"a wrong count", [](const std::string& d) {
         std::string data = ReadWholeFile(d + "/KNIHY.DTA");
         // Byte 12 is the low byte of the header's count, which covers live records alone: 4 here,
         // though the file has 5 slots.
         data[12] = 9;
         WriteWholeFile(d + "/KNIHY.DTA", data);
       }, "4 položky, hlavička udává 9 záznamů", 4, "Počet záznamů v hlavičce opraven z 9 na 4."},
      {"a listed live record", [record0](const std::string& d) {
         // The record is now both listed as deleted and still held by the indexes. Repair goes by
         // the list, so the record is gone afterwards and the count falls from 4 to 3.
         WriteWholeFile(d + "/KNIHY.DRI", ReadWholeFile(d + "/KNIHY.DRI") + Le32(record0));
       }, "ukazuje na smazaný", 3, "Počet záznamů v hlavičce opraven z 4 na 3."},
      {"a list with bytes off its grid", [](const std::string& d) {
         // The list grows from 8 to 10 bytes: its mark, one whole position and two bytes that make
         // up no position.
         WriteWholeFile(d + "/KNIHY.DRI", ReadWholeFile(d + "/KNIHY.DRI") + "\x01\x02");
       }, "má na konci 2 bajty mimo čtyřbajtovou mřížku", 4},
      {"a listed position off the records", [record0](const std::string& d) {
         WriteWholeFile(d + "/KNIHY.DRI", ReadWholeFile(d + "/KNIHY.DRI") + Le32(record0 + 1));
       }, "uvádí pozici mimo záznamy", 4},
      {"a record listed twice", [](const std::string& d) {
         const std::string list = ReadWholeFile(d + "/KNIHY.DRI");
         // Skips the 4 bytes of the mark and repeats the one position after it, so record 3 is
         // listed twice. It is still one deleted record, hence 4 live ones.
         WriteWholeFile(d + "/KNIHY.DRI", list + list.substr(4, 4));
       }, "dvakrát", 4},
      {"a list without its magic", [](const std::string& d) {
         std::string list = ReadWholeFile(d + "/KNIHY.DRI");
         // Flipping bits with a nonzero mask is sure to change the byte whatever it was. The
         // deleted record must not come back to life through this: 4 stay live.
         list[0] ^= 0x55;
         WriteWholeFile(d + "/KNIHY.DRI", list);
       }, "Seznam smazaných nemá svou značku", 4},
      {"an orphan slot", [](const std::string& d) {
         // Exactly one slot of 43 bytes, so the file's size still fits the grid and the new record
         // is merely unknown to the indexes and the list. Repair takes it as live, which makes 5.
         WriteWholeFile(d + "/KNIHY.DTA", ReadWholeFile(d + "/KNIHY.DTA") + std::string(13 + 25 + 5, '\0'));
       }, "není v žádném indexu ani v seznamu smazaných", 5, "Počet záznamů v hlavičce opraven z 4 na 5."},
      {"a leftover file", [](const std::string& d) {
         // Two leftovers at once. The case looks for the journal's line, but the clean check after
         // the repair needs both to be dealt with.
         WriteWholeFile(d + "/KNIHY.IX0.OLD", "x");
         WriteWholeFile(d + "/KNIHY.JRN", "half a journal");
       }, "Zbylý soubor nedokončeného příkazu: KNIHY.JRN", 4},
      {"an index file lost", [](const std::string& d) {
         // The data file still has the values, so the whole index can be built again and no record
         // is lost.
         std::filesystem::remove(d + "/KNIHY.IX2");
       }, "soubor chybí", 4},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeKnihy("damage");
    // Without this, a fixture that is already faulty could pass for the damage being found.
    ASSERT_EQ(0, RunTool(dir, "check KNIHY").Code);
    c.Damage(dir);
    const ToolRun found = RunTool(dir, "check KNIHY");
    EXPECT_EQ(1, found.Code);
    EXPECT_NE(found.Err.find(c.Found), std::string::npos) << found.Err;

    const auto before = FilesIn(dir);
    // A dry run still ends with 1 when there is something to mend, and the directory must list the
    // same names after it.
    EXPECT_EQ(1, RunTool(dir, "repair --dry-run KNIHY").Code);
    EXPECT_EQ(before, FilesIn(dir));
    const ToolRun mended = RunTool(dir, "repair KNIHY");
    EXPECT_EQ(0, mended.Code) << mended.Err;
    if (c.CountMended != nullptr) {
      EXPECT_NE(mended.Err.find(c.CountMended), std::string::npos) << mended.Err;
    } else {
      EXPECT_EQ(mended.Err.find("Počet záznamů"), std::string::npos) << mended.Err;
    }
    const ToolRun clean = RunTool(dir, "check KNIHY");
    EXPECT_EQ(0, clean.Code) << clean.Err;
    // Reads the count from the data file's header, independently of what the tool says about it.
    EXPECT_EQ(c.LiveAfter, LiveCountOf(ReadWholeFile(dir + "/KNIHY.DTA")));
    ExpectProgramBrowses(dir, c.LiveAfter);
  }
}

// The check holds a window of the data file's records at a time, 16 MiB:
// a database of 16 500 records of 4 fields of 255 bytes fills a window and
// part of another. (a) Import it. (b) Make entries point at each other's
// records: in Jméno one record of each window, in Obec two of the first (one
// its last); in Ulice an entry points at a record that has one already. (c) The check
// names each entry whose key is not its record's value, with that value,
// the record held twice and the one no longer held, and nothing else.
TEST(ToolCheck, ComparesKeysWithTheirRecordsInEveryWindowOfTheDataFile) {
  const std::string dir = MakeTempDir("windows");
  // A slot takes 4 * 256 = 1024 bytes, so 16 MiB holds 16384 of them: records 0 to 16383 fill the
  // first window and the remaining 116 lie in the second.
  const int32_t count = 16500;
  // The first row sets the field lengths: import --create makes each field as long as its longest
  // value, here 255. The rows after it can then be short.
  std::string csv = "Jméno,Obec,Ulice,Číslo\r\n" + std::string(255, 'x') + "," + std::string(255, 'y') + "," +
                    std::string(255, 'z') + "," + std::string(255, '9') + "\r\n";
  for (int32_t r = 1; r < count; r++) {
    // The row number in each value keeps the keys of a field distinct, so an entry moved to
    // another record is certain to disagree with it.
    const std::string n = std::to_string(r);
    csv += "Jan" + n + ",Brno" + n + ",Dlouhá" + n + "," + n + "\r\n";
  }
  WriteWholeFile(dir + "/in.csv", csv);
  ASSERT_EQ(0, RunTool(dir, "import --create --quiet KNIHY in.csv").Code);
  // Read once; from here on just index files are rewritten, so these bytes stay true for the rest
  // of the test.
  const std::string data = ReadWholeFile(dir + "/KNIHY.DTA");
  const int32_t start = 17 + 4 * 18, size = 4 * 256;
  // Confirms the layout that the positions below are worked out from: 89 + 16500 * 1024 = 16896089
  // bytes.
  ASSERT_EQ(static_cast<size_t>(start + count * size), data.size());
  const auto position = [&](int32_t record) { return start + record * size; };
  // The tool counts records from one. Record 3 of this test lies at 89 + 3 * 1024 = 3161 and is
  // told as "záznam č. 4 (pozice 3161)".
  const auto record = [&](int32_t at) {
    return "záznam č. " + std::to_string((at - start) / size + 1) + " (pozice " + std::to_string(at) + ")";
  };
  const auto utf8 = [](const std::string& bytes) { return CodePageToUtf8(CodePage::Cp852, bytes); };
  const auto value = [&](int32_t at, int field) { return utf8(SlotValue(data, at, {255, 255, 255, 255}, field)); };
  // The empty first item lets fields be numbered from 1, as in the calls of point and value.
  const char* const Files[] = {"", "KNIHY.IX0", "KNIHY.IX1", "KNIHY.IX2"};
  const char* const Names[] = {"", "Jméno", "Obec", "Ulice"};
  // Gathers the whole expected output. It is compared as one string, so point must be called in
  // the order in which check goes through the fields.
  std::string said;
  // Each entry as the check tells it, in the file's order.
  const auto point = [&](int field, const std::vector<std::pair<int32_t, int32_t>>& moves) {
    std::vector<CheckedEntry> entries = ReadIndex(dir + "/" + Files[field]).Entries;
    std::vector<bool> held(count, false);
    for (CheckedEntry& e : entries) {
      for (const auto& [from, to] : moves) {
        if (e.RecordPos == position(from)) {
          e.RecordPos = position(to);
          // An entry moves once at most. In a swap such as 3 to 16450 and 16450 to 3, going on to
          // the second pair would send the entry straight back.
          break;
        }
      }
    }
    WriteWholeFile(dir + "/" + Files[field], IndexBytes(entries));
    for (size_t i = 0; i < entries.size(); i++) {
      const CheckedEntry& e = entries[i];
      const std::string where = "index pole " + std::string(Names[field]) + " (" + Files[field] + "), položka " +
                                std::to_string(i + 1) + ": ";
      const int32_t slot = (e.RecordPos - start) / size;
      // The later of two entries for one record gets this line, and it comes before the line on
      // that entry's key.
      if (held[slot]) said += where + record(e.RecordPos) + " je v indexu podruhé\n";
      held[slot] = true;
      // The value is taken from the record the entry points at now, while the key is still that of
      // its former record.
      const std::string is = value(e.RecordPos, field);
      if (utf8(e.Key) != is) {
        said += where + "klíč „" + utf8(e.Key) + "“ není hodnota pole („" + is + "“) v " + record(e.RecordPos) +
                "\n";
      }
    }
  };
  point(1, {{3, 16450}, {16450, 3}});
  // 16383 is the last slot of the first window, so this pair tests the window's edge without
  // leaving it.
  point(2, {{100, 16383}, {16383, 100}});
  // Two entries now share record 9000 and none holds record 200, which is why a line on the
  // missing record is added by hand after the call.
  point(3, {{200, 9000}});
  said += "index pole Ulice (KNIHY.IX2): chybí " + record(position(200)) + "\n";
  const ToolRun run = RunTool(dir, "check KNIHY");
  EXPECT_EQ(1, run.Code);
  // Equality, not a search: seven lines in all, two for Jméno, two for Obec and three for Ulice. A
  // false alarm on another of the 16500 records would fail here.
  EXPECT_EQ(said, run.Err);
  std::filesystem::remove_all(dir);
}

TEST(ToolTransfer, ExportThenImportGivesTheSameRecordsAndIndexOrder) {
  const std::string dir = MakeKnihy("export");
  const ToolRun exported = RunTool(dir, "export KNIHY -o knihy.csv");
  ASSERT_EQ(0, exported.Code) << exported.Err;
  const std::string csv = ReadWholeFile(dir + "/knihy.csv");
  // Field names first, Czech letters in UTF-8, quoting where a value needs it.
  EXPECT_EQ(0u, csv.find("Autor,Název,Rok\r\n"));
  EXPECT_NE(csv.find("Hašek,\"Švejk, díl \"\"1\"\"\",1921\r\n"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("Arbes"), std::string::npos);

  // Into a database of the same fields, and into a new one made from the names.
  WriteDatabaseFiles(dir, "PRAZDNA", Fields, {}, true);
  ASSERT_EQ(0, RunTool(dir, "import PRAZDNA knihy.csv").Code);
  ASSERT_EQ(0, RunTool(dir, "import --create NOVA knihy.csv").Code);
  for (const char* name : {"PRAZDNA", "NOVA"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(0, RunTool(dir, std::string("check ") + name).Code);
    // Without -o the export goes to standard output, and it must match the file written earlier
    // byte for byte.
    EXPECT_EQ(csv, RunTool(dir, std::string("export ") + name).Out);
    // The years are digits, which the collation leaves unordered: their
    // order is that of adding, which an export does not keep.
    for (const char* suffix : {".IX0", ".IX1"}) {
      EXPECT_EQ(KeysOf(dir + "/KNIHY" + suffix), KeysOf(dir + "/" + name + suffix)) << suffix;
    }
  }
  // A new database's fields are as long as their longest values.
  const std::string nova = ReadWholeFile(dir + "/NOVA.DTA");
  // A field's description takes 18 bytes from byte 17 on, and its last byte is the length. That is
  // byte 34 for the first field and byte 70 for the third. Lengths count code page bytes:
  // "Němcová" is 7, though 9 in UTF-8.
  EXPECT_EQ(7, nova[17 + 17]);   // "Němcová"
  EXPECT_EQ(4, nova[17 + 2 * 18 + 17]);

  // The listed records alone, in TSV.
  const ToolRun deleted = RunTool(dir, "export KNIHY --deleted --format tsv");
  EXPECT_EQ("Autor\tNázev\tRok\nArbes\tXaverius\t1873\n", deleted.Out);
}

// The cells of a TSV export's rows below its line of names.
std::vector<std::vector<std::string>> TsvRows(const std::string& tsv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(tsv);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream split(line);
    rows.emplace_back();
    for (std::string cell; std::getline(split, cell, '\t');) rows.back().push_back(cell);
  }
  return rows;
}

TEST(ToolTransfer, ExportWritesTheRowsInTheOrderOfTheIndexFileOfTheFieldGiven) {
  const std::string dir = MakeKnihy("export-order");
  // Název orders the records otherwise than Autor does.
  EXPECT_EQ("Autor\tNázev\tRok\nNěmcová\tBabička\t1855\nČapková\tR.U.R.\t1920\n"
            "Hašek\tŠvejk, díl \"1\"\t1921\nČapek\tVálka s mloky\t1936\n",
            RunTool(dir, "export KNIHY --format tsv --order Název").Out);
  const struct {
    const char* Args;
    // Counted from one, as --order counts; the file suffix and the column of the row are one less.
    int Field;
  } Cases[] = {
      {"", 1},          {"--order 1", 1}, {"--order Autor", 1},
      {"--order 2", 2}, {"--order Název", 2},
      {"--order=3", 3}, {"--order Rok", 3},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Args);
    const ToolRun run = RunTool(dir, std::string("export KNIHY --format tsv ") + c.Args);
    ASSERT_EQ(0, run.Code) << run.Err;
    std::vector<std::string> column;
    // The export is UTF-8 while index keys are code page bytes, so the cells are turned back
    // before comparing.
    for (const auto& row : TsvRows(run.Out)) column.push_back(InCodePage(row.at(c.Field - 1)));
    EXPECT_EQ(KeysOf(dir + "/KNIHY.IX" + std::to_string(c.Field - 1)), column);
  }
  // A field the database lacks exports nothing; a name is as the database has it.
  for (const char* field : {"4", "0", "Barva", "autor"}) {
    SCOPED_TRACE(field);
    const ToolRun run = RunTool(dir, std::string("export KNIHY -o out.csv --order ") + field);
    EXPECT_EQ(1, run.Code);
    EXPECT_NE(run.Err.find(std::string("Databáze nemá pole ") + field), std::string::npos) << run.Err;
    EXPECT_FALSE(FileExists(dir + "/out.csv"));
  }
}

TEST(ToolTransfer, AnImportErrorNamesLineAndColumnAndWritesNothing) {
  const struct {
    const char* Name;
    std::string Csv;
    const char* Said;
  } Cases[] = {
      {"too long", "Autor,Rok\r\nA,1999\r\nB,19999\r\n", "řádek 3, sloupec 2: hodnota má 5 znaků, pole jen 4"},
      {"no such letter", "Rok,Autor\r\n1,\"Ą\"\r\n2,€\r\n", "řádek 3, sloupec 2: znak „€“ (U+20AC), který kódová stránka cp852 nemá"},
      {"cells missing", "Autor,Rok\r\n\"a b\",1\r\nc\r\n", "řádek 3: 1 hodnota, méně než 2 sloupce"},
      {"a line break", "Autor,Rok\r\n\"a\r\nb\",1\r\nc\r\n", "řádek 2, sloupec 1: hodnota má konec řádku"},
      {"no such field", "Autor,Barva\r\na,b\r\n", "řádek 1, sloupec 2: databáze nemá pole Barva"},
      {"an open quote", "Autor\r\n\"a\r\n", "řádek 2, sloupec 1: neuzavřené uvozovky"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeKnihy("import-error");
    WriteWholeFile(dir + "/in.csv", c.Csv);
    const auto names = FilesIn(dir);
    std::vector<std::string> before;
    // Names alone would not show a record added to an existing file, so the contents are kept as
    // well.
    for (const auto& n : names) before.push_back(ReadWholeFile(dir + "/" + n));
    const ToolRun run = RunTool(dir, "import KNIHY in.csv");
    EXPECT_EQ(1, run.Code);
    EXPECT_NE(run.Err.find(c.Said), std::string::npos) << run.Err;
    EXPECT_EQ(names, FilesIn(dir));
    for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(before[i], ReadWholeFile(dir + "/" + names[i])) << names[i];
  }
  // --truncate cuts instead.
  const std::string dir = MakeKnihy("import-truncate");
  WriteWholeFile(dir + "/in.csv", "Rok,Autor\r\n19999,Zeyer\r\n");
  ASSERT_EQ(0, RunTool(dir, "import --truncate KNIHY in.csv").Code);
  // The columns are matched by name, not by place: 19999 is cut to 1999 in the four-byte Rok, and
  // Název, absent from the file, stays empty.
  EXPECT_NE(RunTool(dir, "export KNIHY --order Rok").Out.find("Zeyer,,1999\r\n"), std::string::npos);
  EXPECT_EQ(0, RunTool(dir, "check KNIHY").Code);
}

TEST(ToolTransfer, ConvertThereAndBackGivesTheOriginalFiles) {
  const std::string dir = MakeKnihy("convert");
  const ToolRun there = RunTool(dir, "convert KNIHY KAM --to kam");
  ASSERT_EQ(0, there.Code) << there.Err;
  EXPECT_EQ(0, RunTool(dir, "--codepage kam check KAM").Code);
  // Both exports are UTF-8, so equal text shows that the letters survived although the bytes in
  // the files differ.
  EXPECT_EQ(RunTool(dir, "export KNIHY").Out, RunTool(dir, "--codepage kam export KAM").Out);
  // Keys in Kamenický bytes now (Č is 80h there, ACh in Latin-2).
  const std::string kamenicky = InCodePage("Čapek", true);
  EXPECT_NE(ReadWholeFile(dir + "/KAM.IX0").find(kamenicky), std::string::npos);
  EXPECT_EQ(ReadWholeFile(dir + "/KAM.IX0").find(InCodePage("Čapek")), std::string::npos);

  // A directory of its own, since the database made on the way back is again named KNIHY and the
  // originals are still needed for comparing.
  const std::string back = MakeTempDir("convert-back");
  for (const char* suffix : {".DTA", ".IX0", ".IX1", ".IX2", ".DRI"}) {
    std::filesystem::copy_file(dir + "/KAM" + suffix, back + "/KAM" + suffix);
  }
  ASSERT_EQ(0, RunTool(back, "--codepage kam convert KAM KNIHY --to cp852").Code);
  for (const char* suffix : {".DTA", ".IX0", ".IX1", ".IX2", ".DRI"}) {
    // Covers the deleted record too: its slot is part of the data file and its position stands in
    // the list, so conversion must neither drop nor move it.
    EXPECT_EQ(ReadWholeFile(dir + "/KNIHY" + suffix), ReadWholeFile(back + "/KNIHY" + suffix)) << suffix;
  }

  // A letter Kamenický lacks: the record and field are named, nothing made.
  const std::string lacking = MakeTempDir("convert-lacking");
  // The first record could be converted and the second can't, so no file may be left from a
  // conversion that fails partway. Cp852 has Ł, or the fixture could not hold it.
  WriteDatabaseFiles(lacking, "KNIHY", Fields, {{"A", "B", "1"}, {"C", InCodePage("Łódź"), "2"}}, true);
  const ToolRun refused = RunTool(lacking, "convert KNIHY KAM --to kam");
  EXPECT_EQ(1, refused.Code);
  EXPECT_NE(refused.Err.find("Záznam č. 2, pole 2"), std::string::npos) << refused.Err;
  for (const auto& name : FilesIn(lacking)) EXPECT_EQ(name.find("KAM"), std::string::npos) << name;
}

TEST(ToolPack, DropsTheDeletedRecordsForGood) {
  const std::string dir = MakeKnihy("pack");
  // Taken before packing, to show afterwards that the live records and their order are unchanged.
  const std::string live = RunTool(dir, "export KNIHY").Out;
  const ToolRun packed = RunTool(dir, "pack KNIHY");
  ASSERT_EQ(0, packed.Code) << packed.Err;
  EXPECT_FALSE(FileExists(dir + "/KNIHY.DRI"));
  EXPECT_EQ(live, RunTool(dir, "export KNIHY").Out);
  EXPECT_EQ(0, RunTool(dir, "check KNIHY").Code);
  // 71 bytes of header and four slots of 43 make 243; before packing there were five slots, 286
  // bytes.
  EXPECT_EQ(ReadWholeFile(dir + "/KNIHY.DTA").size(), 17u + 3 * 18 + 4 * (13 + 25 + 5));
  ExpectProgramBrowses(dir, 4);
}

// The program itself, in a terminal of its own, with the database name open
// and waiting for a key.
std::unique_ptr<Terminal> OpenInTheProgram(const std::string& dir, const std::string& name) {
  // The database name is part of the terminal's name because the test keeps two of them running at
  // once.
  auto t = std::make_unique<Terminal>("lock" + name);
  t->Start(dir, std::string(TULKA_BIN) + " " + ZAZNAM_BIN);
  EXPECT_TRUE(t->WaitFor("Vlož jméno databáze"));
  t->Type(name);
  t->Keys({"Enter"});
  // Returning any earlier would let the tool run before the program has the database open. These
  // are EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
  EXPECT_TRUE(t->WaitFor(name + " připravena.")) << t->Screen();
  return t;
}

TEST(ToolLock, ADatabaseOpenInTheProgramIsRefusedAndLeftAlone) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is missing";
  const std::string dir = MakeKnihy("lock");
  WriteWholeFile(dir + "/in.csv", "Autor\r\nZeyer\r\n");
  // The new name of an import, held as well.
  WriteDatabaseFiles(dir, "CIL", Fields, Records(), true, {3});
  const std::unique_ptr<Terminal> knihy = OpenInTheProgram(dir, "KNIHY");
  const std::unique_ptr<Terminal> cil = OpenInTheProgram(dir, "CIL");
  // Listed once both programs are running, so whatever files they make themselves are in both
  // listings.
  const auto before = FilesIn(dir);
  const std::string data = ReadWholeFile(dir + "/KNIHY.DTA");
  const struct {
    const char* Args;
    const char* Held;
  } Cases[] = {{"info KNIHY", "KNIHY"},          {"check KNIHY", "KNIHY"},
               {"repair KNIHY", "KNIHY"},        {"repair --dry-run KNIHY", "KNIHY"},
               {"import KNIHY in.csv", "KNIHY"}, {"import --create CIL in.csv", "CIL"},
               {"pack --yes KNIHY", "KNIHY"},    {"export KNIHY", "KNIHY"},
               {"convert KNIHY JINA --to kam", "KNIHY"}};
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Args);
    const ToolRun run = RunTool(dir, c.Args);
    EXPECT_EQ(1, run.Code);
    // The message is compared whole, for commands that merely read as well as for those that
    // write: even info, check and a dry repair are refused.
    EXPECT_EQ(std::string("Databáze ") + c.Held +
                  " je otevřena v jiném programu (nejspíš v programu zaznam); zavřete ji tam a spusťte příkaz znovu.\n",
              run.Err);
  }
  EXPECT_EQ(before, FilesIn(dir));
  EXPECT_EQ(data, ReadWholeFile(dir + "/KNIHY.DTA"));
  const std::string listed = RunTool(dir, "list").Out;
  EXPECT_EQ(2u, CountOf(listed, "\totevřena v jiném programu\n")) << listed;
  EXPECT_EQ(listed.find("v pořádku"), std::string::npos) << listed;
  // Closed there, both are told as they are again.
  for (Terminal* t : {knihy.get(), cil.get()}) {
    t->Keys({"Escape"});
    EXPECT_TRUE(t->WaitFor(Terminal::End)) << t->Screen();
  }
  EXPECT_EQ(RunTool(dir, "list").Out.find("otevřena"), std::string::npos);
}

TEST(ToolInfo, TellsTheFieldsCountsAndFilesAsTheyStandOnDisk) {
  const std::string dir = MakeKnihy("info");
  // A file spelt in small letters is named so.
  ASSERT_EQ(0, rename((dir + "/KNIHY.IX1").c_str(), (dir + "/knihy.ix1").c_str()));
  const ToolRun run = RunTool(dir, "info KNIHY");
  ASSERT_EQ(0, run.Code) << run.Err;
  const std::string out = run.Out;
  EXPECT_NE(out.find("Databáze obsahuje 4 záznamy.\nPočet volných záznamů je "), std::string::npos) << out;
  EXPECT_NE(out.find("Jméno pole 2 je Název\nDélka pole 2 je 24\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nSmazaných záznamů 1\n"), std::string::npos) << out;
  // The list of files closes the output, so everything from here to the end is compared. KNIHY.DTA
  // is 17 + 3 * 18 + 5 * 43 = 286 bytes, deleted slot included, and KNIHY.DRI is its 4-byte mark
  // and one 4-byte position.
  const size_t files = out.find("Soubor ");
  ASSERT_NE(files, std::string::npos) << out;
  // The sizes of the fixture, each with its word in agreement.
  EXPECT_EQ("Soubor KNIHY.DTA: 286 bajtů\nSoubor KNIHY.IX0: 52 bajty\nSoubor knihy.ix1: 68 bajtů\n"
            "Soubor KNIHY.IX2: 44 bajty\nSoubor KNIHY.DRI: 8 bajtů\n",
            out.substr(files));
}

TEST(ToolUsage, ADatabaseThatDoesNotExistIsOneLine) {
  const std::string dir = MakeTempDir("nodb");
  // The input file does exist, so the database is the one thing the import can miss.
  WriteWholeFile(dir + "/in.csv", "Autor\r\nZeyer\r\n");
  for (const char* args : {"info NIC", "check NIC", "repair NIC", "export NIC", "import NIC in.csv", "pack -y NIC",
                           "convert NIC JINA --to kam"}) {
    SCOPED_TRACE(args);
    const ToolRun run = RunTool(dir, args);
    EXPECT_EQ(1, run.Code);
    EXPECT_EQ("Databáze neexistuje: NIC\n", run.Err);
  }
}

TEST(ToolUsage, AFileThatCannotBeReadOrWrittenIsToldWithItsReasonInCzech) {
  const std::string dir = MakeKnihy("file-errors");
  std::filesystem::create_directory(dir + "/adr");
  WriteWholeFile(dir + "/zamceny.csv", "Autor\r\n");
  // With no permissions left the file exists but can't be opened, which tells refused access apart
  // from a missing file.
  chmod((dir + "/zamceny.csv").c_str(), 0);
  const bool root = geteuid() == 0;   // whom no mode denies
  const struct {
    const char* Args;
    const char* Said;
  } Cases[] = {
      {"import KNIHY nic.csv", "nic.csv: soubor nelze otevřít: soubor nebo adresář neexistuje; nic nezapsáno.\n"},
      {"import KNIHY adr", "adr: soubor nelze otevřít: je to adresář; nic nezapsáno.\n"},
      {"import KNIHY zamceny.csv", "zamceny.csv: soubor nelze otevřít: přístup odepřen; nic nezapsáno.\n"},
      {"export KNIHY -o nic/x.csv", "Soubor nelze vytvořit: nic/x.csv: soubor nebo adresář neexistuje\n"},
      {"export KNIHY -o adr", "Soubor nelze vytvořit: adr: je to adresář\n"},
      {"export KNIHY -o /dev/full", "Soubor nelze zapsat: /dev/full: disk je plný\n"},
      {"list nic", "Adresář nelze otevřít: nic: soubor nebo adresář neexistuje\n"},
      {"list KNIHY.DTA", "Adresář nelze otevřít: KNIHY.DTA: není to adresář\n"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Args);
    // Root would read the file in spite of its mode, and the import would not fail as the case
    // expects.
    if (root && std::string(c.Args).find("zamceny") != std::string::npos) continue;
    const ToolRun run = RunTool(dir, c.Args);
    EXPECT_EQ(1, run.Code);
    EXPECT_EQ(c.Said, run.Err);
  }
}

TEST(ToolUsage, BadUsageIsExitTwoAndHelpAndVersionWork) {
  const std::string dir = MakeTempDir("usage");
  // Exit code 2 means the command line is wrong, 1 that a proper command failed. The export below
  // names a database that doesn't exist and still gives 2, so the format is judged first.
  EXPECT_EQ(2, RunTool(dir, "").Code);
  EXPECT_EQ(2, RunTool(dir, "frobnicate X").Code);
  EXPECT_EQ(2, RunTool(dir, "check").Code);
  EXPECT_EQ(2, RunTool(dir, "export X --format xml").Code);
  EXPECT_EQ(2, RunTool(dir, "convert A B").Code);
  const ToolRun help = RunTool(dir, "--help");
  EXPECT_EQ(0, help.Code);
  EXPECT_NE(help.Out.find("Použití: zaznam-tool"), std::string::npos);
  EXPECT_EQ(0, RunTool(dir, "-V").Code);
  EXPECT_EQ(1, RunTool(dir, "check NENI").Code);
  EXPECT_EQ(1, RunTool(dir, "check -- a.b").Code);
  // A listing marks a damaged database instead of passing it over.
  WriteDatabaseFiles(dir, "DOBRA", Fields, Records(), true);
  WriteDatabaseFiles(dir, "VADNA", Fields, Records(), true);
  std::filesystem::remove(dir + "/VADNA.IX1");
  const ToolRun list = RunTool(dir, "list");
  // The columns are name, fields, live records, deleted records, date and state. Nothing was
  // deleted in these two, hence 5 and 0.
  EXPECT_NE(list.Out.find("DOBRA\t3\t5\t0\t1980-03-05 14:07\tv pořádku\n"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("VADNA\t3\t5\t0\t1980-03-05 14:07\tpoškozena"), std::string::npos) << list.Out;
}

TEST(ToolUsage, ImportsOptionsOfWrongValuesAreBadUsageAndRightOnesWork) {
  // Lengths of 0 and 256 lie just outside the range, and an empty item between or after commas is
  // refused as well.
  const std::string BadLengths = "Nesprávná hodnota volby --lengths: délky polí jsou čísla 1 až 255 oddělená čárkami.";
  const std::string BadText =
      "Nesprávná hodnota volby --replace: TEXT smí mít jen znaky kódové stránky databáze a žádný řídicí znak.";
  const struct {
    const char* Args;
    int Code;
    std::string Said;   // the first line
  } Cases[] = {
      {"import --lengths 3,4 NOVA in.csv", 2, "Volba --lengths patří jen k příkazu import --create."},
      {"import --create --lengths 0,4 NOVA in.csv", 2, BadLengths},
      {"import --create --lengths 3,256 NOVA in.csv", 2, BadLengths},
      {"import --create --lengths 3,,4 NOVA in.csv", 2, BadLengths},
      {"import --create --lengths 3, NOVA in.csv", 2, BadLengths},
      {"import --create --lengths=x NOVA in.csv", 2, BadLengths},
      {"import --create --lengths= NOVA in.csv", 2, BadLengths},
      {"import --create --lengths 3,1000000000000 NOVA in.csv", 2, BadLengths},
      {"import --create --replace=Å NOVA in.csv", 2, BadText},
      {"--codepage kam import --create --replace ł NOVA in.csv", 2, BadText},
      {"import --create \"--replace=a$(printf '\\011')\" NOVA in.csv", 2, BadText},
      {"import --create --fill=1 NOVA in.csv", 2, "Nesprávná hodnota volby --fill"},
      {"import --create --replace=ł --translit --join-lines --fill --lengths 3,255 NOVA in.csv", 0,
       "Databáze NOVA vytvořena se 2 poli, dovezen 1 záznam; doplněn 1 řádek; nahrazeno 0 znaků; mezerou nahrazeno 0 "
       "konců řádků."},
      {"import --create --replace= --fill NOVA in.csv", 0,
       "Databáze NOVA vytvořena se 2 poli, dovezen 1 záznam; doplněn 1 řádek; nahrazeno 0 znaků."},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Args);
    const std::string dir = MakeTempDir("import-usage");
    // Two columns and a row with one cell: the right options below need --fill to complete it,
    // which is the one filled row their summary tells.
    WriteWholeFile(dir + "/in.csv", "A,B\r\nx\r\n");
    const ToolRun run = RunTool(dir, c.Args);
    EXPECT_EQ(c.Code, run.Code) << run.Err;
    // Just the first line is compared, as more may follow it. The summary of a successful import
    // is written to standard error too.
    EXPECT_EQ(c.Said, run.Err.substr(0, run.Err.find('\n')));
    // The new database exists exactly when the import succeeded; wrong options leave no data file
    // behind.
    EXPECT_EQ(c.Code == 0, FileExists(dir + "/NOVA.DTA"));
  }
}

}  // namespace
