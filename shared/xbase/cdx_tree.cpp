#include "shared/xbase/cdx_tree.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"

namespace xbase::cdx {

// ---- CdxPages ----

CdxPages::CdxPages(std::string path_, File file_)
    : path(std::move(path_)), file(std::move(file_)), lock(file, kCdxIndexLock) {}

void CdxPages::damaged(const std::string& what) const {
  throw Error(ErrorKind::Damaged, path, "the index is damaged: " + what);
}

void CdxPages::checkOffset(uint32_t off, const char* what) const {
  // kNone is let through here only to be reported as outside the file by the next test. That test
  // also refuses the first 1024 bytes, which hold the file header, and adds in 64 bits so that an
  // offset near 4 GB cannot wrap.
  if (off != kNone && off % kPage != 0) {
    damaged(std::string(what) + " offset " + std::to_string(off) + " is not on a page boundary");
  }
  if (off == kNone || off < 2 * kPage || static_cast<uint64_t>(off) + kPage > pageLimit()) {
    damaged(std::string(what) + " offset " + std::to_string(off) + " is outside the file");
  }
}

bool CdxPages::refreshCounter() {
  bool changed = false;
  if (!watch.poll(file, changed)) damaged("the file header is incomplete");
  if (!changed) return false;
  // Rounded up to whole pages, so a file of 1300 bytes ends at 1536 and the next page added starts
  // on the grid.
  fileEnd = (file.size() + kPage - 1) / kPage * kPage;
  cache.clear();
  ++generation;
  return true;
}

namespace {

// How late a cursor without a lock may notice another program's write to its page.
constexpr std::chrono::milliseconds kCounterRecheck{1};

// Index writes made by this process, so that a cursor sees a write of another index object of
// the same process at once.
std::atomic<uint64_t> processWrites{0};

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool CdxPages::counterUnchanged() {
  if (!watch.known()) return false;
  const uint64_t writes = processWrites.load(std::memory_order_acquire);
  const int64_t now = steadyNanoseconds();
  if (writes == counterReadAfter &&
      now - counterReadAt < std::chrono::nanoseconds(kCounterRecheck).count()) {
    return true;
  }
  uint8_t c[4];
  if (file.readAt(8, c, 4) != 4 || std::memcmp(c, watch.seen(), 4) != 0) return false;
  counterReadAt = now;
  counterReadAfter = writes;
  return true;
}

uint32_t CdxPages::counter() const { return readBE32(watch.seen()); }

void CdxPages::bumpCounter(const uint32_t* dirRoot) {
  const uint32_t next = counter() + 1;
  if (dirRoot) {
    uint8_t h[kWriteMarkAt + 1];
    writeLE32(h, *dirRoot);
    uint32_t head = freeHead();
    writeLE32(h + 4, head == kNone ? 0 : head);
    writeBE32(h + 8, next);
    std::memcpy(h + 12, headerMiddle, sizeof headerMiddle);
    h[kWriteMarkAt] = interrupted ? 1 : 0;
    file.writeAt(0, h, sizeof h);  // a session that wrote anything set the mark first
    writeMarked = false;
  } else {
    uint8_t c[4];
    writeBE32(c, next);
    file.writeAt(8, c, sizeof c);
  }
  writeBE32(watch.seen(), next);
  processWrites.fetch_add(1, std::memory_order_release);  // after the counter is on the disk
}

// Starts the page bookkeeping afresh from the header on disk and returns the directory root stored
// there. Free pages and roots still pending in memory are forgotten, so changes not yet flushed
// must not be outstanding.
uint32_t CdxPages::resetFreeState() {
  uint8_t h[kWriteMarkAt + 1];
  file.readExactly(0, h, sizeof h);
  interrupted = h[kWriteMarkAt] != 0;
  std::memcpy(headerMiddle, h + 12, sizeof headerMiddle);
  writeMarked = false;
  freeStack.clear();
  freedPages.clear();
  takenFromChain.clear();
  fresh.clear();
  pendingRoots.clear();
  freeRest = readLE32(h + 4);
  fileEnd = (file.size() + kPage - 1) / kPage * kPage;
  return readLE32(h);
}

void CdxPages::markWriting() {
  if (writeMarked) return;
  const uint8_t one = 1;
  file.writeAt(kWriteMarkAt, &one, 1);
  writeMarked = true;
}

// Rebuilds the free list from nothing: every page after the header that keep does not name becomes
// free, and the old chain is dropped because its pages are freed here one by one. Cached changes
// are discarded. With fileEnd 2560 and an empty keep it frees 2048, 1536 and 1024, and takePage
// hands out 1024 first.
void CdxPages::reclaimAllBut(const std::unordered_set<uint32_t>& keep) {
  cache.clear();
  freeStack.clear();
  freedPages.clear();
  takenFromChain.clear();
  freeRest = 0;
  // Freed highest first, so that they come back lowest first.
  for (uint64_t off = fileEnd; off >= 3 * kPage;) {
    off -= kPage;
    if (!keep.count(static_cast<uint32_t>(off))) freePage(static_cast<uint32_t>(off));
  }
  ++generation;
}

void CdxPages::dropSession() {
  cache.clear();
  pendingRoots.clear();  // their pages were never written
  watch.forget();
  ++generation;
}

NodePtr CdxPages::load(const Tree& t, uint32_t off, bool keep) {
  if (NodePtr* hit = cache.find(off)) {
    // Pages are cached by offset alone, so a node decoded with another key length means that two
    // trees claim the same page.
    if ((*hit)->keyLen != t.keyLen) damaged("page " + std::to_string(off) + " is shared");
    return *hit;
  }
  checkOffset(off, "a node");
  uint8_t page[kPage];
  if (file.readAt(off, page, kPage) != kPage) damaged("page " + std::to_string(off) + " is cut");
  NodePtr n = decodeNode(page, off, t.keyLen, t.pad, path, t.name);
  // Without keep a page read from disk is not cached, which lets a walk over a whole tree leave
  // the cache as it was. A page already cached is returned either way, with its unwritten changes.
  if (keep) cache.put(off, n);
  return n;
}

namespace {

// Levels a descent's path holds without growing (a tag of numbers over millions of rows has five).
constexpr size_t kPathReserve = 8;

// A read ahead reads at once the pages it wants that lie at most this many pages apart, up to
// kReadAheadRun pages in one read: a read of a few pages from the system's cache (or over a
// share) costs about what a read of one does.
constexpr uint32_t kReadAheadGap = 8;
constexpr uint32_t kReadAheadRun = CdxPages::kReadAheadBytes / kPage;

}  // namespace

void CdxPages::prefetch(const Tree& t, std::vector<uint32_t> offsets) {
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  std::erase_if(offsets, [&](uint32_t off) {
    return off % kPage != 0 || off < 2 * kPage || uint64_t(off) + kPage > pageLimit() ||
           cache.contains(off);
  });
  for (size_t i = 0; i < offsets.size();) {
    const uint32_t first = offsets[i];
    size_t end = i + 1;
    while (end < offsets.size() && offsets[end] - offsets[end - 1] <= (kReadAheadGap + 1) * kPage &&
           offsets[end] - first < kReadAheadRun * kPage) {
      ++end;
    }
    if (cache.size() + (end - i) > kCacheLimit / 2) return;
    const size_t length = offsets[end - 1] - first + kPage;
    if (!readAheadBuffer)
      readAheadBuffer = std::make_unique_for_overwrite<uint8_t[]>(kReadAheadBytes);
    uint8_t* run = readAheadBuffer.get();
    const size_t got = file.readAt(first, run, length);
    for (; i < end; ++i) {
      const uint32_t at = offsets[i] - first;
      if (at + kPage > got) return;
      cache.put(offsets[i], decodeNode(run + at, offsets[i], t.keyLen, t.pad, path, t.name));
    }
  }
}

uint32_t CdxPages::rootOf(Tree& t) {
  if (t.root == kNone) {
    // A root changed in this session is not on disk yet.
    if (auto it = pendingRoots.find(t.header); it != pendingRoots.end() && t.header != 0) {
      return t.root = it->second;
    }
    uint8_t b[4];
    if (file.readAt(t.header, b, 4) != 4) damaged("the header of " + t.name + " is cut");
    t.root = readLE32(b);
  }
  return t.root;
}

// The node must be the one in the cache, since flushDirty finds changed nodes by walking the
// cache.
void CdxPages::markDirty(Node& n) {
  n.dirty = true;
  modified = true;
  ++changes;
}

void CdxPages::setRoot(Tree& t, uint32_t off) {
  t.root = off;
  modified = true;
  ++changes;
  if (t.header == 0) return;     // the directory root goes with the file header at endWrite
  pendingRoots[t.header] = off;  // written once the pages below it are (flushDirty)
}

// Listing the page in fresh puts it in the first pass of flushDirty, ahead of the pages that will
// point to it.
uint32_t CdxPages::allocPage() {
  uint32_t off = takePage();
  fresh.insert(off);
  return off;
}

uint32_t CdxPages::takePage() {
  modified = true;
  ++changes;
  // Pages freed in memory go first, last in first out. That order keeps the remaining links right,
  // as each one names the page that was head when it was pushed. Erasing the entry in freedPages
  // stops flushDirty from overwriting the reused page with a free link.
  if (!freeStack.empty()) {
    uint32_t off = freeStack.back();
    freeStack.pop_back();
    freedPages.erase(off);
    return off;
  }
  if (freeRest != 0 && freeRest != kNone) {
    uint32_t off = freeRest;
    checkOffset(off, "a free page");
    // A page handed out twice, or one a tree has in the cache, cannot be free, so the chain is
    // damaged.
    if (!takenFromChain.insert(off).second || cache.contains(off)) damaged("the free list loops");
    uint8_t b[4];
    file.readExactly(off, b, 4);
    freeRest = readLE32(b);
    return off;
  }
  // The limit keeps every offset within 32 bits and below kNone.
  if (fileEnd + kPage > 0xFFFFFE00ULL) throw Error(path, "the index file is full (4 GB)");
  uint32_t off = static_cast<uint32_t>(fileEnd);
  fileEnd += kPage;
  return off;
}

// A header takes two adjacent pages. The free list serves only if its next two pages follow each
// other upwards, such as 1536 and then 2048; otherwise the first is given back and both come from
// the end of the file.
uint32_t CdxPages::allocHeaderPages() {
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

// Callers may still hold the node, so its dirty flag is cleared as well as its place in the cache.
// The link has to be taken before the push, or the page would name itself as the next free one.
void CdxPages::freePage(uint32_t off) {
  if (NodePtr* hit = cache.find(off)) {
    (*hit)->dirty = false;
    cache.erase(off);
  }
  freedPages[off] = freeHead();
  freeStack.push_back(off);
  modified = true;
  ++changes;
}

NodePtr CdxPages::newNode(const Tree& t, uint16_t attr) {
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
// overwrite pages the old tree may still name until then).
void CdxPages::flushDirty() {
  // The mark has to be on disk before the first changed page, so that a writer that dies later
  // leaves a trace.
  markWriting();
  PageWriter out(file, kPage);
  uint8_t page[kPage];
  for (bool newPages : {true, false}) {
    for (auto& [off, n] : cache) {
      if (!n->dirty || fresh.count(off) != (newPages ? 1u : 0u)) continue;
      encodeNode(*n, page);
      out.put(off, page);
      n->dirty = false;
    }
    // Flushing between the passes matters because the writer batches: without it, an existing page
    // could reach the disk before the new page it points to.
    out.flush();
  }
  for (const auto& [header, root] : pendingRoots) {
    uint8_t b[4];
    writeLE32(b, root);
    file.writeAt(header, b, 4);
  }
  pendingRoots.clear();
  // Each freed page becomes zeros with the next free offset in its first four bytes, 0 ending the
  // chain. freeStack is kept, so these pages can still be reused in this session.
  for (auto& [off, next] : freedPages) {
    std::memset(page, 0, kPage);
    writeLE32(page, next == kNone ? 0 : next);
    out.put(off, page);
  }
  freedPages.clear();
  out.flush();
  diskTouched = true;
}

void CdxPages::trimCache() {
  if (!cache.overLimit()) return;
  // Writing first makes the changed nodes clean, so they can be dropped too. A node held elsewhere
  // stays: reloading its page would create a second copy, and changes to one would be missing in
  // the other.
  if (writeDepth > 0) flushDirty();
  cache.dropIf([](const NodePtr& n) { return !n->dirty && n.use_count() == 1; });
}

// ---- CdxTree ----

Pos CdxTree::edge(Tree& t, bool last) {
  // Follows the first or last child down to a leaf. If that leaf is empty the search goes on
  // inwards along the sibling links, and an invalid position is returned when no leaf has entries.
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

// Entries met across a link must keep the order, which also stops a chain of links that loops.
bool CdxTree::stepOver(Tree& t, Pos& p, bool right, bool fromEmpty) {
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
    // The order check below never sees empty leaves, so a loop made only of those is caught by
    // counting: a chain cannot have more links than the file has pages.
    if (hops > pageLimit() / kPage) damaged("the leaves of " + t.name + " form a loop");
    NodePtr n = load(t, off);
    if (!n->leaf()) {
      damaged("a sibling of leaf " + std::to_string(p.leaf->offset) + " is no leaf");
    }
    if (n->size() > 0) {
      size_t i = right ? 0 : n->size() - 1;
      int c = comparePair(n->key(i), n->recnos[i], fromKey, fromRecno);
      // Without a starting entry there is nothing to compare with, so the first entry found is
      // accepted. On failure p keeps its old position.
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

NodePtr CdxTree::descend(Tree& t, std::string_view key, uint32_t recno, std::vector<Frame>& path) {
  NodePtr n = load(t, rootOf(t));
  while (!n->leaf()) {
    if (path.size() >= kMaxDepth) damaged(t.name + " is deeper than 32 levels");
    if (n->size() == 0) damaged("interior page " + std::to_string(n->offset) + " is empty");
    // Takes the first child whose last entry is not below (key, recno). With parent entries M, T
    // and Z, key Q goes to the child under T; a key beyond Z goes to the last child, where it
    // would be appended.
    size_t idx = std::min(n->lowerBound(key, recno), n->size() - 1);
    path.push_back({n, idx});
    n = load(t, n->children[idx]);
  }
  return n;
}

// Makes the parent entries above child match its last entry, as far up as that changes them.
void CdxTree::fixParents(std::vector<Frame>& path, NodePtr child) {
  for (size_t l = path.size(); l-- > 0;) {
    Frame& f = path[l];
    std::string_view k = child->lastKey();
    uint32_t r = child->lastRecno();
    // An entry that already matches means the levels above match too. Likewise, a changed entry
    // that is not the last of its node leaves that node's own parent entry valid. child must not
    // be empty.
    if (f.node->key(f.idx) == k && f.node->recnos[f.idx] == r) return;
    f.node->setEntry(f.idx, k, r);
    markDirty(*f.node);
    if (f.idx + 1 != f.node->size()) return;
    child = f.node;
  }
}

// Moves the upper part of an overfull node into a new right sibling.
NodePtr CdxTree::split(Tree& t, const NodePtr& n, size_t insertedAt) {
  const size_t count = n->size();
  size_t k;
  // insertedAt is the index of the entry that caused the overflow. When it is the last one of the
  // rightmost node, it moves alone, so keys arriving in ascending order leave full pages behind.
  if (insertedAt + 1 == count && n->right == kNone) {
    k = count - 1;  // appending at the right end: the old node stays full
  } else if (!n->leaf()) {
    k = count / 2;
  } else {
    k = leafSplitPoint(*n);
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
  // The new node sits between n and its old right neighbour, whose left link has to follow, or a
  // backward walk would skip the new node.
  if (n->right != kNone) {
    NodePtr after = load(t, n->right);
    after->left = r->offset;
    markDirty(*after);
  }
  n->right = r->offset;
  markDirty(*n);
  return r;
}

// Splits n and carries the new sibling into the parent, repeating upwards while the parent
// overflows. When the path is used up, a new root is built over the two halves, which is how the
// tree gains a level.
void CdxTree::handleOverflow(Tree& t, std::vector<Frame>& path, NodePtr n, size_t insertedAt) {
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
    // n has lost its upper entries, so its parent entry is lowered to its new last one before the
    // sibling is inserted after it.
    p.setEntry(f.idx, n->lastKey(), n->lastRecno());
    p.children[f.idx] = n->offset;
    p.insertAt(f.idx + 1, r->lastKey(), r->lastRecno(), r->offset);
    markDirty(p);
    if (p.size() <= interiorCapacity(t.keyLen)) {
      // Only when the new sibling is the parent's last entry can the levels above be out of date.
      if (f.idx + 2 == p.size()) fixParents(path, f.node);
      return;
    }
    n = f.node;
    insertedAt = f.idx + 1;
  }
}

void CdxTree::readAhead(Tree& t, const std::vector<std::pair<std::string, uint32_t>>& entries) {
  if (entries.size() < 2) return;  // one descent reads no page twice anyway
  try {
    readAheadFrom(t, entries, load(t, rootOf(t)));
  } catch (const Error&) {
    // A page that cannot be read or decoded: the operation that gets there reads it again and
    // reports it, as it would without the read ahead.
  }
}

void CdxTree::readAheadFrom(Tree& t, const std::vector<std::pair<std::string, uint32_t>>& entries,
                            const NodePtr& root) {
  std::vector<NodePtr> at(entries.size(), root);
  std::vector<uint32_t> below(entries.size());
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    std::vector<uint32_t> wanted;
    wanted.reserve(entries.size());
    for (size_t i = 0; i < at.size(); ++i) {
      below[i] = kNone;
      const Node* n = at[i].get();
      if (!n || n->leaf() || n->size() == 0) continue;
      const auto& [key, recno] = entries[i];
      below[i] = n->children[std::min(n->lowerBound(key, recno), n->size() - 1)];
      wanted.push_back(below[i]);
    }
    if (wanted.empty()) return;
    prefetch(t, std::move(wanted));
    for (size_t i = 0; i < at.size(); ++i) {
      NodePtr* hit = below[i] == kNone ? nullptr : cache.find(below[i]);
      at[i] = hit && (*hit)->keyLen == t.keyLen ? *hit : nullptr;
    }
  }
}

bool CdxTree::holdsKey(Tree& t, std::string_view key) {
  Pos p = locate(t, [&](std::string_view k, uint32_t) { return comparePrefix(k, key) >= 0; });
  // The search stops at the first entry not below key; full equality is then required, so a
  // shorter key is not taken as held.
  return p.valid() && p.leaf->key(p.i) == key;
}

bool CdxTree::holdsEntry(Tree& t, std::string_view key, uint32_t recno) {
  // In a unique tag any entry with this key answers for all records that share it, so the result
  // is true even when the key is held under another record number.
  if (t.unique) return holdsKey(t, key);
  Pos p =
      locate(t, [&](std::string_view k, uint32_t r) { return comparePair(k, r, key, recno) >= 0; });
  return p.valid() && p.leaf->key(p.i) == key && p.leaf->recnos[p.i] == recno;
}

void CdxTree::insertEntry(Tree& t, std::string_view key, uint32_t recno) {
  if (t.unique && holdsKey(t, key)) return;
  std::vector<Frame> path;
  path.reserve(kPathReserve);
  NodePtr leaf = descend(t, key, recno, path);
  size_t pos = leaf->lowerBound(key, recno);
  if (pos < leaf->size() && leaf->key(pos) == key && leaf->recnos[pos] == recno) {
    throw Error(ErrorKind::Damaged, this->path,
                "record " + std::to_string(recno) + " is already in tag " + t.name);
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

void CdxTree::unlinkSiblings(Tree& t, const Node& n) {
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

void CdxTree::removeEntry(Tree& t, std::string_view key, uint32_t recno) {
  std::vector<Frame> path;
  path.reserve(kPathReserve);
  NodePtr leaf = descend(t, key, recno, path);
  size_t pos = leaf->lowerBound(key, recno);
  if (pos >= leaf->size() || leaf->key(pos) != key || leaf->recnos[pos] != recno) {
    if (t.unique && holdsKey(t, key)) return;  // a duplicate the tag never held
    throw Error(ErrorKind::Damaged, this->path,
                "record " + std::to_string(recno) + " is not in tag " + t.name);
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
std::vector<uint32_t> CdxTree::treePages(Tree& t) {
  std::vector<uint32_t> pages;
  std::unordered_set<uint32_t> seen;
  std::vector<uint32_t> level{rootOf(t)};
  for (int depth = 0; !level.empty(); ++depth) {
    if (depth > kMaxDepth) damaged(t.name + " is deeper than 32 levels");
    std::vector<uint32_t> below;
    for (uint32_t off : level) {
      // Besides finding shared pages, this ends the walk when children point back up the tree.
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

void CdxTree::freeTree(Tree& t) {
  std::vector<uint32_t> pages;
  try {
    // The whole tree is walked before any page is freed, so damage found halfway frees nothing.
    // t.root still names the old root afterwards, and the caller has to set a new one.
    pages = treePages(t);
  } catch (const Error&) {
    // A damaged tree cannot be walked to free its pages. They are abandoned instead, which the
    // format allows (the file only grows), so that a deletion or a rebuild still replaces the
    // tree: that is how a damaged tag gets repaired.
    ++generation;
    return;
  }
  // Freed highest first, so that the pages come back lowest first and in runs.
  std::sort(pages.rbegin(), pages.rend());
  for (uint32_t off : pages) freePage(off);
  ++generation;
}

uint32_t CdxTree::buildTree(const Tree& t, EntryList& entries) {
  markWriting();
  PageWriter out(file, kPage);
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
  entries.forEach([&](std::string_view k, uint32_t r) {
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
  });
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

}  // namespace xbase::cdx
