// The command loop's key table on an empty database, and the character
// position it keeps between keys.
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "store/store.h"
#include "tests/support/fake_driver.h"

namespace {

class KeyTableTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallFakeDriver();
    ConversionOn = false;
    CurrentField = 1;
    CurrentChar = 0;
  }
};

const uint16_t RefusedWhenEmpty[] = {
    KeyEnter,       KeyPrevRecord, KeyNextRecord,  KeyPrevChar,    KeyFirstField, KeyPrevField,
    KeyNextChar,    KeyLastField,  KeyNextField,   KeyFirstRecord, KeyLastRecord, KeySearch,
    KeyWhereAmI,    KeyChangeField, KeySearchNext, KeyDeleteRecord, KeyCopyRecord, KeyStatus,
    KeyReadRecord,  KeyOrder,      KeyJump,        KeyReadWithNames,
};

TEST_F(KeyTableTest, ARefusedCodeOnAnEmptyDatabaseOnlySaysSo) {
  for (uint16_t key : RefusedWhenEmpty) {
    SCOPED_TRACE(key);
    // A fresh driver for each key, so the count below covers this key alone.
    InstallFakeDriver();
    DispatchKey(key);
    // Fatal on a mismatch, because the next line indexes Spoken[0].
    ASSERT_EQ(1u, FakeDriver.Spoken.size());
    EXPECT_EQ(ToStdString(Msg::DatabaseIsEmpty), FakeDriver.Spoken[0]);
    EXPECT_EQ(std::vector<uint8_t>{38}, FakeDriver.Entries);
  }
}

TEST_F(KeyTableTest, ACodeNotInTheTableDoesNothing) {
  // 453 has a command name but no action; 32 is the space bar; 467 and 468
  // are slots without a name.
  for (uint16_t key : {0, 1, 32, 387, 453, 467, 468, 16973, 65535}) {
    SCOPED_TRACE(key);
    InstallFakeDriver();
    DispatchKey(key);
    EXPECT_TRUE(FakeDriver.Entries.empty());
  }
}

// Both character steps are refused on an empty database, so 3 stays 3 instead of moving; 453 has
// no action, yet still resets the position to 0.
TEST_F(KeyTableTest, OnlyTheCharacterStepsKeepTheCharacterPosition) {
  const struct {
    uint16_t Key;
    uint8_t After;
  } Cases[] = {{KeyNextChar, 3}, {KeyPrevChar, 3}, {KeySpace, 0}, {KeyEnter, 0}, {453, 0}, {KeyNextRecord, 0}};
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Key);
    // Set again for each case: after KeySpace leaves 0, KeyEnter would pass without resetting
    // anything.
    CurrentChar = 3;
    DispatchKey(c.Key);
    EXPECT_EQ(c.After, CurrentChar);
  }
}

}  // namespace
