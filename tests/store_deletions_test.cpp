// tests/store_deletions_test.cpp — opening, creating and appending to the
// deletion list.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/files.h"
#include "speech/messages.h"
#include "store/own.h"
#include "store/store.h"
#include "tests/support/fake_driver.h"
#include "tests/support/fault_child.h"
#include "tests/support/store_env.h"

namespace {

const std::string Magic = Unhex("DC12063B");

class DeletionListTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    NameDatabase(Str("KNIHY"));
  }
};

TEST_F(DeletionListTest, AMissingListIsCreatedOnlyWhenAskedFor) {
  EXPECT_FALSE(OpenDeletionList(false));
  EXPECT_FALSE(DeletionListFile().IsOpen);
  EXPECT_TRUE(FakeDriver.Spoken.empty());
  EXPECT_TRUE(HostFiles().empty());

  EXPECT_TRUE(OpenDeletionList(true));
  EXPECT_TRUE(DeletionListFile().IsOpen);
  EXPECT_EQ(std::vector<std::string>{"KNIHY.DRI"}, HostFiles());
  EXPECT_EQ(Magic, ReadHost("KNIHY.DRI"));

  AppendDeletion(71);
  AppendDeletion(89);
  EXPECT_EQ(Magic + Unhex("47000000 59000000"), ReadHost("KNIHY.DRI"));
}

TEST_F(DeletionListTest, AnOpenListIsLeftAsItIs) {
  WriteHost("KNIHY.DRI", Magic);
  ASSERT_TRUE(OpenDeletionList(false));
  FileSeek(DeletionListFile(), 2);
  OpenDeletionList(true);
  EXPECT_EQ(2, FilePos(DeletionListFile()));
  EXPECT_EQ(Magic, ReadHost("KNIHY.DRI"));
}

// 13 bytes: two positions and a stray byte, which the next position covers.
TEST_F(DeletionListTest, APositionGoesAfterTheWholePositionsWhereverTheFileStands) {
  WriteHost("KNIHY.DRI", Magic + Unhex("47000000 59000000 AA"));
  OpenDeletionList(true);
  FileSeek(DeletionListFile(), 0);
  AppendDeletion(107);
  EXPECT_EQ(Magic + Unhex("47000000 59000000 6B000000"), ReadHost("KNIHY.DRI"));
}

TEST_F(DeletionListTest, UnusableListsEndTheProgramAndStayAsTheyWere) {
  const struct { const char* Name; std::string Bytes; bool Create; PString Message; } Cases[] = {
      {"empty, deleting", "", true, Msg::CannotReadDeletionList},
      {"empty, restoring", "", false, Msg::CannotReadDeletionList},
      {"three bytes", Magic.substr(0, 3), true, Msg::CannotReadDeletionList},
      {"wrong magic", Unhex("DC12063C 47000000"), true, Msg::DeletionListDamaged},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    WriteHost("KNIHY.DRI", c.Bytes);
    EXPECT_EXIT(OpenDeletionList(c.Create), testing::ExitedWithCode(0), SaidPattern(c.Message));
    EXPECT_EQ(std::vector<std::string>{"KNIHY.DRI"}, HostFiles());
    EXPECT_EQ(c.Bytes, ReadHost("KNIHY.DRI"));
  }
}

// Each faultable call of an opening fails in turn. The program ends with
// the message of the step that failed (those of the case, the entries
// listed with theirs), or the failure did not matter and the list is open;
// either way a list that was there stays as it was, and one being made is
// there whole (its magic alone) or not at all.
TEST_F(DeletionListTest, EveryFailingCallOfAnOpeningKeepsTheList) {
  const std::string listed = Magic + Unhex("47000000");
  const struct {
    const char* Name;
    bool Exists;
    bool Create;
    std::vector<std::pair<std::string, PString>> Told;   // a failing entry, its message
  } Cases[] = {
      {"there, deleting", true, true,
       {{"Open", Msg::CannotCreateDeletionList}, {"ReadAt", Msg::CannotReadDeletionList}}},
      {"there, restoring", true, false,
       {{"Open", Msg::CannotReadDeletionList}, {"ReadAt", Msg::CannotReadDeletionList}}},
      {"made", false, true,
       {{"Open", Msg::CannotCreateDeletionList}, {"CreateNew", Msg::CannotCreateDeletionList},
        {"WriteAt", Msg::CannotPrepareDeletionList}}},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    const auto prepare = [&] {
      for (const std::string& name : HostFiles()) std::remove(name.c_str());
      if (c.Exists) WriteHost("KNIHY.DRI", listed);
    };
    const auto open = [&] { OpenDeletionList(c.Create); };
    prepare();
    const FailedRun reference = RunWithFailingCall(0, [] {}, open);
    ASSERT_EQ(99, reference.ExitCode);
    ASSERT_GT(reference.Calls, 1);
    std::set<std::pair<std::string, std::string>> told;
    for (int32_t n = 1; n <= reference.Calls; n++) {
      SCOPED_TRACE(testing::Message() << "failing call " << n);
      prepare();
      const FailedRun run = RunWithFailingCall(n, [] {}, open);
      SCOPED_TRACE(run.FailedCall);
      ASSERT_TRUE(run.ExitCode == 0 || run.ExitCode == 99) << run.ExitCode;
      if (run.ExitCode == 0) {
        // One of the case's messages, whatever step failed.
        EXPECT_TRUE(std::any_of(c.Told.begin(), c.Told.end(),
                                [&](const auto& t) { return ToStdString(t.second) == run.LastSaid; }))
            << run.LastSaid;
        told.insert({run.FailedCall, run.LastSaid});
      }
      if (c.Exists) {
        EXPECT_EQ(std::vector<std::string>{"KNIHY.DRI"}, HostFiles());
        EXPECT_EQ(listed, ReadHost("KNIHY.DRI"));
      } else if (HostExists("KNIHY.DRI")) {
        EXPECT_EQ(std::vector<std::string>{"KNIHY.DRI"}, HostFiles());
        EXPECT_EQ(Magic, ReadHost("KNIHY.DRI"));
      } else {
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_TRUE(HostFiles().empty());
      }
    }
    for (const auto& [call, message] : c.Told) {
      EXPECT_TRUE(told.contains({call, ToStdString(message)})) << call << " " << ToStdString(message);
    }
  }
}

}  // namespace
