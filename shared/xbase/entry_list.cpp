#include "shared/xbase/entry_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"

namespace xbase::cdx {

namespace {

[[noreturn]] void spillFailed(const char* what) {
  throw Error(std::string("the temporary file of an index build could not be ") + what + ": " +
              std::strerror(errno));
}

}  // namespace

EntryList::EntryList(int keyLen, size_t budget)
    : keyLen_(keyLen), budget_(std::max(budget, size_t(keyLen) + 4)) {}

EntryList::~EntryList() {
  if (spillFile_) std::fclose(spillFile_);
}

EntryList::EntryList(EntryList&& o) noexcept
    : keyLen_(o.keyLen_),
      budget_(o.budget_),
      unique_(o.unique_),
      data_(std::move(o.data_)),
      recnoAscending_(o.recnoAscending_),
      lastRecno_(o.lastRecno_),
      spillFile_(std::exchange(o.spillFile_, nullptr)),
      noSpill_(o.noSpill_),
      runs_(std::move(o.runs_)) {}

EntryList& EntryList::operator=(EntryList&& o) noexcept {
  if (this != &o) {
    if (spillFile_) std::fclose(spillFile_);
    keyLen_ = o.keyLen_;
    budget_ = o.budget_;
    unique_ = o.unique_;
    data_ = std::move(o.data_);
    recnoAscending_ = o.recnoAscending_;
    lastRecno_ = o.lastRecno_;
    spillFile_ = std::exchange(o.spillFile_, nullptr);
    noSpill_ = o.noSpill_;
    runs_ = std::move(o.runs_);
  }
  return *this;
}

void EntryList::add(std::string_view key, uint32_t recno) {
  if (data_.size() + width() > budget_ && !noSpill_) spill();
  recnoAscending_ = recnoAscending_ && recno > lastRecno_;
  lastRecno_ = recno;
  size_t at = data_.size();
  data_.resize(at + width());
  std::memcpy(&data_[at], key.data(), keyLen_);
  writeBE32(&data_[at + keyLen_], recno);
}

// Writes the held entries, sorted, as one more run of the temporary file.
void EntryList::spill() {
  if (!spillFile_) {
    spillFile_ = std::tmpfile();
    if (!spillFile_) {
      noSpill_ = true;  // keep everything in memory, as before there were runs
      return;
    }
  }
  sortHeld();
  if (std::fseek(spillFile_, 0, SEEK_END) != 0) spillFailed("written");
  const long at = std::ftell(spillFile_);
  if (at < 0 || std::fwrite(data_.data(), 1, data_.size(), spillFile_) != data_.size()) {
    spillFailed("written");
  }
  runs_.push_back({at, held()});
  data_.clear();
  // Record numbers ascend again within the next run only if they go on ascending from here.
  recnoAscending_ = true;
}

void EntryList::sort(bool unique) {
  unique_ = unique;
  sortHeld();
}

// Sorts the held entries on the first eight bytes held as one integer (the whole key of
// numbers and dates), then applies the order in place, so that millions of entries sort quickly
// in little memory.
void EntryList::sortHeld() {
  const size_t w = width(), n = held();
  auto rec = [&](size_t i) { return data_.data() + i * w; };
  bool sorted = true;
  for (size_t i = 1; i < n && sorted; ++i) sorted = std::memcmp(rec(i - 1), rec(i), w) < 0;
  if (sorted) return;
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

void EntryList::forEach(const std::function<void(std::string_view, uint32_t)>& each) {
  const size_t w = width();
  std::string last;  // the key passed last, for unique
  bool any = false;
  auto pass = [&](const char* e) {
    std::string_view key(e, keyLen_);
    if (unique_) {
      if (any && key == last) return;
      last.assign(key);
      any = true;
    }
    each(key, readBE32(reinterpret_cast<const uint8_t*>(e) + keyLen_));
  };
  if (runs_.empty()) {
    for (size_t i = 0, n = held(); i < n; ++i) pass(data_.data() + i * w);
    return;
  }
  // A cursor per run, read through a buffer of its own, and one over the entries held.
  struct Source {
    std::string buffer;
    size_t at = 0, left = 0;  // entry in the buffer; entries of the run not yet buffered
    long next = 0;            // file offset of the first entry not yet buffered
    const char* current() const { return buffer.data() + at; }
  };
  constexpr size_t kBufferEntries = 4096;
  std::vector<Source> sources(runs_.size() + 1);
  auto refill = [&](Source& s) {
    const size_t n = std::min(s.left, kBufferEntries);
    s.buffer.resize(n * w);
    s.at = 0;
    if (n == 0) return;
    if (std::fseek(spillFile_, s.next, SEEK_SET) != 0 ||
        std::fread(s.buffer.data(), 1, n * w, spillFile_) != n * w) {
      spillFailed("read back");
    }
    s.left -= n;
    s.next += static_cast<long>(n * w);
  };
  for (size_t r = 0; r < runs_.size(); ++r) {
    sources[r].left = runs_[r].entries;
    sources[r].next = runs_[r].offset;
    refill(sources[r]);
  }
  sources.back().buffer = std::move(data_);  // the last run is the one still held
  auto exhausted = [&](const Source& s) { return s.at >= s.buffer.size(); };
  // A heap of the sources by their current entry; few runs, so a linear pick would do as well,
  // but the heap keeps a build of a very large table from growing quadratic.
  auto later = [&](size_t a, size_t b) {
    return std::memcmp(sources[a].current(), sources[b].current(), w) > 0;
  };
  std::vector<size_t> heap;
  for (size_t s = 0; s < sources.size(); ++s) {
    if (!exhausted(sources[s])) heap.push_back(s);
  }
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    Source& s = sources[heap.back()];
    pass(s.current());
    s.at += w;
    if (exhausted(s) && s.left > 0) refill(s);
    if (exhausted(s)) {
      heap.pop_back();
    } else {
      std::push_heap(heap.begin(), heap.end(), later);
    }
  }
  data_.clear();
}

}  // namespace xbase::cdx
