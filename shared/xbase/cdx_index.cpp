#include "shared/xbase/cdx_index.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "shared/xbase/error.h"
#include "shared/xbase/key_expression.h"

namespace xbase {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kPage = 512;
constexpr uint64_t kLockOffset = 0x7FFFFFFE;
constexpr int kMaxDepth = 32;
constexpr size_t kLeafArea = 488;      // bytes for entries and keys in a leaf
constexpr size_t kInteriorArea = 500;  // bytes for entries in an interior node
constexpr size_t kCacheLimit = 4096;   // decoded pages kept between operations
constexpr size_t kBatchPages = 4096;   // pages collected before one sorted write
constexpr int kMaxKeyLength = 240;
constexpr uint16_t kAttrRoot = 1;
constexpr uint16_t kAttrLeaf = 2;

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t rd32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint32_t rdBE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
void wr16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void wrBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

int bitsFor(uint64_t v) {
  int b = 0;
  while (v) {
    ++b;
    v >>= 1;
  }
  return b;
}

// Bytes per leaf entry: at least 3, widened until the record number field holds maxRecno.
int entryWidth(int keyLen, uint32_t maxRecno) {
  int countBits = bitsFor(static_cast<uint64_t>(keyLen));
  int nb = 3;
  while (8 * nb - 2 * countBits < bitsFor(maxRecno)) ++nb;
  return nb;
}

size_t interiorCapacity(int keyLen) { return kInteriorArea / (keyLen + 8); }

// (key, recno) order of the entries of a tag.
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

std::string padName(std::string_view name) {
  std::string s(name.substr(0, 10));
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  s.resize(10, ' ');
  return s;
}

std::string trimName(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

// One decoded page of a tree.
struct Node {
  uint32_t offset = 0;
  uint16_t attr = 0;
  uint32_t left = kNone, right = kNone;
  int keyLen = 0;
  char pad = ' ';
  std::string keys;  // size() * keyLen bytes
  std::vector<uint32_t> recnos;
  std::vector<uint32_t> children;  // interior nodes only
  bool dirty = false;

  bool leaf() const { return (attr & kAttrLeaf) != 0; }
  size_t size() const { return recnos.size(); }
  std::string_view key(size_t i) const { return std::string_view(keys).substr(i * keyLen, keyLen); }
  std::string_view lastKey() const { return key(size() - 1); }
  uint32_t lastRecno() const { return recnos.back(); }
  void insertAt(size_t i, std::string_view k, uint32_t r, uint32_t child) {
    keys.insert(i * keyLen, k.data(), keyLen);
    recnos.insert(recnos.begin() + i, r);
    if (!leaf()) children.insert(children.begin() + i, child);
  }
  void eraseAt(size_t i) {
    keys.erase(i * keyLen, keyLen);
    recnos.erase(recnos.begin() + i);
    if (!leaf()) children.erase(children.begin() + i);
  }
  void setEntry(size_t i, std::string_view k, uint32_t r) {
    keys.replace(i * keyLen, keyLen, k.data(), keyLen);
    recnos[i] = r;
  }
  // Index of the first entry >= (k, r), or size().
  size_t lowerBound(std::string_view k, uint32_t r) const {
    size_t lo = 0, hi = size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (comparePair(key(mid), recnos[mid], k, r) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
};

using NodePtr = std::shared_ptr<Node>;

// Compressed size of the entries [from, to) of a leaf when they form one node.
size_t leafBytes(const Node& n, size_t from, size_t to) {
  if (from >= to) return 0;
  uint32_t maxRecno = 0;
  size_t stored = 0;
  size_t prevTrail = 0;
  for (size_t i = from; i < to; ++i) {
    std::string_view k = n.key(i);
    size_t trail = trailingPad(k, n.pad);
    size_t dup = 0;
    if (i > from) {
      size_t cap = n.keyLen - std::max(prevTrail, trail);
      dup = std::min(commonPrefix(n.key(i - 1), k), cap);
    }
    stored += n.keyLen - dup - trail;
    prevTrail = trail;
    maxRecno = std::max(maxRecno, n.recnos[i]);
  }
  return (to - from) * entryWidth(n.keyLen, maxRecno) + stored;
}

bool fits(const Node& n) {
  if (n.leaf()) return leafBytes(n, 0, n.size()) <= kLeafArea;
  return n.size() <= interiorCapacity(n.keyLen);
}

void encodeNode(const Node& n, uint8_t* page) {
  std::memset(page, 0, kPage);
  wr16(page, n.attr & (kAttrRoot | kAttrLeaf));
  wr16(page + 2, static_cast<uint16_t>(n.size()));
  wr32(page + 4, n.left);
  wr32(page + 8, n.right);
  const int L = n.keyLen;
  if (!n.leaf()) {
    for (size_t i = 0; i < n.size(); ++i) {
      uint8_t* e = page + 12 + i * (L + 8);
      std::memcpy(e, n.key(i).data(), L);
      wrBE32(e + L, n.recnos[i]);
      wrBE32(e + L + 4, n.children[i]);
    }
    return;
  }
  uint32_t maxRecno = 0;
  for (uint32_t r : n.recnos) maxRecno = std::max(maxRecno, r);
  const int db = bitsFor(static_cast<uint64_t>(L)), tb = db;
  const int nb = entryWidth(L, maxRecno);
  const int rb = 8 * nb - db - tb;
  size_t total = leafBytes(n, 0, n.size());
  wr16(page + 12, static_cast<uint16_t>(kLeafArea - total));
  wr32(page + 14, rb >= 32 ? 0xFFFFFFFFu : (1u << rb) - 1);
  page[18] = static_cast<uint8_t>((1u << db) - 1);
  page[19] = static_cast<uint8_t>((1u << tb) - 1);
  page[20] = static_cast<uint8_t>(rb);
  page[21] = static_cast<uint8_t>(db);
  page[22] = static_cast<uint8_t>(tb);
  page[23] = static_cast<uint8_t>(nb);
  size_t pos = kPage;
  size_t prevTrail = 0;
  for (size_t i = 0; i < n.size(); ++i) {
    std::string_view k = n.key(i);
    size_t trail = trailingPad(k, n.pad);
    size_t dup = 0;
    if (i > 0) dup = std::min(commonPrefix(n.key(i - 1), k), L - std::max(prevTrail, trail));
    size_t stored = L - dup - trail;
    uint64_t v =
        n.recnos[i] | static_cast<uint64_t>(dup) << rb | static_cast<uint64_t>(trail) << (rb + db);
    for (int b = 0; b < nb; ++b) page[24 + i * nb + b] = static_cast<uint8_t>(v >> (8 * b));
    pos -= stored;
    std::memcpy(page + pos, k.data() + dup, stored);
    prevTrail = trail;
  }
}

// Collects whole pages and writes them sorted by offset, one write per run of adjacent pages.
class PageWriter {
 public:
  explicit PageWriter(File& file) : file_(file) {}
  ~PageWriter() = default;

  void put(uint32_t offset, const uint8_t* page) {
    offsets_.push_back(offset);
    data_.insert(data_.end(), page, page + kPage);
    if (offsets_.size() >= kBatchPages) flush();
  }

  void flush() {
    std::vector<size_t> order(offsets_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return offsets_[a] < offsets_[b]; });
    std::vector<uint8_t> run;
    uint64_t runStart = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      uint32_t off = offsets_[order[k]];
      if (!run.empty() && runStart + run.size() != off) {
        file_.writeAt(runStart, run.data(), run.size());
        run.clear();
      }
      if (run.empty()) runStart = off;
      const uint8_t* src = data_.data() + order[k] * kPage;
      run.insert(run.end(), src, src + kPage);
    }
    if (!run.empty()) file_.writeAt(runStart, run.data(), run.size());
    offsets_.clear();
    data_.clear();
  }

 private:
  File& file_;
  std::vector<uint32_t> offsets_;
  std::vector<uint8_t> data_;
};

// Sorted (key, recno) entries of one tag, as a flat buffer of key + big-endian recno.
class EntryList {
 public:
  explicit EntryList(int keyLen) : keyLen_(keyLen) {}
  void add(std::string_view key, uint32_t recno) {
    recnoAscending_ = recnoAscending_ && recno > lastRecno_;
    lastRecno_ = recno;
    size_t at = data_.size();
    data_.resize(at + keyLen_ + 4);
    std::memcpy(&data_[at], key.data(), keyLen_);
    wrBE32(reinterpret_cast<uint8_t*>(&data_[at + keyLen_]), recno);
  }
  size_t size() const { return data_.size() / (keyLen_ + 4); }
  std::string_view key(size_t i) const {
    return std::string_view(data_).substr(i * (keyLen_ + 4), keyLen_);
  }
  uint32_t recno(size_t i) const {
    return rdBE32(reinterpret_cast<const uint8_t*>(data_.data() + i * (keyLen_ + 4) + keyLen_));
  }
  // Sorts by key, then record number; with unique, keeps the first entry of each key.
  void sort(bool unique) {
    const size_t w = keyLen_ + 4, n = size();
    auto rec = [&](size_t i) { return data_.data() + i * w; };
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i) sorted = std::memcmp(rec(i - 1), rec(i), w) < 0;
    if (!sorted) sortUnsorted();
    if (unique && n > 1) {
      size_t kept = 1;
      for (size_t i = 1; i < n; ++i) {
        if (std::memcmp(rec(kept - 1), rec(i), keyLen_) == 0) continue;
        if (kept != i) std::memmove(&data_[kept * w], rec(i), w);
        ++kept;
      }
      data_.resize(kept * w);
    }
  }

 private:
  // Sorts on the first eight bytes held as one integer (the whole key of numbers and dates),
  // then applies the order in place, so that six million entries sort quickly in little memory.
  void sortUnsorted() {
    const size_t w = keyLen_ + 4, n = size();
    struct Item {
      uint64_t prefix;
      uint32_t index;
    };
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i) {
      const auto* p = reinterpret_cast<const uint8_t*>(data_.data() + i * w);
      uint64_t v = 0;
      for (size_t b = 0; b < 8; ++b) v = v << 8 | (b < w ? p[b] : 0);
      items[i] = {v, static_cast<uint32_t>(i)};
    }
    const char* base = data_.data();
    const size_t keyRest = keyLen_ > 8 ? keyLen_ - 8 : 0;
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      const char* pa = base + a.index * w;
      const char* pb = base + b.index * w;
      if (keyRest > 0) {
        int c = std::memcmp(pa + 8, pb + 8, keyRest);
        if (c != 0) return c < 0;
      }
      // Equal keys: by record number, which is the order of arrival when rows came in order.
      if (recnoAscending_) return a.index < b.index;
      return std::memcmp(pa + keyLen_, pb + keyLen_, 4) < 0;
    });
    std::vector<uint32_t> from(n);
    for (size_t i = 0; i < n; ++i) from[i] = items[i].index;
    std::vector<Item>().swap(items);
    std::string tmp(w, '\0');
    for (size_t i = 0; i < n; ++i) {  // follow each cycle of the permutation once
      if (from[i] == i) continue;
      std::memcpy(&tmp[0], &data_[i * w], w);
      size_t j = i;
      for (;;) {
        size_t k = from[j];
        from[j] = static_cast<uint32_t>(j);
        if (k == i) {
          std::memcpy(&data_[j * w], tmp.data(), w);
          break;
        }
        std::memcpy(&data_[j * w], &data_[k * w], w);
        j = k;
      }
    }
  }

  int keyLen_;
  std::string data_;
  bool recnoAscending_ = true;
  uint32_t lastRecno_ = 0;
};

// The key of one field of rec as a tag keyed on that field stores it.
std::string fieldKey(const Record& rec, int field, int keyLen) {
  const FieldDef& f = rec.fieldList()[field];
  switch (f.type) {
    case 'C': {
      std::string k(rec.rawField(field));
      k.resize(keyLen, ' ');
      return k;
    }
    case 'D': {
      auto d = rec.date(field);
      return numericKeyBytes(d ? static_cast<double>(julianDay(*d)) : 0.0);
    }
    case 'L':
      return rec.logical(field).value_or(false) ? "T" : "F";
    case 'I':
      return integerKeyBytes(static_cast<int32_t>(rec.integer(field)));
    default:
      return numericKeyBytes(rec.number(field));
  }
}

}  // namespace

// A tree of the file: the tag directory (header 0) or one tag.
struct Tree {
  uint32_t header = 0;
  uint32_t root = kNone;  // kNone until read from the header
  int keyLen = 10;
  char pad = ' ';
  bool unique = false;
  std::string name;
};

struct TagState {
  Tree tree;
  uint8_t options = 0;
  bool nullable = false;
  bool machineCollation = true;
  std::shared_ptr<KeyExpression> keyExpr, forExpr;
  std::string keyExprError, forExprError;
};

struct CdxIndex::Impl {
  std::string path;
  File file;
  bool writable = false;
  std::shared_ptr<const FieldList> fields;

  std::vector<TagInfo> tags;
  std::vector<TagState> states;  // parallel to tags
  Tree dir;

  std::unordered_map<uint32_t, NodePtr> cache;
  uint32_t counter = 0;
  bool counterKnown = false;
  uint64_t generation = 1;
  int writeDepth = 0;
  int readDepth = 0;

  // Write session state.
  bool modified = false;     // pages or header to write at endWrite
  uint64_t changes = 0;      // counts every change made in memory
  bool diskTouched = false;  // something was written to the file in this session
  bool broken = false;       // an operation failed half way: drop the cache at endWrite
  uint64_t fileEnd = 0;
  std::vector<uint32_t> freeStack;          // pages freed in this session, head last
  std::map<uint32_t, uint32_t> freedPages;  // freed page -> next free page, written at endWrite
  uint32_t freeRest = 0;                    // head of the chain on disk below freeStack
  std::unordered_set<uint32_t> takenFromChain;
  // Pages allocated in this session, and tag roots changed in it: written in an order that keeps
  // the tree on disk whole when the program is killed between two writes (see flushDirty).
  std::unordered_set<uint32_t> fresh;
  std::map<uint32_t, uint32_t> pendingRoots;  // tag header offset -> new root

  // ---- errors and raw access ----

  [[noreturn]] void damaged(const std::string& what) const {
    throw Error(path, "the index is damaged: " + what);
  }

  uint64_t pageLimit() const { return fileEnd; }

  void checkOffset(uint32_t off, const char* what) const {
    if (off != kNone && off % kPage != 0) {
      damaged(std::string(what) + " offset " + std::to_string(off) + " is not on a page boundary");
    }
    if (off == kNone || off < 2 * kPage || static_cast<uint64_t>(off) + kPage > pageLimit()) {
      damaged(std::string(what) + " offset " + std::to_string(off) + " is outside the file");
    }
  }

  // ---- locking and the update counter ----

  class ReadLock {
   public:
    // Nested read locks are counted; only the outermost one takes and releases the file lock.
    explicit ReadLock(Impl& m) : m_(m) {
      if (m_.writeDepth > 0) return;
      if (m_.readDepth > 0) {
        ++m_.readDepth;
        counted_ = true;
        return;
      }
      m_.file.lock(kLockOffset, 1, m_.writable);
      try {
        m_.refresh();
        m_.trimCache();
      } catch (...) {
        m_.file.unlock(kLockOffset, 1);
        throw;
      }
      m_.readDepth = 1;
      counted_ = true;
    }
    ~ReadLock() {
      if (!counted_) return;
      if (--m_.readDepth == 0) m_.file.unlock(kLockOffset, 1);
    }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

   private:
    Impl& m_;
    bool counted_ = false;
  };

  // Re-reads the file header; drops every cached page when another program changed the file.
  void refresh() {
    uint8_t h[12];
    if (file.readAt(0, h, sizeof h) != sizeof h) damaged("the file header is incomplete");
    uint32_t c = rdBE32(h + 8);
    if (counterKnown && c == counter) return;
    fileEnd = (file.size() + kPage - 1) / kPage * kPage;
    cache.clear();
    ++generation;
    counter = c;
    counterKnown = true;
    dir.root = rd32(h);
    loadDirectory();
  }

  // Whether the update counter still holds the value last seen (read without the lock).
  bool counterUnchanged() const {
    uint8_t c[4];
    return counterKnown && file.readAt(8, c, 4) == 4 && rdBE32(c) == counter;
  }

  void resetFreeState() {
    uint8_t h[8];
    file.readExactly(0, h, sizeof h);
    freeStack.clear();
    freedPages.clear();
    takenFromChain.clear();
    fresh.clear();
    pendingRoots.clear();
    freeRest = rd32(h + 4);
    dir.root = rd32(h);
    fileEnd = (file.size() + kPage - 1) / kPage * kPage;
  }

  // ---- pages ----

  NodePtr decode(const Tree& t, uint32_t off, const uint8_t* p) const {
    auto n = std::make_shared<Node>();
    n->offset = off;
    n->attr = rd16(p);
    n->left = rd32(p + 4);
    n->right = rd32(p + 8);
    n->keyLen = t.keyLen;
    n->pad = t.pad;
    const size_t count = rd16(p + 2);
    const size_t L = t.keyLen;
    auto where = [&] { return "page " + std::to_string(off) + " of " + t.name; };
    if (!n->leaf()) {
      if (count * (L + 8) > kInteriorArea) damaged(where() + " holds too many keys");
      n->keys.reserve(count * L);
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 12 + i * (L + 8);
        n->keys.append(reinterpret_cast<const char*>(e), L);
        n->recnos.push_back(rdBE32(e + L));
        n->children.push_back(rdBE32(e + L + 4));
      }
      return n;
    }
    const uint32_t recMask = rd32(p + 14);
    const uint32_t dupMask = p[18], trailMask = p[19];
    const int rb = p[20], db = p[21], tb = p[22], nb = p[23];
    if (count > 0 && (nb < 1 || nb > 8 || rb + db + tb > 8 * nb || rb > 64)) {
      damaged(where() + " has impossible entry widths");
    }
    if (24 + count * nb > kPage) damaged(where() + " holds too many keys");
    n->keys.reserve(count * L);
    n->recnos.reserve(count);
    size_t pos = kPage;
    const size_t entryEnd = 24 + count * nb;
    std::string_view prev;
    for (size_t i = 0; i < count; ++i) {
      uint64_t v = 0;
      for (int b = 0; b < nb; ++b) v |= static_cast<uint64_t>(p[24 + i * nb + b]) << (8 * b);
      uint32_t recno = static_cast<uint32_t>(v & recMask);
      size_t dup = (v >> rb) & dupMask;
      size_t trail = (v >> (rb + db)) & trailMask;
      if (dup + trail > L || (i == 0 && dup > 0)) damaged(where() + " has a bad entry");
      size_t stored = L - dup - trail;
      if (pos < entryEnd + stored) damaged(where() + " has keys overlapping its entries");
      pos -= stored;
      size_t at = n->keys.size();
      n->keys.append(prev.substr(0, dup));
      n->keys.append(reinterpret_cast<const char*>(p + pos), stored);
      n->keys.append(trail, t.pad);
      n->recnos.push_back(recno);
      prev = std::string_view(n->keys).substr(at, L);
    }
    return n;
  }

  NodePtr load(const Tree& t, uint32_t off, bool keep = true) {
    auto it = cache.find(off);
    if (it != cache.end()) {
      if (it->second->keyLen != t.keyLen) damaged("page " + std::to_string(off) + " is shared");
      return it->second;
    }
    checkOffset(off, "a node");
    uint8_t page[kPage];
    if (file.readAt(off, page, kPage) != kPage) damaged("page " + std::to_string(off) + " is cut");
    NodePtr n = decode(t, off, page);
    if (keep) cache.emplace(off, n);
    return n;
  }

  uint32_t rootOf(Tree& t) {
    if (t.root == kNone) {
      // A root changed in this session is not on disk yet.
      if (auto it = pendingRoots.find(t.header); it != pendingRoots.end() && t.header != 0) {
        return t.root = it->second;
      }
      uint8_t b[4];
      if (file.readAt(t.header, b, 4) != 4) damaged("the header of " + t.name + " is cut");
      t.root = rd32(b);
    }
    return t.root;
  }

  void markDirty(Node& n) {
    n.dirty = true;
    modified = true;
    ++changes;
  }

  void setRoot(Tree& t, uint32_t off) {
    t.root = off;
    modified = true;
    ++changes;
    if (t.header == 0) return;     // the directory root goes with the file header at endWrite
    pendingRoots[t.header] = off;  // written once the pages below it are (flushDirty)
  }

  uint32_t freeHead() const { return freeStack.empty() ? freeRest : freeStack.back(); }

  uint32_t allocPage() {
    uint32_t off = takePage();
    fresh.insert(off);
    return off;
  }

  uint32_t takePage() {
    modified = true;
    ++changes;
    if (!freeStack.empty()) {
      uint32_t off = freeStack.back();
      freeStack.pop_back();
      freedPages.erase(off);
      return off;
    }
    if (freeRest != 0 && freeRest != kNone) {
      uint32_t off = freeRest;
      checkOffset(off, "a free page");
      if (!takenFromChain.insert(off).second || cache.count(off)) damaged("the free list loops");
      uint8_t b[4];
      file.readExactly(off, b, 4);
      freeRest = rd32(b);
      return off;
    }
    if (fileEnd + kPage > 0xFFFFFE00ULL) throw Error(path, "the index file is full (4 GB)");
    uint32_t off = static_cast<uint32_t>(fileEnd);
    fileEnd += kPage;
    return off;
  }

  // Two adjacent pages for a tag header: the top of the free list when it holds such a pair (as
  // deleteTag leaves it), else the end of the file.
  uint32_t allocHeaderPages() {
    if (freeHead() != 0 && freeHead() != kNone) {
      uint32_t a = allocPage();
      if (freeHead() == a + kPage) {
        allocPage();
        return a;
      }
      freePage(a);
    }
    if (fileEnd + 2 * kPage > 0xFFFFFE00ULL) throw Error(path, "the index file is full (4 GB)");
    uint32_t off = static_cast<uint32_t>(fileEnd);
    fileEnd += 2 * kPage;
    modified = true;
    ++changes;
    return off;
  }

  void freePage(uint32_t off) {
    auto it = cache.find(off);
    if (it != cache.end()) {
      it->second->dirty = false;
      cache.erase(it);
    }
    freedPages[off] = freeHead();
    freeStack.push_back(off);
    modified = true;
    ++changes;
  }

  NodePtr newNode(const Tree& t, uint16_t attr) {
    auto n = std::make_shared<Node>();
    n->offset = allocPage();
    n->attr = attr;
    n->keyLen = t.keyLen;
    n->pad = t.pad;
    cache[n->offset] = n;
    markDirty(*n);
    return n;
  }

  // Writes in the order that keeps the tree on disk readable if the program dies between two
  // writes: first the pages new in this session (nothing on disk points to them yet), then the
  // pages that existed, then the tag roots, and last the free-list links of freed pages (which
  // overwrite pages the old tree may still name until then). A kill leaves at worst entries missing
  // or out of place (check reports them, a reindex repairs them), never a page outside the file
  // or a tree running into the free list.
  void flushDirty() {
    PageWriter out(file);
    uint8_t page[kPage];
    for (bool newPages : {true, false}) {
      for (auto& [off, n] : cache) {
        if (!n->dirty || fresh.count(off) != (newPages ? 1u : 0u)) continue;
        encodeNode(*n, page);
        out.put(off, page);
        n->dirty = false;
      }
      out.flush();
    }
    for (const auto& [header, root] : pendingRoots) {
      uint8_t b[4];
      wr32(b, root);
      file.writeAt(header, b, 4);
    }
    pendingRoots.clear();
    for (auto& [off, next] : freedPages) {
      std::memset(page, 0, kPage);
      wr32(page, next == kNone ? 0 : next);
      out.put(off, page);
    }
    freedPages.clear();
    out.flush();
    diskTouched = true;
  }

  // Drops clean pages nobody holds; called between operations only.
  void trimCache() {
    if (cache.size() <= kCacheLimit) return;
    if (writeDepth > 0) flushDirty();
    for (auto it = cache.begin(); it != cache.end();) {
      if (!it->second->dirty && it->second.use_count() == 1) {
        it = cache.erase(it);
      } else {
        ++it;
      }
    }
  }

  // ---- navigation ----

  struct Pos {
    NodePtr leaf;
    size_t i = 0;
    bool valid() const { return leaf != nullptr; }
  };

  // Index of the first entry of the node that satisfies pred, or size().
  template <class Pred>
  static size_t firstMatch(const Node& n, Pred& pred) {
    size_t lo = 0, hi = n.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (pred(n.key(mid), n.recnos[mid])) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }

  template <class Pred>  // pred(key, recno): false ... false true ... true along the tag
  Pos locate(Tree& t, Pred pred) {
    NodePtr n = load(t, rootOf(t));
    for (int depth = 0; !n->leaf(); ++depth) {
      if (depth >= kMaxDepth) damaged(t.name + " is deeper than 32 levels");
      if (n->size() == 0) damaged("interior page " + std::to_string(n->offset) + " is empty");
      size_t lo = firstMatch(*n, pred);
      if (lo == n->size()) return Pos{};
      n = load(t, n->children[lo]);
    }
    size_t lo = firstMatch(*n, pred);
    Pos p{n, lo};
    if (lo < n->size()) return p;
    // Only a parent entry that lags behind its leaf gets here: carry on to the right.
    p.i = n->size() ? n->size() - 1 : 0;
    if (n->size() == 0 && !stepRight(t, p, true)) return Pos{};
    while (!pred(p.leaf->key(p.i), p.leaf->recnos[p.i])) {
      if (!stepRight(t, p)) return Pos{};
    }
    return p;
  }

  Pos edge(Tree& t, bool last) {
    NodePtr n = load(t, rootOf(t));
    for (int depth = 0; !n->leaf(); ++depth) {
      if (depth >= kMaxDepth) damaged(t.name + " is deeper than 32 levels");
      if (n->size() == 0) damaged("interior page " + std::to_string(n->offset) + " is empty");
      n = load(t, last ? n->children.back() : n->children.front());
    }
    if (n->size() > 0) return Pos{n, last ? n->size() - 1 : 0};
    Pos p{n, 0};
    if (last ? stepLeft(t, p, true) : stepRight(t, p, true)) return p;
    return Pos{};
  }

  // Moves to the next entry (right) or the previous one, following the sibling links at the end
  // of a leaf. With fromEmpty the current leaf has no entries and the nearest entry beyond it in
  // that direction is wanted. Entries met across a link must keep the order, which also stops a
  // chain of links that loops.
  bool stepRight(Tree& t, Pos& p, bool fromEmpty = false) {
    return stepOver(t, p, true, fromEmpty);
  }
  bool stepLeft(Tree& t, Pos& p, bool fromEmpty = false) {
    return stepOver(t, p, false, fromEmpty);
  }

  bool stepOver(Tree& t, Pos& p, bool right, bool fromEmpty) {
    if (!fromEmpty && (right ? p.i + 1 < p.leaf->size() : p.i > 0)) {
      right ? ++p.i : --p.i;
      return true;
    }
    std::string fromKey;
    uint32_t fromRecno = 0;
    const bool haveFrom = !fromEmpty && p.leaf->size() > 0;
    if (haveFrom) {
      fromKey = std::string(p.leaf->key(p.i));
      fromRecno = p.leaf->recnos[p.i];
    }
    uint32_t off = right ? p.leaf->right : p.leaf->left;
    for (uint64_t hops = 0; off != kNone; ++hops) {
      if (hops > pageLimit() / kPage) damaged("the leaves of " + t.name + " form a loop");
      NodePtr n = load(t, off);
      if (!n->leaf()) {
        damaged("a sibling of leaf " + std::to_string(p.leaf->offset) + " is no leaf");
      }
      if (n->size() > 0) {
        size_t i = right ? 0 : n->size() - 1;
        int c = comparePair(n->key(i), n->recnos[i], fromKey, fromRecno);
        if (haveFrom && (right ? c <= 0 : c >= 0)) {
          damaged("the leaves of " + t.name + " are out of order");
        }
        p = Pos{n, i};
        return true;
      }
      off = right ? n->right : n->left;
    }
    return false;
  }

  // The last entry before the first one that satisfies pred.
  template <class Pred>
  Pos lastBefore(Tree& t, Pred pred) {
    Pos p = locate(t, pred);
    if (!p.valid()) return edge(t, true);
    if (!stepLeft(t, p)) return Pos{};
    return p;
  }

  // ---- modification ----

  struct Frame {
    NodePtr node;
    size_t idx;
  };

  NodePtr descend(Tree& t, std::string_view key, uint32_t recno, std::vector<Frame>& path) {
    NodePtr n = load(t, rootOf(t));
    while (!n->leaf()) {
      if (path.size() >= kMaxDepth) damaged(t.name + " is deeper than 32 levels");
      if (n->size() == 0) damaged("interior page " + std::to_string(n->offset) + " is empty");
      size_t idx = std::min(n->lowerBound(key, recno), n->size() - 1);
      path.push_back({n, idx});
      n = load(t, n->children[idx]);
    }
    return n;
  }

  // Makes the parent entries above child match its last entry, as far up as that changes them.
  void fixParents(std::vector<Frame>& path, NodePtr child) {
    for (size_t l = path.size(); l-- > 0;) {
      Frame& f = path[l];
      std::string_view k = child->lastKey();
      uint32_t r = child->lastRecno();
      if (f.node->key(f.idx) == k && f.node->recnos[f.idx] == r) return;
      f.node->setEntry(f.idx, k, r);
      markDirty(*f.node);
      if (f.idx + 1 != f.node->size()) return;
      child = f.node;
    }
  }

  // Moves the upper part of an overfull node into a new right sibling.
  NodePtr split(Tree& t, const NodePtr& n, size_t insertedAt) {
    const size_t count = n->size();
    size_t k;
    if (insertedAt + 1 == count && n->right == kNone) {
      k = count - 1;  // appending at the right end: the old node stays full
    } else if (!n->leaf()) {
      k = count / 2;
    } else {
      size_t total = leafBytes(*n, 0, count);
      k = 1;
      while (k + 1 < count && leafBytes(*n, 0, k + 1) <= total / 2) ++k;
      while (k > 1 && leafBytes(*n, 0, k) > kLeafArea) --k;
      while (k + 1 < count && leafBytes(*n, k, count) > kLeafArea) ++k;
    }
    NodePtr r = newNode(t, n->leaf() ? kAttrLeaf : 0);
    r->keys.assign(n->keys, k * n->keyLen, std::string::npos);
    r->recnos.assign(n->recnos.begin() + k, n->recnos.end());
    if (!n->leaf()) r->children.assign(n->children.begin() + k, n->children.end());
    n->keys.resize(k * n->keyLen);
    n->recnos.resize(k);
    if (!n->leaf()) n->children.resize(k);
    r->left = n->offset;
    r->right = n->right;
    if (n->right != kNone) {
      NodePtr after = load(t, n->right);
      after->left = r->offset;
      markDirty(*after);
    }
    n->right = r->offset;
    markDirty(*n);
    return r;
  }

  void handleOverflow(Tree& t, std::vector<Frame>& path, NodePtr n, size_t insertedAt) {
    for (;;) {
      NodePtr r = split(t, n, insertedAt);
      if (path.empty()) {
        NodePtr root = newNode(t, kAttrRoot);
        root->insertAt(0, n->lastKey(), n->lastRecno(), n->offset);
        root->insertAt(1, r->lastKey(), r->lastRecno(), r->offset);
        n->attr &= ~kAttrRoot;
        setRoot(t, root->offset);
        return;
      }
      Frame f = path.back();
      path.pop_back();
      Node& p = *f.node;
      p.setEntry(f.idx, n->lastKey(), n->lastRecno());
      p.children[f.idx] = n->offset;
      p.insertAt(f.idx + 1, r->lastKey(), r->lastRecno(), r->offset);
      markDirty(p);
      if (p.size() <= interiorCapacity(t.keyLen)) {
        if (f.idx + 2 == p.size()) fixParents(path, f.node);
        return;
      }
      n = f.node;
      insertedAt = f.idx + 1;
    }
  }

  bool holdsKey(Tree& t, std::string_view key) {
    Pos p = locate(t, [&](std::string_view k, uint32_t) { return comparePrefix(k, key) >= 0; });
    return p.valid() && p.leaf->key(p.i) == key;
  }

  bool holdsEntry(Tree& t, std::string_view key, uint32_t recno) {
    if (t.unique) return holdsKey(t, key);
    Pos p = locate(
        t, [&](std::string_view k, uint32_t r) { return comparePair(k, r, key, recno) >= 0; });
    return p.valid() && p.leaf->key(p.i) == key && p.leaf->recnos[p.i] == recno;
  }

  void insertEntry(Tree& t, std::string_view key, uint32_t recno) {
    if (t.unique && holdsKey(t, key)) return;
    std::vector<Frame> path;
    NodePtr leaf = descend(t, key, recno, path);
    size_t pos = leaf->lowerBound(key, recno);
    if (pos < leaf->size() && leaf->key(pos) == key && leaf->recnos[pos] == recno) {
      throw Error(path_(), "record " + std::to_string(recno) + " is already in tag " + t.name);
    }
    ++generation;
    leaf->insertAt(pos, key, recno, 0);
    markDirty(*leaf);
    if (!fits(*leaf)) {
      handleOverflow(t, path, leaf, pos);
    } else if (pos + 1 == leaf->size()) {
      fixParents(path, leaf);
    }
  }

  const std::string& path_() const { return path; }

  void unlinkSiblings(Tree& t, const Node& n) {
    if (n.left != kNone) {
      NodePtr l = load(t, n.left);
      l->right = n.right;
      markDirty(*l);
    }
    if (n.right != kNone) {
      NodePtr r = load(t, n.right);
      r->left = n.left;
      markDirty(*r);
    }
  }

  void removeEntry(Tree& t, std::string_view key, uint32_t recno) {
    std::vector<Frame> path;
    NodePtr leaf = descend(t, key, recno, path);
    size_t pos = leaf->lowerBound(key, recno);
    if (pos >= leaf->size() || leaf->key(pos) != key || leaf->recnos[pos] != recno) {
      if (t.unique && holdsKey(t, key)) return;  // a duplicate the tag never held
      throw Error(path_(), "record " + std::to_string(recno) + " is not in tag " + t.name);
    }
    ++generation;
    leaf->eraseAt(pos);
    markDirty(*leaf);
    if (leaf->size() > 0) {
      if (pos == leaf->size()) fixParents(path, leaf);
    } else if (!path.empty()) {
      NodePtr n = leaf;
      for (;;) {
        unlinkSiblings(t, *n);
        freePage(n->offset);
        Frame f = path.back();
        path.pop_back();
        f.node->eraseAt(f.idx);
        markDirty(*f.node);
        if (f.node->size() > 0) {
          if (f.idx == f.node->size()) fixParents(path, f.node);
          break;
        }
        if (path.empty()) {  // the tree is empty: the root becomes an empty leaf
          f.node->attr = kAttrRoot | kAttrLeaf;
          f.node->left = f.node->right = kNone;
          f.node->children.clear();
          break;
        }
        n = f.node;
      }
    }
    // A root with a single child gives way to it.
    NodePtr root = load(t, rootOf(t));
    while (!root->leaf() && root->size() == 1) {
      NodePtr child = load(t, root->children[0]);
      child->attr |= kAttrRoot;
      child->left = child->right = kNone;
      markDirty(*child);
      freePage(root->offset);
      setRoot(t, child->offset);
      root = child;
    }
  }

  // Offsets of every page of the tree (leaves are not read).
  std::vector<uint32_t> treePages(Tree& t) {
    std::vector<uint32_t> pages;
    std::unordered_set<uint32_t> seen;
    std::vector<uint32_t> level{rootOf(t)};
    for (int depth = 0; !level.empty(); ++depth) {
      if (depth > kMaxDepth) damaged(t.name + " is deeper than 32 levels");
      std::vector<uint32_t> below;
      for (uint32_t off : level) {
        if (!seen.insert(off).second) damaged("page " + std::to_string(off) + " is used twice");
        pages.push_back(off);
      }
      // Nodes whose children are leaves are the last ones worth reading.
      for (uint32_t off : level) {
        NodePtr n = load(t, off, false);
        if (n->leaf()) continue;
        below.insert(below.end(), n->children.begin(), n->children.end());
      }
      level.swap(below);
    }
    return pages;
  }

  void freeTree(Tree& t) {
    std::vector<uint32_t> pages;
    try {
      pages = treePages(t);
    } catch (const Error&) {
      // A damaged tree cannot be walked to free its pages. They are abandoned instead, which
      // the format allows (the file only grows), so that a deletion or a rebuild still
      // replaces the tree: that is how a damaged tag gets repaired.
      ++generation;
      return;
    }
    // Freed highest first, so that the pages come back lowest first and in runs.
    std::sort(pages.rbegin(), pages.rend());
    for (uint32_t off : pages) freePage(off);
    ++generation;
  }

  // Writes a tree holding the sorted entries, bottom-up; returns the root offset.
  uint32_t buildTree(const Tree& t, const EntryList& entries) {
    PageWriter out(file);
    uint8_t page[kPage];
    struct Up {
      std::string key;
      uint32_t recno, child;
    };
    std::vector<Up> level;
    Node cur;
    cur.keyLen = t.keyLen;
    cur.pad = t.pad;
    cur.attr = kAttrLeaf;
    cur.offset = allocPage();
    uint32_t maxRecno = 0;
    size_t stored = 0, prevTrail = 0;
    auto emit = [&](Node& n) {
      encodeNode(n, page);
      out.put(n.offset, page);
      if (n.size() > 0) level.push_back({std::string(n.lastKey()), n.lastRecno(), n.offset});
    };
    for (size_t i = 0; i < entries.size(); ++i) {
      std::string_view k = entries.key(i);
      uint32_t r = entries.recno(i);
      size_t trail = trailingPad(k, t.pad);
      size_t dup = 0;
      if (cur.size() > 0) {
        dup = std::min(commonPrefix(cur.lastKey(), k), t.keyLen - std::max(prevTrail, trail));
      }
      size_t need = t.keyLen - dup - trail;
      size_t width = entryWidth(t.keyLen, std::max(maxRecno, r));
      if (cur.size() > 0 && (cur.size() + 1) * width + stored + need > kLeafArea) {
        Node next;
        next.keyLen = t.keyLen;
        next.pad = t.pad;
        next.attr = kAttrLeaf;
        next.offset = allocPage();
        next.left = cur.offset;
        cur.right = next.offset;
        emit(cur);
        cur = std::move(next);
        maxRecno = 0;
        stored = 0;
        dup = 0;
        need = t.keyLen - trail;
      }
      cur.insertAt(cur.size(), k, r, 0);
      maxRecno = std::max(maxRecno, r);
      stored += need;
      prevTrail = trail;
    }
    if (level.empty()) cur.attr |= kAttrRoot;  // the only leaf
    emit(cur);
    uint32_t root = cur.offset;
    const size_t cap = interiorCapacity(t.keyLen);
    while (level.size() > 1) {
      std::vector<Up> lower;
      lower.swap(level);
      const size_t nodes = (lower.size() + cap - 1) / cap;
      std::vector<uint32_t> offsets(nodes);
      for (uint32_t& o : offsets) o = allocPage();
      for (size_t j = 0; j < nodes; ++j) {
        Node n;
        n.keyLen = t.keyLen;
        n.pad = t.pad;
        n.attr = nodes == 1 ? kAttrRoot : 0;
        n.offset = offsets[j];
        n.left = j > 0 ? offsets[j - 1] : kNone;
        n.right = j + 1 < nodes ? offsets[j + 1] : kNone;
        for (size_t i = j * cap; i < std::min(lower.size(), (j + 1) * cap); ++i) {
          n.insertAt(n.size(), lower[i].key, lower[i].recno, lower[i].child);
        }
        emit(n);
        root = n.offset;
      }
    }
    out.flush();
    diskTouched = true;
    modified = true;
    ++changes;
    return root;
  }

  void writeTagHeader(uint32_t at, uint32_t root, const TagInfo& info, uint8_t options) {
    uint8_t h[2 * kPage];
    std::memset(h, 0, sizeof h);
    wr32(h, root);
    wr16(h + 12, static_cast<uint16_t>(info.keyLength));
    h[14] = options;
    h[15] = 1;
    const std::string& e = info.expression;
    wr16(h + 502, info.descending ? 1 : 0);
    wr16(h + 504, static_cast<uint16_t>(e.size() + 1));
    wr16(h + 506, 1);
    wr16(h + 508, 0);
    wr16(h + 510, static_cast<uint16_t>(e.size() + 1));
    std::memcpy(h + 512, e.data(), e.size());
    file.writeAt(at, h, sizeof h);
    diskTouched = true;
  }

  // ---- the tag directory ----

  void loadDirectory() {
    std::vector<std::pair<std::string, uint32_t>> entries;
    Pos p = edge(dir, false);
    while (p.valid()) {
      entries.emplace_back(trimName(p.leaf->key(p.i)), p.leaf->recnos[p.i]);
      if (entries.size() > pageLimit() / kPage) damaged("the tag directory loops");
      if (!stepRight(dir, p)) break;
    }
    std::vector<TagInfo> newTags;
    std::vector<TagState> newStates;
    for (auto& [name, header] : entries) {
      TagInfo info;
      TagState st;
      readTag(name, header, info, st);
      newTags.push_back(std::move(info));
      newStates.push_back(std::move(st));
    }
    tags.swap(newTags);
    states.swap(newStates);
  }

  void readTag(const std::string& name, uint32_t header, TagInfo& info, TagState& st) {
    if (header % kPage != 0 || header < 2 * kPage ||
        static_cast<uint64_t>(header) + 2 * kPage > pageLimit()) {
      damaged("the header of tag " + name + " is outside the file");
    }
    uint8_t h[2 * kPage];
    file.readExactly(header, h, sizeof h);
    info.name = name;
    info.keyLength = rd16(h + 12);
    st.options = h[14];
    info.unique = (st.options & 0x01) != 0;
    st.nullable = (st.options & 0x02) != 0;
    info.descending = rd16(h + 502) != 0;
    std::string collation = trimName(std::string_view(reinterpret_cast<char*>(h + 494), 8));
    st.machineCollation = collation.empty() || collation == "MACHINE";
    auto poolText = [&](int posAt, int lenAt) {
      size_t pos = rd16(h + posAt), len = rd16(h + lenAt);
      if (pos + len > kPage) damaged("the expressions of tag " + name + " do not fit");
      std::string s(reinterpret_cast<char*>(h + kPage + pos), len);
      size_t nul = s.find('\0');
      if (nul != std::string::npos) s.resize(nul);
      return s;
    };
    info.expression = poolText(508, 510);
    info.forExpression = poolText(504, 506);
    if (info.keyLength < 1 || info.keyLength > kMaxKeyLength + 1) {
      damaged("tag " + name + " has key length " + std::to_string(info.keyLength));
    }
    const int valueLength = info.keyLength - (st.nullable ? 1 : 0);
    if (fields) {
      try {
        st.keyExpr = std::make_shared<KeyExpression>(info.expression, *fields);
      } catch (const Error& e) {
        st.keyExprError = e.what();
      }
      if (!info.forExpression.empty()) {
        try {
          st.forExpr = std::make_shared<KeyExpression>(info.forExpression, *fields);
          if (st.forExpr->type() != KeyExpression::Type::Logical) {
            st.forExpr.reset();
            st.forExprError = "the FOR expression of tag " + name + " is not logical";
          }
        } catch (const Error& e) {
          st.forExprError = e.what();
        }
      }
    } else {
      st.keyExprError = "no field list for tag " + name;
    }
    char pad = ' ';
    if (st.keyExpr) {
      // In the order of KeyExpression::Type.
      static constexpr KeyType kKeyTypes[] = {KeyType::Character, KeyType::Numeric, KeyType::Date,
                                              KeyType::Logical, KeyType::Integer};
      info.keyType = kKeyTypes[static_cast<int>(st.keyExpr->type())];
      pad = info.keyType == KeyType::Character ? ' ' : '\0';
      int f = st.keyExpr->plainField();
      if (f >= 0 && !st.nullable && st.machineCollation &&
          valueLength == keyLengthFor((*fields)[f])) {
        info.keyField = f;
      }
    } else {
      // The expression cannot be read here (a VFP long field name, say): guess the padding
      // from the length, since numbers, dates and integers have 8 or 4 bytes.
      info.keyType = KeyType::Other;
      pad = valueLength == 8 || valueLength == 4 ? '\0' : ' ';
    }
    st.tree.header = header;
    st.tree.root = kNone;
    st.tree.keyLen = info.keyLength;
    st.tree.pad = pad;
    st.tree.unique = info.unique;
    st.tree.name = "tag " + name;
  }

  static int keyLengthFor(const FieldDef& f) {
    switch (f.type) {
      case 'C':
        return f.length;
      case 'N':
      case 'F':
      case 'B':
      case 'D':
        return 8;
      case 'I':
        return 4;
      case 'L':
        return 1;
      default:
        return -1;
    }
  }

  // ---- checks ----

  void requireWrite(const char* what) const {
    if (writeDepth == 0) throw Error(path, std::string(what) + " needs a write session");
  }

  TagState& state(int tag) {
    if (tag < 0 || static_cast<size_t>(tag) >= states.size()) {
      throw Error(path, "no tag number " + std::to_string(tag));
    }
    return states[tag];
  }

  TagState& maintainable(int tag, std::string_view key) {
    TagState& st = state(tag);
    const TagInfo& info = tags[tag];
    if (!info.maintainable()) {
      throw Error(path, "tag " + info.name + " (" + info.expression +
                            (info.forExpression.empty() ? "" : " FOR " + info.forExpression) +
                            ") cannot be maintained");
    }
    if (key.size() != static_cast<size_t>(info.keyLength)) {
      throw Error(path, "a key of " + std::to_string(key.size()) + " bytes for tag " + info.name +
                            ", which has " + std::to_string(info.keyLength));
    }
    return st;
  }

  // Runs a change inside the session; a failure half way drops the cached pages at endWrite.
  // Errors found before anything changed (an entry that is absent) leave the session intact.
  template <class F>
  void change(F&& f) {
    const uint64_t before = changes;
    try {
      f();
    } catch (...) {
      if (changes != before) broken = true;
      throw;
    }
  }
};

namespace {

class CdxCursor : public TagCursor {
 public:
  using Impl = CdxIndex::Impl;
  CdxCursor(Impl& m, int tag)
      : m_(m), header_(m.states[tag].tree.header), descending_(m.tags[tag].descending) {}

  bool first() override {
    Impl::ReadLock lock(m_);
    return place(m_.edge(tree(), descending_));
  }
  bool last() override {
    Impl::ReadLock lock(m_);
    return place(m_.edge(tree(), !descending_));
  }
  bool next() override { return step(!descending_); }
  bool prev() override { return step(descending_); }

  bool seek(std::string_view key) override {
    Impl::ReadLock lock(m_);
    Tree& t = tree();
    if (!machineCollation_) {
      throw Error(m_.path, t.name + " uses a collation: keys cannot be sought in it");
    }
    if (key.size() > static_cast<size_t>(t.keyLen)) key = key.substr(0, t.keyLen);
    if (!descending_) {
      return place(
          m_.locate(t, [&](std::string_view k, uint32_t) { return comparePrefix(k, key) >= 0; }));
    }
    return place(
        m_.lastBefore(t, [&](std::string_view k, uint32_t) { return comparePrefix(k, key) > 0; }));
  }

  bool valid() const override { return valid_; }
  const std::string& key() const override { return key_; }
  uint32_t recno() const override { return recno_; }

 private:
  Tree& tree() {
    for (size_t i = 0; i < m_.states.size(); ++i) {
      if (m_.states[i].tree.header == header_) {
        machineCollation_ = m_.states[i].machineCollation;
        return m_.states[i].tree;
      }
    }
    throw Error(m_.path, "the tag of this cursor was deleted");
  }

  bool place(const Impl::Pos& p) {
    pos_ = p;
    gen_ = m_.generation;
    valid_ = p.valid();
    if (valid_) {
      key_.assign(p.leaf->key(p.i));
      recno_ = p.leaf->recnos[p.i];
    } else {
      key_.clear();
      recno_ = 0;
    }
    return valid_;
  }

  // One entry to the right (forward) or left in the stored order.
  bool step(bool right) {
    if (!valid_) return false;
    // Inside the leaf already read, the update counter alone tells whether it is still current:
    // a writer bumps it only after its pages are written, so no lock is needed for that.
    bool inLeaf = right ? pos_.i + 1 < pos_.leaf->size() : pos_.i > 0;
    // While this object holds the lock nobody else can change the file.
    bool held = m_.writeDepth > 0 || m_.readDepth > 0;
    if (inLeaf && gen_ == m_.generation && (held || m_.counterUnchanged())) {
      right ? ++pos_.i : --pos_.i;
      return place(pos_);
    }
    Impl::ReadLock lock(m_);
    Tree& t = tree();
    if (gen_ != m_.generation) {  // the tree changed: find our place again
      std::string k = key_;
      uint32_t r = recno_;
      if (right) {
        return place(m_.locate(
            t, [&](std::string_view ek, uint32_t er) { return comparePair(ek, er, k, r) > 0; }));
      }
      return place(m_.lastBefore(
          t, [&](std::string_view ek, uint32_t er) { return comparePair(ek, er, k, r) >= 0; }));
    }
    Impl::Pos p = pos_;
    bool moved = right ? m_.stepRight(t, p) : m_.stepLeft(t, p);
    return place(moved ? p : Impl::Pos{});
  }

  Impl& m_;
  uint32_t header_;
  bool descending_;
  bool machineCollation_ = true;
  Impl::Pos pos_;
  uint64_t gen_ = 0;
  bool valid_ = false;
  std::string key_;
  uint32_t recno_ = 0;
};

void checkTagName(const std::string& path, const std::string& name) {
  bool ok = !name.empty() && name.size() <= 10 &&
            (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
  for (char c : name) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!ok) throw Error(path, "\"" + name + "\" cannot be a tag name");
}

}  // namespace

// ---- CdxIndex ----

std::vector<uint32_t> CdxIndex::recnosEqual(int tag, std::string_view key) {
  Impl::ReadLock lock(*impl_);
  return IndexFile::recnosEqual(tag, key);
}

bool CdxIndex::contains(int tag, std::string_view key, uint32_t recno) {
  Impl::ReadLock lock(*impl_);
  TagState& st = impl_->maintainable(tag, key);
  return impl_->holdsEntry(st.tree, key, recno);
}

CdxIndex::CdxIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CdxIndex::~CdxIndex() = default;

std::unique_ptr<CdxIndex> CdxIndex::open(const std::string& path,
                                         std::shared_ptr<const FieldList> fields, bool writable) {
  auto m = std::make_unique<Impl>();
  m->path = path;
  m->writable = writable;
  m->fields = std::move(fields);
  m->file = File::open(path, writable ? File::Mode::ReadWrite : File::Mode::ReadOnly);
  uint8_t h[2 * kPage];
  if (m->file.readAt(0, h, sizeof h) != sizeof h) {
    throw Error(path, "not a compound index: the file is shorter than its header");
  }
  if (rd16(h + 12) != 10 || (h[14] & 0x60) != 0x60) {
    throw Error(path, "not a compound index (a CDX file header was expected)");
  }
  m->dir.header = 0;
  m->dir.keyLen = 10;
  m->dir.pad = ' ';
  m->dir.name = "the tag directory";
  { Impl::ReadLock lock(*m); }
  return std::unique_ptr<CdxIndex>(new CdxIndex(std::move(m)));
}

std::unique_ptr<CdxIndex> CdxIndex::create(const std::string& path,
                                           std::shared_ptr<const FieldList> fields) {
  {
    File f = File::create(path);
    uint8_t buf[3 * kPage];
    std::memset(buf, 0, sizeof buf);
    wr32(buf, 2 * kPage);  // the directory root follows the header
    wr16(buf + 12, 10);
    buf[14] = 0xE0;
    buf[15] = 1;
    wr16(buf + 504, 1);
    wr16(buf + 506, 1);
    wr16(buf + 510, 1);
    Node root;
    root.attr = kAttrRoot | kAttrLeaf;
    root.keyLen = 10;
    encodeNode(root, buf + 2 * kPage);
    f.writeAt(0, buf, sizeof buf);
  }
  return open(path, std::move(fields), true);
}

std::unique_ptr<IndexFile> openCdx(const std::string& path, std::shared_ptr<const FieldList> fields,
                                   bool writable) {
  return CdxIndex::open(path, std::move(fields), writable);
}

std::unique_ptr<IndexFile> createCdx(const std::string& path,
                                     std::shared_ptr<const FieldList> fields) {
  return CdxIndex::create(path, std::move(fields));
}

const std::string& CdxIndex::path() const { return impl_->path; }
bool CdxIndex::isAtPath() const { return impl_->file.isAt(impl_->path); }
const std::vector<TagInfo>& CdxIndex::tags() const { return impl_->tags; }

std::unique_ptr<TagCursor> CdxIndex::cursor(int tag) {
  impl_->state(tag);
  impl_->trimCache();
  return std::make_unique<CdxCursor>(*impl_, tag);
}

std::string CdxIndex::keyOf(int tag, const Record& rec) const {
  const TagInfo& info = impl_->tags.at(tag);
  if (info.keyField < 0) {
    throw Error(impl_->path, "tag " + info.name + " is not keyed on one field");
  }
  return fieldKey(rec, info.keyField, info.keyLength);
}

int CdxIndex::compare(int tag, std::string_view a, std::string_view b) const {
  const TagInfo& info = impl_->tags.at(tag);
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c == 0 && a.size() != b.size()) c = a.size() < b.size() ? -1 : 1;
  c = c < 0 ? -1 : (c > 0 ? 1 : 0);
  return info.descending ? -c : c;
}

void CdxIndex::beginWrite() {
  Impl& m = *impl_;
  if (!m.writable) throw Error(m.path, "the index is open for reading only");
  if (m.writeDepth++ > 0) return;
  try {
    m.file.lock(kLockOffset, 1, true);
  } catch (...) {
    m.writeDepth = 0;
    throw;
  }
  try {
    m.refresh();
    m.resetFreeState();
  } catch (...) {
    m.writeDepth = 0;
    m.file.unlock(kLockOffset, 1);
    throw;
  }
  m.modified = m.diskTouched = m.broken = false;
}

void CdxIndex::endWrite() {
  Impl& m = *impl_;
  if (m.writeDepth == 0) throw Error(m.path, "endWrite without beginWrite");
  if (--m.writeDepth > 0) return;
  try {
    if (m.broken) {
      m.cache.clear();
      m.pendingRoots.clear();  // their pages were never written
      m.counterKnown = false;
      ++m.generation;
    } else if (m.modified) {
      m.flushDirty();
    }
    if (m.broken && m.diskTouched) {
      uint8_t c[4];
      wrBE32(c, ++m.counter);
      m.file.writeAt(8, c, sizeof c);
    } else if (m.diskTouched) {
      uint8_t h[12];
      wr32(h, m.dir.root);
      uint32_t head = m.freeHead();
      wr32(h + 4, head == kNone ? 0 : head);
      wrBE32(h + 8, ++m.counter);
      m.file.writeAt(0, h, sizeof h);
    }
  } catch (...) {
    m.file.unlock(kLockOffset, 1);
    throw;
  }
  m.file.unlock(kLockOffset, 1);
}

void CdxIndex::insert(int tag, std::string_view key, uint32_t recno) {
  Impl& m = *impl_;
  m.requireWrite("insert");
  TagState& st = m.maintainable(tag, key);
  m.trimCache();
  m.change([&] { m.insertEntry(st.tree, key, recno); });
}

void CdxIndex::remove(int tag, std::string_view key, uint32_t recno) {
  Impl& m = *impl_;
  m.requireWrite("remove");
  TagState& st = m.maintainable(tag, key);
  m.trimCache();
  m.change([&] { m.removeEntry(st.tree, key, recno); });
}

void CdxIndex::addTag(const std::string& name, int keyField, const FieldList& fields,
                      const std::function<bool(Record&)>& rows) {
  Impl& m = *impl_;
  m.requireWrite("addTag");
  checkTagName(m.path, name);
  if (tagIndex(name) >= 0) throw Error(m.path, "tag " + name + " exists already");
  if (keyField < 0 || static_cast<size_t>(keyField) >= fields.size()) {
    throw Error(m.path, "tag " + name + ": no such field");
  }
  const FieldDef& f = fields[keyField];
  int keyLen = Impl::keyLengthFor(f);
  if (keyLen < 1 || keyLen > kMaxKeyLength) {
    throw Error(m.path, "tag " + name + ": field " + f.name + " cannot be indexed");
  }
  TagInfo info;
  info.name = padName(name).substr(0, name.size());
  info.expression = f.name;
  info.keyLength = keyLen;
  info.keyField = keyField;
  EntryList entries(keyLen);
  Record rec;
  uint32_t count = 0;
  while (rows(rec)) {
    ++count;
    entries.add(fieldKey(rec, keyField, keyLen), rec.recno() ? rec.recno() : count);
  }
  entries.sort(false);
  m.change([&] {
    Tree t;
    t.keyLen = keyLen;
    t.pad = f.type == 'C' ? ' ' : '\0';
    t.name = "tag " + info.name;
    uint32_t header = m.allocHeaderPages();
    uint32_t root = m.buildTree(t, entries);
    m.writeTagHeader(header, root, info, 0x60);
    m.insertEntry(m.dir, padName(info.name), header);
    ++m.generation;
    m.loadDirectory();
  });
}

void CdxIndex::deleteTag(std::string_view name) {
  Impl& m = *impl_;
  m.requireWrite("deleteTag");
  int tag = tagIndex(name);
  if (tag < 0) throw Error(m.path, "no tag " + std::string(name));
  m.change([&] {
    Tree t = m.states[tag].tree;
    m.removeEntry(m.dir, padName(m.tags[tag].name), t.header);
    m.freeTree(t);
    m.freePage(t.header + kPage);
    m.freePage(t.header);
    m.loadDirectory();
  });
}

void CdxIndex::rebuild(const FieldList& fields, const std::function<bool(Record&)>& rows) {
  Impl& m = *impl_;
  m.requireWrite("rebuild");
  std::vector<int> which;
  std::vector<EntryList> lists;
  for (size_t i = 0; i < m.tags.size(); ++i) {
    if (!m.tags[i].maintainable()) continue;
    which.push_back(static_cast<int>(i));
    lists.emplace_back(m.tags[i].keyLength);
  }
  if (which.empty()) return;
  Record rec;
  uint32_t count = 0;
  while (rows(rec)) {
    ++count;
    uint32_t recno = rec.recno() ? rec.recno() : count;
    for (size_t k = 0; k < which.size(); ++k) lists[k].add(keyOf(which[k], rec), recno);
  }
  m.change([&] {
    for (int tag : which) m.freeTree(m.states[tag].tree);
    for (size_t k = 0; k < which.size(); ++k) {
      Tree& t = m.states[which[k]].tree;
      lists[k].sort(t.unique);
      uint32_t root = m.buildTree(t, lists[k]);
      m.setRoot(t, root);
      lists[k] = EntryList(1);  // release the memory before the next tag
    }
    ++m.generation;
  });
}

std::optional<std::string> CdxIndex::expectedKey(int tag, const Record& rec) const {
  Impl& m = *impl_;
  const TagState& st = m.state(tag);
  const TagInfo& info = m.tags[tag];
  if (!st.machineCollation) {
    throw Error(m.path, "tag " + info.name + " uses a collation: its keys cannot be rebuilt");
  }
  if (!info.forExpression.empty()) {
    if (!st.forExpr) throw Error(m.path, st.forExprError);
    if (!st.forExpr->evaluateFor(rec)) return std::nullopt;
  }
  if (!st.keyExpr) throw Error(m.path, st.keyExprError);
  std::string k = st.keyExpr->key(rec);
  k.resize(info.keyLength - (st.nullable ? 1 : 0), st.tree.pad);
  if (st.nullable) k.insert(k.begin(), '\x80');
  return k;
}

std::vector<std::string> CdxIndex::verifyPages() {
  Impl& m = *impl_;
  Impl::ReadLock lock(m);
  constexpr size_t kLimit = 20;
  std::vector<std::string> problems;
  auto report = [&](const std::string& line) {
    if (problems.size() < kLimit) problems.push_back(line);
  };
  std::unordered_map<uint32_t, std::string> owner;
  auto claim = [&](uint32_t off, const std::string& who) {
    auto [it, fresh] = owner.emplace(off, who);
    if (!fresh) {
      report("page " + std::to_string(off) + " belongs to " + it->second + " and to " + who);
    }
    return fresh;
  };
  // The nodes of one tree, breadth first; a page met again is reported and not entered again.
  // A page that cannot be read ends the walk of that tree (verifyTag tells what is wrong).
  auto walk = [&](Tree& t) {
    std::vector<uint32_t> level;
    try {
      level.push_back(m.rootOf(t));
    } catch (const Error&) {
      return;
    }
    for (int depth = 0; !level.empty() && depth <= kMaxDepth; ++depth) {
      std::vector<uint32_t> below;
      for (uint32_t off : level) {
        if (!claim(off, t.name)) continue;
        NodePtr n;
        try {
          n = m.load(t, off, false);
        } catch (const Error&) {
          continue;
        }
        if (!n->leaf()) below.insert(below.end(), n->children.begin(), n->children.end());
      }
      level.swap(below);
    }
  };
  claim(0, "the file header");
  claim(kPage, "the file header");
  walk(m.dir);
  for (TagState& st : m.states) {
    claim(st.tree.header, "the header of " + st.tree.name);
    claim(st.tree.header + kPage, "the header of " + st.tree.name);
    Tree t = st.tree;  // a copy: the walk must not cache anything in the live tree
    walk(t);
  }
  uint8_t h[8];
  m.file.readExactly(0, h, sizeof h);
  std::unordered_set<uint32_t> seen;
  for (uint32_t off = rd32(h + 4); off != 0 && off != kNone;) {
    if (off % kPage != 0 || off < 2 * kPage || uint64_t(off) + kPage > m.pageLimit()) {
      report("the free list names offset " + std::to_string(off) +
             ", which is off the page grid or past the end of the file");
      break;
    }
    if (!seen.insert(off).second) {
      report("the free list loops at page " + std::to_string(off));
      break;
    }
    if (auto it = owner.find(off); it != owner.end()) {
      report("the free list names page " + std::to_string(off) + ", which is in use by " +
             it->second);
      break;
    }
    uint8_t next[4];
    m.file.readExactly(off, next, sizeof next);
    off = rd32(next);
  }
  return problems;
}

size_t CdxIndex::verifyTag(int tag) {
  Impl& m = *impl_;
  Impl::ReadLock lock(m);
  Tree& t = m.state(tag).tree;
  std::unordered_set<uint32_t> seen;
  std::vector<uint32_t> level{m.rootOf(t)};
  std::vector<std::pair<std::string, uint32_t>> expect_;  // last entries the parents name
  size_t entries = 0;
  auto fault = [&](uint32_t off, const std::string& what) {
    throw Error(m.path, t.name + ", page " + std::to_string(off) + ": " + what);
  };
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth > kMaxDepth) fault(level[0], "the tree is deeper than 32 levels");
    std::vector<uint32_t> below;
    std::vector<std::pair<std::string, uint32_t>> expectLast;  // from the parent entries
    bool leaves = false;
    std::string prevKey;
    uint32_t prevRecno = 0;
    bool havePrev = false;
    for (size_t i = 0; i < level.size(); ++i) {
      uint32_t off = level[i];
      if (!seen.insert(off).second) fault(off, "the page is used twice");
      NodePtr n = m.load(t, off, false);
      if (i == 0) leaves = n->leaf();
      if (n->leaf() != leaves) fault(off, "leaves at different depths");
      if (((n->attr & kAttrRoot) != 0) != (depth == 0)) fault(off, "wrong root attribute");
      if (n->left != (i == 0 ? kNone : level[i - 1])) fault(off, "wrong left sibling");
      if (n->right != (i + 1 == level.size() ? kNone : level[i + 1])) {
        fault(off, "wrong right sibling");
      }
      if (n->size() == 0 && !(depth == 0 && n->leaf())) fault(off, "an empty node");
      for (size_t e = 0; e < n->size(); ++e) {
        if (havePrev && comparePair(prevKey, prevRecno, n->key(e), n->recnos[e]) >= 0) {
          fault(off, "entries out of order");
        }
        prevKey.assign(n->key(e));
        prevRecno = n->recnos[e];
        havePrev = true;
      }
      if (depth > 0) {
        if (n->size() == 0) fault(off, "an empty node");
        auto& [k, r] = expect_[i];
        if (n->lastKey() != k || n->lastRecno() != r) {
          fault(off, "the parent entry differs from the last entry of the node");
        }
      }
      if (!n->leaf()) {
        for (size_t e = 0; e < n->size(); ++e) {
          below.push_back(n->children[e]);
          expectLast.emplace_back(std::string(n->key(e)), n->recnos[e]);
        }
      } else {
        entries += n->size();
      }
    }
    expect_.swap(expectLast);
    level.swap(below);
  }
  return entries;
}

}  // namespace xbase
