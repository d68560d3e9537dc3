// tests/store_scan_test.cpp — the search's pass over the data file: the
// match with a-z taken as A-Z at each width, and the list of the records
// whose values hold a pattern, each held against a plain reading of the same
// bytes. The bytes come from a small set that a search for one byte in its
// two cases can confuse: the letters in both cases, the bytes one bit 5 away
// from a letter or from each other (@ `, [ {, and some of 80h and above), a
// digit and bytes below it, so that hits, near hits and hits across a
// value's end fall everywhere, block ends included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/layout.h"
#include "store/store.h"
#include "tests/support/db_fixture.h"
#include "tests/support/store_env.h"

namespace {

const uint8_t Confusable[] = {'a', 'A', 'b', 'B', 'z', 'Z', '@', '`', '[', '{', 0xC1, 0xE1, 0x81, '0', 0x10, 0x00};

// The pattern's bytes as a search gives them: capitals, the other bytes of
// the set, and a small letter, which nothing matches once folded.
const uint8_t PatternBytes[] = {'A', 'B', 'Z', '@', '`', '[', '{', 0xC1, 0xE1, '0', 0x10, 'a'};

uint8_t Fold(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// The first place in bytes[0, n) where pattern stands with a-z folded, or -1.
ptrdiff_t PlainFind(const uint8_t* bytes, size_t n, const std::string& pattern) {
  for (size_t at = 0; at + pattern.size() <= n; at++) {
    size_t i = 0;
    while (i < pattern.size() && Fold(bytes[at + i]) == static_cast<uint8_t>(pattern[i])) i++;
    if (i == pattern.size()) return static_cast<ptrdiff_t>(at);
  }
  return -1;
}

std::string RandomPattern(std::mt19937& random) {
  std::string pattern(1 + random() % 4, ' ');
  for (char& c : pattern) c = static_cast<char>(PatternBytes[random() % sizeof PatternBytes]);
  return pattern;
}

// Every width, the widest this processor lacks included, finds the first
// place a plain reading finds, at every alignment and length around the
// widths' steps; the pattern is planted in either case at the last place it
// fits and across the end, where the bytes behind the end would complete it
// and must not.
TEST(FoldedMatch, EveryWidthFindsWhatAPlainReadingFinds) {
  for (const ScanWidth width : {ScanWidth::One, ScanWidth::Sse2, ScanWidth::Avx2}) {
    SCOPED_TRACE(testing::Message() << "width " << static_cast<int>(width));
    std::mt19937 random(17);
    for (int run = 0; run < 4000; run++) {
      const size_t offset = random() % 64;
      const size_t n = random() % 300;
      const std::string pattern = RandomPattern(random);
      std::vector<uint8_t> buffer(offset + n + pattern.size());
      for (uint8_t& b : buffer) b = Confusable[random() % sizeof Confusable];
      // 0: nothing planted; 1: at the last place it fits; 2: across the
      // end, its first byte within; 3: anywhere it begins within.
      const int64_t length = static_cast<int64_t>(pattern.size());
      const int64_t places[] = {-1, static_cast<int64_t>(n) - length,
                                static_cast<int64_t>(n) - length + 1 + static_cast<int64_t>(random() % pattern.size()),
                                n > 0 ? static_cast<int64_t>(random() % n) : -1};
      const int64_t at = places[random() % 4];
      if (at >= 0 && at < static_cast<int64_t>(n)) {
        for (int64_t i = 0; i < length; i++) {
          const uint8_t p = static_cast<uint8_t>(pattern[static_cast<size_t>(i)]);
          buffer[offset + static_cast<size_t>(at + i)] = p >= 'A' && p <= 'Z' && random() % 2 ? static_cast<uint8_t>(p + 32) : p;
        }
      }
      const uint8_t* const from = buffer.data() + offset;
      const uint8_t* const found = FindFoldedBytes(from, from + n, BytesText(pattern), width);
      SCOPED_TRACE(testing::Message() << "run " << run << ", " << n << " bytes at " << offset);
      EXPECT_EQ(found == nullptr ? -1 : found - from, PlainFind(from, n, pattern));
    }
  }
}

TEST(FoldedMatch, AnEmptyPatternStandsNowhere) {
  const uint8_t bytes[] = {'A', 'B'};
  EXPECT_EQ(FindFoldedBytes(bytes, bytes + 2, PString(), WidestScan()), nullptr);
}

class ScanTest : public StoreTest {
 protected:
  // KNIHY of count records of fields, its record area then written over with
  // bytes of the set: each slot's length byte anything from 0 to a few past
  // the field's length (a longer one is cut to it), the characters and the
  // filler behind them from the set. Returns the record area's bytes.
  std::string MakeDatabase(const std::vector<FixtureField>& fields, int32_t count, uint32_t seed) {
    std::vector<std::vector<std::string>> records(static_cast<size_t>(count),
                                                  std::vector<std::string>(fields.size()));
    WriteDatabaseFiles(Dir, "KNIHY", fields, records, false);
    std::mt19937 random(seed);
    std::string area;
    for (int32_t j = 0; j < count; j++) {
      for (const FixtureField& f : fields) {
        area.push_back(static_cast<char>(std::min<uint32_t>(255, random() % (f.Length + 4u))));
        for (int i = 0; i < f.Length; i++) area.push_back(static_cast<char>(Confusable[random() % sizeof Confusable]));
      }
    }
    std::string data = ReadHost("KNIHY.DTA");
    const size_t start = static_cast<size_t>(FixtureRecordPos(fields, 0));
    EXPECT_EQ(data.size(), start + area.size());
    data.replace(start, area.size(), area);
    WriteHost("KNIHY.DTA", data);
    return area;
  }

  // The positions of the records of area one of whose values, as decoded,
  // holds pattern with a-z folded.
  static std::vector<int32_t> Holders(const std::vector<FixtureField>& fields, const std::string& area,
                                      const std::string& pattern) {
    std::vector<int32_t> positions;
    const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(area.data());
    const int32_t size = FixtureRecordPos(fields, 1) - FixtureRecordPos(fields, 0);
    for (int32_t j = 0; j * size < static_cast<int32_t>(area.size()); j++) {
      const uint8_t* slot = bytes + static_cast<size_t>(j) * size;
      bool holds = false;
      for (const FixtureField& f : fields) {
        const size_t n = slot[0] < f.Length ? slot[0] : f.Length;
        holds = holds || PlainFind(slot + 1, n, pattern) >= 0;
        slot += f.Length + 1;
      }
      if (holds) positions.push_back(FixtureRecordPos(fields, j));
    }
    return positions;
  }
};

// Record sizes that do not divide a block, so that records run across the
// data file's block ends; an empty field; a field of 255. Each pass starts
// with the data file's block left somewhere else by a record loaded in
// between. (More holders than the list takes, which gives no list, are the
// search's cases.)
TEST_F(ScanTest, ThePassListsExactlyTheRecordsWhoseValuesHoldThePattern) {
  const struct {
    std::vector<FixtureField> Fields;
    int32_t Count;
  } layouts[] = {
      {{{"Jmeno", 40}, {"Nic", 0}, {"Rok", 7}}, 5000},
      {{{"Pozn", 255}, {"Kod", 3}}, 600},
      {{{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"E", 5}, {"F", 6}, {"G", 7}, {"H", 8},
        {"I", 9}, {"J", 10}, {"K", 11}, {"L", 12}, {"M", 13}, {"N", 14}, {"O", 15}, {"P", 16}}, 1000},
  };
  uint32_t seed = 5;
  auto list = std::make_unique<HoldingList>();
  for (const auto& layout : layouts) {
    SCOPED_TRACE(testing::Message() << layout.Fields.size() << " fields");
    const std::string area = MakeDatabase(layout.Fields, layout.Count, seed++);
    OpenStore("KNIHY");
    std::mt19937 random(seed);
    for (int run = 0; run < 25; run++) {
      const std::string pattern = RandomPattern(random);
      SCOPED_TRACE(testing::Message() << "pattern of " << pattern.size() << ", run " << run);
      LoadRecord(true, FixtureRecordPos(layout.Fields, static_cast<int32_t>(random() % layout.Count)));
      const std::vector<int32_t> expected = Holders(layout.Fields, area, pattern);
      ASSERT_LE(expected.size(), static_cast<size_t>(MaxHoldingRecords));
      ASSERT_TRUE(ListRecordsHolding(BytesText(pattern), *list));
      ASSERT_TRUE(list->Made);
      EXPECT_EQ(std::vector<int32_t>(list->Positions, list->Positions + list->Count), expected);
    }
    CloseStoreFiles();
  }
}

}  // namespace
