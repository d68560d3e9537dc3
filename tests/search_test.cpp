// tests/search_test.cpp — finding text across the database and going on to
// the next occurrence, run on the real programs under the scripted driver.
// The position of a hit is heard through the character step that follows
// it (KeyPrevChar spells the character before the hit, or sounds the tone
// and spells character 1 when the hit is at 1), its record through the
// read-out and KeyWhereAmI.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "tests/support/db_fixture.h"
#include "tests/support/e2e.h"

namespace {

const std::string Tone = SayLine("!<TO30/1000/50000/2>");
const std::string NotFound = SayLine("Nelze najít");
const std::string WhatToSearch = SayLine("Co mám hledat");

// What was spoken after each key, one list per key read, in order.
std::vector<std::vector<std::string>> SaysPerKey(const ScriptRun& run) {
  std::vector<std::vector<std::string>> per;
  for (const auto& line : run.Lines) {
    if (line.rfind("key ", 0) == 0) per.emplace_back();
    else if (line.rfind("say ", 0) == 0 && !per.empty()) per.back().push_back(line);
  }
  return per;
}

// The read-out of a record: each value with CR LF.
std::vector<std::string> ReadOut(const std::vector<std::string>& values) {
  std::vector<std::string> lines;
  for (const auto& v : values) lines.push_back(SayLine(v + "\r\n"));
  return lines;
}

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Spelt(char c) { return SayLine(std::string("!<SC") + c + ">"); }

std::string Script(const std::vector<std::string>& items) {
  std::string s = "line KNIHY\n";
  for (const auto& i : items) s += i + "\n";
  return s + "key KeyEscape\n";
}

const std::vector<FixtureField> TwoFields = {{"Jmeno", 20}, {"Pozn", 20}};

struct Heard {
  ScriptRun Result;
  std::vector<std::vector<std::string>> Per;
};

Heard RunOn(const std::string& tag, const std::vector<FixtureField>& fields,
          const std::vector<std::vector<std::string>>& records, const std::vector<std::string>& items,
          bool kamenicky = false) {
  const std::string dir = MakeTempDir(tag);
  WriteDatabaseFiles(dir, "KNIHY", fields, records, !kamenicky);
  Heard run;
  run.Result = RunScript(dir, Script(items), kamenicky);
  EXPECT_EQ(run.Result.ExitCode, 0) << run.Result.Transcript;
  run.Per = SaysPerKey(run.Result);
  return run;
}

// The occurrence test: the result counts as a hit when it is at least start.
TEST(FindFrom, Cases) {
  const std::string full(255, 'A');
  struct Case {
    std::string Pattern, Text;
    uint16_t Start, Result;
  } cases[] = {
      {"AA", "AAA", 1, 1},
      {"AA", "AAA", 2, 2},            // overlapping the one before
      {"AA", "AAA", 3, 0},            // does not fit in the rest
      {"AK", "NOVAK", 1, 4},          // up to the last character
      {"NOVAK", "NOVAK", 1, 1},
      {"NOVAKS", "NOVAK", 1, 0},      // longer than the text
      {"X", "NOVAK", 2, 1},           // fits, not there: start - 1
      {"A", "NOVAK", 6, 0},           // start past the end
      {"A", full, 255, 255},
      {"A", full, 256, 0},            // 256 must not wrap to 0 and match at 1
      {"A", "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Pattern + " in " + c.Text.substr(0, 12) + " from " + std::to_string(c.Start));
    EXPECT_EQ(FindFrom(BytesText(c.Pattern), BytesText(c.Text), c.Start), c.Result);
  }
}

// ASCII letters match in either case, whichever record holds them; every
// record is found once and then there is nothing more.
TEST(Search, AsciiCaseIsIgnored) {
  Heard run = RunOn("case", {{"Jmeno", 10}}, {{"Novak"}, {"Adam"}, {"NOVAK"}, {"novak"}},
                  {"key KeySearch", "line novak", "key KeySearchNext", "key KeySearchNext",
                   "key KeySearchNext"});
  ASSERT_EQ(run.Per.size(), 5u) << run.Result.Transcript;
  std::vector<std::string> heard;
  EXPECT_EQ(run.Per[0].front(), WhatToSearch);
  for (int k = 0; k < 3; k++) {
    ASSERT_FALSE(run.Per[k].empty());
    heard.push_back(run.Per[k].back());
  }
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{SayLine("NOVAK\r\n"), SayLine("Novak\r\n"), SayLine("novak\r\n")}));
  EXPECT_EQ(run.Per[3], std::vector<std::string>{NotFound});
}

// Only a-z are upper-cased: a Czech small letter does not find its capital,
// while the capital finds itself with the rest of the word in any case.
TEST(Search, CzechLettersMatchOnlyAsTyped) {
  for (bool kamenicky : {false, true}) {
    SCOPED_TRACE(kamenicky ? "zaznam-kam" : "zaznam");
    const std::string capitalC = kamenicky ? "\x80" : "\xAC";   // Č
    Heard run = RunOn(kamenicky ? "czech-kam" : "czech", {{"Jmeno", 10}}, {{capitalC + "APEK"}},
                    {"key KeySearch", "line čapek", "key KeySearch", "line Čapek"}, kamenicky);
    ASSERT_EQ(run.Per.size(), 3u) << run.Result.Transcript;
    EXPECT_EQ(run.Per[0].back(), NotFound);
    EXPECT_EQ(run.Per[1].back(), SayLine("ČAPEK\r\n", kamenicky));
  }
}

// AA in AAA: at 1, then at 2 (overlapping), then on in the next field and
// the next record, then nothing.
TEST(Search, OverlappingOccurrencesThenLaterFieldsAndRecords) {
  Heard run = RunOn("overlap", TwoFields, {{"AAA", "xAA"}, {"BAA", "-"}},
                  {"key KeySearch", "line aa", "key KeyPrevChar",
                   "key KeySearchNext", "key KeyPrevChar",
                   "key KeySearchNext", "key KeyPrevChar",
                   "key KeySearchNext", "key KeyPrevChar",
                   "key KeySearchNext"});
  ASSERT_EQ(run.Per.size(), 10u) << run.Result.Transcript;
  const auto first = ReadOut({"AAA", "xAA"});
  EXPECT_EQ(run.Per[0], Then({WhatToSearch}, first));
  EXPECT_EQ(run.Per[1], (std::vector<std::string>{Tone, Spelt('A')}));    // at 1
  EXPECT_EQ(run.Per[2], first);
  EXPECT_EQ(run.Per[3], std::vector<std::string>{Spelt('A')});            // at 2
  EXPECT_EQ(run.Per[4], first);
  EXPECT_EQ(run.Per[5], std::vector<std::string>{Spelt('x')});            // field 2 at 2
  EXPECT_EQ(run.Per[6], ReadOut({"BAA", "-"}));
  EXPECT_EQ(run.Per[7], std::vector<std::string>{Spelt('B')});            // record 2 at 2
  EXPECT_EQ(run.Per[8], std::vector<std::string>{NotFound});
}

// After a hit at 10 of field 1 the rest of field 1 holds none; field 2 is
// searched from its first character on.
TEST(Search, ContinuesIntoTheNextFieldFromItsStart) {
  Heard run = RunOn("nextfield", TwoFields, {{"123456789NOVAK", "xnovak"}},
                  {"key KeySearch", "line novak", "key KeyPrevChar", "key KeySearchNext",
                   "key KeyPrevChar", "key KeyWhereAmI"});
  ASSERT_EQ(run.Per.size(), 6u) << run.Result.Transcript;
  EXPECT_EQ(run.Per[1], std::vector<std::string>{Spelt('9')});
  EXPECT_EQ(run.Per[2], ReadOut({"123456789NOVAK", "xnovak"}));
  EXPECT_EQ(run.Per[3], std::vector<std::string>{Spelt('x')});
  EXPECT_EQ(run.Per[4], (std::vector<std::string>{SayLine("Záznam 1\r\npole "), SayLine("Pozn")}));
}

// The last field of the last record is searched; going on from there finds
// nothing and the cursor stays on that record and field.
TEST(Search, LastFieldOfLastRecordThenNothing) {
  Heard run = RunOn("last", TwoFields, {{"Adam", "a"}, {"Cyril", "zz"}, {"Bohus", "b"}},
                  {"key KeyNextRecord", "key KeySearch", "line zz", "key KeySearchNext",
                   "key KeyWhereAmI", "key KeyPrevChar", "key KeyEnter"});
  ASSERT_EQ(run.Per.size(), 7u) << run.Result.Transcript;
  // Cyril is the last record in index order.
  EXPECT_EQ(run.Per[1], Then({WhatToSearch}, ReadOut({"Cyril", "zz"})));
  EXPECT_EQ(run.Per[2], std::vector<std::string>{NotFound});
  EXPECT_EQ(run.Per[3], (std::vector<std::string>{SayLine("Záznam 3\r\npole "), SayLine("Pozn")}));
  EXPECT_EQ(run.Per[4], (std::vector<std::string>{Tone, Spelt('z')}));
  EXPECT_EQ(run.Per[5], ReadOut({"Cyril", "zz"}));
}

// KeySearchNext before any search has found anything asks like KeySearch;
// an empty answer cancels and moves nothing.
TEST(Search, FirstContinuedSearchAsks) {
  Heard run = RunOn("first", TwoFields, {{"Adam", "a"}, {"Bohus", "b"}},
                  {"key KeySearchNext", "line", "key KeySearchNext", "line bohus", "key KeyWhereAmI"});
  ASSERT_EQ(run.Per.size(), 4u) << run.Result.Transcript;
  EXPECT_EQ(run.Per[0], std::vector<std::string>{WhatToSearch});
  EXPECT_NE(run.Result.Transcript.find("signal 11"), std::string::npos);
  EXPECT_EQ(run.Per[1], Then({WhatToSearch}, ReadOut({"Bohus", "b"})));
  EXPECT_EQ(run.Per[2], (std::vector<std::string>{SayLine("Záznam 2\r\npole "), SayLine("Jmeno")}));
}

// A new search that finds nothing keeps the last successful one, and gives
// back the record current before it: the read-out and a change act on that
// record, not on the last one the scan loaded.
TEST(Search, FailedSearchKeepsStateAndCursor) {
  const std::string dir = MakeTempDir("failed");
  WriteDatabaseFiles(dir, "KNIHY", TwoFields, {{"AAA", "a"}, {"Bohus", "b"}, {"Cyril", "c"}});
  ScriptRun result = RunScript(dir, Script({
      "key KeySearch", "line aa",
      "key KeyNextRecord",
      "key KeySearch", "line zzz",
      "key KeyEnter",
      "key KeyChangeField", "line Bohumil",
      "key KeyEnter",
      "key KeySearchNext", "key KeyPrevChar"}));
  ASSERT_EQ(result.ExitCode, 0) << result.Transcript;
  const auto per = SaysPerKey(result);
  ASSERT_EQ(per.size(), 9u) << result.Transcript;
  EXPECT_EQ(per[2], (std::vector<std::string>{WhatToSearch, NotFound}));
  EXPECT_EQ(per[3], ReadOut({"Bohus", "b"}));
  EXPECT_EQ(per[5], ReadOut({"Bohumil", "b"}));
  EXPECT_EQ(per[6], ReadOut({"AAA", "a"}));       // the search for aa goes on, at 2
  EXPECT_EQ(per[7], std::vector<std::string>{Spelt('A')});
  // The change reached the record that was current, and only it.
  const std::string data = ReadWholeFile(dir + "/KNIHY.DTA");
  EXPECT_EQ(data.substr(FixtureRecordPos(TwoFields, 1), 8), std::string("\x07") + "Bohumil");
  EXPECT_EQ(data.substr(FixtureRecordPos(TwoFields, 2), 6), std::string("\x05") + "Cyril");
}

// A search that finds nothing puts index file 0's read position back too:
// the record steps go on from the record current before it.
TEST(Search, FailedSearchGivesBackTheIndexPosition) {
  Heard run = RunOn("failedpos", TwoFields, {{"Adam", "a"}, {"Bohus", "b"}, {"Cyril", "c"}, {"Dana", "d"}},
                  {"key KeyNextRecord", "key KeySearch", "line zzz", "key KeyNextRecord", "key KeyPrevRecord",
                   "key KeyPrevRecord"});
  ASSERT_EQ(run.Per.size(), 6u) << run.Result.Transcript;
  EXPECT_EQ(run.Per[1], (std::vector<std::string>{WhatToSearch, NotFound}));
  EXPECT_EQ(run.Per[2], std::vector<std::string>{SayLine("Cyril")});
  EXPECT_EQ(run.Per[3], std::vector<std::string>{SayLine("Bohus")});
  EXPECT_EQ(run.Per[4], std::vector<std::string>{SayLine("Adam")});
}

// A change moves the record of the last hit to another place in index
// order: going on continues in that record, at its new place, after the
// hit. A deleted record leaves nothing to go on from.
TEST(Search, ContinuesFromTheRecordAfterEdits) {
  Heard run = RunOn("edit", TwoFields, {{"Adam", "a"}, {"Bednar novak", "b"}, {"Cyril", "novak"}},
                  {"key KeySearch", "line novak",
                   "key KeyChangeField", "line Zeman novak novak",
                   "key KeySearchNext", "key KeyPrevChar", "key KeyWhereAmI",
                   "key KeySearchNext",
                   "key KeyFirstRecord", "key KeySearch", "line cyril",
                   "key KeyDeleteRecord", "yes",
                   "key KeySearchNext", "line"});
  ASSERT_EQ(run.Per.size(), 11u) << run.Result.Transcript;
  EXPECT_EQ(run.Per[0], Then({WhatToSearch}, ReadOut({"Bednar novak", "b"})));
  EXPECT_EQ(run.Per[2], ReadOut({"Zeman novak novak", "b"}));
  EXPECT_EQ(run.Per[3], std::vector<std::string>{SayLine("!<SC >")});    // the hit at 13
  EXPECT_EQ(run.Per[4], (std::vector<std::string>{SayLine("Záznam 3\r\npole "), SayLine("Jmeno")}));
  EXPECT_EQ(run.Per[5], std::vector<std::string>{NotFound});             // Cyril lies before it now
  EXPECT_EQ(run.Per[7], Then({WhatToSearch}, ReadOut({"Cyril", "novak"})));
  EXPECT_EQ(run.Per[9], std::vector<std::string>{WhatToSearch});
}

}  // namespace
