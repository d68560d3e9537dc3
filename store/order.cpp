// store/order.cpp — the order of index entries judged for many keys at
// once: the check of a file's order against every order the program's
// inserts and removals can leave.
// Owns: the trie of one order check (StartOrderCheck to EndOrderCheck).
// Used by: zaznam-tool's check.
// Leaves to others: the places of the bytes (collation.cpp); the keys,
// which stay where the caller keeps them.
#include <vector>

#include "store/store.h"

static bool IsLetterC(uint8_t b) { return b == 'C' || b == 'c'; }

// The places of the alphabet in force, taken at the start of each public
// procedure here.
static const uint8_t* Places = nullptr;

static void TakePlaces() { Places = CollationPlaces(); }

// ---- The order check ----
// For keys p in front of q in one index file, with s the bytes they share
// and i = |s|, the order is one no inserts and removals can leave when
// (a) q = s, p is longer, and every byte of q is clean; or
// (b) both have a byte at i, every byte of s is clean, q[i] is no C or c,
//     and the place of p[i] is at least Threshold(q[i]).
// A byte is dirty when it is C or c or lies between C and CH in the
// alphabet (Č to H, č to h); every other byte is clean, FFh and FEh too.
// Why: a key z can stand in front of q when it does not sort strictly
// after q (adding z and q in one order or the other puts it there), or when
// it is added while a key e that can stand there does and e is not less
// than z (z stops at e or earlier; e may go afterwards). The keys this rule
// names sort strictly after q, so it is enough that every e not less than
// such a p is named too. Let e first differ from p at j:
// - e longer than p, or j > i: e shares s and p[i], and is named as p is;
// - j < i: s[0..j) is clean, so neither key folds before j, and e's chunk
//   at j ranks above q[j] = p[j]. Clean, q[j] has the threshold place + 1,
//   which e[j] reaches: itself, or as the C of a CH, since a clean place
//   below CH (14) is below C (4), and one below ch (56) is below c (46);
// - j = i: e's chunk at i ranks above p[i], so above Threshold(q[i]) and
//   q[i]: e[i] is no q[i] and reaches the threshold, as the C of a CH too
//   (a threshold below 14 is at most 4, one below 56 at most 46).
// Case (a) the same. With a dirty byte w in s the chain gets out: where s
// has w at j, s[0..j) + "CH" is not less than p, s[0..j) + "Cz" not less
// than that (compared at the H the folding leaves behind), and s[0..j] + w
// not less than "Cz", while it sorts before q.
// The trie holds the clean prefixes of the earlier keys (each key its bytes
// up to its first dirty one, that one included), and at each node its child
// of the highest place. Where that is q's own child, no other child reaches
// q's threshold, which lies above q's own place.

static bool IsDirty(uint8_t b) {
  const uint8_t place = Places[b];
  return IsLetterC(b) || (place >= 5 && place <= 13) || (place >= 47 && place <= 55);
}

static int32_t Threshold(uint8_t b) {
  const uint8_t place = Places[b];
  if (place >= 5 && place <= 13) return 14;
  if (place >= 47 && place <= 55) return 56;
  return place + 1;
}

struct CheckNode {
  const uint8_t* Label = nullptr;  // the bytes from the parent down to here
  uint8_t LabelLength = 0;
  uint8_t TopByte = 0;             // the child of the highest place (when there are children)
  int32_t FirstChild = -1, NextSibling = -1;
  int64_t TopId = -1;              // an earlier key through that child
  int64_t Id = -1;                 // an earlier key through this node
};

static std::vector<CheckNode> CheckTrie;

void StartOrderCheck() {
  TakePlaces();
  CheckTrie.assign(1, CheckNode{});
}

void EndOrderCheck() {
  CheckTrie.clear();
  CheckTrie.shrink_to_fit();
}

static int32_t ChildOf(int32_t node, uint8_t byte) {
  int32_t child = CheckTrie[node].FirstChild;
  while (child >= 0 && CheckTrie[child].Label[0] != byte) child = CheckTrie[child].NextSibling;
  return child;
}

static int32_t AddChild(int32_t node, const uint8_t* label, int32_t length, int64_t id) {
  CheckNode child;
  child.Label = label;
  child.LabelLength = static_cast<uint8_t>(length);
  child.NextSibling = CheckTrie[node].FirstChild;
  child.Id = id;
  CheckTrie.push_back(child);
  const int32_t at = static_cast<int32_t>(CheckTrie.size()) - 1;
  CheckNode& n = CheckTrie[node];
  n.FirstChild = at;
  if (n.TopId < 0 || Places[label[0]] > Places[n.TopByte]) {
    n.TopByte = label[0];
    n.TopId = id;
  }
  return at;
}

// An earlier key that the rule puts behind key, or -1.
static int64_t FindEarlierAfter(const uint8_t* key, int32_t length) {
  int32_t node = 0;
  int32_t at = 0;  // bytes of key matched; key[0..at) is clean
  for (;;) {
    if (at == length) {
      return CheckTrie[node].FirstChild >= 0 ? CheckTrie[CheckTrie[node].FirstChild].Id : -1;
    }
    const uint8_t b = key[at];
    const CheckNode& n = CheckTrie[node];
    if (!IsLetterC(b) && n.TopId >= 0 && Places[n.TopByte] >= Threshold(b)) return n.TopId;
    if (IsDirty(b)) return -1;
    const int32_t child = ChildOf(node, b);
    if (child < 0) return -1;
    const CheckNode& c = CheckTrie[child];
    at++;
    for (int32_t k = 1; k < c.LabelLength; k++, at++) {
      // Inside the edge: the one earlier way on is c.Label[k].
      if (at == length) return c.Id;
      const uint8_t next = key[at];
      if (next != c.Label[k]) {
        return !IsLetterC(next) && Places[c.Label[k]] >= Threshold(next) ? c.Id : -1;
      }
      if (IsDirty(next)) return -1;
    }
    node = child;
  }
}

// Adds key's clean prefix and its first dirty byte to the trie.
static void AddCleanPrefix(const uint8_t* key, int32_t length, int64_t id) {
  int32_t end = 0;
  while (end < length && !IsDirty(key[end])) end++;
  if (end < length) end++;
  int32_t node = 0, at = 0;
  while (at < end) {
    const int32_t child = ChildOf(node, key[at]);
    if (child < 0) {
      AddChild(node, key + at, end - at, id);
      return;
    }
    const int32_t labelLength = CheckTrie[child].LabelLength;
    int32_t k = 1;
    while (k < labelLength && at + k < end && CheckTrie[child].Label[k] == key[at + k]) k++;
    if (k < labelLength) {
      // The edge parts after k bytes: a node there, over the rest of it.
      CheckNode split;
      split.Label = CheckTrie[child].Label;
      split.LabelLength = static_cast<uint8_t>(k);
      split.NextSibling = CheckTrie[child].NextSibling;
      split.Id = CheckTrie[child].Id;
      split.FirstChild = child;
      split.TopByte = CheckTrie[child].Label[k];
      split.TopId = CheckTrie[child].Id;
      CheckTrie.push_back(split);
      const int32_t mid = static_cast<int32_t>(CheckTrie.size()) - 1;
      CheckNode& lower = CheckTrie[child];
      lower.Label += k;
      lower.LabelLength = static_cast<uint8_t>(labelLength - k);
      lower.NextSibling = -1;
      // mid takes child's place among node's children.
      int32_t* link = &CheckTrie[node].FirstChild;
      while (*link != child) link = &CheckTrie[*link].NextSibling;
      *link = mid;
      if (at + k < end) AddChild(mid, key + at + k, end - at - k, id);
      return;
    }
    node = child;
    at += k;
  }
}

int64_t CheckKeyOrder(const uint8_t* key, uint8_t length, int64_t id) {
  const int64_t earlier = FindEarlierAfter(key, length);
  AddCleanPrefix(key, length, id);
  return earlier;
}
