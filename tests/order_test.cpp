// tests/order_test.cpp — the order check's rule against what the
// program's inserts and removals can make, and its one pass over a file
// against the rule taken pair by pair.
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "store/store.h"

namespace {

const char* PageName(CodePage page) { return page == CodePage::Kamenicky ? "Kamenicky" : "Latin-2"; }

void InBothCodePages(const std::function<void(CodePage)>& check) {
  for (CodePage page : {CodePage::Kamenicky, CodePage::Cp852}) {
    SCOPED_TRACE(PageName(page));
    ChooseCollation(page);
    check(page);
  }
  ChooseCollation(CodePage::Kamenicky);
}

// The bytes of UTF-8 text in the code page; FFh and FEh pass as they are.
std::string Bytes(CodePage page, const std::string& utf8) {
  if (utf8 == "\xFF" || utf8 == "\xFE") return utf8;
  std::string out;
  EXPECT_TRUE(Utf8ToCodePage(page, utf8, &out)) << utf8;
  return out;
}

bool NotLess(const std::string& a, const std::string& b) { return KeyNotLess(BytesText(a), BytesText(b)); }

bool HasCH(const std::string& key) {
  for (size_t i = 0; i + 1 < key.size(); i++) {
    if ((key[i] == 'C' || key[i] == 'c') && (key[i + 1] == 'H' || key[i + 1] == 'h')) return true;
  }
  return false;
}

// The order adding keys one by one gives: each in front of the first key
// already there that notLess(that, it), else at the end.
std::vector<int32_t> AddedOneByOne(int32_t count, const std::function<bool(int32_t, int32_t)>& notLess) {
  std::vector<int32_t> list;
  for (int32_t j = 0; j < count; j++) {
    size_t at = 0;
    while (at < list.size() && !notLess(list[at], j)) at++;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), j);
  }
  return list;
}

// Keys of up to five symbols where the collation is far from a total
// order: digits, a space, a letter outside the alphabet, C, c, H, h and the
// digraph bytes, letters of both code pages; some keys empty, some equal to
// an earlier one, some a prefix of one, some an earlier one made longer (so
// that long keys share long beginnings).
class KeyMaker {
 public:
  KeyMaker(CodePage page, uint32_t seed) : Random(seed) {
    for (const char* s : {"1", "2", " ", "ä", "a", "á", "b", "Č", "č", "d", "E", "i", "ů", "C", "c", "H", "h", "\xFF",
                          "\xFE"}) {
      Symbols.push_back(Bytes(page, s));
    }
  }
  std::string Next(const std::vector<std::string>& earlier, size_t most = 5) {
    const uint32_t roll = Random() % 20;
    if (roll == 0) return "";
    if (roll <= 2 && !earlier.empty()) return earlier[Random() % earlier.size()];
    if (roll <= 4 && !earlier.empty()) {
      const std::string& k = earlier[Random() % earlier.size()];
      return k.substr(0, Random() % (k.size() + 1));
    }
    if (roll <= 7 && !earlier.empty()) {
      std::string k = earlier[Random() % earlier.size()];
      for (uint32_t n = 1 + Random() % 3; n > 0 && k.size() < 40; n--) k += Symbols[Random() % Symbols.size()];
      return k;
    }
    std::string key;
    const size_t length = 1 + Random() % most;
    while (key.size() < length) key += Symbols[Random() % Symbols.size()];
    return key.substr(0, length);
  }
  std::vector<std::string> Set(size_t count, bool withCH) {
    std::vector<std::string> keys;
    while (keys.size() < count) {
      std::string k = Next(keys);
      if (withCH || !HasCH(k)) keys.push_back(k);
    }
    return keys;
  }
  std::mt19937 Random;

 private:
  std::vector<std::string> Symbols;
};

// ---- The order check ----

// p standing anywhere in front of q, as the check's rule judges it.
bool RuleNamesPair(const std::string& p, const std::string& q) {
  StartOrderCheck();
  CheckKeyOrder(reinterpret_cast<const uint8_t*>(p.data()), static_cast<uint8_t>(p.size()), 0);
  const int64_t earlier = CheckKeyOrder(reinterpret_cast<const uint8_t*>(q.data()), static_cast<uint8_t>(q.size()), 1);
  EndOrderCheck();
  return earlier == 0;
}

bool IsClean(uint8_t b) {
  const int place = CollationPlaces()[b];
  return b != 'C' && b != 'c' && !(place >= 5 && place <= 13) && !(place >= 47 && place <= 55);
}

// The rule, written pair by pair: s the bytes p and q share, i = |s|.
bool ReferenceRule(const std::string& p, const std::string& q) {
  size_t i = 0;
  while (i < p.size() && i < q.size() && p[i] == q[i]) i++;
  for (size_t j = 0; j < i; j++)
    if (!IsClean(static_cast<uint8_t>(q[j]))) return false;
  if (i == q.size()) return p.size() > q.size();
  if (i == p.size() || q[i] == 'C' || q[i] == 'c') return false;
  const int place = CollationPlaces()[static_cast<uint8_t>(q[i])];
  const int threshold = place >= 5 && place <= 13 ? 14 : place >= 47 && place <= 55 ? 56 : place + 1;
  return CollationPlaces()[static_cast<uint8_t>(p[i])] >= threshold;
}

TEST(OrderCheck, NamesTheseOrdersAndNotThose) {
  const struct {
    const char *P, *Q;
    bool Named;
  } Cases[] = {
      {"a49", "a4", true},           // a key in front of its own prefix
      {"a", "", true},               // nothing goes in front of the empty key
      {"b", "a", true},
      {"1b", "1a", true},
      {"I", "D", true},              // above CH, out of the window's reach
      {"2", "1", false},             // outside the alphabet: no order at all
      {"E", "D", false},             // D, between C and CH, is reached through CH
      {"cHCů1", "h  ů", false},      // h: the same, below ch
      {"aE9", "aE", false},          // a window letter in the shared bytes
      {"aC9", "aC", false},
      {"Ca", "Cb", false},
      {"a4", "a49", false},
      {"a", "a", false},
  };
  InBothCodePages([&](CodePage page) {
    for (const auto& c : Cases) {
      SCOPED_TRACE(testing::Message() << c.P << " in front of " << c.Q);
      const std::string p = Bytes(page, c.P), q = Bytes(page, c.Q);
      EXPECT_EQ(c.Named, RuleNamesPair(p, q));
      EXPECT_EQ(c.Named, ReferenceRule(p, q));
    }
    // The program's "poznámka číslo 49" in front of "poznámka číslo 4" (see
    // the sessions test): č is a window letter.
    EXPECT_FALSE(RuleNamesPair(Bytes(page, "poznámka číslo 49"), Bytes(page, "poznámka číslo 4")));
  });
}

// Every key of up to three of C, H, c, E (between C and CH), a (clean) and
// 1 (outside the alphabet). For each q, the keys that can stand in front of
// it: those that do not sort strictly after it (added before or after q,
// they end up there), and then each p that a key e of the set is KeyNotLess
// than (p added while e stands in front of q stops at e or earlier; e may
// go afterwards). Only these short keys serve as barriers, so the set is
// smaller than what can stand in front of q: this test catches a rule that
// names an order the program makes with them, it proves nothing beyond (the
// comment at the rule does).
TEST(OrderCheck, NamesNoOrderTheProgramCanMake) {
  const std::vector<std::string> symbols = {"C", "H", "c", "E", "a", "1"};
  std::vector<std::string> keys = {""};
  for (size_t from = 0, to = 1, round = 0; round < 3; round++, from = to, to = keys.size()) {
    for (size_t k = from; k < to; k++)
      for (const std::string& s : symbols) keys.push_back(keys[k] + s);
  }
  const size_t n = keys.size();
  std::vector<std::vector<bool>> notLess(n, std::vector<bool>(n));
  for (size_t a = 0; a < n; a++)
    for (size_t b = 0; b < n; b++) notLess[a][b] = NotLess(keys[a], keys[b]);
  int32_t named = 0, reachable = 0;
  for (size_t q = 0; q < n; q++) {
    std::vector<bool> in(n, false);
    std::vector<size_t> work;
    for (size_t z = 0; z < n; z++) {
      if (!(notLess[z][q] && !notLess[q][z])) {
        in[z] = true;
        work.push_back(z);
      }
    }
    while (!work.empty()) {
      const size_t e = work.back();
      work.pop_back();
      for (size_t p = 0; p < n; p++) {
        if (!in[p] && notLess[e][p]) {
          in[p] = true;
          work.push_back(p);
        }
      }
    }
    for (size_t p = 0; p < n; p++) {
      reachable += in[p];
      if (!RuleNamesPair(keys[p], keys[q])) continue;
      named++;
      EXPECT_FALSE(in[p]) << "\"" << keys[p] << "\" can stand in front of \"" << keys[q] << "\"";
    }
  }
  // Not vacuous: the rule names orders, and the barriers reach far.
  EXPECT_GT(named, 1000);
  EXPECT_GT(reachable, static_cast<int32_t>(n * n / 2));
}

// One pass over a file's keys finds, for each key, an earlier one the rule
// puts behind it whenever there is one, near or far; the one it names is.
TEST(OrderCheck, FindsEveryKeyTheRulePutsInFrontOfAnEarlierOne) {
  InBothCodePages([](CodePage page) {
    KeyMaker maker(page, 99);
    int32_t found = 0;
    for (int trial = 0; trial < 40; trial++) {
      SCOPED_TRACE(testing::Message() << "trial " << trial);
      std::vector<std::string> keys = maker.Set(1 + maker.Random() % 200, true);
      if (trial % 2 == 0) {
        // Mostly in the program's order, a few out of place.
        std::vector<std::string> ordered;
        for (int32_t j : AddedOneByOne(static_cast<int32_t>(keys.size()), [&](int32_t e, int32_t q) {
               return NotLess(keys[e], keys[q]);
             })) {
          ordered.push_back(keys[j]);
        }
        for (int swaps = 0; swaps < 3; swaps++) {
          std::swap(ordered[maker.Random() % ordered.size()], ordered[maker.Random() % ordered.size()]);
        }
        keys = ordered;
      }
      StartOrderCheck();
      for (size_t q = 0; q < keys.size(); q++) {
        const int64_t earlier =
            CheckKeyOrder(reinterpret_cast<const uint8_t*>(keys[q].data()), static_cast<uint8_t>(keys[q].size()),
                          static_cast<int64_t>(q));
        bool any = false;
        for (size_t p = 0; p < q && !any; p++) any = ReferenceRule(keys[p], keys[q]);
        EXPECT_EQ(any, earlier >= 0) << "key " << q;
        if (earlier >= 0) {
          found++;
          ASSERT_LT(earlier, static_cast<int64_t>(q));
          EXPECT_TRUE(ReferenceRule(keys[static_cast<size_t>(earlier)], keys[q])) << "key " << q;
        }
      }
      EndOrderCheck();
    }
    EXPECT_GT(found, 100);
  });
}

}  // namespace
