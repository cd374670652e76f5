/*
 * Reads all rows from a callback once, builds each row's key for one tag and keeps keys and record
 * numbers sorted in memory. Cursors and equality lookups then run a binary search over those
 * shared entries, with the index file's own comparison deciding order both in the sort and in the
 * search, so the two must agree.
 */
#include "shared/xbase/scanned_tag.h"

#include <algorithm>
#include <numeric>

namespace xbase {

namespace {

using Entries = ScannedTag::Entries;

// The first entry in walk order that is not before key (a shorter key compared as a prefix).
size_t lowerBound(IndexFile& index, int tag, const Entries& e, std::string_view key) {
  // The answer stays within lo..hi. With one-byte ascending keys A, B, B, D and key B, mid goes 2,
  // 1, 0 and the result is 1, the first B; size() means no such entry.
  size_t lo = 0, hi = e.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    std::string_view k = e.key(mid).substr(0, std::min(key.size(), e.keyLength));
    if (index.compare(tag, k, key) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

class ScannedCursor : public TagCursor {
 public:
  ScannedCursor(IndexFile& index, int tag, std::shared_ptr<const Entries> e)
      : index_(index), tag_(tag), e_(std::move(e)) {}

  bool first() override { return place(0); }
  // With no entries, size() - 1 wraps to the largest size_t, which place() rejects.
  bool last() override { return place(e_->size() - 1); }
  bool next() override { return valid_ && place(at_ + 1); }
  // Once a step has left the entries, next() and prev() both fail until first(), last() or seek()
  // places the cursor again.
  bool prev() override { return valid_ && at_ > 0 && place(at_ - 1); }
  bool seek(std::string_view key) override { return place(lowerBound(index_, tag_, *e_, key)); }
  bool valid() const override { return valid_; }
  const std::string& key() const override { return key_; }
  uint32_t recno() const override { return valid_ ? e_->recnos[at_] : 0; }

 private:
  bool place(size_t at) {
    valid_ = at < e_->size();
    at_ = at;
    if (valid_) {
      key_.assign(e_->key(at));
    } else {
      key_.clear();
    }
    return valid_;
  }

  IndexFile& index_;
  int tag_;
  std::shared_ptr<const Entries> e_;
  size_t at_ = 0;
  bool valid_ = false;
  std::string key_;
};

}  // namespace

ScannedTag::ScannedTag(IndexFile& index, int tag, const std::function<bool(Record&)>& rows)
    : index_(index), tag_(tag) {
  const TagInfo& info = index.tags().at(tag);
  const size_t len = static_cast<size_t>(info.keyLength);
  std::string keys;
  std::vector<uint32_t> recnos;
  Record rec;
  while (rows(rec)) {
    std::string k = index.keyOf(tag, rec);
    // Every key takes exactly len bytes, so that entry i can be found at i * len.
    k.resize(len, '\0');
    keys += k;
    recnos.push_back(rec.recno());
  }
  std::vector<uint32_t> order(recnos.size());
  std::iota(order.begin(), order.end(), 0u);
  auto keyAt = [&](uint32_t i) { return std::string_view(keys.data() + size_t(i) * len, len); };
  // Sorts positions, not keys; stability keeps equal keys in the order their rows arrived.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return index.compare(tag, keyAt(a), keyAt(b)) < 0;
  });
  auto e = std::make_shared<Entries>();
  e->keyLength = len;
  e->keys.reserve(keys.size());
  e->recnos.reserve(recnos.size());
  for (size_t i = 0; i < order.size(); ++i) {
    // The neighbour compared may itself have been dropped: for rows 4, 7 and 9 with one key, only
    // 4 stays.
    if (info.unique && i > 0 && index.compare(tag, keyAt(order[i - 1]), keyAt(order[i])) == 0) {
      continue;  // the rows come in record order, so the first of a key is kept
    }
    e->keys += keyAt(order[i]);
    e->recnos.push_back(recnos[order[i]]);
  }
  entries_ = std::move(e);
}

std::unique_ptr<TagCursor> ScannedTag::cursor() const {
  return std::make_unique<ScannedCursor>(index_, tag_, entries_);
}

std::vector<uint32_t> ScannedTag::recnosEqual(std::string_view key) const {
  std::vector<uint32_t> out;
  const Entries& e = *entries_;
  // Equal keys lie together, so the walk ends at the first different one.
  for (size_t i = lowerBound(index_, tag_, e, key);
       i < e.size() && index_.compare(tag_, e.key(i), key) == 0; ++i) {
    out.push_back(e.recnos[i]);
  }
  return out;
}

}  // namespace xbase
