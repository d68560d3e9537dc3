// store/order.cpp — the order of index entries worked out for many keys at
// once: the order that adding them one by one gives, the place adding each
// to an index file would give it, and the check of a file's order against
// every order the program's inserts and removals can leave.
// Owns: the working structures of one ordering and of one gap search, and
// the trie of one order check (StartOrderCheck to EndOrderCheck), which
// copies what it keeps of the keys.
// Used by: bulk work (store/bulk.cpp), which writes index files whole, and
// zaznam-tool's check.
// Leaves to others: the places of the bytes and the test KeyNotLess
// (collation.cpp); the keys of bulk work, which stay where the caller keeps
// them.
#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cstring>
#include <vector>

#include "store/store.h"

static const uint8_t* ArenaBytes(const uint8_t* arena, const ArenaKey& key) { return arena + key.At + 1; }
static uint8_t ArenaLength(const uint8_t* arena, const ArenaKey& key) { return arena[key.At]; }
// The key whose length byte stands at arena[at], as the PString it is laid
// out as (the arena's spare bytes keep the view inside it).
static const PString& TextAt(const uint8_t* arena, uint32_t at) { return *reinterpret_cast<const PString*>(arena + at); }

// ---- Chunks: the letters of the order ----
// A chunk is the letter CH (C or c, then H or h) or one byte. Its code is
// its place times 512 plus its spelling (the byte; 256 and up for the four
// spellings of CH), so that codes order chunks by place, and chunks of one
// place (bytes outside the alphabet; CH as typed and the byte FFh) apart
// in a total order, though the order of the index sorts them neither way.
// A key that has ended counts as the code -1, before every chunk.

static bool IsLetterC(uint8_t b) { return b == 'C' || b == 'c'; }
static bool IsLetterH(uint8_t b) { return b == 'H' || b == 'h'; }

// The places of the alphabet in force, taken at the start of each public
// procedure here.
static const uint8_t* Places = nullptr;

static void TakePlaces() { Places = CollationPlaces(); }

static int32_t SingleCode(uint8_t b) { return Places[b] << 9 | b; }
static int32_t DigraphCode(uint8_t c, uint8_t h) {
  return Places[c == 'C' ? 0xFF : 0xFE] << 9 | (256 + (c == 'c' ? 2 : 0) + (h == 'h' ? 1 : 0));
}
static int32_t PlaceOfCode(int32_t code) { return code < 0 ? -1 : code >> 9; }

// The chunk that begins at key[at] (at < length); *width its bytes.
static int32_t ChunkAt(const uint8_t* key, int32_t length, int32_t at, int32_t* width) {
  if (IsLetterC(key[at]) && at + 1 < length && IsLetterH(key[at + 1])) {
    *width = 2;
    return DigraphCode(key[at], key[at + 1]);
  }
  *width = 1;
  return SingleCode(key[at]);
}

static int32_t ChunkCount(const uint8_t* key, int32_t length) {
  int32_t chunks = 0;
  for (int32_t at = 0, width = 0; at < length; at += width, chunks++) ChunkAt(key, length, at, &width);
  return chunks;
}

// The code of chunk number index (0-based) of key, -1 past its end.
static int32_t ChunkCodeAt(const uint8_t* key, int32_t length, int32_t index) {
  int32_t width = 0;
  for (int32_t at = 0; at < length; at += width, index--) {
    const int32_t code = ChunkAt(key, length, at, &width);
    if (index == 0) return code;
  }
  return -1;
}

// How many bytes a and b have in common from the start, of the first m.
static int32_t CommonBytes(const uint8_t* a, const uint8_t* b, int32_t m) {
  int32_t j = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; j + 8 <= m; j += 8) {
      uint64_t x = 0, y = 0;
      std::memcpy(&x, a + j, 8);
      std::memcpy(&y, b + j, 8);
      if (x != y) return j + __builtin_ctzll(x ^ y) / 8;
    }
  }
  while (j < m && a[j] == b[j]) j++;
  return j;
}

// The first chunks in which a and b differ (*ca, *cb), and how many chunks
// come before them (*shared); false when a and b are the same bytes.
// The chunks differ where the bytes first do, or one chunk earlier: a C or
// c that ends the common bytes starts a chunk (no chunk ends in a C), which
// is CH in a key whose next byte is an H.
static bool FirstDifference(const uint8_t* a, int32_t al, const uint8_t* b, int32_t bl, int32_t* ca, int32_t* cb,
                            int32_t* shared) {
  const int32_t j = CommonBytes(a, b, std::min(al, bl));
  if (j == al && j == bl) return false;
  if (j > 0 && IsLetterC(a[j - 1])) {
    const bool ha = j < al && IsLetterH(a[j]), hb = j < bl && IsLetterH(b[j]);
    if (ha || hb) {
      *ca = ha ? DigraphCode(a[j - 1], a[j]) : SingleCode(a[j - 1]);
      *cb = hb ? DigraphCode(b[j - 1], b[j]) : SingleCode(b[j - 1]);
      if (shared != nullptr) *shared = ChunkCount(a, j) - 1;
      return true;
    }
  }
  int32_t width = 0;
  *ca = j < al ? ChunkAt(a, al, j, &width) : -1;
  *cb = j < bl ? ChunkAt(b, bl, j, &width) : -1;
  if (shared != nullptr) *shared = ChunkCount(a, j);
  return true;
}

// The letter order of two keys: -1 when a comes first, 1 when b does, 0
// for the same bytes. Keys go by the codes of their chunks, the first that
// differ deciding, and a key in front of every longer key it begins.
static int32_t LetterOrder(const uint8_t* a, int32_t al, const uint8_t* b, int32_t bl) {
  int32_t ca = 0, cb = 0;
  if (!FirstDifference(a, al, b, bl, &ca, &cb, nullptr)) return 0;
  return ca < cb ? -1 : 1;
}

// a is not less than b in the order of chunks: the same bytes, or the
// first chunk that differs ranks higher in a. Transitive, unlike
// KeyNotLess, which compares the bytes that folding leaves behind; for keys
// without CH the two are the same test.
static bool ChunksNotLess(const uint8_t* arena, const ArenaKey& a, const ArenaKey& b) {
  int32_t ca = 0, cb = 0;
  if (!FirstDifference(ArenaBytes(arena, a), ArenaLength(arena, a), ArenaBytes(arena, b), ArenaLength(arena, b), &ca,
                       &cb, nullptr)) {
    return true;
  }
  return PlaceOfCode(ca) > PlaceOfCode(cb);
}

// ---- Adding one by one ----
// The keys stand in a list, the order so far. A trie over their chunks
// finds, for the next key N, the first key Y in the list that is not less
// than N (>= below), in front of which N goes. Why the trie finds it:
// (1) No key stands in front of one it sorts strictly after: none in front
//     of Y is >= N, and a key Z behind N with N > Z would give Y > Z with Y
//     in front of Z.
// (2) So under a node A the keys that end at A stand first, then the keys
//     of A's children one class at a time, a class being the children whose
//     chunk has one place, in the order of the places; the children of one
//     class (which sort neither way) interleave as their keys came.
// (3) The keys >= N are those under the node where N ends, and at each node
//     A above it, with N's chunk there of place c, those under A's children
//     of a place above c. Each of these sets stands wholly in front of the
//     sets higher up (its keys sort strictly before theirs at A's depth),
//     so Y is the first key of the deepest set that has keys: under N's node
//     the first key of its subtree, at A the first key of the first class
//     above c that has one.
// (4) With N in front of Y, the first key of a node or class on N's path
//     becomes N only where it was Y or there was none. Where it was another
//     key Z, Z stands in front of N, and so does the first key of every
//     node and class above, so the updating stops there.

// A key for sorting: its first seven chunks, each as its rank among all
// chunks (1 to 260; 0 past the key's end) in 9 bits, which decide most
// comparisons without a look into the arena; its bytes and its number.
struct SortedKey {
  uint64_t Lead;
  uint32_t At;
  int32_t Key;
};

static uint16_t ByteRank[256], DigraphRank[4];

// The ranks of the chunks under the alphabet in force.
static void RankChunks() {
  int32_t codes[260];
  for (int b = 0; b < 256; b++) codes[b] = SingleCode(static_cast<uint8_t>(b));
  for (int d = 0; d < 4; d++) codes[256 + d] = DigraphCode(d & 2 ? 'c' : 'C', d & 1 ? 'h' : 'H');
  std::sort(codes, codes + 260);
  for (int b = 0; b < 256; b++) {
    ByteRank[b] = static_cast<uint16_t>(std::lower_bound(codes, codes + 260, SingleCode(static_cast<uint8_t>(b))) - codes + 1);
  }
  for (int d = 0; d < 4; d++) {
    const int32_t code = DigraphCode(d & 2 ? 'c' : 'C', d & 1 ? 'h' : 'H');
    DigraphRank[d] = static_cast<uint16_t>(std::lower_bound(codes, codes + 260, code) - codes + 1);
  }
}

static uint64_t LeadOf(const uint8_t* key, int32_t length) {
  uint64_t lead = 0;
  int32_t at = 0;
  for (int32_t k = 0; k < 7; k++) {
    lead <<= 9;
    if (at >= length) continue;
    if (IsLetterC(key[at]) && at + 1 < length && IsLetterH(key[at + 1])) {
      lead |= DigraphRank[(key[at] == 'c' ? 2 : 0) + (key[at + 1] == 'h' ? 1 : 0)];
      at += 2;
    } else {
      lead |= ByteRank[key[at++]];
    }
  }
  return lead;
}

static std::vector<SortedKey> Sorted;  // by chunk codes; then the keys in the list's order
static std::vector<int32_t> NodeOf;    // each key's node

// A node of the trie, what adding looks at in one place, so that a step
// up costs one look into memory.
struct ChunkNode {
  int32_t Parent;    // -1 at the root, node 0
  int32_t First;     // the first key of the subtree in the list, -1 none
  int32_t Slot;      // the node's class among its parent's
  int32_t SlotsEnd;  // past the last class of the node's children
};
static std::vector<ChunkNode> Nodes;
// While the trie is built: each node's depth in chunks, and the place of
// its chunk under its parent.
static std::vector<uint8_t> NodeDepth;
static std::vector<uint8_t> NodePlace;
static std::vector<int32_t> SlotFirst;    // the first key of the class in the list, -1 none
static std::vector<uint64_t> SlotFilled;  // a bit for each class with a key

struct ListLink {
  int32_t Next, Prev;
};
static std::vector<ListLink> Links;  // the list, by key

template <typename T>
static void Release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

// A node under parent at depth, of a key with bytes under it.
static int32_t NewNode(int32_t parent, int32_t depth, const uint8_t* bytes, int32_t length) {
  Nodes.push_back({parent, -1, -1, 0});
  NodeDepth.push_back(static_cast<uint8_t>(depth));
  NodePlace.push_back(parent < 0 ? 0 : static_cast<uint8_t>(PlaceOfCode(ChunkCodeAt(bytes, length, NodeDepth[parent]))));
  return static_cast<int32_t>(Nodes.size()) - 1;
}

// The trie of the distinct keys, from the keys sorted by their chunks and
// the chunks each shares with the one before, and the classes of each
// node's children in the order of their places.
static void BuildChunkTrie(const uint8_t* arena, const ArenaKey* keys, int32_t count) {
  Sorted.resize(static_cast<size_t>(count));
  for (int32_t r = 0; r < count; r++) {
    Sorted[r] = {LeadOf(ArenaBytes(arena, keys[r]), ArenaLength(arena, keys[r])), keys[r].At, r};
  }
  std::sort(Sorted.begin(), Sorted.end(), [arena](const SortedKey& x, const SortedKey& y) {
    if (x.Lead != y.Lead) return x.Lead < y.Lead;
    const int32_t order = LetterOrder(arena + x.At + 1, arena[x.At], arena + y.At + 1, arena[y.At]);
    return order != 0 ? order < 0 : x.Key < y.Key;
  });
  NodeOf.assign(static_cast<size_t>(count), -1);
  Nodes.clear();
  NodeDepth.clear();
  NodePlace.clear();
  Nodes.reserve(2 * static_cast<size_t>(count));
  NodeDepth.reserve(2 * static_cast<size_t>(count));
  NodePlace.reserve(2 * static_cast<size_t>(count));
  NewNode(-1, 0, nullptr, 0);
  std::vector<int32_t> path = {0};  // the nodes from the root to the last key's
  const uint8_t* before = nullptr;  // the last key's bytes
  int32_t beforeLength = 0, beforeNode = -1;
  for (const SortedKey& sorted : Sorted) {
    const uint8_t* bytes = arena + sorted.At + 1;
    const int32_t length = arena[sorted.At];
    int32_t shared = 0;
    if (before != nullptr) {
      int32_t ca = 0, cb = 0;
      if (!FirstDifference(before, beforeLength, bytes, length, &ca, &cb, &shared)) {
        NodeOf[sorted.Key] = beforeNode;
        continue;
      }
    }
    int32_t below = -1;
    while (NodeDepth[path.back()] > shared) {
      below = path.back();
      path.pop_back();
    }
    if (NodeDepth[path.back()] < shared) {
      // The branch lies inside the edge down to below, whose keys the last
      // key is one of: a node there, with the chunk this key shares.
      const int32_t branch = NewNode(path.back(), shared, bytes, length);
      Nodes[below].Parent = branch;
      NodePlace[below] = static_cast<uint8_t>(PlaceOfCode(ChunkCodeAt(before, beforeLength, shared)));
      path.push_back(branch);
    }
    const int32_t chunks = ChunkCount(bytes, length);
    // A key ends at a node it shares only when it is the first and empty:
    // a key that is a prefix of another sorts in front of it.
    int32_t node = path.back();
    if (chunks > shared) {
      node = NewNode(path.back(), chunks, bytes, length);
      path.push_back(node);
    }
    NodeOf[sorted.Key] = node;
    before = bytes;
    beforeLength = length;
    beforeNode = node;
  }

  const int32_t nodes = static_cast<int32_t>(Nodes.size());
  Release(NodeDepth);
  std::vector<int32_t> children(static_cast<size_t>(nodes) - 1);
  for (int32_t x = 1; x < nodes; x++) children[x - 1] = x;
  std::sort(children.begin(), children.end(), [](int32_t a, int32_t b) {
    return Nodes[a].Parent != Nodes[b].Parent ? Nodes[a].Parent < Nodes[b].Parent : NodePlace[a] < NodePlace[b];
  });
  int32_t slots = 0;
  for (size_t c = 0; c < children.size(); c++) {
    const int32_t x = children[c], previous = c > 0 ? children[c - 1] : -1;
    if (previous < 0 || Nodes[x].Parent != Nodes[previous].Parent || NodePlace[x] != NodePlace[previous]) slots++;
    Nodes[x].Slot = slots - 1;
    Nodes[Nodes[x].Parent].SlotsEnd = slots;
  }
  Release(NodePlace);
  SlotFirst.assign(static_cast<size_t>(slots), -1);
  SlotFilled.assign(static_cast<size_t>(slots / 64 + 1), 0);
}

// The first class in [from, to) that has a key, -1 when none has.
static int32_t FirstFilledSlot(int32_t from, int32_t to) {
  for (int32_t at = from; at < to;) {
    const uint64_t bits = SlotFilled[static_cast<size_t>(at / 64)] >> (at % 64);
    if (bits != 0) {
      const int32_t slot = at + __builtin_ctzll(bits);
      return slot < to ? slot : -1;
    }
    at += 64 - at % 64;
  }
  return -1;
}

// Links key r into the list in front of y (-1: at the end).
static void LinkInFront(int32_t r, int32_t y, int32_t* head, int32_t* tail) {
  const int32_t before = y >= 0 ? Links[y].Prev : *tail;
  Links[r] = {y, before};
  if (before >= 0) Links[before].Next = r;
  else *head = r;
  if (y >= 0) Links[y].Prev = r;
  else *tail = r;
}

// A few keys: each in front of the first not less than it, looked for in
// the list itself.
static void OrderFewAsAdded(const uint8_t* arena, ArenaKey* keys, int32_t count) {
  ArenaKey listed[8];
  for (int32_t r = 0; r < count; r++) {
    int32_t at = 0;
    while (at < r && !ChunksNotLess(arena, listed[at], keys[r])) at++;
    std::copy_backward(listed + at, listed + r, listed + r + 1);
    listed[at] = keys[r];
  }
  std::copy(listed, listed + count, keys);
}

void OrderAsAdded(const uint8_t* arena, ArenaKey* keys, int32_t count) {
  TakePlaces();
  if (count <= 8) {
    OrderFewAsAdded(arena, keys, count);
    return;
  }
  RankChunks();
  BuildChunkTrie(arena, keys, count);
  Links.assign(static_cast<size_t>(count), {-1, -1});
  int32_t head = -1, tail = -1;
  for (int32_t r = 0; r < count; r++) {
    const int32_t node = NodeOf[r];
    int32_t y = Nodes[node].First;
    for (int32_t x = node; y < 0 && x != 0; x = Nodes[x].Parent) {
      const int32_t slot = FirstFilledSlot(Nodes[x].Slot + 1, Nodes[Nodes[x].Parent].SlotsEnd);
      if (slot >= 0) y = SlotFirst[slot];
    }
    LinkInFront(r, y, &head, &tail);
    for (int32_t x = node; Nodes[x].First == y || Nodes[x].First < 0; x = Nodes[x].Parent) {
      Nodes[x].First = r;
      if (x == 0) break;
      const int32_t slot = Nodes[x].Slot;
      if (SlotFirst[slot] == y || SlotFirst[slot] < 0) {
        SlotFirst[slot] = r;
        SlotFilled[static_cast<size_t>(slot / 64)] |= uint64_t{1} << (slot % 64);
      }
    }
  }
  // The list into keys, through Sorted, which is free now.
  int32_t i = 0;
  for (int32_t r = head; r >= 0; r = Links[r].Next) Sorted[i++] = {0, keys[r].At, keys[r].Pos};
  for (i = 0; i < count; i++) keys[i] = {Sorted[i].Key, Sorted[i].At};
}

void ReleaseOrderWork() {
  Release(Sorted);
  Release(NodeOf);
  Release(Nodes);
  Release(SlotFirst);
  Release(SlotFilled);
  Release(Links);
}

// ---- Adding one by one, in bounded memory ----
// The order of adding one by one, told by each key's order key: bytes
// that compare as the keys stand. In the list of a subtree of the trie
// (the keys under a node A), the keys that end at A stand first, the later
// added first, then the keys of A's children class by class in the order
// of the places; a class with one child holds that child's list. In a
// class of several children (chunks of one place spelt apart: bytes
// outside the alphabet, CH and FFh, ch and FEh) the children's lists
// interleave: a key N of child c goes in front of the first key of c's
// list not less than it, and when there is none, behind the whole class so
// far. So the class is cut into groups, each a piece of one child's list
// that ends in a key that went behind the whole class, its end key; the
// groups stand in the order their end keys were added. The end key of N's
// group is the earliest added of the keys of c's list not less than N, as
// every key of the chain from N to it is not less than the one before it
// and was added after it. That earliest time, T(N, c), taken at each depth
// of N's path, orders two keys where their paths part in one class: the
// key of the earlier group first. Where they part in two classes the
// places decide, and within one group the deeper parting does.
// So an order key is, for each chunk of the key, its place + 1, and where
// the place is one of several chunks T at that depth (4 bytes, big-endian);
// then 0, which ends it in front of every longer key; then the time added,
// inverted, so that of equal keys the later added comes first.
// The keys not less than N under N's chunk at depth d are those under N's
// node and, at each deeper depth, those of the classes above N's chunk
// there; in the letter order all of them come after N, so a walk of the
// keys from the last in that order has seen them: it keeps, for each depth
// of the path it stands on, the earliest time of the classes above the
// path's chunk there, of the path's chunk's class so far, and of the
// subtree below the path's chunk.

static constexpr uint32_t NotYet = UINT32_MAX;
static int32_t PathCodes[MaxKeyChunks + 1];    // PathCodes[d]: the path's chunk at depth d, 1-based
static uint32_t EarliestAbove[MaxKeyChunks + 1], EarliestInClass[MaxKeyChunks + 1], EarliestBelow[MaxKeyChunks + 1];
static int32_t PathDepth = -1;                 // -1: no key yet
static bool PlaceShared[86];                   // a place of more than one chunk

int32_t CompareLetterOrder(const uint8_t* a, uint8_t al, int32_t addedA, const uint8_t* b, uint8_t bl,
                           int32_t addedB) {
  TakePlaces();
  const int32_t order = LetterOrder(a, al, b, bl);
  if (order != 0) return order;
  return addedA > addedB ? -1 : addedA < addedB ? 1 : 0;
}

void SortLettersReversed(const uint8_t* arena, ArenaKey* keys, int32_t count) {
  TakePlaces();
  RankChunks();
  Sorted.resize(static_cast<size_t>(count));
  for (int32_t r = 0; r < count; r++) {
    Sorted[r] = {LeadOf(ArenaBytes(arena, keys[r]), ArenaLength(arena, keys[r])), keys[r].At, keys[r].Pos};
  }
  std::sort(Sorted.begin(), Sorted.end(), [arena](const SortedKey& x, const SortedKey& y) {
    if (x.Lead != y.Lead) return x.Lead > y.Lead;
    const int32_t order = LetterOrder(arena + x.At + 1, arena[x.At], arena + y.At + 1, arena[y.At]);
    return order != 0 ? order > 0 : x.Key < y.Key;
  });
  for (int32_t r = 0; r < count; r++) keys[r] = {Sorted[r].Key, Sorted[r].At};
}

void StartOrderKeys() {
  TakePlaces();
  int32_t chunks[86] = {};
  for (int b = 0; b < 256; b++) chunks[Places[b]]++;
  chunks[Places[0xFF]] += 2;  // CH, Ch
  chunks[Places[0xFE]] += 2;  // cH, ch
  for (int p = 0; p < 86; p++) PlaceShared[p] = chunks[p] > 1;
  PathDepth = -1;
}

static void PutBigEndian(uint8_t* out, uint32_t n) {
  for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
}

int32_t NextOrderKey(const uint8_t* key, uint8_t length, int32_t added, uint8_t* out) {
  int32_t codes[MaxKeyChunks];
  int32_t depth = 0;
  for (int32_t at = 0, width = 0; at < length; at += width) codes[depth++] = ChunkAt(key, length, at, &width);
  const uint32_t time = static_cast<uint32_t>(added);
  // Where the path parts from the last key's: that key comes later in the
  // letter order, so its chunk there ranks above this one's, or it is
  // longer, or the same.
  int32_t shared = 0;
  if (PathDepth < 0) {
    EarliestBelow[0] = NotYet;
  } else {
    while (shared < depth && shared < PathDepth && codes[shared] == PathCodes[shared + 1]) shared++;
  }
  if (shared < depth) {
    const int32_t d = shared + 1;
    if (PathDepth >= d) {
      assert(codes[shared] < PathCodes[d]);
      if (PlaceOfCode(codes[shared]) < PlaceOfCode(PathCodes[d])) {
        EarliestAbove[d] = std::min(EarliestAbove[d], EarliestInClass[d]);
        EarliestInClass[d] = NotYet;
      }
    } else {
      EarliestAbove[d] = EarliestInClass[d] = NotYet;
    }
    PathCodes[d] = codes[shared];
    EarliestBelow[d] = NotYet;
    for (int32_t e = d + 1; e <= depth; e++) {
      PathCodes[e] = codes[e - 1];
      EarliestAbove[e] = EarliestInClass[e] = EarliestBelow[e] = NotYet;
    }
  }
  PathDepth = depth;

  // T at each depth, from the deepest up.
  uint32_t earliest[MaxKeyChunks + 1];
  earliest[depth] = std::min(EarliestBelow[depth], time);
  for (int32_t d = depth - 1; d >= 1; d--) earliest[d] = std::min(earliest[d + 1], EarliestAbove[d + 1]);
  int32_t size = 0;
  for (int32_t d = 1; d <= depth; d++) {
    const int32_t place = PlaceOfCode(codes[d - 1]);
    out[size++] = static_cast<uint8_t>(place + 1);
    if (PlaceShared[place]) {
      PutBigEndian(out + size, earliest[d]);
      size += 4;
    }
  }
  out[size++] = 0;
  PutBigEndian(out + size, ~time);
  size += 4;
  for (int32_t d = 0; d <= depth; d++) {
    EarliestBelow[d] = std::min(EarliestBelow[d], time);
    EarliestInClass[d] = std::min(EarliestInClass[d], time);
  }
  return size;
}

// ---- Where each new key goes among old ones ----
// The old and the new keys together, sorted by their bytes, form a trie.
// A new key k and an old key e first differ where their paths part, at
// byte depth d, and there KeyNotLess(e, k) compares the places that
// FoldedPlaceAt gives the two keys at d; when k ends at d, every key below
// is not less than it, and an old key that ends there is less than every
// key below. At each node the new keys of each child take the old key first
// in its file among the other children's with a higher place at d, found
// from the two first of each place (two, so that the new key's own child
// can be left out); a small group is compared pair by pair.

struct GapSearch {
  const uint8_t* Arena;
  int32_t OldCount;   // ids below it are old keys, the rest new ones
  int32_t* Gaps;      // by new key
};

// A key of the search in the order of its bytes: the first eight of them
// (big-endian, zeros past the end), its bytes and its id.
struct GapKey {
  uint64_t Lead;
  uint32_t At;
  int32_t Id;
};

static std::vector<GapKey> GapSorted;
static std::vector<uint8_t> GapShared;  // bytes each key shares with the one before it

// The old key first in its file, and the first of another child byte.
struct GapChoice {
  int32_t Old = INT32_MAX;
  uint8_t Byte = 0;
};
struct GapBest {
  GapChoice First, Other;
};

static void Offer(GapBest& best, int32_t old, uint8_t byte) {
  if (old < best.First.Old) {
    if (best.First.Byte != byte) best.Other = best.First;
    best.First = {old, byte};
  } else if (byte != best.First.Byte && old < best.Other.Old) {
    best.Other = {old, byte};
  }
}

static int32_t BestOutside(const GapBest& best, uint8_t byte) {
  return best.First.Byte != byte ? best.First.Old : best.Other.Old;
}

static void TakeGap(const GapSearch& s, int32_t id, int32_t old) {
  int32_t& gap = s.Gaps[id - s.OldCount];
  gap = std::min(gap, old);
}

// A run of keys of one child: [From, To) in GapSorted, their byte at the
// node's depth, the first old key among them, whether new ones are there.
struct GapRun {
  int32_t From, To;
  uint8_t Byte;
  int32_t FirstOld;
  bool Fresh;
};

static std::vector<GapRun> GapRuns;  // a stack of the runs of the nodes at work

// The pairs that part at a node at byte depth, whose children's runs stand
// in GapRuns from runsFrom on: for each run's new keys, the first old key
// among the other runs with a higher place at depth. Plain: no C or c
// stands in the bytes the keys share, so that a key's place at depth is
// its byte's unless that byte is a C or c.
static void OfferAtNode(const GapSearch& s, size_t runsFrom, int32_t depth, bool plain) {
  const auto placeAt = [&](const GapKey& key) {
    const uint8_t* bytes = s.Arena + key.At + 1;
    if (plain && !IsLetterC(bytes[depth])) return static_cast<int32_t>(Places[bytes[depth]]);
    return static_cast<int32_t>(FoldedPlaceAt(bytes, s.Arena[key.At], depth));
  };
  GapBest above[86];  // above[v]: among the old keys whose place at depth is v or higher
  for (size_t r = runsFrom; r < GapRuns.size(); r++) {
    const GapRun& run = GapRuns[r];
    if (run.FirstOld == INT32_MAX) continue;
    if (plain && !IsLetterC(run.Byte)) {
      Offer(above[Places[run.Byte]], run.FirstOld, run.Byte);
      continue;
    }
    for (int32_t t = run.From; t < run.To; t++) {
      if (GapSorted[t].Id < s.OldCount) Offer(above[placeAt(GapSorted[t])], GapSorted[t].Id, run.Byte);
    }
  }
  for (int32_t v = 84; v >= 0; v--) {
    if (above[v + 1].First.Old != INT32_MAX) Offer(above[v], above[v + 1].First.Old, above[v + 1].First.Byte);
    if (above[v + 1].Other.Old != INT32_MAX) Offer(above[v], above[v + 1].Other.Old, above[v + 1].Other.Byte);
  }
  for (size_t r = runsFrom; r < GapRuns.size(); r++) {
    const GapRun& run = GapRuns[r];
    if (!run.Fresh) continue;
    const bool same = plain && !IsLetterC(run.Byte);
    const int32_t shared = same ? BestOutside(above[Places[run.Byte] + 1], run.Byte) : INT32_MAX;
    for (int32_t t = run.From; t < run.To; t++) {
      const GapKey& key = GapSorted[t];
      if (key.Id < s.OldCount) continue;
      TakeGap(s, key.Id, same ? shared : BestOutside(above[placeAt(key) + 1], run.Byte));
    }
  }
}

// The keys [lo, hi), old and new among them, share their first bytes,
// those before floor checked for a C or c already (plain: none). Every
// pair of an old and a new key among them is decided here or below.
static void PlaceAmongOld(const GapSearch& s, int32_t lo, int32_t hi, int32_t floor, bool plain) {
  if (hi - lo <= 16) {
    for (int32_t t = lo; t < hi; t++) {
      const GapKey& key = GapSorted[t];
      if (key.Id < s.OldCount) continue;
      const PString& text = TextAt(s.Arena, key.At);
      for (int32_t u = lo; u < hi; u++) {
        const GapKey& old = GapSorted[u];
        if (old.Id < s.OldCount && KeyBytesNotLess(s.Arena + old.At + 1, s.Arena[old.At], text)) TakeGap(s, key.Id, old.Id);
      }
    }
    return;
  }
  int32_t depth = 255;
  for (int32_t t = lo + 1; t < hi; t++) depth = std::min<int32_t>(depth, GapShared[t]);
  const uint8_t* some = s.Arena + GapSorted[lo].At + 1;
  for (int32_t j = floor; j < depth && plain; j++) plain = !IsLetterC(some[j]);
  // The keys that end here come first; every old key of the node is not
  // less than such a new key, and such an old key less than every other.
  int32_t firstOld = INT32_MAX;
  for (int32_t t = lo; t < hi; t++) {
    if (GapSorted[t].Id < s.OldCount) firstOld = std::min(firstOld, GapSorted[t].Id);
  }
  int32_t t = lo;
  for (; t < hi && s.Arena[GapSorted[t].At] == depth; t++) {
    if (GapSorted[t].Id >= s.OldCount) TakeGap(s, GapSorted[t].Id, firstOld);
  }
  // The children: runs that part from each other at depth.
  const size_t runsFrom = GapRuns.size();
  while (t < hi) {
    GapRun run = {t, t + 1, s.Arena[GapSorted[t].At + 1 + depth], INT32_MAX, false};
    for (;; run.To++) {
      const int32_t id = GapSorted[run.To - 1].Id;
      if (id < s.OldCount) run.FirstOld = std::min(run.FirstOld, id);
      else run.Fresh = true;
      if (run.To == hi || GapShared[run.To] <= depth) break;
    }
    GapRuns.push_back(run);
    t = run.To;
  }
  OfferAtNode(s, runsFrom, depth, plain);
  for (size_t r = runsFrom; r < GapRuns.size(); r++) {
    const GapRun run = GapRuns[r];
    if (run.Fresh && run.FirstOld != INT32_MAX) {
      PlaceAmongOld(s, run.From, run.To, depth + 1, plain && !IsLetterC(run.Byte));
    }
  }
  GapRuns.resize(runsFrom);
}

void FindGaps(const uint8_t* arena, const ArenaKey* old, int32_t oldCount, const ArenaKey* fresh, int32_t freshCount,
              int32_t* gaps) {
  TakePlaces();
  const GapSearch s = {arena, oldCount, gaps};
  for (int32_t j = 0; j < freshCount; j++) gaps[j] = oldCount;
  const int32_t total = oldCount + freshCount;
  GapSorted.resize(static_cast<size_t>(total));
  for (int32_t id = 0; id < total; id++) {
    const uint32_t at = id < oldCount ? old[id].At : fresh[id - oldCount].At;
    uint64_t lead = 0;
    for (int32_t j = 0; j < 8; j++) lead = lead << 8 | (j < arena[at] ? arena[at + 1 + j] : 0);
    GapSorted[id] = {lead, at, id};
  }
  std::sort(GapSorted.begin(), GapSorted.end(), [arena](const GapKey& x, const GapKey& y) {
    if (x.Lead != y.Lead) return x.Lead < y.Lead;
    const uint8_t xl = arena[x.At], yl = arena[y.At];
    const int c = std::memcmp(arena + x.At + 1, arena + y.At + 1, std::min(xl, yl));
    if (c != 0) return c < 0;
    return xl != yl ? xl < yl : x.Id < y.Id;
  });
  GapShared.resize(static_cast<size_t>(total));
  for (int32_t t = 1; t < total; t++) {
    const uint32_t a = GapSorted[t - 1].At, b = GapSorted[t].At;
    GapShared[t] = static_cast<uint8_t>(CommonBytes(arena + a + 1, arena + b + 1, std::min(arena[a], arena[b])));
  }
  GapRuns.clear();
  if (oldCount > 0 && freshCount > 0) PlaceAmongOld(s, 0, total, 0, true);
  Release(GapSorted);
  Release(GapShared);
}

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
// up to its first dirty one, that one included), as copies. What a later
// key q reads at a node: the first key through a child of the highest
// place, named when q's byte there is no C or c and that place reaches its
// threshold; q's own child, to go on; and, when q ends at the node, the
// first key of the child made last there, whatever its place. q goes down
// only into a child of the highest place: a clean byte placed below it is
// named first (its threshold is its place + 1), and a dirty one ends the
// walk. So a child that another outranks is freed with all under it; the
// node keeps which bytes had such a child (a later key through one adds
// nothing that any key reads) and the first key of its last child. A place
// above 0 belongs to one byte, so only bytes outside the alphabet (place 0)
// branch under a node: keys without them keep the trie one path of at most
// 255 bytes, however many there are.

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
  uint32_t LabelAt = 0;      // in CheckLabels: the bytes from the parent down to here
  uint8_t LabelLength = 0;
  uint8_t TopByte = 0;       // the byte of a child of the highest place (when there are children)
  int32_t FirstChild = -1;   // the children kept, those of the highest place
  int32_t NextSibling = -1;  // the parent's next child kept; on the free list, the next free node
  int32_t MadeAt = -1;       // in CheckMade: the bytes of the children freed, -1 none
  int64_t Id = -1;           // the first key through this node
  int64_t TopId = -1;        // the first key through a child of the highest place; -1: no child
  int64_t EndId = -1;        // the first key of the child made last
};

struct MadeBytes {
  uint64_t Bits[4];
};

// The nodes in chunks of 4096 that never move, node 0 the root: the trie
// grows without a copy of itself.
static std::vector<std::vector<CheckNode>> CheckNodes;
static int32_t CheckNodeCount = 0;
static int32_t FreeCheckNodes = -1;
static std::vector<uint8_t> CheckLabels;
static int64_t FreedLabelBytes = 0;        // bytes of CheckLabels that no node holds
static std::vector<MadeBytes> CheckMade;
static std::vector<int32_t> FreeMade;
static std::vector<int32_t> TrieWork;      // the nodes still to free or to copy

static CheckNode& Node(int32_t at) {
  return CheckNodes[static_cast<size_t>(at) / 4096][static_cast<size_t>(at) % 4096];
}

static int32_t NewCheckNode() {
  if (FreeCheckNodes < 0) {
    if (CheckNodeCount % 4096 == 0) CheckNodes.emplace_back(4096);
    return CheckNodeCount++;
  }
  const int32_t at = FreeCheckNodes;
  FreeCheckNodes = Node(at).NextSibling;
  Node(at) = CheckNode{};
  return at;
}

void StartOrderCheck() {
  TakePlaces();
  CheckNodes.clear();
  CheckNodeCount = 0;
  FreeCheckNodes = -1;
  NewCheckNode();
  CheckLabels.clear();
  FreedLabelBytes = 0;
  CheckMade.clear();
  FreeMade.clear();
}

void EndOrderCheck() {
  Release(CheckNodes);
  CheckNodeCount = 0;
  Release(CheckLabels);
  Release(CheckMade);
  Release(FreeMade);
  Release(TrieWork);
  FreeCheckNodes = -1;
  FreedLabelBytes = 0;
}

static const uint8_t* LabelOf(const CheckNode& n) { return CheckLabels.data() + n.LabelAt; }

// The labels of the nodes in the trie copied afresh, once the bytes of
// freed nodes are the most of CheckLabels: a copy costs no more than the
// bytes freed since the last one.
static void CompactLabels() {
  if (FreedLabelBytes < 4096 || FreedLabelBytes * 2 < static_cast<int64_t>(CheckLabels.size())) return;
  std::vector<uint8_t> kept;
  kept.reserve(CheckLabels.size() - static_cast<size_t>(FreedLabelBytes));
  TrieWork.assign(1, 0);
  while (!TrieWork.empty()) {
    CheckNode& n = Node(TrieWork.back());
    TrieWork.pop_back();
    const uint8_t* label = LabelOf(n);
    n.LabelAt = static_cast<uint32_t>(kept.size());
    kept.insert(kept.end(), label, label + n.LabelLength);
    for (int32_t c = n.FirstChild; c >= 0; c = Node(c).NextSibling) TrieWork.push_back(c);
  }
  CheckLabels.swap(kept);
  FreedLabelBytes = 0;
}

// Frees node's children and everything under them.
static void FreeChildren(int32_t node) {
  TrieWork.clear();
  for (int32_t c = Node(node).FirstChild; c >= 0; c = Node(c).NextSibling) TrieWork.push_back(c);
  Node(node).FirstChild = -1;
  while (!TrieWork.empty()) {
    const int32_t x = TrieWork.back();
    TrieWork.pop_back();
    CheckNode& n = Node(x);
    for (int32_t c = n.FirstChild; c >= 0; c = Node(c).NextSibling) TrieWork.push_back(c);
    if (n.MadeAt >= 0) FreeMade.push_back(n.MadeAt);
    FreedLabelBytes += n.LabelLength;
    n.FirstChild = -1;
    n.NextSibling = FreeCheckNodes;
    FreeCheckNodes = x;
  }
}

static MadeBytes& MadeOf(int32_t node) {
  if (Node(node).MadeAt < 0) {
    int32_t at = 0;
    if (FreeMade.empty()) {
      CheckMade.emplace_back();
      at = static_cast<int32_t>(CheckMade.size()) - 1;
    } else {
      at = FreeMade.back();
      FreeMade.pop_back();
    }
    CheckMade[at] = MadeBytes{};
    Node(node).MadeAt = at;
  }
  return CheckMade[Node(node).MadeAt];
}

static void MarkMade(int32_t node, uint8_t b) { MadeOf(node).Bits[b / 64] |= uint64_t{1} << (b % 64); }

static bool WasMade(const CheckNode& n, uint8_t b) {
  return n.MadeAt >= 0 && (CheckMade[n.MadeAt].Bits[b / 64] >> (b % 64) & 1) != 0;
}

static int32_t ChildOf(int32_t node, uint8_t byte) {
  int32_t child = Node(node).FirstChild;
  while (child >= 0 && LabelOf(Node(child))[0] != byte) child = Node(child).NextSibling;
  return child;
}

// The child of label's bytes under node for key id, where node keeps no
// child of label[0]. A byte that had a child there before adds nothing.
// Otherwise it is the node's last child made (its key is EndId), and one
// of a higher place than the children kept frees them, keeping their bytes
// as made; one of their place joins them; one below them is only marked
// as made.
static void AddChild(int32_t node, const uint8_t* label, int32_t length, int64_t id) {
  const uint8_t b = label[0];
  if (WasMade(Node(node), b)) return;
  CheckNode& n = Node(node);
  n.EndId = id;
  const bool first = n.TopId < 0;
  if (!first && Places[b] < Places[n.TopByte]) {
    MarkMade(node, b);
    return;
  }
  if (!first && Places[b] > Places[n.TopByte]) {
    for (int32_t c = n.FirstChild; c >= 0; c = Node(c).NextSibling) MarkMade(node, LabelOf(Node(c))[0]);
    FreeChildren(node);
    CompactLabels();
  }
  if (first || Places[b] > Places[Node(node).TopByte]) {
    Node(node).TopByte = b;
    Node(node).TopId = id;
  }
  const int32_t at = NewCheckNode();
  CheckNode& child = Node(at);
  child.LabelAt = static_cast<uint32_t>(CheckLabels.size());
  child.LabelLength = static_cast<uint8_t>(length);
  child.Id = id;
  child.NextSibling = Node(node).FirstChild;
  Node(node).FirstChild = at;
  CheckLabels.insert(CheckLabels.end(), label, label + length);
}

// An earlier key that the rule puts behind key, or -1.
static int64_t FindEarlierAfter(const uint8_t* key, int32_t length) {
  int32_t node = 0;
  int32_t at = 0;  // bytes of key matched; key[0..at) is clean
  for (;;) {
    const CheckNode& n = Node(node);
    if (at == length) return n.EndId;
    const uint8_t b = key[at];
    if (!IsLetterC(b) && n.TopId >= 0 && Places[n.TopByte] >= Threshold(b)) return n.TopId;
    if (IsDirty(b)) return -1;
    const int32_t child = ChildOf(node, b);
    if (child < 0) return -1;
    const CheckNode& c = Node(child);
    const uint8_t* label = LabelOf(c);
    at++;
    for (int32_t k = 1; k < c.LabelLength; k++, at++) {
      // Inside the edge: the one earlier way on is label[k].
      if (at == length) return c.Id;
      const uint8_t next = key[at];
      if (next != label[k]) {
        return !IsLetterC(next) && Places[label[k]] >= Threshold(next) ? c.Id : -1;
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
    const int32_t labelLength = Node(child).LabelLength;
    const uint8_t* label = LabelOf(Node(child));
    int32_t k = 1;
    while (k < labelLength && at + k < end && label[k] == key[at + k]) k++;
    if (k < labelLength) {
      // The edge parts after k bytes: a node there, over the rest of it,
      // holding the first k bytes of the label.
      const uint8_t below = label[k];
      const int32_t mid = NewCheckNode();
      CheckNode& split = Node(mid);
      CheckNode& lower = Node(child);
      split.LabelAt = lower.LabelAt;
      split.LabelLength = static_cast<uint8_t>(k);
      split.NextSibling = lower.NextSibling;
      split.FirstChild = child;
      split.Id = split.TopId = split.EndId = lower.Id;
      split.TopByte = below;
      lower.LabelAt += static_cast<uint32_t>(k);
      lower.LabelLength = static_cast<uint8_t>(labelLength - k);
      lower.NextSibling = -1;
      // mid takes child's place among node's children.
      int32_t* link = &Node(node).FirstChild;
      while (*link != child) link = &Node(*link).NextSibling;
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
