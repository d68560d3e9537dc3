// What the speech front end hands the driver, in both builds, and its
// shared string and file routines.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "base/codepage.h"
#include "dos/files.h"
#include "driver/driver.h"
#include "speech/messages.h"
#include "speech/speech.h"
#include "tests/support/e2e.h"
#include "tests/support/fake_driver.h"

namespace {

std::string Bytes(const PString& s) { return ToStdString(s); }

// ConversionOn and VerbatimOutput are globals, so each test starts from both off and a fresh fake
// driver. TearDown turns conversion off again because tests outside this fixture share the same
// flag.
class SpeechTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallFakeDriver();
    ConversionOn = false;
    VerbatimOutput = false;
  }
  void TearDown() override { ConversionOn = false; }
};

// The table starts at 80h, so byte c is looked up at c - 0x80. Comparing code points rather than
// bytes proves the letter is kept, whatever its number in either page.
TEST(ConversionTableTest, EachKamenickyLetterBecomesTheSameLetterInLatin2) {
  for (int c = 0x80; c <= 0xAB; c++) {
    SCOPED_TRACE(c);
    EXPECT_EQ(CodePointOf(CodePage::Kamenicky, static_cast<uint8_t>(c)),
              CodePointOf(CodePage::Cp852, ConversionTable[c - 0x80]));
  }
}

TEST(ConversionTableTest, BytesBelow80hAndFromAChUpStayAsTheyAre) {
  PString all;
  // Bytes 1 to 255 fill the string to 255 characters, so character i is byte i; 0 is left out.
  for (int c = 1; c < 256; c++) AppendChar(all, static_cast<uint8_t>(c));
  PString converted = all;
  ConvertToLatin2(converted);
  ASSERT_EQ(all.Length, converted.Length);
  for (int i = 1; i <= all.Length; i++) {
    uint8_t c = CharAt(all, i);
    SCOPED_TRACE(c);
    if (c < 0x80 || c >= 0xAC)
      EXPECT_EQ(c, CharAt(converted, i));
    else
      EXPECT_EQ(ConversionTable[c - 0x80], CharAt(converted, i));
  }
}

TEST_F(SpeechTest, MessagesAreConvertedOnlyInTheLatin2Build) {
  // "Začátek databáze": č is 87h in Kamenický and 9Fh in Latin-2.
  const struct {
    bool Conversion;
    const char* Expected;
  } Cases[] = {{true, "Za\x9F\xA0tek datab\xA0ze"}, {false, "Za\x87\xA0tek datab\xA0ze"}};
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Conversion);
    // Installed anew on each pass, so that Spoken holds only this pass's text and index 0 is the
    // right one.
    InstallFakeDriver();
    ConversionOn = c.Conversion;
    PString message = Msg::StartOfDatabase;
    Say(message);
    ASSERT_EQ(1u, FakeDriver.Spoken.size());
    EXPECT_EQ(c.Expected, FakeDriver.Spoken[0]);
    EXPECT_TRUE(SameText(Msg::StartOfDatabase, message));  // the caller's text is left alone
  }
}

TEST_F(SpeechTest, UserDataGoesOutUnconvertedInBothBuilds) {
  const PString value = Str("Nov\xA0k \x87\x88\xFF");
  for (bool conversion : {true, false}) {
    SCOPED_TRACE(conversion);
    InstallFakeDriver();
    ConversionOn = conversion;
    SayVerbatim(value);
    // The flag must be down again once SayVerbatim returns, or the next Say would skip conversion
    // too.
    EXPECT_FALSE(VerbatimOutput);
    Say(Str(""));
    ASSERT_EQ(2u, FakeDriver.Spoken.size());
    EXPECT_EQ(Bytes(value), FakeDriver.Spoken[0]);
    EXPECT_EQ("", FakeDriver.Spoken[1]);  // an empty text still reaches the driver
  }
}

// What an entry call carried, for the calls the fake does not record.
std::string LastArgs;
// Stands in for the driver's transport: it keeps the last argument bytes, answers 1 to entry 78
// and 0 to the others, and for entry 25 returns a line as a length byte 2 followed by xy.
bool CaptureLine(uint8_t entry, const std::string& args, uint16_t* result, std::string* data) {
  LastArgs = args;
  *result = entry == 78 ? 1 : 0;
  data->clear();
  if (entry == 25) *data = std::string("\x02xy", 3);
  return true;
}

TEST_F(SpeechTest, AskConvertsTheQuestionAndReadLineStartsFromTheLineOrEmpty) {
  DriverEntryTransport = CaptureLine;
  ConversionOn = true;
  EXPECT_TRUE(Ask(Msg::OfferCreation));
  PString expected = Msg::OfferCreation;
  ConvertToLatin2(expected);
  // The explicit count of 2 is needed because a plain literal would end at its first zero byte.
  EXPECT_EQ(std::string("\0\0", 2) + static_cast<char>(expected.Length) + Bytes(expected), LastArgs);

  PString line = Str("abc");
  ReadLine(line, 8, false);
  // The limit 8 goes out as 08 00, then the line as length 3 and its text. The literal is split
  // because a, b and c are hex digits and would be swallowed by the \x03 escape.
  EXPECT_EQ(std::string("\x08\x00\x03" "abc", 6), LastArgs);
  EXPECT_EQ("xy", Bytes(line));
  // Set again because the call before replaced it with xy. With true the old text is not offered,
  // so only a length of 0 follows the limit.
  line = Str("abc");
  ReadLine(line, 8, true);
  EXPECT_EQ(std::string("\x08\x00\x00", 3), LastArgs);
  // DriverEntryTransport is global; without this the capture would outlive the test.
  InstallFakeDriver();
}

TEST(NumberTextTest, DecimalDigitsWithoutPaddingOrSeparators) {
  const struct {
    int32_t N;
    const char* Text;
  } Cases[] = {{0, "0"}, {7, "7"}, {1234, "1234"}, {-1, "-1"}, {2147483647, "2147483647"},
               {INT32_MIN, "-2147483648"}};
  // INT32_MIN is the edge case: its magnitude does not fit in an int32_t, so negating it first
  // would overflow.
  for (const auto& c : Cases) EXPECT_EQ(c.Text, Bytes(NumberText(c.N))) << c.N;
}

TEST(UpperCopyTest, OnlyAsciiLettersAreRaised) {
  // The characters { and ` sit just outside a-z, and @ just before A, so a range wrong by one
  // shows here.
  PString text = Str("abc z{`@ \xA0\x87 \x80XY");
  EXPECT_EQ("ABC Z{`@ \xA0\x87 \x80XY", Bytes(UpperCopy(text)));
  EXPECT_EQ("abc z{`@ \xA0\x87 \x80XY", Bytes(text));
}

// The tests use bare file names, so each runs in its own temporary directory; the working
// directory belongs to the whole process and must be put back.
class DeleteFileQuietlyTest : public testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(MakeTempDir("quietly"));
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  std::filesystem::path old_;
};

TEST_F(DeleteFileQuietlyTest, LeavesNoErrorPendingWhetherTheFileWasThereOrNot) {
  WriteWholeFile("KNIHY.DRI", "x");
  PendingIoError = 5;  // an error left over from before must not survive either
  // The lower-case name must reach the upper-case file on disk.
  EXPECT_TRUE(DeleteFileQuietly(Str("knihy.dri")));
  EXPECT_EQ(0, TakePendingIoError());
  EXPECT_FALSE(FileExists("KNIHY.DRI"));
  EXPECT_TRUE(DeleteFileQuietly(Str("KNIHY.DRI")));
  EXPECT_EQ(0, TakePendingIoError());
}

TEST_F(DeleteFileQuietlyTest, ReportsAFileThatCouldNotBeErased) {
  std::filesystem::create_directory("KNIHY.IX0");
  // A directory with something in it cannot be removed by a plain delete, which makes the failure
  // certain.
  std::filesystem::create_directory("KNIHY.IX0/inside");
  EXPECT_FALSE(DeleteFileQuietly(Str("KNIHY.IX0")));
  EXPECT_EQ(0, TakePendingIoError());
}

}  // namespace
