#include "shared/xbase/mdx_tree.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"

namespace xbase::mdx {

namespace {

// The write mark: four bytes of the header's tail, which dBase leaves to whatever its memory
// held and every reader ignores. They hold kWriteMark from a session's first write until its
// last one; a signature rather than a flag byte, so that leftover bytes are never taken for it.
constexpr uint32_t kWriteMarkAt = 504;
constexpr uint8_t kWriteMark[4] = {'K', 'V', 'W', 'M'};

}  // namespace

// ---- blocks -----------------------------------------------------------------------------------

void MdxBlocks::checkPage(uint32_t page) const {
  if (page < kFirstDataPage || uint64_t{page} * kPage + blockSize_ > fileSize_) {
    damaged("node page " + std::to_string(page) + " outside the file");
  }
}

const Node& MdxBlocks::node(const Tree& t, uint32_t page) {
  if (const Node* hit = cache_.find(page); hit && hit->itemLength == t.itemLength) return *hit;
  checkPage(page);
  std::vector<uint8_t> b(blockSize_);
  file_.readExactly(uint64_t{page} * kPage, b.data(), b.size());
  return cache_.put(page, decodeNode(b.data(), page, shape(t), path_));
}

void MdxBlocks::writeNode(const Tree& t, const Node& n, bool keepInCache) {
  if (n.entries.size() > static_cast<size_t>(t.maxKeys)) damaged("node overfull while writing");
  std::vector<uint8_t> b(blockSize_, 0);
  encodeNode(n, shape(t), b.data());
  writeAt(uint64_t{n.page} * kPage, b.data(), b.size());
  if (keepInCache) {
    Node& c = cache_[n.page];
    if (&c != &n) c = n;
    c.itemLength = t.itemLength;
  } else {
    cache_.erase(n.page);
  }
}

void MdxBlocks::writeHeader() {
  writeAt(0, header_.seen(), header_.length());
  headerChanged_ = true;
}

void MdxBlocks::writeTagHead(Tree& t) {
  writeLE32(t.head.seen(), t.root);
  writeLE32(t.head.seen() + 4, t.pagesUsed);
  writeAt(t.head.offset(), t.head.seen(), t.head.length());
  t.changed = true;
}

// A block from the free list (when its first entry is a clean freed block) or from the end.
uint32_t MdxBlocks::allocBlock(Tree* owner) {
  uint32_t page = 0;
  uint32_t freePage = readLE32(header_.seen() + 36);
  if (freePage != 0 && freePage >= kFirstDataPage &&
      uint64_t{freePage} * kPage + blockSize_ <= fileSize_) {
    uint8_t b[8];
    file_.readExactly(uint64_t{freePage} * kPage, b, 8);
    if (readLE32(b) == 0) {
      page = freePage;
      uint32_t next = readLE32(b + 4);
      writeLE32(header_.seen() + 36, next);
      uint32_t available = readLE32(header_.seen() + 40);
      if (available > 0) writeLE32(header_.seen() + 40, available - 1);
    }
  }
  if (page == 0) {
    uint64_t pages =
        std::max<uint64_t>(readLE32(header_.seen() + 32), (fileSize_ + kPage - 1) / kPage);
    if (pages + blockFactor_ > UINT32_MAX / kPage) throw Error(path_, "the index file is full");
    page = static_cast<uint32_t>(pages);
    writeLE32(header_.seen() + 32, page + blockFactor_);
    std::vector<uint8_t> zero(blockSize_, 0);
    writeAt(uint64_t{page} * kPage, zero.data(), zero.size());
    fileSize_ = std::max<uint64_t>(fileSize_, uint64_t{page + blockFactor_} * kPage);
  }
  cache_.erase(page);
  writeHeader();
  if (owner) {
    owner->pagesUsed += blockFactor_;
    writeTagHead(*owner);
  }
  return page;
}

void MdxBlocks::freeBlock(Tree* owner, uint32_t page) {
  std::vector<uint8_t> b(blockSize_, 0);
  writeLE32(b.data() + 4, readLE32(header_.seen() + 36));
  writeAt(uint64_t{page} * kPage, b.data(), b.size());
  cache_.erase(page);
  writeLE32(header_.seen() + 36, page);
  writeLE32(header_.seen() + 40, readLE32(header_.seen() + 40) + 1);
  writeHeader();
  if (owner) {
    owner->pagesUsed = owner->pagesUsed >= blockFactor_ ? owner->pagesUsed - blockFactor_ : 0;
    writeTagHead(*owner);
  }
}

void MdxBlocks::forgetFreeList() {
  writeLE32(header_.seen() + 36, 0);
  writeLE32(header_.seen() + 40, 0);
  writeHeader();
}

// ---- the write mark ---------------------------------------------------------------------------

void MdxBlocks::markWriting() {
  if (marked_) return;
  file_.writeAt(kWriteMarkAt, kWriteMark, sizeof kWriteMark);
  marked_ = true;
}

bool MdxBlocks::markFound() {
  uint8_t m[sizeof kWriteMark] = {};
  return file_.readAt(kWriteMarkAt, m, sizeof m) == sizeof m &&
         std::memcmp(m, kWriteMark, sizeof m) == 0;
}

void MdxBlocks::openSessionMark() {
  // Under the lock no other writer is in a session: a mark on the file is one that stopped.
  interrupted_ = markFound();
  marked_ = interrupted_;
  broken_ = false;
}

void MdxBlocks::closeSessionMark() {
  // The last write: the trees are whole again (unless a change failed part way, or a file
  // found half written was not rebuilt).
  if (marked_ && !broken_ && !interrupted_) {
    const uint8_t clear[sizeof kWriteMark] = {};
    file_.writeAt(kWriteMarkAt, clear, sizeof clear);
  }
  marked_ = false;
}

// ---- walking ----------------------------------------------------------------------------------

bool MdxTree::settleForward(const Tree& t, Path& p) {
  while (!p.empty()) {
    const Node& n = node(t, p.back().page);
    int idx = p.back().idx;
    if (n.leaf()) {
      if (idx < static_cast<int>(n.entries.size())) return true;
    } else if (idx < static_cast<int>(n.children())) {
      uint32_t child = n.child(idx);
      pushDown(p, child);
      continue;
    }
    p.pop_back();
    if (!p.empty()) ++p.back().idx;
  }
  return false;
}

bool MdxTree::settleBackward(const Tree& t, Path& p) {
  while (!p.empty()) {
    const Node& n = node(t, p.back().page);
    int last =
        n.leaf() ? static_cast<int>(n.entries.size()) - 1 : static_cast<int>(n.entries.size());
    if (p.back().idx > last) p.back().idx = last;
    if (p.back().idx >= 0) {
      if (n.leaf()) return true;
      uint32_t child = n.child(p.back().idx);
      pushDown(p, child);
      p.back().idx = INT_MAX;
      continue;
    }
    p.pop_back();
    if (!p.empty()) --p.back().idx;
  }
  return false;
}

bool MdxTree::pathLast(const Tree& t, Path& p) {
  p.assign(1, Level{t.root, INT_MAX});
  return settleBackward(t, p);
}

bool MdxTree::lowerBound(const Tree& t, std::string_view key, uint32_t recno, Path& p) {
  p.clear();
  pushDown(p, t.root);
  for (;;) {
    const Node& n = node(t, p.back().page);
    if (n.leaf()) break;
    // The first child whose separator is >= key; keys equal to a separator may go on into the
    // following children, which the scan below reaches.
    auto it = std::lower_bound(
        n.entries.begin(), n.entries.end(), key,
        [&](const Entry& e, std::string_view k) { return compareKeys(t.type, e.key, k) < 0; });
    p.back().idx = static_cast<int>(it - n.entries.begin());
    pushDown(p, n.child(p.back().idx));
  }
  for (;;) {
    if (!settleForward(t, p)) return false;
    const Node& n = node(t, p.back().page);
    auto from = n.entries.begin() + p.back().idx;
    auto it = std::lower_bound(from, n.entries.end(), 0, [&](const Entry& e, int) {
      return compareEntry(t, e, key, recno) < 0;
    });
    p.back().idx = static_cast<int>(it - n.entries.begin());
    if (it != n.entries.end()) return true;
  }
}

// The path to the entry (key, recno). Equal keys are normally in record order, but the whole run
// of equal keys is searched in case another program stored them otherwise.
bool MdxTree::findExact(const Tree& t, std::string_view key, uint32_t recno, Path& p) {
  auto at = [&]() -> const Entry& { return node(t, p.back().page).entries[p.back().idx]; };
  if (lowerBound(t, key, recno, p) && compareEntry(t, at(), key, recno) == 0) return true;
  if (!lowerBound(t, key, 0, p)) return false;
  while (compareKeys(t.type, at().key, key) == 0) {
    if (at().ptr == recno) return true;
    if (!pathNext(t, p)) return false;
  }
  return false;
}

// ---- changes ----------------------------------------------------------------------------------

void MdxTree::insertEntry(Tree& t, const std::string& key, uint32_t recno) {
  Path p;
  if (t.info.unique && lowerBound(t, key, 0, p) &&
      compareKeys(t.type, node(t, p.back().page).entries[p.back().idx].key, key) == 0) {
    return;  // a unique tag keeps the first row of each key
  }
  if (!lowerBound(t, key, recno, p)) {
    // After every entry: the end of the rightmost leaf.
    p.clear();
    pushDown(p, t.root);
    while (!node(t, p.back().page).leaf()) {
      const Node& n = node(t, p.back().page);
      p.back().idx = static_cast<int>(n.entries.size());
      pushDown(p, n.trailing);
    }
    p.back().idx = static_cast<int>(node(t, p.back().page).entries.size());
  }
  Node& leaf = nodeForChange(t, p.back().page);
  size_t at = static_cast<size_t>(p.back().idx);
  leaf.entries.insert(leaf.entries.begin() + at, Entry{recno, key});
  bool newMax = at + 1 == leaf.entries.size();
  t.changed = true;
  if (leaf.entries.size() > static_cast<size_t>(t.maxKeys)) {
    if (newMax) maxChanged(t, p, p.size() - 1, key);
    split(t, p, p.size() - 1);
  } else {
    writeNode(t, leaf);
    if (newMax) maxChanged(t, p, p.size() - 1, key);
  }
  t.generation = ++generations_;
}

void MdxTree::removeEntry(Tree& t, const std::string& key, uint32_t recno) {
  Path p;
  if (!findExact(t, key, recno, p)) {
    if (t.info.unique) return;  // a duplicate the unique tag never held
    throw Error(path_, "tag " + t.info.name + " has no entry for record " + std::to_string(recno) +
                           " with the given key");
  }
  t.changed = true;
  Node& leaf = nodeForChange(t, p.back().page);
  size_t at = static_cast<size_t>(p.back().idx);
  leaf.entries.erase(leaf.entries.begin() + at);
  if (leaf.entries.empty() && p.size() > 1) {
    dropEmpty(t, p, p.size() - 1);
  } else {
    writeNode(t, leaf);
    if (at == leaf.entries.size() && !leaf.entries.empty()) {
      std::string newMax = leaf.entries.back().key;
      maxChanged(t, p, p.size() - 1, newMax);
    }
  }
  t.generation = ++generations_;
}

// The largest key under p[level] is now newMax: fix the separator above it (the nearest branch
// in which the subtree is not the last child).
void MdxTree::maxChanged(Tree& t, const Path& p, size_t level, const std::string& newMax) {
  for (size_t l = level; l-- > 0;) {
    Node& b = nodeForChange(t, p[l].page);
    size_t ci = static_cast<size_t>(p[l].idx);
    if (ci < b.entries.size()) {
      if (b.entries[ci].key != newMax) {
        b.entries[ci].key = newMax;
        writeNode(t, b);
      }
      return;
    }
  }
}

// Splits the overfull node p[level] into itself (lower half) and a new block (upper half), and
// enters the new separator into the parent, splitting upwards as needed.
void MdxTree::split(Tree& t, Path& p, size_t level) {
  Node& n = nodeForChange(t, p[level].page);
  Node right;
  right.itemLength = t.itemLength;
  std::string separator;
  size_t count = n.entries.size();
  bool rightmost = std::all_of(p.begin(), p.begin() + level, [&](const Level& l) {
    return l.idx == static_cast<int>(node(t, l.page).entries.size());
  });
  if (n.leaf()) {
    // Rows are mostly appended with growing keys: then the left half is kept full.
    size_t keep = rightmost && p[level].idx == static_cast<int>(count) - 1 ? count - 1 : count / 2;
    right.entries.assign(n.entries.begin() + keep, n.entries.end());
    n.entries.resize(keep);
    separator = n.entries.back().key;
  } else {
    size_t mid = count / 2;
    right.entries.assign(n.entries.begin() + mid + 1, n.entries.end());
    right.trailing = n.trailing;
    n.trailing = n.entries[mid].ptr;
    separator = n.entries[mid].key;
    n.entries.resize(mid);
  }
  uint32_t leftPage = n.page;
  Node left = n;  // the cache may move when blocks are allocated
  right.page = allocBlock(&t);
  writeNode(t, right);
  writeNode(t, left);
  if (level == 0) {
    Node root;
    root.itemLength = t.itemLength;
    root.page = allocBlock(&t);
    root.entries.push_back(Entry{leftPage, separator});
    root.trailing = right.page;
    writeNode(t, root);
    t.root = root.page;
    writeTagHead(t);
    return;
  }
  Node& parent = nodeForChange(t, p[level - 1].page);
  size_t ci = static_cast<size_t>(p[level - 1].idx);
  parent.entries.insert(parent.entries.begin() + ci, Entry{leftPage, separator});
  parent.setChild(ci + 1, right.page);
  if (parent.entries.size() > static_cast<size_t>(t.maxKeys)) {
    split(t, p, level - 1);
  } else {
    writeNode(t, parent);
  }
}

// p[level] (level > 0) has no entries left: unlink it from its parent and free it.
void MdxTree::dropEmpty(Tree& t, Path& p, size_t level) {
  freeBlock(&t, p[level].page);
  Node& b = nodeForChange(t, p[level - 1].page);
  size_t ci = static_cast<size_t>(p[level - 1].idx);
  if (b.entries.empty()) {
    // Its only child is gone.
    if (level - 1 == 0) {
      b.trailing = 0;  // the root becomes an empty leaf
      writeNode(t, b);
    } else {
      dropEmpty(t, p, level - 1);
    }
    return;
  }
  bool wasLast = ci == b.entries.size();
  std::string newMax;
  if (wasLast) {
    b.trailing = b.entries.back().ptr;
    newMax = b.entries.back().key;
    b.entries.pop_back();
  } else {
    b.entries.erase(b.entries.begin() + ci);
  }
  if (level - 1 == 0 && b.entries.empty()) {
    // A root with one child: the child becomes the root.
    uint32_t only = b.trailing;
    freeBlock(&t, b.page);
    t.root = only;
    writeTagHead(t);
    return;
  }
  writeNode(t, b);
  if (wasLast) maxChanged(t, p, level - 1, newMax);
}

std::vector<uint32_t> MdxTree::treePages(const Tree& t) {
  std::vector<uint32_t> pages;
  std::unordered_set<uint32_t> seen;
  std::vector<std::pair<uint32_t, size_t>> todo{{t.root, 0}};
  while (!todo.empty()) {
    auto [page, depth] = todo.back();
    todo.pop_back();
    if (depth >= kMaxDepth) damaged("tree deeper than " + std::to_string(kMaxDepth) + " levels");
    if (!seen.insert(page).second) continue;
    const Node& n = node(t, page);
    pages.push_back(page);
    if (!n.leaf()) {
      for (size_t i = 0; i < n.children(); ++i) todo.push_back({n.child(i), depth + 1});
    }
    if (pages.size() > fileSize_ / blockSize_) damaged("more nodes than the file holds");
  }
  return pages;
}

void MdxTree::buildTree(Tree& t, std::vector<Entry> sorted, bool freeOld) {
  if (freeOld) {
    for (uint32_t page : treePages(t)) freeBlock(&t, page);
  }
  cache_.clear();
  struct Built {
    uint32_t page;
    std::string max;
  };
  std::vector<Built> level;
  size_t n = sorted.size();
  size_t leaves = std::max<size_t>(1, (n + t.maxKeys - 1) / t.maxKeys);
  size_t next = 0;
  for (size_t i = 0; i < leaves; ++i) {
    size_t take = n / leaves + (i < n % leaves ? 1 : 0);
    Node leaf;
    leaf.page = allocBlock(&t);
    leaf.entries.assign(std::make_move_iterator(sorted.begin() + next),
                        std::make_move_iterator(sorted.begin() + next + take));
    next += take;
    writeNode(t, leaf, false);
    level.push_back({leaf.page, leaf.entries.empty() ? std::string() : leaf.entries.back().key});
  }
  while (level.size() > 1) {
    size_t fan = static_cast<size_t>(t.maxKeys) + 1;
    size_t count = (level.size() + fan - 1) / fan;
    std::vector<Built> upper;
    size_t from = 0;
    for (size_t i = 0; i < count; ++i) {
      size_t take = level.size() / count + (i < level.size() % count ? 1 : 0);
      Node b;
      b.page = allocBlock(&t);
      for (size_t j = from; j + 1 < from + take; ++j)
        b.entries.push_back({level[j].page, level[j].max});
      b.trailing = level[from + take - 1].page;
      writeNode(t, b, false);
      upper.push_back({b.page, level[from + take - 1].max});
      from += take;
    }
    level = std::move(upper);
  }
  t.root = level.front().page;
  writeTagHead(t);
  t.generation = ++generations_;
}

void MdxTree::sortEntries(const Tree& t, std::vector<Entry>& list) const {
  std::stable_sort(list.begin(), list.end(), [&](const Entry& a, const Entry& b) {
    int c = compareKeys(t.type, a.key, b.key);
    return c != 0 ? c < 0 : a.ptr < b.ptr;
  });
  if (t.info.unique) {
    auto same = [&](const Entry& a, const Entry& b) {
      return compareKeys(t.type, a.key, b.key) == 0;
    };
    list.erase(std::unique(list.begin(), list.end(), same), list.end());
  }
}

void MdxTree::finishTag(Tree& t) {
  writeLE16(t.head.seen() + 20, readLE16(t.head.seen() + 20) + 1);
  writeTagHead(t);
  uint8_t tail[12] = {};
  const Node& rootNode = node(t, t.root);
  tail[0] = rootNode.entries.empty() ? 0 : 1;
  uint32_t page = t.root;
  for (size_t depth = 0; !node(t, page).leaf(); ++depth) {
    if (depth >= kMaxDepth) damaged("tree too deep");
    page = node(t, page).child(0);
  }
  writeLE32(tail + 2, page);
  page = t.root;
  for (size_t depth = 0; !node(t, page).leaf(); ++depth) {
    if (depth >= kMaxDepth) damaged("tree too deep");
    page = node(t, page).trailing;
  }
  writeLE32(tail + 6, page);
  writeAt(uint64_t{t.headerPage} * kPage + 246, tail, 10);
  putDate(tail);
  writeAt(uint64_t{t.headerPage} * kPage + 257, tail, 3);
  t.generation = ++generations_;
  t.changed = false;
}

}  // namespace xbase::mdx
