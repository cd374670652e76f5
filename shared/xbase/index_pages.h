// What the two index formats share below their trees: the index lock with its nested holds, the
// bytes another writer changes with every write (the update counter), the cache of decoded pages
// and the batched writer of whole pages. Each format keeps its own rules on top: where its counter
// lives, what a page looks like, where its free list is and when pages reach the disk.
//
//   - IndexLock counts the holds of one index object: only the outermost hold takes the file lock
//     (exclusive, or shared when the file is open for reading only) and only it runs the format's
//     refresh, which compares the watched bytes with those seen last and drops stale pages. A read
//     or write session is one long hold; operations inside it take nothing more.
//   - WatchedBytes remembers a small range of the file as last seen (the CDX update counter at
//     offset 8; the MDX file header and each tag header with its counter) and tells whether it
//     changed. A format that keeps its header in memory and writes it back keeps it there.
//   - PageCache maps a page's offset (or number) to its decoded form, with a soft limit that the
//     format applies between operations.
//   - PageWriter collects whole pages and writes them sorted by offset, one write per run of
//     adjacent pages.
//   - runChange runs one change of a write session and tells the format when it failed after
//     changing something, so that the session is known to have stopped part way.
//
// When pages reach the disk is each format's rule, and neither belongs here: CDX keeps changed
// pages until the end of the write session (its layers: cdx_index.h); MDX writes each node as it
// changes (its layers: mdx_index.h).
//
// Not safe for concurrent use from several threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shared/xbase/lock_scheme.h"
#include "shared/xbase/platform_file.h"

namespace xbase {

class IndexLock {
 public:
  // The lock is exclusive when the file is writable, shared otherwise.
  IndexLock(File& file, ByteRange range) : file_(file), range_(range) {}
  ~IndexLock() {
    if (depth_ > 0) file_.unlock(range_.offset, range_.length);
  }
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

  // Takes one hold; the outermost one locks the file and then calls refresh(), releasing the lock
  // again when refresh throws. Inner holds only count.
  template <class Refresh>
  void acquire(Refresh&& refresh) {
    if (depth_ > 0) {
      ++depth_;
      return;
    }
    file_.lock(range_.offset, range_.length, file_.writable());
    depth_ = 1;
    ++holds_;
    try {
      refresh();
    } catch (...) {
      depth_ = 0;
      file_.unlock(range_.offset, range_.length);
      throw;
    }
  }
  void acquire() {
    acquire([] {});
  }
  void release() {
    if (depth_ > 0 && --depth_ == 0) file_.unlock(range_.offset, range_.length);
  }
  // Whether this object holds the lock now: nobody else can change the file meanwhile.
  bool held() const { return depth_ > 0; }
  // Changes each time the outermost hold is taken, so that a format can tell whether something
  // was checked under the current hold.
  uint64_t holdNumber() const { return holds_; }

  // Holds the lock for a scope.
  template <class Refresh>
  class Hold {
   public:
    Hold(IndexLock& lock, Refresh refresh) : lock_(lock) { lock_.acquire(refresh); }
    ~Hold() { lock_.release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    IndexLock& lock_;
  };

 private:
  File& file_;
  ByteRange range_;
  int depth_ = 0;
  uint64_t holds_ = 0;
};

class WatchedBytes {
 public:
  WatchedBytes(uint64_t offset, size_t length) : offset_(offset), seen_(length) {}

  // Reads the range; returns false when the file is too short to hold it. Sets changed when the
  // bytes differ from those seen last (always true the first time) and remembers them.
  bool poll(const File& file, bool& changed) {
    uint8_t buf[64];
    std::vector<uint8_t> big;
    uint8_t* now = buf;
    if (seen_.size() > sizeof buf) {
      big.resize(seen_.size());
      now = big.data();
    }
    if (file.readAt(offset_, now, seen_.size()) != seen_.size()) return false;
    changed = !known_ || !std::equal(seen_.begin(), seen_.end(), now);
    if (changed) std::copy(now, now + seen_.size(), seen_.begin());
    known_ = true;
    return true;
  }
  // The bytes as seen last (or as this object wrote them: see remember).
  const uint8_t* seen() const { return seen_.data(); }
  uint8_t* seen() { return seen_.data(); }
  bool known() const { return known_; }
  // Forgets what was seen: the next poll reports a change.
  void forget() { known_ = false; }
  // Takes length() bytes as seen (read with more around them, or written by this object).
  void assign(const uint8_t* bytes) {
    if (bytes != seen_.data()) std::copy(bytes, bytes + seen_.size(), seen_.begin());
    known_ = true;
  }
  // Watches the same length at another offset; nothing is known there yet.
  void moveTo(uint64_t offset) {
    offset_ = offset;
    known_ = false;
  }
  uint64_t offset() const { return offset_; }
  size_t length() const { return seen_.size(); }

 private:
  uint64_t offset_;
  std::vector<uint8_t> seen_;
  bool known_ = false;
};

template <class Page>
class PageCache {
 public:
  explicit PageCache(size_t limit) : limit_(limit) {}

  Page* find(uint32_t at) {
    auto it = pages_.find(at);
    return it == pages_.end() ? nullptr : &it->second;
  }
  bool contains(uint32_t at) const { return pages_.count(at) != 0; }
  // References stay good until the page is erased or the cache cleared (unordered_map nodes).
  Page& put(uint32_t at, Page page) { return pages_[at] = std::move(page); }
  Page& operator[](uint32_t at) { return pages_[at]; }
  void erase(uint32_t at) { pages_.erase(at); }
  void clear() { pages_.clear(); }
  size_t size() const { return pages_.size(); }
  bool overLimit() const { return pages_.size() > limit_; }
  // Drops the pages for which drop(page) says so.
  template <class Pred>
  void dropIf(Pred drop) {
    for (auto it = pages_.begin(); it != pages_.end();) {
      if (drop(it->second)) {
        it = pages_.erase(it);
      } else {
        ++it;
      }
    }
  }
  auto begin() { return pages_.begin(); }
  auto end() { return pages_.end(); }

 private:
  size_t limit_;
  std::unordered_map<uint32_t, Page> pages_;
};

// Runs f, one change of a write session. When f throws after counter has moved (it changed or
// wrote something), sets broken before the exception goes on; an error found before anything
// changed leaves broken alone.
template <class F>
void runChange(const uint64_t& counter, bool& broken, F&& f) {
  const uint64_t before = counter;
  try {
    f();
  } catch (...) {
    if (counter != before) broken = true;
    throw;
  }
}

class PageWriter {
 public:
  // Writes are gathered until batchPages pages are held, then written.
  PageWriter(File& file, uint32_t pageSize, size_t batchPages = 4096)
      : file_(file), pageSize_(pageSize), batchPages_(batchPages) {}

  void put(uint64_t offset, const uint8_t* page);
  // Writes what is gathered, sorted by offset (stable: a page put twice is written last as put
  // last), one write per run of adjacent pages.
  void flush();

 private:
  File& file_;
  uint32_t pageSize_;
  size_t batchPages_;
  std::vector<uint64_t> offsets_;
  std::vector<uint8_t> data_;
};

}  // namespace xbase
