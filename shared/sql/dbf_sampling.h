// The query planner's estimate of how many rows a key of a tag holds, for the virtual-table
// module's xBestIndex: sampled from the table and kept for every connection of the process.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace xbase {
class Table;
}

namespace sql {

// The mean number of rows sharing the key of a row, over rows sampled evenly through the file
// (so a key held by many rows weighs as often as a lookup meets it). Lookups are counted up to
// a cap; a key that reaches it counts as a sixteenth of the table. Throws xbase::Error when the
// table or its index cannot be read.
double sampleRowsPerKey(xbase::Table& t, int tag);

// Whether an estimate sampled at sampledAt rows still stands for a table of n rows: until the
// table has doubled (or halved), the mean number of rows per key moves too little to change a
// plan.
bool estimateStands(uint32_t sampledAt, uint32_t n);

// The estimates of every connection of the process, per table file and column: the console
// opens a new connection for every query it runs, and sampling the tags again each time would
// cost more than running the query. Kept per path while estimateStands(): an estimate only
// steers the plan, never the rows found, so one left from a file since replaced costs at most
// a slower plan until the row count moves.
class SharedEstimates {
 public:
  static SharedEstimates& instance() {
    static SharedEstimates* estimates = new SharedEstimates;  // never destroyed: used at exit
    return *estimates;
  }
  std::optional<double> find(const std::string& key, uint32_t n) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = map_.find(key);
    if (it == map_.end() || !estimateStands(it->second.sampledAt, n)) return std::nullopt;
    return it->second.rowsPerKey;
  }
  void keep(const std::string& key, uint32_t n, double rowsPerKey) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (map_.size() > kMaxEntries) map_.clear();
    map_[key] = {n, rowsPerKey};
  }

 private:
  static constexpr size_t kMaxEntries = 4096;
  struct Entry {
    uint32_t sampledAt;
    double rowsPerKey;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> map_;
};

}  // namespace sql
