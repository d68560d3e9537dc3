// tests/store_deletions_test.cpp — opening, creating and appending to the
// deletion list.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/files.h"
#include "speech/messages.h"
#include "store/store.h"
#include "tests/support/fake_driver.h"
#include "tests/support/store_env.h"

namespace {

const std::string Magic = Unhex("DC12063B");

class DeletionListTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    DatabaseName = Str("KNIHY");
  }
};

uint16_t OpenFails(const PString&, DosHandle* handle) {
  *handle = DosNoHandle;
  return 5;   // EIO: there, but unreadable
}
uint16_t CreateNewFails(const PString&, uint32_t, DosHandle* handle) {
  *handle = DosNoHandle;
  return 28;  // ENOSPC
}
uint16_t WriteFails(DosHandle, int64_t, const void*, uint32_t, uint32_t* done) {
  *done = 0;
  return 28;
}

TEST_F(DeletionListTest, AMissingListIsCreatedOnlyWhenAskedFor) {
  OpenDeletionList(false);
  EXPECT_TRUE(NotFound);
  EXPECT_FALSE(DeletionListOpen);
  EXPECT_TRUE(FakeDriver.Spoken.empty());
  EXPECT_TRUE(HostFiles().empty());

  NotFound = false;
  OpenDeletionList(true);
  EXPECT_TRUE(DeletionListOpen);
  EXPECT_FALSE(NotFound);
  EXPECT_EQ(std::vector<std::string>{"KNIHY.DRI"}, HostFiles());
  EXPECT_EQ(Magic, ReadHost("KNIHY.DRI"));

  AppendDeletion(71);
  AppendDeletion(89);
  EXPECT_EQ(Magic + Unhex("47000000 59000000"), ReadHost("KNIHY.DRI"));
}

TEST_F(DeletionListTest, AnOpenListIsLeftAsItIs) {
  WriteHost("KNIHY.DRI", Magic);
  OpenDeletionList(false);
  ASSERT_TRUE(DeletionListOpen);
  FileSeek(DeletionListFile, 2);
  OpenDeletionList(true);
  EXPECT_EQ(2, FilePos(DeletionListFile));
  EXPECT_EQ(Magic, ReadHost("KNIHY.DRI"));
}

// 13 bytes: two positions and a stray byte, which the next position covers.
TEST_F(DeletionListTest, APositionGoesAfterTheWholePositionsWhereverTheFileStands) {
  WriteHost("KNIHY.DRI", Magic + Unhex("47000000 59000000 AA"));
  OpenDeletionList(true);
  FileSeek(DeletionListFile, 0);
  AppendDeletion(107);
  EXPECT_EQ(Magic + Unhex("47000000 59000000 6B000000"), ReadHost("KNIHY.DRI"));
}

TEST_F(DeletionListTest, UnusableListsEndTheProgramAndStayAsTheyWere) {
  const struct { const char* Name; bool Exists; std::string Bytes; bool Create; int Fault; PString Message; } Cases[] = {
      {"empty, deleting", true, "", true, 0, Msg::CannotReadDeletionList},
      {"empty, restoring", true, "", false, 0, Msg::CannotReadDeletionList},
      {"three bytes", true, Magic.substr(0, 3), true, 0, Msg::CannotReadDeletionList},
      {"wrong magic", true, Unhex("DC12063C 47000000"), true, 0, Msg::DeletionListDamaged},
      {"unreadable, deleting", true, Magic + Unhex("47000000"), true, 1, Msg::CannotCreateDeletionList},
      {"unreadable, restoring", true, Magic + Unhex("47000000"), false, 1, Msg::CannotReadDeletionList},
      {"cannot be created", false, "", true, 2, Msg::CannotCreateDeletionList},
      {"magic cannot be written", false, "", true, 3, Msg::CannotPrepareDeletionList},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    std::remove("KNIHY.DRI");
    if (c.Exists) WriteHost("KNIHY.DRI", c.Bytes);
    if (c.Fault == 1) Dos.Open = OpenFails;
    if (c.Fault == 2) Dos.CreateNew = CreateNewFails;
    if (c.Fault == 3) Dos.WriteAt = WriteFails;
    EXPECT_EXIT(OpenDeletionList(c.Create), testing::ExitedWithCode(0), SaidPattern(c.Message));
    Dos = HostDos;
    if (c.Exists) {
      EXPECT_EQ(std::vector<std::string>{"KNIHY.DRI"}, HostFiles());
      EXPECT_EQ(c.Bytes, ReadHost("KNIHY.DRI"));
    } else {
      EXPECT_TRUE(HostFiles().empty());
    }
  }
}

}  // namespace
