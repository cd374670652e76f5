// The entries of a tag as a cursor walks them, and as they must be, for tests that check a tag
// against the rows of its table.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "shared/xbase/table.h"

namespace tag_entries {

// (key, recno) of every entry of a tag, in tag order.
inline std::vector<std::pair<std::string, uint32_t>> entries(xbase::Table& t, int tag) {
  std::vector<std::pair<std::string, uint32_t>> out;
  auto c = t.cursor(tag);
  for (bool ok = c->first(); ok; ok = c->next()) out.emplace_back(c->key(), c->recno());
  return out;
}

// What the entries must be: one per row (deleted rows stay indexed), ordered by key, then recno.
inline std::vector<std::pair<std::string, uint32_t>> expected(xbase::Table& t, int tag) {
  std::vector<std::pair<std::string, uint32_t>> out;
  t.forEach([&](const xbase::Record& r) {
    out.emplace_back(t.index()->keyOf(tag, r), r.recno());
    return true;
  });
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    int c = t.index()->compare(tag, a.first, b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  return out;
}

}  // namespace tag_entries
