// tests/order_test.cpp — the orders of many keys at once against plain
// simulations: keys added in bulk against adding them one by one, each new
// key's place among old entries against a walk of them, and the order
// check's rule against what the program's inserts and removals can make.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/codepage.h"
#include "store/store.h"
#include "tests/support/store_env.h"

namespace {

// The bytes of UTF-8 text in the code page; FFh and FEh pass as they are.
std::string Bytes(CodePage page, const std::string& utf8) {
  if (utf8 == "\xFF" || utf8 == "\xFE") return utf8;
  std::string out;
  EXPECT_TRUE(Utf8ToCodePage(page, utf8, &out)) << utf8;
  return out;
}

// Keys as bulk work holds them: key j has Pos j.
struct KeyArena {
  std::vector<uint8_t> Bytes;
  std::vector<ArenaKey> Keys;
  explicit KeyArena(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      Keys.push_back({static_cast<int32_t>(Keys.size()), static_cast<uint32_t>(Bytes.size())});
      Bytes.push_back(static_cast<uint8_t>(k.size()));
      Bytes.insert(Bytes.end(), k.begin(), k.end());
    }
    Bytes.resize(Bytes.size() + 256);
  }
};

bool NotLess(const std::string& a, const std::string& b) { return KeyNotLess(BytesText(a), BytesText(b)); }

bool HasCH(const std::string& key) {
  for (size_t i = 0; i + 1 < key.size(); i++) {
    if ((key[i] == 'C' || key[i] == 'c') && (key[i + 1] == 'H' || key[i + 1] == 'h')) return true;
  }
  return false;
}

// A key cut into letters as the bulk order sees it: C or c then H or h is
// the one letter CH (the place of FFh or FEh), every other byte a letter;
// each letter its place and its bytes.
using Letter = std::pair<int, std::string>;
std::vector<Letter> LettersOf(const std::string& key) {
  std::vector<Letter> letters;
  for (size_t i = 0; i < key.size(); i++) {
    if ((key[i] == 'C' || key[i] == 'c') && i + 1 < key.size() && (key[i + 1] == 'H' || key[i + 1] == 'h')) {
      letters.push_back({CollationPlaces()[key[i] == 'C' ? 0xFF : 0xFE], key.substr(i, 2)});
      i++;
    } else {
      letters.push_back({CollationPlaces()[static_cast<uint8_t>(key[i])], key.substr(i, 1)});
    }
  }
  return letters;
}

// e is not less than n letter by letter: the same, or the first letter that
// differs ranks higher in e; a key that has ended ranks -1.
bool LettersNotLess(const std::vector<Letter>& e, const std::vector<Letter>& n) {
  size_t i = 0;
  while (i < e.size() && i < n.size() && e[i] == n[i]) i++;
  if (i == e.size() && i == n.size()) return true;
  return (i < e.size() ? e[i].first : -1) > (i < n.size() ? n[i].first : -1);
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

std::vector<int32_t> OrderedInBulk(const std::vector<std::string>& keys) {
  KeyArena arena(keys);
  OrderAsAdded(arena.Bytes.data(), arena.Keys.data(), static_cast<int32_t>(keys.size()));
  std::vector<int32_t> order;
  for (const ArenaKey& k : arena.Keys) order.push_back(k.Pos);
  return order;
}

// Keys of up to five symbols where the collation is far from a total
// order: digits, a space, a letter outside the alphabet, C, c, H, h and the
// digraph bytes, letters of both code pages; some keys empty, some equal to
// an earlier one, some a prefix of one, some an earlier one made longer (so
// that long keys share long beginnings).
class KeyMaker {
 public:
  KeyMaker(CodePage page, uint32_t seed,
           std::initializer_list<const char*> symbols = {"1", "2", " ", "ä", "a", "á", "b", "Č", "č", "d", "E", "i",
                                                         "ů", "C", "c", "H", "h", "\xFF", "\xFE"})
      : Random(seed) {
    for (const char* s : symbols) Symbols.push_back(Bytes(page, s));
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

// ---- Keys added in bulk ----

TEST(OrderOfKeysAddedInBulk, LetterOrderIsTheCollationsForKeysWithoutCH) {
  InBothCodePages([](CodePage page) {
    // Every key of up to three of these symbols that has no CH.
    std::vector<std::string> symbols;
    for (const char* s : {"1", " ", "ä", "a", "Č", "C", "c", "H", "\xFF"}) symbols.push_back(Bytes(page, s));
    std::vector<std::string> keys = {""};
    for (size_t from = 0, to = 1, round = 0; round < 3; round++, from = to, to = keys.size()) {
      for (size_t k = from; k < to; k++)
        for (const std::string& s : symbols) keys.push_back(keys[k] + s);
    }
    std::erase_if(keys, HasCH);
    ASSERT_GT(keys.size(), 400u);
    std::vector<std::vector<Letter>> letters;
    for (const std::string& k : keys) letters.push_back(LettersOf(k));
    int32_t differences = 0;
    for (size_t e = 0; e < keys.size(); e++)
      for (size_t n = 0; n < keys.size(); n++)
        differences += LettersNotLess(letters[e], letters[n]) != NotLess(keys[e], keys[n]);
    EXPECT_EQ(0, differences);
  });
}

// Repair and import put the entries of a whole field in the order that
// adding the records one by one gives: the program's own for keys without
// CH, and the letter order's (with CH the letter it is) for all keys.
TEST(OrderOfKeysAddedInBulk, IsTheOrderOfAddingThemOneByOne) {
  InBothCodePages([](CodePage page) {
    KeyMaker maker(page, page == CodePage::Kamenicky ? 1 : 2);
    for (int trial = 0; trial < 80; trial++) {
      const bool withCH = trial % 2 == 1;
      const size_t count = trial < 20 ? static_cast<size_t>(trial / 2) : 1 + maker.Random() % 300;
      std::vector<std::string> keys = maker.Set(count, withCH);
      // Some trials with every key behind one long beginning: the trie's
      // branches then lie deep, past where a sort looks first.
      if (trial % 4 == 3) {
        for (std::string& k : keys) k = Bytes(page, withCH ? "poznámka chlad " : "poznámka číslo ") + k;
      }
      SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << count << " keys");
      const std::vector<int32_t> bulk = OrderedInBulk(keys);
      std::vector<std::vector<Letter>> letters;
      for (const std::string& k : keys) letters.push_back(LettersOf(k));
      EXPECT_EQ(AddedOneByOne(static_cast<int32_t>(count), [&](int32_t e, int32_t n) {
                  return LettersNotLess(letters[e], letters[n]);
                }),
                bulk);
      if (!withCH) {
        EXPECT_EQ(AddedOneByOne(static_cast<int32_t>(count), [&](int32_t e, int32_t n) { return NotLess(keys[e], keys[n]); }),
                  bulk);
      }
    }
  });
}

// The order of keys too many to hold, by the two sorts: the letter order
// walked from its end gives each key its order key, and the order keys
// sorted give the order of adding one by one, for every kind of key the
// maker makes (CH included) and for runs of keys behind one long beginning.
TEST(OrderOfKeysAddedInBulk, TheOrderKeysSortAsTheKeysAddedOneByOne) {
  InBothCodePages([](CodePage page) {
    KeyMaker maker(page, page == CodePage::Kamenicky ? 3 : 4);
    for (int trial = 0; trial < 80; trial++) {
      const size_t count = trial < 16 ? static_cast<size_t>(trial) : 1 + maker.Random() % 400;
      std::vector<std::string> keys = maker.Set(count, true);
      if (trial % 4 == 3) {
        for (std::string& k : keys) k = Bytes(page, "poznámka chlad ") + k;
      }
      SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << count << " keys");
      KeyArena arena(keys);
      SortLettersReversed(arena.Bytes.data(), arena.Keys.data(), static_cast<int32_t>(count));
      for (size_t r = 1; r < count; r++) {
        const ArenaKey& a = arena.Keys[r - 1];
        const ArenaKey& b = arena.Keys[r];
        ASSERT_GT(CompareLetterOrder(arena.Bytes.data() + a.At + 1, arena.Bytes[a.At], a.Pos,
                                     arena.Bytes.data() + b.At + 1, arena.Bytes[b.At], b.Pos),
                  0);
      }
      StartOrderKeys();
      std::vector<std::pair<std::string, int32_t>> ordered;
      uint8_t orderKey[MaxOrderKeySize];
      for (const ArenaKey& k : arena.Keys) {
        const int32_t size = NextOrderKey(arena.Bytes.data() + k.At + 1, arena.Bytes[k.At], k.Pos, orderKey);
        ordered.push_back({std::string(reinterpret_cast<const char*>(orderKey), static_cast<size_t>(size)), k.Pos});
      }
      std::sort(ordered.begin(), ordered.end());
      std::vector<int32_t> order;
      for (const auto& [orderKeyBytes, pos] : ordered) order.push_back(pos);
      EXPECT_EQ(OrderedInBulk(keys), order);
    }
  });
}

// ---- New keys among old entries ----

// Old entries in the order the program leaves them (added one by one, some
// removed again) or in any order at all (a damaged file): each new key's
// gap is the number of old entries in front of the first KeyNotLess than
// it, with CH keys as they come.
TEST(GapsAmongOldEntries, AreWhereAddingEachKeyAlonePlacesIt) {
  InBothCodePages([](CodePage page) {
    KeyMaker maker(page, 77);
    for (int trial = 0; trial < 60; trial++) {
      const size_t oldCount = trial < 10 ? static_cast<size_t>(trial) : maker.Random() % 400;
      const size_t freshCount = 1 + maker.Random() % (trial < 10 ? 10 : 300);
      std::vector<std::string> made = maker.Set(oldCount + oldCount / 3, true);
      std::vector<std::string> old;
      if (trial % 3 == 2) {
        old.assign(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(oldCount));
        std::shuffle(old.begin(), old.end(), maker.Random);
      } else {
        for (int32_t j : AddedOneByOne(static_cast<int32_t>(made.size()), [&](int32_t e, int32_t n) {
               return NotLess(made[e], made[n]);
             })) {
          old.push_back(made[j]);
        }
        while (old.size() > oldCount) old.erase(old.begin() + static_cast<std::ptrdiff_t>(maker.Random() % old.size()));
      }
      std::vector<std::string> fresh;
      while (fresh.size() < freshCount) fresh.push_back(maker.Next(old.empty() ? made : old));
      // Some trials with every key behind one long beginning, which has a
      // C in it or not: the keys then part deep, past where a sort looks
      // first.
      if (trial % 4 == 3) {
        const std::string front = Bytes(page, trial % 8 == 3 ? "poznámka číslo " : "poznámka cibule ");
        for (std::string& k : old) k = front + k;
        for (std::string& k : fresh) k = front + k;
      }
      SCOPED_TRACE(testing::Message() << "trial " << trial << ": " << old.size() << " old, " << fresh.size() << " new");

      std::vector<std::string> all = old;
      all.insert(all.end(), fresh.begin(), fresh.end());
      KeyArena arena(all);
      std::vector<int32_t> gaps(fresh.size(), -1);
      FindGaps(arena.Bytes.data(), arena.Keys.data(), static_cast<int32_t>(old.size()), arena.Keys.data() + old.size(),
               static_cast<int32_t>(fresh.size()), gaps.data());
      int32_t wrong = 0;
      for (size_t j = 0; j < fresh.size(); j++) {
        size_t at = 0;
        while (at < old.size() && !NotLess(old[at], fresh[j])) at++;
        if (gaps[j] != static_cast<int32_t>(at)) {
          if (wrong++ < 5) ADD_FAILURE() << "new key " << j << " goes in front of old entry " << at << ", not " << gaps[j];
        }
      }
      EXPECT_EQ(0, wrong);
    }
  });
}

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

// The earlier key the check names for q, from the pairs alone. Of the keys
// p that the rule puts behind q, those that part from q first (at the
// fewest shared bytes) decide. Where q goes on there, the first of them
// whose byte there has the highest place is named; where q ends there (and
// they go on), they fall into groups by their byte after q, and the first
// key of the group whose first key came last is named. -1: none is.
int64_t NamedByPairs(const std::vector<std::string>& keys, size_t q) {
  const std::string& key = keys[q];
  std::vector<size_t> parts;  // the keys the rule names, and where each parts from q
  std::vector<size_t> named;
  size_t depth = SIZE_MAX;
  for (size_t p = 0; p < q; p++) {
    if (!ReferenceRule(keys[p], key)) continue;
    size_t i = 0;
    while (i < keys[p].size() && i < key.size() && keys[p][i] == key[i]) i++;
    named.push_back(p);
    parts.push_back(i);
    depth = std::min(depth, i);
  }
  if (named.empty()) return -1;
  int64_t chosen = -1;
  if (depth < key.size()) {
    int32_t best = -1;
    for (size_t n = 0; n < named.size(); n++) {
      const int32_t place = CollationPlaces()[static_cast<uint8_t>(keys[named[n]][depth])];
      if (parts[n] == depth && place > best) {
        best = place;
        chosen = static_cast<int64_t>(named[n]);
      }
    }
    return chosen;
  }
  bool groupSeen[256] = {};
  for (const size_t p : named) {
    const uint8_t next = static_cast<uint8_t>(keys[p][depth]);
    if (!groupSeen[next]) chosen = static_cast<int64_t>(p);
    groupSeen[next] = true;
  }
  return chosen;
}

// One pass names, for every key, the key the pairs name, on keys over a few
// symbols that part often and deep: C, c, H, h, letters between C and CH
// (E, č), clean letters, the digraph byte, and bytes outside the alphabet,
// all of one place (1, 2, ä). Each key stands in a buffer that is written
// over after the call, as a caller that keeps no key does.
TEST(OrderCheck, NamesTheKeyThePairsName) {
  InBothCodePages([](CodePage page) {
    KeyMaker maker(page, 4242, {"a", "b", "I", "C", "c", "H", "h", "E", "č", "1", "2", "ä", "\xFF"});
    int32_t named = 0, endingNamed = 0;
    for (int trial = 0; trial < 60; trial++) {
      SCOPED_TRACE(testing::Message() << "trial " << trial);
      const bool longFronts = trial % 6 == 4;
      std::vector<std::string> keys = maker.Set(longFronts ? 1000 : 1 + maker.Random() % 400, true);
      // Some trials with a long clean front to each key, so that the check
      // frees many bytes as keys outrank each other.
      for (std::string& k : keys) {
        std::string front;
        while (longFronts && front.size() < 200) front += Bytes(page, maker.Random() % 2 == 0 ? "a" : "b");
        k = (front + k).substr(0, 255);
      }
      if (trial % 2 == 0) {
        std::vector<std::string> ordered;
        for (int32_t j : AddedOneByOne(static_cast<int32_t>(keys.size()), [&](int32_t e, int32_t q) {
               return NotLess(keys[e], keys[q]);
             })) {
          ordered.push_back(keys[j]);
        }
        for (size_t swaps = 0; swaps < (longFronts ? keys.size() / 20 : 5); swaps++) {
          std::swap(ordered[maker.Random() % ordered.size()], ordered[maker.Random() % ordered.size()]);
        }
        keys = ordered;
      }
      int32_t wrong = 0;
      uint8_t buffer[255];
      StartOrderCheck();
      for (size_t q = 0; q < keys.size(); q++) {
        std::copy(keys[q].begin(), keys[q].end(), buffer);
        const int64_t earlier = CheckKeyOrder(buffer, static_cast<uint8_t>(keys[q].size()), static_cast<int64_t>(q));
        std::fill(std::begin(buffer), std::end(buffer), static_cast<uint8_t>(maker.Random()));
        const int64_t expected = NamedByPairs(keys, q);
        if (earlier != expected && wrong++ < 5) {
          ADD_FAILURE() << "key " << q << " \"" << keys[q] << "\": named " << earlier << ", the pairs name "
                        << expected;
        }
        named += expected >= 0;
        endingNamed += expected >= 0 && keys[static_cast<size_t>(expected)].size() > keys[q].size() &&
                       keys[static_cast<size_t>(expected)].starts_with(keys[q]);
      }
      EndOrderCheck();
      EXPECT_EQ(0, wrong);
    }
    // Not vacuous: many keys are named, some of them keys that end where they part.
    EXPECT_GT(named, 1000);
    EXPECT_GT(endingNamed, 50);
  });
}

}  // namespace
