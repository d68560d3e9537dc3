// tests/tool_table_test.cpp — the CSV and TSV tables of zaznam-tool: the
// writer's texts, the reader's rows, lines and errors, round trips through
// both, and Python's csv module as an independent reader and writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/store_env.h"
#include "tool/table.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Values that need the formats' quoting and escaping, and plain ones.
const Rows Awkward = {
    {"jméno", "poznámka", "cena"},
    {"Žluťoučký kůň", "úpěl ďábelské ódy", "12,50"},
    {"a,b", "\"uvozovky\"", "x\"y"},
    {" mezera", "mezera ", " "},
    {"", "", ""},
    {"řádek\nLF", "řádek\r\nCRLF", "řádek\rCR"},
    {""},
    {"tab\tulátor", "zpětné\\lomítko", "\\n"},
    {"\"", ",", "\r\n"},
    {"konec", "😀", "a b"},
};

// CSV also keeps a row of one empty cell at the very end.
Rows AwkwardFor(TableFormat format) {
  Rows rows = Awkward;
  // The writer gives this row as a quoted empty cell, which the reader keeps at the end of the
  // file. In TSV the same row would be a bare line end, and trailing line ends give no row.
  if (format == TableFormat::Csv) rows.push_back({""});
  return rows;
}

const char* NameOf(TableFormat format) { return format == TableFormat::Csv ? "csv" : "tsv"; }

std::string TextOf(TableFormat format, const Rows& rows) {
  std::string text;
  for (const auto& row : rows) text += RowText(format, row);
  return text;
}

// The physical lines text ends (CR LF, LF or CR each one).
int64_t LineEnds(const std::string& text) {
  int64_t n = 0;
  for (size_t i = 0; i < text.size(); i++) {
    // A CR LF pair is counted once, at its LF: a CR counts only when no LF follows it. "a\r\nb\r"
    // gives 2.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) n++;
  }
  return n;
}

// Gathers what a reader gave up to the point where it stopped, so that a test can compare rows,
// lines and the error after the reader is closed.
struct ReadResult {
  Rows Cells;
  std::vector<int64_t> Lines;   // RowLine of each row
  int Last = 0;                 // ReadRow's last answer: 0 the end, -1 an error
  std::string Error;
  int64_t ErrorLine = 0;
  int32_t ErrorColumn = 0;
};

// Every row of an open reader, until the end or an error.
ReadResult ReadAll(TableReader& reader) {
  ReadResult result;
  std::vector<std::string> cells;
  // The loop condition also stores the answer, so Last keeps the 0 or -1 that ended the loop. The
  // same cells vector is passed to every call; push_back takes a copy of it before the next row is
  // read.
  while ((result.Last = ReadRow(reader, &cells)) == 1) {
    result.Cells.push_back(cells);
    result.Lines.push_back(reader.RowLine);
  }
  result.Error = reader.Error;
  result.ErrorLine = reader.ErrorLine;
  result.ErrorColumn = reader.ErrorColumn;
  return result;
}

std::string Hex(const std::string& bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string out;
  // The bytes are taken as unsigned so that those from 80h up index Digits with 8 to 15 and not
  // with a negative number.
  for (const unsigned char b : bytes) {
    out.push_back(Digits[b >> 4]);
    out.push_back(Digits[b & 15]);
  }
  return out;
}

// Rows as the Python helper exchanges them: a line per row, each cell "."
// and its bytes in hex, cells separated by a space.
std::string HexRows(const Rows& rows) {
  std::string out;
  for (const auto& row : rows) {
    // The dot keeps an empty cell visible: {"a", ""} becomes ".61 .", while hex alone would leave
    // nothing after the space for a reader that splits at blanks.
    for (size_t i = 0; i < row.size(); i++) out += (i > 0 ? " ." : ".") + Hex(row[i]);
    out += "\n";
  }
  return out;
}

// The inverse of HexRows, also used for what the Python helper writes. Splitting at blanks finds
// the cells, and substr(1) takes off the dot, so the word "." gives an empty cell.
Rows RowsOfHex(const std::string& text) {
  Rows rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> row;
    std::string word;
    while (words >> word) row.push_back(Unhex(word.substr(1)));
    rows.push_back(row);
  }
  return rows;
}

// newline="" hands line ends to the csv module untouched; otherwise Python would translate a CR or
// CR LF inside a cell and the comparison would fail. Writing uses utf-8-sig, which puts a
// byte-order mark first, and reading uses plain utf-8, so the file given to "read" must have no
// mark. Cells cross as hex, which keeps their line breaks and blanks out of the exchange file's
// own layout.
const char* const PythonHelper = R"(import csv, sys
mode, src, dst = sys.argv[1:4]
if mode == "read":
    with open(src, newline="", encoding="utf-8") as f, open(dst, "w") as out:
        for row in csv.reader(f):
            out.write(" ".join("." + c.encode("utf-8").hex() for c in row) + "\n")
else:
    with open(src) as f, open(dst, "w", newline="", encoding="utf-8-sig") as out:
        w = csv.writer(out)
        for line in f:
            w.writerow([bytes.fromhex(t[1:]).decode("utf-8") for t in line.split()])
)";

// A fresh directory for each test (e2e.h's MakeTempDir), removed afterwards.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { Dir = MakeTempDir("table"); }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed removal does not disturb the
    // result of the test.
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }

  std::string PathOf(const std::string& name) const { return Dir + "/" + name; }

  // Returns the path so that the call can stand as an argument of OpenTable. A second Write of the
  // same name replaces the file, which the loops over cases rely on when they write "in" again and
  // again.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = PathOf(name);
    WriteWholeFile(path, bytes);
    return path;
  }

  // The rows of bytes read as a table file.
  ReadResult ReadBytes(const std::string& bytes, TableFormat format) const {
    TableReader reader;
    // An ASSERT returns without a value and so cannot stand in a function that returns one; EXPECT
    // records the failure and goes on.
    EXPECT_TRUE(OpenTable(reader, Write("in", bytes), format));
    ReadResult result = ReadAll(reader);
    CloseTable(reader);
    return result;
  }

  // Runs the Python helper; false when it fails.
  bool Python(const std::string& mode, const std::string& src, const std::string& dst) const {
    const std::string script = Write("helper.py", PythonHelper);
    // The single quotes hold each path together as one shell word, even with a blank in it. The
    // order of mode, src and dst is the one the script unpacks from sys.argv.
    const std::string command = "python3 '" + script + "' " + mode + " '" + src + "' '" + dst + "'";
    // Python ends with a nonzero code on an uncaught exception, so a row it cannot decode or write
    // also gives false here.
    return std::system(command.c_str()) == 0;
  }

  std::string Dir;
};

TEST(TableWriter, QuotesAndEscapesExactlyWhatNeedsIt) {
  // CSV quotes a cell that holds a comma, a quote, a CR or an LF, or that begins or ends with a
  // blank; a tab inside needs no quotes. A quote inside is doubled, so the cell of one quote is
  // written as four. TSV does not quote: tab, LF, CR and backslash become two-character escapes,
  // and commas, quotes and blanks stand as they are. CSV rows end with CR LF, TSV rows with LF.
  const struct { TableFormat Format; std::vector<std::string> Cells; std::string Text; } Cases[] = {
      {TableFormat::Csv, {"a", "Žluťoučký kůň", "a b"}, "a,Žluťoučký kůň,a b\r\n"},
      {TableFormat::Csv, {"a,b", "x\"y", "\""}, "\"a,b\",\"x\"\"y\",\"\"\"\"\r\n"},
      {TableFormat::Csv, {"a\rb", "a\nb", "a\r\nb"}, "\"a\rb\",\"a\nb\",\"a\r\nb\"\r\n"},
      {TableFormat::Csv, {" a", "a ", " ", "a\tb"}, "\" a\",\"a \",\" \",a\tb\r\n"},
      {TableFormat::Csv, {"", "", ""}, ",,\r\n"},
      {TableFormat::Csv, {""}, "\"\"\r\n"},   // not a blank line
      {TableFormat::Tsv, {"a", "Žluťoučký kůň", "a b", " ", ",\""}, "a\tŽluťoučký kůň\ta b\t \t,\"\n"},
      {TableFormat::Tsv, {"a\tb", "c\\d", "\\t"}, "a\\tb\tc\\\\d\t\\\\t\n"},
      {TableFormat::Tsv, {"a\nb\rc\r\n", "", ""}, "a\\nb\\rc\\r\\n\t\t\n"},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(RowText(c.Format, c.Cells), c.Text);
  }
}

TEST(TableFormats, GuessedFromTheName) {
  // Only the ending after the last dot counts, without regard to case: "a.tsv.csv" is CSV, and the
  // .csv of a directory does not hide a .TSV file in it. A name without a dot, "-" for standard
  // input and an unknown ending all fall back to CSV.
  const struct { const char* Path; TableFormat Format; } Cases[] = {
      {"a.tsv", TableFormat::Tsv}, {"dir.csv/A.TSV", TableFormat::Tsv}, {"x.Tab", TableFormat::Tsv},
      {"a.csv", TableFormat::Csv}, {"a.tsv.csv", TableFormat::Csv},    {"tsv", TableFormat::Csv},
      {"-", TableFormat::Csv},     {"a.txt", TableFormat::Csv},        {"", TableFormat::Csv},
  };
  for (const auto& c : Cases) EXPECT_EQ(FormatOfName(c.Path), c.Format) << c.Path;
}

TEST_F(TableTest, RowsLineEndsAndTheByteOrderMark) {
  const struct { TableFormat Format; std::string Bytes; Rows Cells; std::vector<int64_t> Lines; } Cases[] = {
      {TableFormat::Csv, "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {TableFormat::Csv, "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {TableFormat::Csv, "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {TableFormat::Csv, "a\r\nb\nc\rd", {{"a"}, {"b"}, {"c"}, {"d"}}, {1, 2, 3, 4}},
      {TableFormat::Csv, "\xEF\xBB\xBFjm\xC3\xA9no,x\r\n", {{"jméno", "x"}}, {1}},
      {TableFormat::Csv, "\xEF\xBB\xBF", {}, {}},
      {TableFormat::Csv, "", {}, {}},
      {TableFormat::Csv, "\r\n", {}, {}},
      {TableFormat::Csv, "a\r\n\r\n\n\r", {{"a"}}, {1}},   // trailing row ends give no row
      {TableFormat::Csv, "a\n\n\r\nb\n\n", {{"a"}, {""}, {""}, {"b"}}, {1, 2, 3, 4}},
      {TableFormat::Csv, "\na", {{""}, {"a"}}, {1, 2}},
      {TableFormat::Csv, "a,\n,\n\"\"", {{"a", ""}, {"", ""}, {""}}, {1, 2, 3}},
      {TableFormat::Csv, "\"a\r\nb\",\"c\rd\"\n\"e\nf\"\r\ng", {{"a\r\nb", "c\rd"}, {"e\nf"}, {"g"}}, {1, 4, 6}},
      {TableFormat::Csv, "\"\"\"\",\"a\"\"\",\",\"", {{"\"", "a\"", ","}}, {1}},
      {TableFormat::Csv, " a , b ", {{" a ", " b "}}, {1}},
      {TableFormat::Csv, "\xF0\x9F\x98\x80,\xC5\xBD", {{"😀", "Ž"}}, {1}},
      {TableFormat::Tsv, "a\tb\nc\td\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {TableFormat::Tsv, "a\tb\r\nc\t\r\n", {{"a", "b"}, {"c", ""}}, {1, 2}},
      {TableFormat::Tsv, "\xEF\xBB\xBF" "a,\"b\"\n\n\\\\x\\t\n\n", {{"a,\"b\""}, {""}, {"\\x\t"}}, {1, 2, 3}},
  };
  for (const auto& c : Cases) {
    // PrintToString shows CR, LF and other unprintable bytes as escapes, so a failing case can be
    // told from its neighbours.
    SCOPED_TRACE(testing::Message() << NameOf(c.Format) << " " << testing::PrintToString(c.Bytes));
    const ReadResult got = ReadBytes(c.Bytes, c.Format);
    EXPECT_EQ(got.Last, 0) << got.Error;
    EXPECT_EQ(got.Cells, c.Cells);
    EXPECT_EQ(got.Lines, c.Lines);
  }
}

TEST_F(TableTest, ErrorsSayWhatAndWhere) {
  const std::string Header = "jm\xC3\xA9no,pozn\xC3\xA1mka\r\n";   // line 1
  // The literal is split before "dky" because d is a hex digit and would otherwise be read as part
  // of the escape \xA1.
  const std::string Broken = "\"dva\r\n\xC5\x99\xC3\xA1" "dky\",x\r\n";  // lines 2 and 3
  const struct { TableFormat Format; std::string Bytes; size_t RowsBefore; const char* Error; int64_t Line; int32_t Column; } Cases[] = {
      {TableFormat::Csv, Header + "a,\"b", 1, "neuzavřené uvozovky", 2, 2},
      {TableFormat::Csv, Header + "a,\"b\r\nc\r\n", 1, "neuzavřené uvozovky", 2, 2},
      {TableFormat::Csv, Header + "\"a\"b,c\r\n", 1, "znak za uzavíracími uvozovkami", 2, 1},
      {TableFormat::Csv, Header + "a,\"b\r\nc\" \r\n", 1, "znak za uzavíracími uvozovkami", 3, 2},
      {TableFormat::Csv, Header + "a,b\"c\r\n", 1, "uvozovky uvnitř hodnoty bez uvozovek", 2, 2},
      {TableFormat::Csv, Header + "a,\xFF\r\n", 1, "neplatné UTF-8", 2, 2},
      // A row on line 3 after a header whose quoted name breaks line 1.
      {TableFormat::Csv, "\"a\nb\",c\nd,e\"\n", 1, "uvozovky uvnitř hodnoty bez uvozovek", 3, 2},
      // A row on line 4 after a quoted value with a line break on line 2.
      {TableFormat::Csv, Header + Broken + "x\"y,z\r\n", 2, "uvozovky uvnitř hodnoty bez uvozovek", 4, 1},
      {TableFormat::Csv, Header + Broken + "a,\"b\r\n", 2, "neuzavřené uvozovky", 4, 2},
      {TableFormat::Csv, Header + "\"x\ny\xC4\",b\r\n", 1, "neplatné UTF-8", 3, 1},   // in the cell's second line
      {TableFormat::Csv, "a,b\nc\xC0\xAF", 1, "neplatné UTF-8", 2, 1},    // overlong
      {TableFormat::Csv, "a,b\nc,\xED\xA0\x80", 1, "neplatné UTF-8", 2, 2},  // surrogate
      {TableFormat::Csv, "\xF4\x90\x80\x80", 0, "neplatné UTF-8", 1, 1},   // past 10FFFFh
      {TableFormat::Csv, "a,\xE2\x82", 0, "neplatné UTF-8", 1, 2},          // cut short
      {TableFormat::Tsv, "a\tb\nc\\x\td\n", 1, "neplatná sekvence se zpětným lomítkem", 2, 1},
      {TableFormat::Tsv, "a\tb\\\n", 0, "neplatná sekvence se zpětným lomítkem", 1, 2},
      {TableFormat::Tsv, "a\tb\\", 0, "neplatná sekvence se zpětným lomítkem", 1, 2},
      {TableFormat::Tsv, "a\tb\n\\n\\\\\t\xC3(\n", 1, "neplatné UTF-8", 2, 2},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(testing::Message() << NameOf(c.Format) << " " << testing::PrintToString(c.Bytes));
    TableReader reader;
    ASSERT_TRUE(OpenTable(reader, Write("in", c.Bytes), c.Format));
    const ReadResult got = ReadAll(reader);
    EXPECT_EQ(got.Last, -1);
    EXPECT_EQ(got.Cells.size(), c.RowsBefore);
    EXPECT_EQ(got.Error, c.Error);
    EXPECT_EQ(got.ErrorLine, c.Line);
    EXPECT_EQ(got.ErrorColumn, c.Column);
    std::vector<std::string> cells;
    // An error is final: a further call must answer -1 again and not go on from the middle of the
    // broken row.
    EXPECT_EQ(ReadRow(reader, &cells), -1);   // and stays
    CloseTable(reader);
  }
}

TEST_F(TableTest, RowsComeBackAsWrittenWithTheirLines) {
  for (TableFormat format : {TableFormat::Csv, TableFormat::Tsv}) {
    SCOPED_TRACE(NameOf(format));
    const Rows rows = AwkwardFor(format);
    std::vector<int64_t> lines;
    std::string text;
    for (const auto& row : rows) {
      lines.push_back(1 + LineEnds(text));
      text += RowText(format, row);
    }
    const ReadResult got = ReadBytes(text, format);
    EXPECT_EQ(got.Last, 0) << got.Error;
    EXPECT_EQ(got.Cells, rows);
    EXPECT_EQ(got.Lines, lines);
  }
}

// Runs of plain bytes, line ends, doubled quotes and escapes cut by the edge
// of a read chunk.
TEST_F(TableTest, ChunkEdgesCutNothing) {
  for (TableFormat format : {TableFormat::Csv, TableFormat::Tsv}) {
    // The first cell's length pushes everything after it one byte further each time, so the bytes
    // lying across offset 65536 differ from round to round. In CSV, k = 65535 puts the CR of the
    // first row at 65535 and its LF at 65536, and k = 65531 parts the two halves of the doubled
    // quote in the same way.
    for (size_t k = 65528; k <= 65540; k++) {
      SCOPED_TRACE(testing::Message() << NameOf(format) << " " << k);
      // The last row holds a second long run, so a plain cell is also read across a later stretch
      // of the file.
      const Rows rows = {{std::string(k, 'x')}, {"a\"b", "c\r\nd", "\\\t"}, {"č"}, {std::string(k, 'y'), "e"}};
      const ReadResult got = ReadBytes(TextOf(format, rows), format);
      EXPECT_EQ(got.Last, 0) << got.Error;
      EXPECT_EQ(got.Cells, rows);
    }
  }
}

TEST_F(TableTest, RewindGivesTheSameRowsAgain) {
  const Rows rows = AwkwardFor(TableFormat::Csv);
  // The mark must be skipped again after each rewind; otherwise it would turn up in front of the
  // first cell of the second reading.
  const std::string path = Write("in.csv", "\xEF\xBB\xBF" + TextOf(TableFormat::Csv, rows));
  TableReader reader;
  ASSERT_TRUE(OpenTable(reader, path, TableFormat::Csv));
  std::vector<std::string> cells;
  ASSERT_EQ(ReadRow(reader, &cells), 1);
  // Two rows are taken first so that the first rewind starts from the middle of the file; the
  // second one starts from its end.
  ASSERT_EQ(ReadRow(reader, &cells), 1);
  ASSERT_TRUE(RewindTable(reader));
  EXPECT_EQ(ReadAll(reader).Cells, rows);
  ASSERT_TRUE(RewindTable(reader));
  const ReadResult again = ReadAll(reader);
  EXPECT_EQ(again.Cells, rows);
  // Rewinding also sets the line count back, so that errors found in a second pass name the right
  // lines.
  EXPECT_EQ(again.Lines.front(), 1);
  CloseTable(reader);

  // Standard input, read whole.
  ASSERT_NE(std::freopen(path.c_str(), "rb", stdin), nullptr);
  // The reader is used again after CloseTable, now for "-", which reads the stdin that was just
  // pointed at the file. A rewind must work here as well, though the name gives no path to open
  // again.
  ASSERT_TRUE(OpenTable(reader, "-", TableFormat::Csv));
  EXPECT_EQ(ReadAll(reader).Cells, rows);
  ASSERT_TRUE(RewindTable(reader));
  EXPECT_EQ(ReadAll(reader).Cells, rows);
  CloseTable(reader);
  // Takes stdin off the file, which TearDown removes, so that later tests in this process find an
  // empty input.
  ASSERT_NE(std::freopen("/dev/null", "rb", stdin), nullptr);
}

TEST_F(TableTest, AFileThatCannotBeOpenedIsSaid) {
  TableReader reader;
  EXPECT_FALSE(OpenTable(reader, PathOf("missing.csv"), TableFormat::Csv));
  EXPECT_FALSE(reader.Error.empty());
  // Closing is allowed after a failed open too, so callers need no separate path for it.
  CloseTable(reader);
}

TEST_F(TableTest, PythonsCsvModuleReadsWhatIsWrittenAndWritesWhatIsRead) {
  // Tries the import itself, not just the interpreter, and discards its output; without Python the
  // test is skipped rather than failed.
  if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
  const Rows rows = AwkwardFor(TableFormat::Csv);

  // Written here, read by Python.
  const std::string ours = Write("ours.csv", TextOf(TableFormat::Csv, rows));
  ASSERT_TRUE(Python("read", ours, PathOf("ours.hex")));
  // The rows pass through our writer, Python's reader and the hex form, so a difference here
  // points at text that an independent reader understands otherwise.
  EXPECT_EQ(RowsOfHex(ReadWholeFile(PathOf("ours.hex"))), rows);

  // Written by Python (with a byte-order mark), read here.
  const std::string wanted = Write("theirs.hex", HexRows(rows));
  ASSERT_TRUE(Python("write", wanted, PathOf("theirs.csv")));
  const ReadResult got = ReadBytes(ReadWholeFile(PathOf("theirs.csv")), TableFormat::Csv);
  EXPECT_EQ(got.Last, 0) << got.Error;
  // Cells are compared and not the bytes of the two CSV files, since two correct writers may
  // choose to quote different cells.
  EXPECT_EQ(got.Cells, rows);
}

TEST_F(TableTest, AHundredThousandRowsOfSixteenCellsReadBackWhole) {
  for (TableFormat format : {TableFormat::Csv, TableFormat::Tsv}) {
    SCOPED_TRACE(NameOf(format));
    std::vector<std::string> row;
    // Cells 4, 8 and 12 hold a comma and quotes, so each CSV row mixes quoted and plain cells.
    // Cell 0 is only a place for the row number set below.
    for (int k = 0; k < 16; k++) row.push_back("hodnota " + std::to_string(k) + (k % 4 == 0 ? ", \"č\"" : "ž"));
    std::string text;
    for (int i = 0; i < 100000; i++) {
      // The number makes every row different, so a lost, repeated or swapped row cannot pass for
      // its neighbour.
      row[0] = std::to_string(i);
      text += RowText(format, row);
    }
    TableReader reader;
    // The file is written once per format and read through one open reader, row by row, without
    // collecting the rows.
    ASSERT_TRUE(OpenTable(reader, Write("big", text), format));
    std::vector<std::string> cells;
    int count = 0;
    while (ReadRow(reader, &cells) == 1) {
      row[0] = std::to_string(count++);
      if (cells != row) break;
    }
    EXPECT_EQ(count, 100000);
    EXPECT_EQ(reader.Error, "");
    CloseTable(reader);
  }
}

}  // namespace
