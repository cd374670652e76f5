/*
 * Gathers copies of whole pages and writes them in offset order. PageWriter has no destructor that
 * writes, so the caller must end with flush().
 */
#include "shared/xbase/index_pages.h"

#include <algorithm>
#include <numeric>

namespace xbase {

void PageWriter::put(uint64_t offset, const uint8_t* page) {
  offsets_.push_back(offset);
  data_.insert(data_.end(), page, page + pageSize_);
  if (offsets_.size() >= batchPages_) flush();
}

void PageWriter::flush() {
  std::vector<size_t> order(offsets_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return offsets_[a] < offsets_[b]; });
  std::vector<uint8_t> run;
  uint64_t runStart = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    uint64_t off = offsets_[order[k]];
    // With 512-byte pages, offsets 1024, 0 and 512 become one write of 1536 bytes. A repeated
    // offset does not continue the run, so the earlier copy is written before the later one
    // overwrites it.
    if (!run.empty() && runStart + run.size() != off) {
      file_.writeAt(runStart, run.data(), run.size());
      run.clear();
    }
    if (run.empty()) runStart = off;
    const uint8_t* src = data_.data() + order[k] * pageSize_;
    run.insert(run.end(), src, src + pageSize_);
  }
  if (!run.empty()) file_.writeAt(runStart, run.data(), run.size());
  offsets_.clear();
  data_.clear();
}

}  // namespace xbase
