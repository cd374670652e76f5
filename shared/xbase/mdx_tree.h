// The blocks of an MDX file and the B-trees over them (formats/xbase.md, section 4): the layer of
// the MDX code between the node codec and the tag table (the layers: mdx_index.h).
//
// MdxBlocks knows the file as 512-byte pages, a node taking one block of `block factor` pages:
//   - node() serves a decoded node from the cache or reads it, after checking that its block lies
//     inside the file; writeNode() writes a node at once (MDX writes each node as it changes).
//   - allocBlock takes the first block of the header's free list (head at offset 36, its length
//     at 40) when that block is a clean freed one, else a block at the end of the file (the page
//     count at 32); freeBlock puts a block at the head of the list. Each writes the file header
//     and the owning tag's header (root, pages used) at once.
//   - Every write of a write session goes through writeAt, whose first call sets the write mark
//     (mdx_index.h); closeSessionMark clears it with the session's last write, unless a change
//     run through change() failed after writing or the session found the mark of an earlier one.
//   - generations_ counts every change of a tree, so that a cursor can tell whether its path is
//     still the tree's.
//
// MdxTree adds the operations on one tag's tree: the walks in file order along a path of
// (node, index) levels, lowerBound and findExact, insert with splits up to a new root (an append
// at the right end leaves the left half full), remove with the freeing of emptied leaves and the
// collapse of a root with one child, the tag header's leaf pointers at the end of a session, and
// the bottom-up build of a whole tree from sorted entries.
//
// REQUIRES for every method: the index lock is held (lock_), and for those that write, a write
// session. Node references stay good until the cache is cleared, which happens only when an
// operation starts. A damaged tree throws Error (Damaged) naming the file.
//
// Not safe for concurrent use from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/xbase/index_file.h"
#include "shared/xbase/index_pages.h"
#include "shared/xbase/mdx_node.h"
#include "shared/xbase/platform_file.h"

namespace xbase::mdx {

inline constexpr size_t kMaxDepth = 32;
inline constexpr size_t kHeadBytes = 48;     // the part of the file header that changes
inline constexpr size_t kTagHeadBytes = 24;  // the part of a tag header that changes
inline constexpr size_t kCacheLimit = 4096;  // nodes

// One tag's tree and the tag header that holds its root.
struct Tree {
  TagInfo info;
  uint32_t headerPage = 0;
  char type = 'C';
  int itemLength = 0;
  int maxKeys = 0;
  uint32_t root = 0;
  uint32_t pagesUsed = 0;
  WatchedBytes head{0, kTagHeadBytes};  // at the header page; the update counter at 20
  uint64_t generation = 0;
  bool changed = false;  // in this write session
};

struct Level {
  uint32_t page = 0;
  int idx = 0;  // entry in a leaf, child in a branch
};
using Path = std::vector<Level>;

class MdxBlocks {
 public:
  explicit MdxBlocks(File file) : file_(std::move(file)), path_(file_.path()) {}

  [[noreturn]] void damaged(const std::string& what) const { mdx::damaged(path_, what); }
  void checkPage(uint32_t page) const;
  const Node& node(const Tree& t, uint32_t page);
  Node& nodeForChange(const Tree& t, uint32_t page) { return const_cast<Node&>(node(t, page)); }
  void writeNode(const Tree& t, const Node& n, bool keepInCache = true);
  // A block for owner's tree (nullptr: a tag header, or a root not yet counted).
  uint32_t allocBlock(Tree* owner);
  void freeBlock(Tree* owner, uint32_t page);
  // Writes the changing part of the file header as header_ holds it.
  void writeHeader();
  // Writes the tag header's root and pages used, and counts the tag changed.
  void writeTagHead(Tree& t);
  // For mending a file a writer left half written: the free list starts empty.
  void forgetFreeList();

  // Every write of a session goes through here: the first one sets the write mark.
  void writeAt(uint64_t offset, const void* data, size_t n) {
    markWriting();
    file_.writeAt(offset, data, n);
    ++writes_;
  }
  void markWriting();
  // Whether the file carries the write mark now.
  bool markFound();
  // At the start of a write session, under the lock: a mark on the file is that of a session
  // that stopped part way (interrupted_).
  void openSessionMark();
  // The last write of a session that went through: clears the mark unless a change failed part
  // way or the trees found half written were not rebuilt.
  void closeSessionMark();
  // A session that ends by an error leaves the mark where it is.
  void abandonSessionMark() { marked_ = false; }
  // Runs a change; one that fails after writing leaves the session's mark on the file.
  template <class F>
  void change(F&& f) {
    runChange(writes_, broken_, std::forward<F>(f));
  }

 protected:
  File file_;
  std::string path_;
  WatchedBytes header_{0, kHeadBytes};
  uint64_t fileSize_ = 0;
  uint32_t blockFactor_ = 2;
  uint32_t blockSize_ = 1024;
  IndexLock lock_{file_, kMdxIndexLock};
  PageCache<Node> cache_{kCacheLimit};
  uint64_t generations_ = 0;
  bool headerChanged_ = false;
  bool interrupted_ = false;  // the session found the mark of one that stopped part way

 private:
  NodeShape shape(const Tree& t) const { return {blockSize_, t.itemLength, t.info.keyLength}; }

  bool marked_ = false;  // this session has set the mark
  bool broken_ = false;  // a change of this session failed after writing
  uint64_t writes_ = 0;
};

class MdxTree : public MdxBlocks {
 public:
  using MdxBlocks::MdxBlocks;

  int compareEntry(const Tree& t, const Entry& e, std::string_view key, uint32_t recno) const {
    int c = compareKeys(t.type, e.key, key);
    if (c != 0) return c;
    return e.ptr == recno ? 0 : (e.ptr < recno ? -1 : 1);
  }

  // Walks in file order (ascending keys, then record numbers). Each returns false, with an empty
  // path, when there is no such entry.
  bool pathFirst(const Tree& t, Path& p) {
    p.assign(1, Level{t.root, 0});
    return settleForward(t, p);
  }
  bool pathLast(const Tree& t, Path& p);
  bool pathNext(const Tree& t, Path& p) {
    ++p.back().idx;
    return settleForward(t, p);
  }
  bool pathPrev(const Tree& t, Path& p) {
    --p.back().idx;
    return settleBackward(t, p);
  }
  // Goes to the first entry >= (key, recno); false when there is none.
  bool lowerBound(const Tree& t, std::string_view key, uint32_t recno, Path& p);
  // Goes to the entry (key, recno); false when the tree does not hold it.
  bool findExact(const Tree& t, std::string_view key, uint32_t recno, Path& p);

  // key as stored (the key length). A unique tree that holds the key already takes nothing.
  void insertEntry(Tree& t, const std::string& key, uint32_t recno);
  // Throws Error when the tree does not hold the entry, unless it is unique (a suppressed
  // duplicate).
  void removeEntry(Tree& t, const std::string& key, uint32_t recno);

  // Every node block of the tree, each once.
  std::vector<uint32_t> treePages(const Tree& t);
  // Sorts entries into file order; a unique tree keeps the first row of each key.
  void sortEntries(const Tree& t, std::vector<Entry>& list) const;
  // Replaces the tree by one built bottom-up from the sorted entries, leaves filled evenly.
  // freeOld: the old tree's blocks go to the free list (not when it may be half written).
  void buildTree(Tree& t, std::vector<Entry> sorted, bool freeOld = true);
  // At the end of a write session that changed the tree: bumps the update counter and brings
  // the tag header's leaf pointers and "has keys" flag up to date.
  void finishTag(Tree& t);

 private:
  bool settleForward(const Tree& t, Path& p);
  bool settleBackward(const Tree& t, Path& p);
  void pushDown(Path& p, uint32_t page) {
    if (p.size() >= kMaxDepth) damaged("tree deeper than " + std::to_string(kMaxDepth) + " levels");
    p.push_back(Level{page, 0});
  }
  void maxChanged(Tree& t, const Path& p, size_t level, const std::string& newMax);
  void split(Tree& t, Path& p, size_t level);
  void dropEmpty(Tree& t, Path& p, size_t level);
};

}  // namespace xbase::mdx
