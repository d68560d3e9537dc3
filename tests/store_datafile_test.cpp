// tests/store_datafile_test.cpp — opening the data file, its header and
// definitions, the checks, and the database lock.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/files.h"
#include "speech/messages.h"
#include "store/own.h"
#include "store/store.h"
#include "tests/support/db_fixture.h"
#include "tests/support/fake_driver.h"
#include "tests/support/fault_dos.h"
#include "tests/support/store_env.h"

namespace {

// A stored field is one length byte plus its characters, so a record takes 11 + 6 + 1 = 18 bytes;
// the zero-length field Nic still has its length byte.
const std::vector<FixtureField> Fields = {{"Jmeno", 10}, {"Rok", 5}, {"Nic", 0}};
const std::vector<std::vector<std::string>> Records = {{"Adam", "1990", ""}, {"Bara", "1985", ""}};

class DataFileTest : public StoreTest {
 protected:
  void MakeSampleDatabase() { WriteDatabaseFiles(Dir, "KNIHY", Fields, Records, false); }
  static void UseName() { NameDatabase(Str("KNIHY")); }
};

// Takes the place of Dos.Open and fails with a code other than "not found", so that a file that is
// there can be refused.
uint16_t OpenRefused(const PString&, DosHandle* handle) {
  *handle = DosNoHandle;
  return 13;   // EACCES
}

TEST_F(DataFileTest, OnlyAMissingFileCountsAsNotFound) {
  UseName();
  PendingIoError = 5;   // a stale error must not decide anything
  EXPECT_FALSE(OpenDataFile());
  EXPECT_FALSE(DataFile().IsOpen);
  EXPECT_EQ(std::vector<std::string>{ToStdString(Msg::FileNotFound)}, FakeDriver.Spoken);
  EXPECT_TRUE(HostFiles().empty());

  MakeSampleDatabase();
  FakeDriver.Spoken.clear();
  // The stale error is set again before an opening that succeeds; the last check below shows that
  // the opening discarded it.
  PendingIoError = 5;
  EXPECT_TRUE(OpenDataFile());
  EXPECT_TRUE(DataFile().IsOpen);
  EXPECT_EQ(2, Db().Header.LiveRecordCount);
  EXPECT_TRUE(FakeDriver.Spoken.empty());
  EXPECT_EQ(0, TakePendingIoError());
}

TEST_F(DataFileTest, UnreadableOrDamagedDataFilesEndTheProgram) {
  // Seventeen header bytes: a four-byte magic, four bytes that WriteHeader leaves alone, four of
  // last change, a little-endian record count (2) and one byte of field count (3).
  const std::string good = Unhex("0D3FE301 E0706500 E0706500 02000000 03");
  const struct { const char* Name; std::string Bytes; bool Refused; PString Message; int Code; } Cases[] = {
      {"ten bytes", good.substr(0, 10), false, Msg::CannotReadFile, 0},
      {"open refused", good, true, Msg::CannotReadFile, 0},
      {"wrong magic", Unhex("0D3FE302 E0706500 E0706500 02000000 03"), false, Msg::FileDamaged, 1},
      {"17 fields", Unhex("0D3FE301 E0706500 E0706500 02000000 11"), false, Msg::FileDamaged, 1},
      {"negative count", Unhex("0D3FE301 E0706500 E0706500 FFFFFFFF 03"), false, Msg::FileDamaged, 1},
  };
  UseName();
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    WriteHost("KNIHY.DTA", c.Bytes);
    if (c.Refused) Dos.Open = OpenRefused;
    // The opening runs in a death-test child, so its exit leaves this process to go on to the next
    // case. Dos.Open was replaced in this process and has to be put back here.
    EXPECT_EXIT(OpenDataFile(), testing::ExitedWithCode(c.Code), SaidPattern(c.Message));
    Dos.Open = HostDos.Open;
    EXPECT_EQ(c.Bytes, ReadHost("KNIHY.DTA"));
  }
}

TEST_F(DataFileTest, DefinitionsAreReadWithLongNamesCutAndShortFilesRefused) {
  MakeSampleDatabase();
  std::string bytes = ReadHost("KNIHY.DTA");
  // Definitions start at byte 17 and take 18 bytes each, so byte 35 is the second one's name
  // length. ReadFieldDefs cuts the 200 to the 16 characters a name has room for.
  bytes[17 + 18] = static_cast<char>(0xC8);   // field 2's name length 200
  WriteHost("KNIHY.DTA", bytes);
  UseName();
  OpenDataFile();
  ReadFieldDefs();
  EXPECT_EQ("Jmeno", ToStdString(Db().Fields[1].Name));
  EXPECT_EQ(16, Db().Fields[2].Name.Length);
  EXPECT_EQ(5, Db().Fields[2].Length);
  EXPECT_EQ(0, Db().Fields[3].Length);
  EXPECT_EQ(18, RecordSize());
  // 17 header bytes plus 3 definitions of 18 bytes give 71.
  EXPECT_EQ(71, RecordAreaStart());

  CloseStoreFiles();
  // These 40 bytes hold the header, the first definition and five bytes of the second, so
  // OpenDataFile still succeeds and ReadFieldDefs runs short.
  WriteHost("KNIHY.DTA", bytes.substr(0, 17 + 18 + 5));
  OpenDataFile();
  EXPECT_EXIT(ReadFieldDefs(), testing::ExitedWithCode(0), SaidPattern(Msg::CannotReadDefinitions));
}

TEST_F(DataFileTest, WriteHeaderStampsLastChangeAndKeepsEverythingElse) {
  MakeSampleDatabase();
  const std::string before = ReadHost("KNIHY.DTA");
  // A fixed clock makes the stamp in bytes 8 to 11 predictable.
  Dos.LocalDateTime = PinnedClock;
  UseName();
  OpenDataFile();
  SetRecordCount(3);   // as an insert leaves it
  WriteHeader();
  const std::string after = ReadHost("KNIHY.DTA");
  EXPECT_EQ(Unhex("0D3FE301 E0706500 CF635D58 03000000 03"), after.substr(0, 17));
  EXPECT_EQ(before.substr(17), after.substr(17));
}

TEST_F(DataFileTest, WriteHeaderWithoutAnOpenDataFileEndsAndCreatesNothing) {
  UseName();
  ASSERT_FALSE(OpenDataFile());
  // The child shares this directory, so a file it created would show in HostFiles below.
  EXPECT_EXIT(WriteHeader(), testing::ExitedWithCode(0), SaidPattern(Msg::CannotCreateFile));
  EXPECT_TRUE(HostFiles().empty());
}

TEST_F(DataFileTest, AnErrorNoCheckFollowedEndsTheProgramAtTheNextCheck) {
  FatalCheck(Msg::CannotWriteFile);   // nothing pending: returns, silent
  EXPECT_TRUE(FakeDriver.Spoken.empty());

  DosFile unopened;
  FileSeek(unopened, 10);
  EXPECT_EXIT(FatalCheck(Msg::CannotWriteFile), testing::ExitedWithCode(0), SaidPattern(Msg::CannotWriteFile));
}

// The lock: (a) a second program cannot open the database; (b) the lock
// survives the data file being reopened; (c) it goes with the program's end.
TEST_F(DataFileTest, TheLockKeepsASecondProgramOut) {
  MakeSampleDatabase();
  DosFile other;
  FileBind(other, Str("knihy.dta"));
  ASSERT_EQ(0, FileOpen(other));
  ASSERT_EQ(0, FileLock(other));
  UseName();
  EXPECT_EXIT(OpenDataFile(), testing::ExitedWithCode(0), SaidPattern(Msg::DatabaseInUse));
  // Closing gives up the rival lock; with it held, the openings below would end the test program
  // itself.
  FileClose(other);

  OpenDataFile();
  OpenDataFile();   // the first-record command opens it afresh
  EXPECT_TRUE(DataFile().IsOpen);
  EXPECT_EQ(2, Db().Header.LiveRecordCount);
  // A second handle may open the locked file; the refusal comes at FileLock.
  ASSERT_EQ(0, FileOpen(other));
  EXPECT_EQ(DosErrLocked, FileLock(other));
  TakePendingIoError();

  CloseStoreFiles();
  EXPECT_EQ(0, FileLock(other));
  FileClose(other);
}

}  // namespace
