// tests/status_test.cpp — the spoken status report.
// In process with the fake driver and a faked Dos.FreeSpace for the dates
// and the estimate; on the real programs under the scripted driver for the
// report as a whole in both builds, with the clock frozen where the stamp of
// LastChange is heard.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "dos/dos.h"
#include "speech/speech.h"
#include "store/layout.h"
#include "store/store.h"
#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_driver.h"
#include "tests/support/store_env.h"

namespace {

PString Text(const std::string& bytes) { return BytesText(bytes); }

PackedDateTime At(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute) {
  return PackDateTime(DosDateTime{year, month, day, hour, minute, 0});
}

int64_t FakeFree = 0;
int64_t FakeFreeSpace() { return FakeFree; }

class StatusReportTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    SavedDos = Dos;
    Dos.FreeSpace = FakeFreeSpace;
    SetFields({10, 5, 0});
    FakeFree = 840;
  }
  void TearDown() override {
    Dos = SavedDos;
    ConversionOn = false;
    StoreTest::TearDown();
  }

  // KNIHY opened with fields P1, P2, ... of the lengths given (field 1 named
  // firstName when one is given) and one record, its dates those the
  // report is to tell.
  void SetFields(const std::vector<uint8_t>& lengths, const std::string& firstName = "") {
    CloseStoreFiles();
    std::vector<FixtureField> fields;
    for (size_t i = 0; i < lengths.size(); i++) fields.push_back({"P" + std::to_string(i + 1), lengths[i]});
    if (!firstName.empty()) fields[0].Name = firstName;
    WriteDatabaseFiles(Dir, "KNIHY", fields, {std::vector<std::string>(lengths.size())}, false, {},
                       At(1980, 3, 5, 14, 7), At(1980, 10, 1, 9, 30));
    OpenStore("KNIHY");
  }

  // The report as the driver gets it.
  static std::vector<std::string> Report() {
    FakeDriver.Spoken.clear();
    StatusReport();
    return FakeDriver.Spoken;
  }

  DosCalls SavedDos;
};

TEST_F(StatusReportTest, DateAndTimeAreSpokenWithoutPadding) {
  struct Case {
    PackedDateTime When;
    const char* Spoken;
  } cases[] = {
      {At(1980, 3, 5, 14, 7), "5. března 1980, 14:7"},
      {At(1980, 10, 1, 9, 30), "1. října 1980, 9:30"},
      {At(2107, 12, 31, 0, 0), "31. prosince 2107, 0:0"},
      {At(1999, 1, 9, 5, 59), "9. ledna 1999, 5:59"},
      // A damaged header: the month has no name and is spoken as its number.
      {At(1990, 13, 2, 8, 1), "2. 13 1990, 8:1"},
      {At(1990, 0, 2, 8, 1), "2. 0 1990, 8:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Spoken);
    EXPECT_EQ(ToStdString(DateTimeText(c.When)), InCodePage(c.Spoken, true));
  }
}

// The whole report in order; the Latin-2 build converts the program's words
// but leaves the database name and the field names as typed.
TEST_F(StatusReportTest, EveryLineInOrderInBothBuilds) {
  for (bool kamenicky : {true, false}) {
    SCOPED_TRACE(kamenicky ? "Kamenický" : "Latin-2");
    ConversionOn = !kamenicky;
    const std::string zabyName = InCodePage("ŽÁBY", kamenicky);     // typed in the build's code page
    const std::string kusyName = InCodePage("Počet kusů", kamenicky);
    SetFields({10, 5, 0}, kusyName);
    NameDatabase(Text(zabyName));
    const std::vector<std::string> expected = {
        InCodePage("Databáze ", kamenicky) + zabyName + InCodePage(" vytvořena 5. března 1980, 14:7.", kamenicky),
        InCodePage("Poslední změna 1. října 1980, 9:30", kamenicky),
        InCodePage("Databáze obsahuje 1 záznamů.", kamenicky),
        InCodePage("Počet volných záznamů je 20", kamenicky),
        InCodePage("Počet polí je 3", kamenicky),
        InCodePage("Jméno pole 1 je ", kamenicky), kusyName, InCodePage("Délka pole 1 je 10", kamenicky),
        InCodePage("Jméno pole 2 je ", kamenicky), "P2", InCodePage("Délka pole 2 je 5", kamenicky),
        InCodePage("Jméno pole 3 je ", kamenicky), "P3", InCodePage("Délka pole 3 je 0", kamenicky),
    };
    EXPECT_EQ(Report(), expected);
  }
}

// 2 * RecordSize + 6 bytes a record, the free space counted in 64 bits and
// the estimate spoken as at most the largest signed 32-bit number.
TEST_F(StatusReportTest, FreeRecordEstimate) {
  const std::vector<uint8_t> small = {10, 5, 0};            // RecordSize 18, 42 a record
  const std::vector<uint8_t> widest(16, 255);               // RecordSize 4096, 8198 a record
  struct Case {
    const std::vector<uint8_t>* Lengths;
    int64_t Free;
    const char* Estimate;
  } cases[] = {
      {&small, 840, "20"},
      {&small, 881, "20"},
      {&small, 41, "0"},
      {&small, 0, "0"},
      {&small, -1, "0"},                                    // free space unknown
      {&small, 42LL * 100000000, "100000000"},              // above 2^31 bytes
      {&small, 42LL * 2147483647 + 41, "2147483647"},
      {&small, 1LL << 60, "2147483647"},
      {&widest, 8198LL * 3 + 8197, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Free) + " free");
    SetFields(*c.Lengths);
    FakeFree = c.Free;
    const auto said = Report();
    ASSERT_GE(said.size(), 4u);
    EXPECT_EQ(said[3], InCodePage(std::string("Počet volných záznamů je ") + c.Estimate, true));
  }
  SetFields(widest);
  EXPECT_EQ(RecordSize(), 4096);
  const auto said = Report();
  EXPECT_EQ(said[4], InCodePage("Počet polí je 16", true));
  EXPECT_EQ(said.back(), InCodePage("Délka pole 16 je 255", true));
}

// ---- On the real programs ----

const std::vector<FixtureField> CzechFields = {{"Počet kusů", 10}, {"Autor", 5}, {"X", 0}};

// The report after an insert has stamped LastChange under a frozen clock;
// the field name with Czech letters is spoken as typed in each build.
TEST(StatusReportRun, ReportsTheOpenDatabase) {
  const std::string faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  if (!FileExists(faketime)) GTEST_SKIP() << "faketime is not installed (scripts/deps installs it)";
  for (bool kamenicky : {false, true}) {
    SCOPED_TRACE(kamenicky ? "zaznam-kam" : "zaznam");
    const std::string dir = MakeTempDir(kamenicky ? "status-kam" : "status");
    std::vector<FixtureField> fields = CzechFields;
    fields[0].Name = InCodePage("Počet kusů", kamenicky);
    WriteDatabaseFiles(dir, "KNIHY", fields, {{"Babicka", "BN", ""}}, !kamenicky);
    const ScriptRun run =
        Play(dir, {"key KeyStatus", "key KeyInsertRecord", "line Dedecek", "line", "line", "key KeyStatus"}, true,
             {"LD_PRELOAD=" + faketime, "FAKETIME=@2024-01-02 03:04:00",
              // a sanitized build wants its runtime loaded first
              "ASAN_OPTIONS=verify_asan_link_order=0"},
             kamenicky)
            .Run;
    const auto per = SaysPerKey(run, "KeyStatus");
    ASSERT_EQ(per.size(), 2u) << run.Transcript;
    ASSERT_EQ(per[0].size(), 14u) << run.Transcript;
    ASSERT_EQ(per[1].size(), 14u) << run.Transcript;
    const std::vector<std::string>& says = per[0];
    auto Said = [&](const std::string& utf8) { return SayLine(utf8, kamenicky); };
    const std::vector<std::string> first = {
        Said("Databáze KNIHY vytvořena 5. března 1980, 14:7."),
        Said("Poslední změna 5. března 1980, 14:7"),
        Said("Databáze obsahuje 1 záznamů."),
    };
    EXPECT_EQ(std::vector<std::string>(says.begin(), says.begin() + 3), first);
    EXPECT_EQ(says[3].rfind("say \"Počet volných záznamů je ", 0), 0u) << says[3];
    const std::vector<std::string> layout = {
        Said("Počet polí je 3"),
        Said("Jméno pole 1 je "), Said("Počet kusů"), Said("Délka pole 1 je 10"),
        Said("Jméno pole 2 je "), Said("Autor"), Said("Délka pole 2 je 5"),
        Said("Jméno pole 3 je "), Said("X"), Said("Délka pole 3 je 0"),
    };
    EXPECT_EQ(std::vector<std::string>(says.begin() + 4, says.begin() + 14), layout);
    EXPECT_EQ(per[1][1], Said("Poslední změna 2. ledna 2024, 3:4"));
    EXPECT_EQ(per[1][2], Said("Databáze obsahuje 2 záznamů."));
  }
}

}  // namespace
