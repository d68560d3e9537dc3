// tests/order_sessions_test.cpp — index files made by the program's record
// operations and by zaznam-tool's bulk work, judged by the tool's check:
// random sessions of inserts, changes, deletes and restores that check
// calls clean and repair leaves alone; rebuilds that give the program's own
// index files; an order that only removed entries make; a misplaced pair
// that are no neighbours; imports into a database that has records.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "store/store.h"
#include "tests/support/db_check.h"
#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"
#include "tests/support/fault_dos.h"
#include "tests/support/store_env.h"

namespace {

const std::vector<FixtureField> Fields = {{"Jmeno", 6}, {"Obec", 5}};

struct ToolRun {
  int Code = -1;
  std::string Err;
};

bool HasCH(const std::string& key) {
  for (size_t i = 0; i + 1 < key.size(); i++) {
    if ((key[i] == 'C' || key[i] == 'c') && (key[i + 1] == 'H' || key[i + 1] == 'h')) return true;
  }
  return false;
}

class OrderSessions : public StoreTest {
 protected:
  // Database T of fields and records (none by default), alone in the
  // directory, in page's build.
  void MakeDatabase(CodePage page, const std::vector<FixtureField>& fields = Fields,
                    const std::vector<std::vector<std::string>>& records = {}) {
    CloseStoreFiles();
    for (const std::string& name : HostFiles()) std::filesystem::remove_all(name);
    Page = page;
    DosNameCodePage = page;
    WriteDatabaseFiles(Dir, "T", fields, records, page == CodePage::Cp852);
    ChooseCollation(page);  // the fixture puts back the one of ConversionOn
    FieldCount = static_cast<int>(fields.size());
  }

  ToolRun Tool(const std::string& args) const {
    const std::string command = "cd '" + Dir + "' && " + ZAZNAM_TOOL_BIN + " -q --codepage " +
                                (Page == CodePage::Cp852 ? "cp852 " : "kam ") + args + " 2>.err </dev/null >/dev/null";
    const int status = std::system(command.c_str());
    ToolRun run;
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Err = ReadWholeFile(Dir + "/.err");
    std::filesystem::remove(Dir + "/.err");
    return run;
  }

  // Every file of the directory, by name.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : HostFiles()) files[name] = ReadHost(name);
    return files;
  }

  int32_t Add(const std::vector<std::string>& values) const {
    PString typed[MaxFields + 1];
    for (int k = 1; k <= FieldCount; k++)
      typed[k] = BytesText(k <= static_cast<int>(values.size()) ? values[k - 1] : std::string());
    AddRecord(typed, 1);
    return At().Entry.RecordPos;
  }
  static void Delete(int32_t position) {
    ASSERT_TRUE(FindLiveEntry(position, 1));
    DeleteCurrentRecord(1);
  }
  // As the restore command does it: the listed record loaded, the list's
  // positions handed over.
  static void Restore(int32_t position) {
    ASSERT_TRUE(OpenDeletionListIfAny());
    std::vector<int32_t> listed(static_cast<size_t>(ListedCount()));
    ASSERT_TRUE(ReadListed(listed.data(), static_cast<int64_t>(listed.size())));
    LoadRecord(true, position);
    RestoreListedRecord(position, listed.data(), static_cast<int32_t>(listed.size()), 1);
  }

  // A key of up to most of the symbols where barriers work: C, c, H, h,
  // letters between C and CH, digits, a space, Czech letters.
  std::string Key(std::mt19937& random, size_t least, size_t most) const {
    static const char* const Symbols[] = {"c", "h", "C", "H", "i", "d", "E", "1", " ", "ů", "a", "č"};
    std::string key;
    const size_t length = least + random() % (most - least + 1);
    while (key.size() < length) {
      std::string bytes;
      EXPECT_TRUE(Utf8ToCodePage(Page, Symbols[random() % std::size(Symbols)], &bytes));
      key += bytes;
    }
    return key;
  }

  CodePage Page = CodePage::Kamenicky;
  int FieldCount = 0;
};

// (a) A session of random inserts, changes, deletes and restores, its keys
// such that entries removed later steer where others go. (b) The tool's
// check finds nothing. (c) Repair, having nothing to mend, leaves every
// file as it was, byte for byte.
TEST_F(OrderSessions, ACheckFindsNothingInWhatTheProgramMakes) {
  std::mt19937 random(31337);
  for (int session = 0; session < 60; session++) {
    const CodePage page = session % 2 == 0 ? CodePage::Kamenicky : CodePage::Cp852;
    SCOPED_TRACE(testing::Message() << "session " << session);
    MakeDatabase(page);
    OpenStore("T");
    std::vector<int32_t> live, deleted;
    for (int step = 0; step < 40; step++) {
      const uint32_t roll = random() % 100;
      if (roll < 45 || live.empty()) {
        live.push_back(Add({Key(random, 1, 6), Key(random, 0, 5)}));
      } else if (roll < 70) {
        const int32_t position = live[random() % live.size()];
        ASSERT_TRUE(FindLiveEntry(position, 1));
        const uint8_t field = static_cast<uint8_t>(1 + random() % 2);
        ChangeCurrentField(field, BytesText(Key(random, field == 1 ? 1 : 0, field == 1 ? 6 : 5)), 1);
      } else if (roll < 88) {
        const size_t at = random() % live.size();
        Delete(live[at]);
        deleted.push_back(live[at]);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (!deleted.empty()) {
        const size_t at = random() % deleted.size();
        Restore(deleted[at]);
        live.push_back(deleted[at]);
        deleted.erase(deleted.begin() + static_cast<std::ptrdiff_t>(at));
      }
      if (HasFatalFailure()) return;
    }
    CloseStoreFiles();
    DropSpares();
    const ToolRun check = Tool("check T");
    EXPECT_EQ(0, check.Code) << check.Err;
    const auto before = Files();
    const ToolRun repair = Tool("repair T");
    EXPECT_EQ(0, repair.Code) << repair.Err;
    EXPECT_EQ(before, Files());
  }
}

// The tool's export of what random sessions leave, imported into a new
// database and exported again, is the same file byte for byte: the first
// index file of the new database keeps the rows' order, equal keys, digits,
// spaces and CH included.
TEST_F(OrderSessions, AnExportImportedAndExportedAgainIsTheSameFile) {
  std::mt19937 random(2027);
  for (int session = 0; session < 40; session++) {
    const CodePage page = session % 2 == 0 ? CodePage::Kamenicky : CodePage::Cp852;
    SCOPED_TRACE(testing::Message() << "session " << session);
    MakeDatabase(page);
    OpenStore("T");
    std::vector<int32_t> live;
    for (int step = 0; step < 40 || live.empty(); step++) {
      const uint32_t roll = random() % 100;
      if (roll < 55 || live.empty()) {
        // Short keys, so that many are equal.
        live.push_back(Add({Key(random, 1, 3), Key(random, 0, 3)}));
      } else if (roll < 80) {
        ASSERT_TRUE(FindLiveEntry(live[random() % live.size()], 1));
        const uint8_t field = static_cast<uint8_t>(1 + random() % 2);
        ChangeCurrentField(field, BytesText(Key(random, field == 1 ? 1 : 0, 3)), 1);
      } else {
        const size_t at = random() % live.size();
        Delete(live[at]);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
      }
      if (HasFatalFailure()) return;
    }
    CloseStoreFiles();
    DropSpares();
    for (const char* args : {"export T -o a.csv", "import --create U a.csv", "export U -o b.csv"}) {
      const ToolRun run = Tool(args);
      ASSERT_EQ(0, run.Code) << args << ": " << run.Err;
    }
    const std::string first = ReadWholeFile(Dir + "/a.csv");
    EXPECT_EQ(first, ReadWholeFile(Dir + "/b.csv"));
    EXPECT_EQ(0, Tool("check U").Code);
  }
}

// Records only added, their keys without CH: the index files that repair
// makes again from the data file are the program's own, byte for byte. The
// keys are mostly ones the collation cannot order (digits, spaces, letters
// outside the alphabet), whose place depends on the order of adding.
TEST_F(OrderSessions, ARebuildGivesTheIndexFilesOfAddingOneByOne) {
  std::mt19937 random(4711);
  for (int session = 0; session < 20; session++) {
    const CodePage page = session % 2 == 0 ? CodePage::Kamenicky : CodePage::Cp852;
    SCOPED_TRACE(testing::Message() << "session " << session);
    MakeDatabase(page);
    OpenStore("T");
    const int records = 5 + static_cast<int>(random() % 60);
    for (int j = 0; j < records; j++) {
      std::string name, town;
      do name = Key(random, 1, 6); while (HasCH(name));
      do town = Key(random, 0, 5); while (HasCH(town));
      Add({name, town});
    }
    CloseStoreFiles();
    DropSpares();
    const std::string made0 = ReadHost("T.IX0"), made1 = ReadHost("T.IX1");
    std::filesystem::remove("T.IX1");
    const ToolRun repair = Tool("repair T");
    EXPECT_EQ(0, repair.Code) << repair.Err;
    EXPECT_EQ(made0, ReadHost("T.IX0"));
    EXPECT_EQ(made1, ReadHost("T.IX1"));
  }
}

// Records of many equal values, digits, spaces and CH in both cases, some
// deleted: a rebuild within a budget of a few keys (runs through the
// scratch files, merged in several passes) makes every index file as the
// rebuild that holds all the keys does, byte for byte, and leaves no
// scratch file.
TEST_F(OrderSessions, ARebuildInATinyBudgetMakesTheSameIndexFiles) {
  const std::vector<FixtureField> fields = {{"Jmeno", 6}, {"Obec", 5}, {"Kod", 3}};
  Dos.LocalDateTime = PinnedClock;  // the headers of two rebuilds compare
  std::mt19937 random(2024);
  for (int session = 0; session < 12; session++) {
    const CodePage page = session % 2 == 0 ? CodePage::Kamenicky : CodePage::Cp852;
    SCOPED_TRACE(testing::Message() << "session " << session);
    std::vector<std::vector<std::string>> records;
    const int count = session < 2 ? session : 2 + static_cast<int>(random() % 300);
    for (int j = 0; j < count; j++) {
      if (j > 0 && random() % 4 == 0) {
        records.push_back(records[random() % records.size()]);
        continue;
      }
      records.push_back({Key(random, 0, 6), Key(random, 0, 5), std::to_string(random() % 30)});
    }
    std::vector<int> deleted;
    for (int j = 0; j < count; j++)
      if (random() % 5 == 0) deleted.push_back(j);
    CloseStoreFiles();
    for (const std::string& name : HostFiles()) std::filesystem::remove_all(name);
    Page = page;
    DosNameCodePage = page;
    WriteDatabaseFiles(Dir, "T", fields, records, page == CodePage::Cp852, deleted);
    ChooseCollation(page);
    const auto rebuilt = [&](int64_t budget) {
      OpenStore("T");
      RebuildReport report;
      RebuildFromDataFile(&report, nullptr, budget);
      CloseStoreFiles();
      DropSpares();
      return Files();
    };
    const auto held = rebuilt(BulkKeyBudget);
    for (const int64_t budget : {1, 300, 2000}) {
      SCOPED_TRACE(testing::Message() << "budget " << budget);
      EXPECT_EQ(held, rebuilt(budget));
    }
    for (const auto& [name, bytes] : held) EXPECT_FALSE(name.ends_with(".SR1") || name.ends_with(".SR2")) << name;
  }
}

// The program puts "poznámka číslo 49" in front of "poznámka číslo 4" when
// the entries that steered it are gone: "poznámka č" stops the "4", "cz"
// and "ch" go in front of "č" (ch ranks after č, and "cz" is compared with
// the H its folding leaves behind), and the "49" stops at "ch". No
// problem; the same order written by hand with clean keys is one, told for
// the pair even when they are no neighbours.
TEST_F(OrderSessions, ACheckTellsOrdersOnlyRemovedEntriesMakeFromImpossibleOnes) {
  const std::vector<FixtureField> notes = {{"Poznamka", 20}};
  for (CodePage page : {CodePage::Kamenicky, CodePage::Cp852}) {
    SCOPED_TRACE(page == CodePage::Kamenicky ? "Kamenicky" : "Latin-2");
    const bool kamenicky = page == CodePage::Kamenicky;
    MakeDatabase(page, notes);
    OpenStore("T");
    std::vector<int32_t> barriers;
    barriers.push_back(Add({InCodePage("poznámka č", kamenicky)}));
    const int32_t four = Add({InCodePage("poznámka číslo 4", kamenicky)});
    barriers.push_back(Add({InCodePage("poznámka cz", kamenicky)}));
    barriers.push_back(Add({InCodePage("poznámka ch", kamenicky)}));
    const int32_t fortyNine = Add({InCodePage("poznámka číslo 49", kamenicky)});
    for (int32_t position : barriers) Delete(position);
    CloseStoreFiles();
    DropSpares();
    const std::vector<CheckedEntry> entries = ReadIndex(Dir + "/T.IX0").Entries;
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ(fortyNine, entries[0].RecordPos);
    EXPECT_EQ(four, entries[1].RecordPos);
    const ToolRun check = Tool("check T");
    EXPECT_EQ(0, check.Code) << check.Err;
    EXPECT_NE(check.Err.find("je v pořádku"), std::string::npos) << check.Err;

    // a49 in front of a5 in front of a4: only a4 is told, behind a49.
    MakeDatabase(page, Fields, {{"a4", ""}, {"a5", ""}, {"a49", ""}});
    WriteWholeFile(Dir + "/T.IX0", IndexBytes({{FixtureRecordPos(Fields, 2), "a49"},
                                               {FixtureRecordPos(Fields, 1), "a5"},
                                               {FixtureRecordPos(Fields, 0), "a4"}}));
    const ToolRun misplaced = Tool("check T");
    EXPECT_EQ(1, misplaced.Code);
    EXPECT_EQ("index pole Jmeno (T.IX0), položka 3: klíč „a4“ stojí za klíčem „a49“, který se řadí za něj\n",
              misplaced.Err);
  }
}

// The CSV of the records' values, every cell quoted.
std::string Csv(CodePage page, const std::vector<std::vector<std::string>>& records) {
  std::string csv = "Jmeno,Obec\r\n";
  for (const auto& r : records) csv += "\"" + CodePageToUtf8(page, r[0]) + "\",\"" + CodePageToUtf8(page, r[1]) + "\"\r\n";
  return csv;
}

// Records imported into a database that has records: the index files are
// clean whatever the keys. With keys the collation orders totally (letters
// of the alphabet without CH, equal keys among them) they are the files of
// adding the records one by one.
TEST_F(OrderSessions, AnImportIntoADatabaseWithRecordsPlacesEachEntryAsAnAddWould) {
  std::mt19937 random(2024);
  for (int trial = 0; trial < 24; trial++) {
    const CodePage page = trial % 2 == 0 ? CodePage::Kamenicky : CodePage::Cp852;
    const bool total = trial >= 12;
    SCOPED_TRACE(testing::Message() << "trial " << trial << (total ? ", a total order" : ""));
    const auto key = [&](size_t least, size_t most) {
      if (!total) return Key(random, least, most);
      static const char* const Letters[] = {"a", "á", "b", "e", "é", "Ž", "z", "K", "ů"};
      std::string bytes, out;
      const size_t length = least + random() % (most - least + 1);
      while (out.size() < length) {
        EXPECT_TRUE(Utf8ToCodePage(page, Letters[random() % std::size(Letters)], &bytes));
        out += bytes;
      }
      return out;
    };
    MakeDatabase(page);
    OpenStore("T");
    const int before = 1 + static_cast<int>(random() % 40);
    std::vector<int32_t> live;
    for (int j = 0; j < before; j++) live.push_back(Add({key(1, 3), key(0, 3)}));
    if (!total) {
      // Removed entries steer the order of those left.
      for (int j = 0; j < before / 3; j++) {
        const size_t at = random() % live.size();
        Delete(live[at]);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    std::vector<std::vector<std::string>> records;
    const int added = 1 + static_cast<int>(random() % 60);
    for (int j = 0; j < added; j++) records.push_back({key(1, 3), key(0, 3)});
    CloseStoreFiles();
    DropSpares();
    const auto start = Files();

    WriteWholeFile(Dir + "/in.csv", Csv(page, records));
    const ToolRun imported = Tool("import T in.csv");
    ASSERT_EQ(0, imported.Code) << imported.Err;
    std::filesystem::remove(Dir + "/in.csv");
    const ToolRun check = Tool("check T");
    EXPECT_EQ(0, check.Code) << check.Err;
    if (!total) continue;

    const std::string import0 = ReadHost("T.IX0"), import1 = ReadHost("T.IX1");
    CloseStoreFiles();
    for (const std::string& name : HostFiles()) std::filesystem::remove_all(name);
    for (const auto& [name, bytes] : start) WriteHost(name, bytes);
    OpenStore("T");
    for (const auto& r : records) Add(r);
    CloseStoreFiles();
    EXPECT_EQ(ReadHost("T.IX0"), import0);
    EXPECT_EQ(ReadHost("T.IX1"), import1);
  }
}

}  // namespace
