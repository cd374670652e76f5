#include "shared/xbase/cdx_node.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"

namespace xbase::cdx {

namespace {

int bitsFor(uint64_t v) {
  int b = 0;
  while (v) {
    ++b;
    v >>= 1;
  }
  return b;
}

}  // namespace

// Bytes compare as unsigned values. When one key is a prefix of the other the shorter sorts first,
// and equal keys fall back to the record number, so the result is 0 only when both parts match.
int comparePair(std::string_view ka, uint32_t ra, std::string_view kb, uint32_t rb) {
  int c = std::memcmp(ka.data(), kb.data(), std::min(ka.size(), kb.size()));
  if (c != 0) return c;
  if (ka.size() != kb.size()) return ka.size() < kb.size() ? -1 : 1;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

int comparePrefix(std::string_view entryKey, std::string_view key) {
  size_t n = std::min(entryKey.size(), key.size());
  return std::memcmp(entryKey.data(), key.data(), n);
}

size_t trailingPad(std::string_view key, char pad) {
  size_t n = 0;
  while (n < key.size() && key[key.size() - 1 - n] == pad) ++n;
  return n;
}

size_t commonPrefix(std::string_view a, std::string_view b) {
  size_t n = 0, m = std::min(a.size(), b.size());
  while (n < m && a[n] == b[n]) ++n;
  return n;
}

// Both counts need enough bits for values up to keyLen, and the record number gets what is left.
// With keyLen 10 each count takes 4 bits, so 3 bytes leave 16 bits for record numbers up to 65535;
// 65536 makes every entry of the leaf 4 bytes wide.
int entryWidth(int keyLen, uint32_t maxRecno) {
  int countBits = bitsFor(static_cast<uint64_t>(keyLen));
  int nb = 3;
  while (8 * nb - 2 * countBits < bitsFor(maxRecno)) ++nb;
  return nb;
}

namespace {

// The key bytes a leaf stores for cur after prev (after nothing when first): cur less its
// trailing pad and the prefix it shares with prev, which stops short of either key's pad.
size_t storedAfter(std::string_view prev, bool first, std::string_view cur, char pad) {
  if (!first && prev == cur) return 0;  // a repeated key: all of it comes from the one before
  const size_t trail = trailingPad(cur, pad);
  size_t dup = 0;
  if (!first) {
    dup = std::min(commonPrefix(prev, cur), cur.size() - std::max(trailingPad(prev, pad), trail));
  }
  return cur.size() - dup - trail;
}

}  // namespace

void Node::insertAt(size_t i, std::string_view k, uint32_t r, uint32_t child) {
  // The running size can be carried forward only if it was right before the insertion. It must be
  // adjusted before the key string changes, since key(i) still has to be the entry that will
  // follow the new one: its cost after prev is replaced by its cost after k.
  const bool measured = leaf() && measuredAt_ == size();
  if (measured) {
    const std::string_view prev = i > 0 ? key(i - 1) : std::string_view();
    storedBytes_ += storedAfter(prev, i == 0, k, pad);
    if (i < size()) {
      storedBytes_ += storedAfter(k, false, key(i), pad);
      storedBytes_ -= storedAfter(prev, i == 0, key(i), pad);
    }
    maxRecno_ = std::max(maxRecno_, r);
  }
  keys.insert(i * keyLen, k.data(), keyLen);
  recnos.insert(recnos.begin() + i, r);
  if (!leaf()) children.insert(children.begin() + i, child);
  measuredAt_ = measured ? size() : kUnmeasured;
}

void Node::eraseAt(size_t i) {
  keys.erase(i * keyLen, keyLen);
  recnos.erase(recnos.begin() + i);
  if (!leaf()) children.erase(children.begin() + i);
  // The largest record number may have gone, and the entry that moved up has another predecessor,
  // so the size is measured again when next asked for.
  measuredAt_ = kUnmeasured;
}

void Node::setEntry(size_t i, std::string_view k, uint32_t r) {
  keys.replace(i * keyLen, keyLen, k.data(), keyLen);
  recnos[i] = r;
  measuredAt_ = kUnmeasured;
}

size_t Node::encodedBytes() const {
  if (measuredAt_ != size()) {
    storedBytes_ = 0;
    maxRecno_ = 0;
    for (size_t i = 0; i < size(); ++i) {
      storedBytes_ += storedAfter(i > 0 ? key(i - 1) : std::string_view(), i == 0, key(i), pad);
      maxRecno_ = std::max(maxRecno_, recnos[i]);
    }
    measuredAt_ = size();
  }
  return size() * entryWidth(keyLen, maxRecno_) + storedBytes_;
}

size_t Node::lowerBound(std::string_view k, uint32_t r) const {
  // comparePair on the entries' bytes in place: this runs at every level of every descent.
  const size_t len = static_cast<size_t>(keyLen);
  const size_t common = std::min(len, k.size());
  const int longer = len == k.size() ? 0 : (len < k.size() ? -1 : 1);
  const char* base = keys.data();
  size_t lo = 0, hi = size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    int c = std::memcmp(base + mid * len, k.data(), common);
    if (c == 0) c = longer != 0 ? longer : (recnos[mid] < r ? -1 : (recnos[mid] > r ? 1 : 0));
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The entry at from is counted with its whole prefix, because the first entry of a page has no
// predecessor to share with. The two parts of a leaf can therefore need more bytes than the leaf
// did.
size_t leafBytes(const Node& n, size_t from, size_t to) {
  if (from >= to) return 0;
  uint32_t maxRecno = 0;
  size_t stored = 0;
  for (size_t i = from; i < to; ++i) {
    stored += storedAfter(i > from ? n.key(i - 1) : std::string_view(), i == from, n.key(i), n.pad);
    maxRecno = std::max(maxRecno, n.recnos[i]);
  }
  return (to - from) * entryWidth(n.keyLen, maxRecno) + stored;
}

bool fits(const Node& n) {
  if (n.leaf()) return n.encodedBytes() <= kLeafArea;
  return n.size() <= interiorCapacity(n.keyLen);
}

size_t leafSplitPoint(const Node& n) {
  const size_t count = n.size();
  const size_t half = n.encodedBytes() / 2;
  // The left half [0, k) grows while its bytes stay within half, from entry 0 alone.
  size_t k = 1, stored = 0;
  uint32_t maxRecno = 0;
  for (size_t j = 0; j + 1 < count; ++j) {
    stored += storedAfter(j > 0 ? n.key(j - 1) : std::string_view(), j == 0, n.key(j), n.pad);
    maxRecno = std::max(maxRecno, n.recnos[j]);
    if (j == 0) continue;
    if ((j + 1) * entryWidth(n.keyLen, maxRecno) + stored > half) break;
    k = j + 1;
  }
  while (k > 1 && leafBytes(n, 0, k) > kLeafArea) --k;
  while (k + 1 < count && leafBytes(n, k, count) > kLeafArea) ++k;
  // With two or more entries k lies between 1 and count - 1, so neither half is empty.
  return k;
}

void encodeNode(const Node& n, uint8_t* page) {
  std::memset(page, 0, kPage);
  writeLE16(page, n.attr & (kAttrRoot | kAttrLeaf));
  writeLE16(page + 2, static_cast<uint16_t>(n.size()));
  writeLE32(page + 4, n.left);
  writeLE32(page + 8, n.right);
  const int L = n.keyLen;
  if (!n.leaf()) {
    for (size_t i = 0; i < n.size(); ++i) {
      uint8_t* e = page + 12 + i * (L + 8);
      std::memcpy(e, n.key(i).data(), L);
      writeBE32(e + L, n.recnos[i]);
      writeBE32(e + L + 4, n.children[i]);
    }
    return;
  }
  const size_t total = n.encodedBytes();
  uint32_t maxRecno = 0;
  for (uint32_t r : n.recnos) maxRecno = std::max(maxRecno, r);
  const int db = bitsFor(static_cast<uint64_t>(L)), tb = db;
  const int nb = entryWidth(L, maxRecno);
  const int rb = 8 * nb - db - tb;
  writeLE16(page + 12, static_cast<uint16_t>(kLeafArea - total));
  writeLE32(page + 14, rb >= 32 ? 0xFFFFFFFFu : (1u << rb) - 1);
  page[18] = static_cast<uint8_t>((1u << db) - 1);
  page[19] = static_cast<uint8_t>((1u << tb) - 1);
  page[20] = static_cast<uint8_t>(rb);
  page[21] = static_cast<uint8_t>(db);
  page[22] = static_cast<uint8_t>(tb);
  page[23] = static_cast<uint8_t>(nb);
  size_t pos = kPage;
  size_t trail = 0;
  uint8_t* entry = page + 24;
  const char* k = n.keys.data();
  for (size_t i = 0; i < n.size(); ++i, k += L, entry += nb) {
    size_t dup = 0;
    if (i > 0 && std::memcmp(k - L, k, L) == 0) {
      dup = L - trail;  // a repeated key (most are, in a tag on a number of few values)
    } else {
      const size_t prevTrail = trail;
      trail = trailingPad(std::string_view(k, L), n.pad);
      if (i > 0) {
        dup = std::min(commonPrefix(std::string_view(k - L, L), std::string_view(k, L)),
                       L - std::max(prevTrail, trail));
      }
    }
    const size_t stored = L - dup - trail;
    const uint64_t v =
        n.recnos[i] | static_cast<uint64_t>(dup) << rb | static_cast<uint64_t>(trail) << (rb + db);
    for (int b = 0; b < nb; ++b) entry[b] = static_cast<uint8_t>(v >> (8 * b));
    pos -= stored;
    std::memcpy(page + pos, k + dup, stored);
  }
}

namespace {

// The heap through plain operator new and delete (the arrays ask an alignment of 1 or 4), which
// serve faster than the aligned forms std::pmr::new_delete_resource() takes.
class HeapResource final : public std::pmr::memory_resource {
  void* do_allocate(size_t bytes, size_t alignment) override {
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      return ::operator new(bytes, std::align_val_t(alignment));
    }
    return ::operator new(bytes);
  }
  // Unsized deletes: not every compiler offers the sized ones by default.
  void do_deallocate(void* p, size_t, size_t alignment) override {
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      ::operator delete(p, std::align_val_t(alignment));
    } else {
      ::operator delete(p);
    }
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace

std::pmr::memory_resource* heapArrays() {
  static auto* heap = new HeapResource();  // never destroyed: a static node may go after it
  return heap;
}

namespace {

// Serves a decoded node's arrays from the bytes allocated after it, and from the heap what does
// not fit there (an array that grows after decoding). Bytes given back to the tail stay unused
// until the node goes.
class TailResource final : public std::pmr::memory_resource {
 public:
  TailResource(char* tail, size_t size) : begin_(tail), next_(tail), end_(tail + size) {}

 private:
  void* do_allocate(size_t bytes, size_t alignment) override {
    const uintptr_t at = (reinterpret_cast<uintptr_t>(next_) + alignment - 1) & ~(alignment - 1);
    if (at + bytes <= reinterpret_cast<uintptr_t>(end_)) {
      next_ = reinterpret_cast<char*>(at + bytes);
      return reinterpret_cast<void*>(at);
    }
    return heapArrays()->allocate(bytes, alignment);
  }
  void do_deallocate(void* p, size_t bytes, size_t alignment) override {
    const char* c = static_cast<const char*>(p);
    if (c >= begin_ && c < end_) return;
    heapArrays()->deallocate(p, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  char* begin_;
  char* next_;
  char* end_;
};

// What the single allocation holds: the resource is made before the node and goes after it.
struct DecodedNode {
  DecodedNode(char* const& tail, size_t size) : arrays(tail, size), node(&arrays) {}
  TailResource arrays;
  Node node;
};

// For std::allocate_shared: allocates the count, the DecodedNode and tailBytes more in one block,
// and tells where those bytes begin through tailAt before the DecodedNode is constructed (only
// that allocation writes it; the copy the count keeps, to give the block back, never does).
template <class T>
struct WithTail {
  using value_type = T;
  size_t tailBytes;
  char** tailAt;

  WithTail(size_t bytes, char** at) : tailBytes(bytes), tailAt(at) {}
  template <class U>
  WithTail(const WithTail<U>& o) : tailBytes(o.tailBytes), tailAt(o.tailAt) {}
  T* allocate(size_t n) {
    char* block = static_cast<char*>(::operator new(n * sizeof(T) + tailBytes));
    *tailAt = block + n * sizeof(T);  // sizeof(T) keeps the tail aligned as T is
    return reinterpret_cast<T*>(block);
  }
  void deallocate(T* p, size_t) { ::operator delete(p); }
  template <class U>
  bool operator==(const WithTail<U>& o) const {
    return tailBytes == o.tailBytes;
  }
};

// The node of the page at off with its header fields set and its arrays sized, their entries
// still to be decoded, in one allocation: the arrays fit in the bytes allocated with the node (the
// keys, for which a string asks at least 31 bytes once past its 15 inline ones and one for the
// terminator, hence 32 more; the record numbers at most 3 bytes further, for their alignment; the
// children of an interior node).
NodePtr allocateDecoded(const uint8_t* p, uint32_t off, int keyLen, char pad) {
  const uint16_t attr = readLE16(p);
  const size_t count = readLE16(p + 2);
  const bool interior = (attr & kAttrLeaf) == 0;
  const size_t tail = count * keyLen + 32 + count * sizeof(uint32_t) * (interior ? 2 : 1);
  char* tailAt = nullptr;
  auto block = std::allocate_shared<DecodedNode>(WithTail<DecodedNode>(tail, &tailAt),
                                                 std::cref(tailAt), tail);
  Node* node = &block->node;
  NodePtr n(std::move(block), node);
  n->offset = off;
  n->attr = attr;
  n->left = readLE32(p + 4);
  n->right = readLE32(p + 8);
  n->keyLen = keyLen;
  n->pad = pad;
  n->keys.resize(count * keyLen);
  n->recnos.resize(count);
  if (interior) n->children.resize(count);
  return n;
}

}  // namespace

NodePtr decodeNode(const uint8_t* p, uint32_t off, int keyLen, char pad, const std::string& path,
                   const std::string& treeName) {
  auto damaged = [&](const std::string& what) {
    throw Error(ErrorKind::Damaged, path,
                "the index is damaged: page " + std::to_string(off) + " of " + treeName + what);
  };
  const uint16_t attr = readLE16(p);
  const size_t count = readLE16(p + 2);
  const size_t L = keyLen;
  if ((attr & kAttrLeaf) == 0) {
    if (count * (L + 8) > kInteriorArea) damaged(" holds too many keys");
    NodePtr n = allocateDecoded(p, off, keyLen, pad);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = p + 12 + i * (L + 8);
      std::memcpy(n->keys.data() + i * L, e, L);
      n->recnos[i] = readBE32(e + L);
      n->children[i] = readBE32(e + L + 4);
    }
    return n;
  }
  const uint32_t recMask = readLE32(p + 14);
  const uint32_t dupMask = p[18], trailMask = p[19];
  const int rb = p[20], db = p[21], tb = p[22], nb = p[23];
  if (count > 0 && (nb < 1 || nb > 8 || rb + db + tb > 8 * nb || rb >= 64)) {
    damaged(" has impossible entry widths");
  }
  if (24 + count * nb > kPage) damaged(" holds too many keys");
  NodePtr n = allocateDecoded(p, off, keyLen, pad);
  size_t pos = kPage;
  const size_t entryEnd = 24 + count * nb;
  char* key = n->keys.data();
  for (size_t i = 0; i < count; ++i, key += L) {
    uint64_t v = 0;
    for (int b = 0; b < nb; ++b) v |= static_cast<uint64_t>(p[24 + i * nb + b]) << (8 * b);
    n->recnos[i] = static_cast<uint32_t>(v & recMask);
    const size_t dup = (v >> rb) & dupMask;
    const size_t trail = (v >> (rb + db)) & trailMask;
    if (dup + trail > L || (i == 0 && dup > 0)) damaged(" has a bad entry");
    const size_t stored = L - dup - trail;
    if (pos < entryEnd + stored) damaged(" has keys overlapping its entries");
    pos -= stored;
    std::memcpy(key, key - (i > 0 ? L : 0), dup);  // the prefix shared with the key before
    std::memcpy(key + dup, p + pos, stored);
    std::memset(key + dup + stored, pad, trail);
  }
  return n;
}

}  // namespace xbase::cdx
