// tests/store_create_test.cpp — a new database's files appear whole or not
// at all, and never over another database.
#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/files.h"
#include "speech/messages.h"
#include "store/own.h"
#include "store/store.h"
#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"
#include "tests/support/fault_child.h"
#include "tests/support/fault_dos.h"
#include "tests/support/store_env.h"

namespace {

DatabaseLayout Described;   // what the creation under test makes

class CreateTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Dos.LocalDateTime = PinnedClock;
  }
  // The dialogue's result: KNIHY with fields of lengths 10, 5 and 0, in
  // Described.
  static void DescribeSample() {
    NameDatabase(Str("KNIHY"));
    Described = DatabaseLayout{};
    Described.Header.Created = 0x006570E0;
    Described.Header.FieldCount = 3;
    const char* names[] = {"Jmeno", "Rok", "Nic"};
    const uint8_t lengths[] = {10, 5, 0};
    for (int k = 1; k <= 3; k++) {
      Described.Fields[k].Name = Str(names[k - 1]);
      Described.Fields[k].Length = lengths[k - 1];
    }
  }
};

const std::string SampleDataFile = Unhex(
    "0D3FE301 E0706500 CF635D58 00000000 03"
    "05 4A6D656E6F 0000000000000000000000 0A"
    "03 526F6B 00000000000000000000000000 05"
    "03 4E6963 00000000000000000000000000 00");

TEST_F(CreateTest, ANewDatabaseIsItsDataFileAndOneMagicPerIndex) {
  WriteHost("KNIHY.IX1", "stale entries of an older database");
  WriteHost("KNIHY.DRI", Unhex("DC12063B 47000000"));
  DescribeSample();
  EXPECT_TRUE(CreateDatabaseFiles(Described));
  EXPECT_EQ((std::vector<std::string>{"KNIHY.DTA", "KNIHY.IX0", "KNIHY.IX1", "KNIHY.IX2"}), HostFiles());
  ASSERT_EQ(71u, ReadHost("KNIHY.DTA").size());
  EXPECT_EQ(SampleDataFile, ReadHost("KNIHY.DTA"));
  for (const char* name : {"KNIHY.IX0", "KNIHY.IX1", "KNIHY.IX2"}) EXPECT_EQ(Unhex("3F25AD7E"), ReadHost(name)) << name;
  EXPECT_FALSE(DataFile().IsOpen);

  // It opens as any database, and it is locked from its first moment on.
  OpenStore("KNIHY");
  EXPECT_EQ(0, Db().Header.LiveRecordCount);
  EXPECT_EQ(18, RecordSize());
  DosFile other;
  FileBind(other, Str("KNIHY.DTA"));
  ASSERT_EQ(0, FileOpen(other));
  EXPECT_EQ(DosErrLocked, FileLock(other));
  TakePendingIoError();
  FileClose(other);
}

TEST_F(CreateTest, AnExistingDatabaseIsNeverTouched) {
  WriteDatabaseFiles(Dir, "KNIHY", {{"Jmeno", 10}}, {{"Adam"}}, false);
  const std::string data = ReadHost("KNIHY.DTA"), index = ReadHost("KNIHY.IX0");
  DescribeSample();
  EXPECT_EXIT((void)CreateDatabaseFiles(Described), testing::ExitedWithCode(0), SaidPattern(Msg::CannotCreateFile));
  EXPECT_EQ((std::vector<std::string>{"KNIHY.DTA", "KNIHY.IX0"}), HostFiles());
  EXPECT_EQ(data, ReadHost("KNIHY.DTA"));
  EXPECT_EQ(index, ReadHost("KNIHY.IX0"));
}

// Another program finishes creating the same database while this one writes
// its files: this one cannot put its data file in place, ends, and leaves the
// other's database whole.
uint16_t PlaceAfterAnotherProgram(const PString& from, const PString& to) {
  WriteWholeFile("KNIHY.DTA", SampleDataFile);
  return HostDos.PlaceNew(from, to);
}

TEST_F(CreateTest, TheSecondOfTwoCreationsEndsWithoutHarmingTheFirst) {
  DescribeSample();
  Dos.PlaceNew = PlaceAfterAnotherProgram;
  EXPECT_EXIT((void)CreateDatabaseFiles(Described), testing::ExitedWithCode(0), SaidPattern(Msg::CannotCreateFile));
  EXPECT_EQ((std::vector<std::string>{"KNIHY.DTA", "KNIHY.IX0", "KNIHY.IX1", "KNIHY.IX2"}), HostFiles());
  EXPECT_EQ(SampleDataFile, ReadHost("KNIHY.DTA"));
}

// Each file operation of a creation fails in turn: the program then ends
// with a message and leaves no file at all, or, when the failure did not
// matter, finishes with the whole database in place, as the next opening
// finds it (a journal it could not erase is litter that opening removes).
TEST_F(CreateTest, AFailureAtAnyStepLeavesNoFile) {
  const int32_t calls = CountFaultableCalls([] {
    DescribeSample();
    (void)CreateDatabaseFiles(Described);
    CloseStoreFiles();
  });
  for (const std::string& name : HostFiles()) std::remove(name.c_str());
  ASSERT_GT(calls, 10);
  for (int32_t n = 1; n <= calls; n++) {
    SCOPED_TRACE(testing::Message() << "failing call " << n);
    DescribeSample();
    // Ended without the exit steps: what is left is the creation's alone.
    const FailedRun run = RunWithFailingCall(n, [] {}, [] {
      (void)CreateDatabaseFiles(Described);
      std::_Exit(99);
    });
    ASSERT_GE(run.ExitCode, 0) << run.Said;
    if (run.ExitCode == 99) {
      OpenStore("KNIHY");
      CloseStoreFiles();
      EXPECT_EQ((std::vector<std::string>{"KNIHY.DTA", "KNIHY.IX0", "KNIHY.IX1", "KNIHY.IX2"}), HostFiles());
      EXPECT_EQ(SampleDataFile, ReadHost("KNIHY.DTA"));
    } else {
      EXPECT_EQ(0, run.ExitCode) << run.Said;
      EXPECT_EQ(std::vector<std::string>{}, HostFiles());
    }
    for (const std::string& name : HostFiles()) std::remove(name.c_str());
  }
}

}  // namespace
