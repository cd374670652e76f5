/*
 * Estimates how many rows share an index key by counting the matches for up to twelve evenly
 * spaced records and averaging them, and decides from row counts whether an earlier estimate may
 * be reused.
 */
#include "shared/sql/dbf_sampling.h"

#include <algorithm>

#include "shared/xbase/index_file.h"
#include "shared/xbase/table.h"

namespace sql {

double sampleRowsPerKey(xbase::Table& t, int tag) {
  constexpr int kSamples = 12;
  constexpr int kCap = 2048;
  const uint32_t n = t.recordCount();
  if (n == 0) return 1;
  xbase::IndexFile& index = *t.index();
  auto c = t.cursor(tag);
  double total = 0;
  int samples = 0;
  for (int s = 0; s < kSamples; ++s) {
    // Takes the middle of each of twelve equal slices: 240 rows give records 11, 31, up to 231.
    // The 64-bit product cannot overflow.
    uint32_t recno = 1 + static_cast<uint32_t>((uint64_t(n) * (2 * s + 1)) / (2 * kSamples));
    if (recno > n) break;
    xbase::Record r = t.read(recno);
    if (r.deleted()) continue;
    std::string key = index.keyOf(tag, r);
    int count = 0;
    // One hold of the index lock per sample (at most kCap steps), not a check per entry.
    xbase::IndexReadSession session(index);
    for (bool ok = c->seek(key); ok && count < kCap && index.compare(tag, c->key(), key) == 0;
         ok = c->next()) {
      ++count;
    }
    // A capped count becomes a sixteenth of the table, but at least the cap: 100000 rows give
    // 6250. A key not found counts as one row.
    total += count >= kCap ? std::max<double>(kCap, n / 16.0) : std::max(count, 1);
    ++samples;
  }
  return samples ? total / samples : 1;
}

// Sampled at 100 rows, an estimate stands from 50 to 216 rows; the extra 16 gives small tables
// room to grow.
bool estimateStands(uint32_t sampledAt, uint32_t n) {
  return n <= 2 * uint64_t(sampledAt) + 16 && n >= sampledAt / 2;
}

}  // namespace sql
