// The pages of a CDX file and the B+-trees over them (formats/xbase.md, section 3): the layer of
// the CDX code between the page codec and the tags (the layers: cdx_index.h).
//
// CdxPages knows the file as a set of 512-byte pages:
//   - load() serves a decoded page from the cache or reads it, after checking that its offset
//     lies on the page grid inside the file; refreshCounter() reads the update counter (offset 8,
//     big-endian) and drops every cached page when it differs from the value seen last.
//   - In a write session pages change in memory only (markDirty). New pages come from the pages
//     freed in this session, then from the free list on disk (head at offset 4), then from the end
//     of the file. flushDirty writes the pages new in the session first, then the changed pages
//     that existed, then the changed tag roots, then the links of freed pages; endWrite (in
//     cdx_index) writes the header with the free list head and the incremented counter last. A
//     writer killed between two writes can leave a parent entry behind its leaf, a split half
//     linked, or a page both in a tree and on the free list. So the session's first write sets a
//     mark in the file header (kWriteMarkAt) and its last write, the header, clears it. The next
//     writer that finds the mark (under the lock, so its writer is gone) changes nothing before
//     it has rebuilt every tree from the rows into the pages outside the directory and the tag
//     headers (reclaimAllBut), trusting neither the old trees nor the free list. A session killed
//     while mending leaves the mark, and the next one mends again.
//   - generation counts every change this object saw (its own or another program's), so that a
//     cursor can tell whether the leaf it holds is still the tree's.
//
// CdxTree adds the operations on one tree: locate (the first entry satisfying a monotone
// predicate), the edges, steps along the sibling links (which must keep the order, which also
// stops a chain that loops), insert with splits up to a new root, remove with unlinking of
// emptied leaves and collapse of a root with one child, and the bottom-up build of a whole tree
// from sorted entries in large sorted writes.
//
// Not safe for concurrent use from several threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "shared/xbase/cdx_node.h"
#include "shared/xbase/entry_list.h"
#include "shared/xbase/index_pages.h"
#include "shared/xbase/platform_file.h"

namespace xbase::cdx {

inline constexpr int kMaxDepth = 32;
inline constexpr size_t kCacheLimit = 4096;  // decoded pages kept between operations
// A byte of the file header's reserved area (zero in every file at rest): 1 from a session's
// first write until its last one, the header write that ends it.
inline constexpr uint32_t kWriteMarkAt = 24;

// A tree of the file: the tag directory (header 0) or one tag.
struct Tree {
  uint32_t header = 0;
  uint32_t root = kNone;  // kNone until read from the header
  int keyLen = 10;
  char pad = ' ';
  bool unique = false;
  std::string name;
};

// A position on an entry of a leaf.
struct Pos {
  NodePtr leaf;
  size_t i = 0;
  bool valid() const { return leaf != nullptr; }
};

class CdxPages {
 public:
  CdxPages(std::string path, File file);

  [[noreturn]] void damaged(const std::string& what) const;
  uint64_t pageLimit() const { return fileEnd; }
  void checkOffset(uint32_t off, const char* what) const;

  // Reads the update counter; when it changed since it was last seen (or nothing was seen yet)
  // drops every cached page, takes the file's size anew and returns true.
  bool refreshCounter();
  // Whether the update counter still holds the value last seen, for a cursor that holds no lock
  // and steps inside a page it has read. The counter is read again (one read, no lock) when
  // kCounterRecheck has passed since it was last read here, or when any index object of this
  // process has written since: a walk of many entries costs a read every kCounterRecheck rather
  // than one per entry, and sees another program's change at most that late, as if it had read
  // the page that much earlier.
  bool counterUnchanged();
  uint32_t counter() const;
  // Forgets the counter: the next refresh drops the cache.
  void forgetCounter() { watch.forget(); }
  // Writes the file header up to the write mark (directory root, free list head, counter + 1,
  // the bytes between as found) at the end of a session that wrote pages, with the mark cleared
  // unless the trees are still half changed; or the counter alone when dirRoot is null (a
  // session that failed part way, whose mark stays).
  void bumpCounter(const uint32_t* dirRoot);

  // Starts a write session's page state from the file header; returns the directory root. Sets
  // interrupted from the write mark.
  uint32_t resetFreeState();
  // Sets the write mark before the session's first write to a page or a tag header.
  void markWriting();
  // For mending a file a writer left half written: every page but those in keep (the file
  // header, the directory, the tag headers, trees that are not rebuilt) becomes free for this
  // session, whatever the free list and the old trees on disk say.
  void reclaimAllBut(const std::unordered_set<uint32_t>& keep);

  NodePtr load(const Tree& t, uint32_t off, bool keep = true);
  // Puts into the cache the pages of the tree at the offsets that it lacks, reading pages near one
  // another at once (with the few pages between them, which are not kept) rather than each alone.
  // Skips an offset that load() would refuse and stops when the cache would pass half its limit;
  // throws Error as load() does for a page that cannot be read or decoded.
  void prefetch(const Tree& t, std::vector<uint32_t> offsets);
  static constexpr size_t kReadAheadBytes = 64 * 1024;  // read at most at once
  uint32_t rootOf(Tree& t);
  void markDirty(Node& n);
  void setRoot(Tree& t, uint32_t off);
  uint32_t freeHead() const { return freeStack.empty() ? freeRest : freeStack.back(); }
  uint32_t allocPage();
  // Two adjacent pages for a tag header: the top of the free list when it holds such a pair (as
  // deleteTag leaves it), else the end of the file.
  uint32_t allocHeaderPages();
  void freePage(uint32_t off);
  NodePtr newNode(const Tree& t, uint16_t attr);
  void flushDirty();
  // Drops clean pages nobody holds; called between operations only.
  void trimCache();
  // Forgets the pages changed in a session that failed half way.
  void dropSession();

  std::string path;
  File file;
  IndexLock lock;
  PageCache<NodePtr> cache{kCacheLimit};
  uint64_t generation = 1;
  int writeDepth = 0;

  // Write session state.
  // The session before this one stopped part way (its program was killed, or its writes
  // failed): the trees and the free list may be half changed. Only a rebuild may write then.
  bool interrupted = false;
  bool modified = false;     // pages or header to write at endWrite
  uint64_t changes = 0;      // counts every change made in memory
  bool diskTouched = false;  // something was written to the file in this session
  bool broken = false;       // an operation failed half way: drop the cache at endWrite
  uint64_t fileEnd = 0;

 private:
  uint32_t takePage();

  WatchedBytes watch{8, 4};                 // the update counter
  int64_t counterReadAt = 0;                // when counterUnchanged() last read it (steady ns)
  uint64_t counterReadAfter = 0;            // the process's index writes at that read
  bool writeMarked = false;                 // the mark is on the disk for this session
  uint8_t headerMiddle[12] = {};            // file header bytes 12-23, kept as found
  std::vector<uint32_t> freeStack;          // pages freed in this session, head last
  std::map<uint32_t, uint32_t> freedPages;  // freed page -> next free page, written at endWrite
  uint32_t freeRest = 0;                    // head of the chain on disk below freeStack
  std::unordered_set<uint32_t> takenFromChain;
  // Pages allocated in this session, and tag roots changed in it: written in an order that keeps
  // the tree on disk whole when the program is killed between two writes (see flushDirty).
  std::unordered_set<uint32_t> fresh;
  std::map<uint32_t, uint32_t> pendingRoots;   // tag header offset -> new root
  std::unique_ptr<uint8_t[]> readAheadBuffer;  // kReadAheadBytes, made by the first read ahead
};

class CdxTree : public CdxPages {
 public:
  using CdxPages::CdxPages;

  // The first entry for which pred(key, recno) holds, pred being false ... false true ... true
  // along the tag; an invalid Pos when there is none.
  template <class Pred>
  Pos locate(Tree& t, Pred pred);
  // The last entry before the first one that satisfies pred.
  template <class Pred>
  Pos lastBefore(Tree& t, Pred pred) {
    Pos p = locate(t, pred);
    if (!p.valid()) return edge(t, true);
    if (!stepLeft(t, p)) return Pos{};
    return p;
  }
  Pos edge(Tree& t, bool last);
  // Moves to the next entry (right) or the previous one, following the sibling links at the end
  // of a leaf. With fromEmpty the current leaf has no entries and the nearest entry beyond it in
  // that direction is wanted.
  bool stepRight(Tree& t, Pos& p, bool fromEmpty = false) {
    return stepOver(t, p, true, fromEmpty);
  }
  bool stepLeft(Tree& t, Pos& p, bool fromEmpty = false) {
    return stepOver(t, p, false, fromEmpty);
  }

  // Reads ahead, a level at a time, the pages that the descents to the entries (insertEntry's or
  // removeEntry's) will enter, so that a run of changes reads pages near one another together
  // (prefetch). Changes nothing and throws nothing: what the operations then do, and the errors
  // they report, are what they are without it.
  void readAhead(Tree& t, const std::vector<std::pair<std::string, uint32_t>>& entries);

  bool holdsKey(Tree& t, std::string_view key);
  bool holdsEntry(Tree& t, std::string_view key, uint32_t recno);
  // REQUIRE a write session. Throw Error for an entry already there / not there.
  void insertEntry(Tree& t, std::string_view key, uint32_t recno);
  void removeEntry(Tree& t, std::string_view key, uint32_t recno);
  // Every page of the tree, root first; throws Error on a damaged tree.
  std::vector<uint32_t> treePages(Tree& t);
  // Frees every page of the tree (a damaged tree's pages are abandoned instead).
  void freeTree(Tree& t);
  // Writes a tree holding the sorted entries (read once through forEach), bottom-up; returns
  // the root offset.
  uint32_t buildTree(const Tree& t, EntryList& entries);

 private:
  struct Frame {
    NodePtr node;
    size_t idx;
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

  bool stepOver(Tree& t, Pos& p, bool right, bool fromEmpty);
  void readAheadFrom(Tree& t, const std::vector<std::pair<std::string, uint32_t>>& entries,
                     const NodePtr& root);
  NodePtr descend(Tree& t, std::string_view key, uint32_t recno, std::vector<Frame>& path);
  void fixParents(std::vector<Frame>& path, NodePtr child);
  NodePtr split(Tree& t, const NodePtr& n, size_t insertedAt);
  void handleOverflow(Tree& t, std::vector<Frame>& path, NodePtr n, size_t insertedAt);
  void unlinkSiblings(Tree& t, const Node& n);
};

template <class Pred>
Pos CdxTree::locate(Tree& t, Pred pred) {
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

}  // namespace xbase::cdx
