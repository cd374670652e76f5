// The entries of a tag build: sorted the same whether they stay in memory or go through runs of
// a temporary file, with unique keeping the first entry of each key.
#include "shared/xbase/entry_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using xbase::cdx::EntryList;
using Entry = std::pair<std::string, uint32_t>;

std::vector<Entry> readAll(EntryList& list) {
  std::vector<Entry> out;
  // The callback gets a view of the key, so each key is copied into a string that outlives the
  // call.
  list.forEach([&](std::string_view k, uint32_t r) { out.emplace_back(std::string(k), r); });
  return out;
}

struct Case {
  const char* name;
  size_t rows;
  size_t budget;  // bytes held before a run is written
  // Used as a modulus, so it must not be 0 when there are rows; fewer keys than rows makes
  // duplicates certain.
  int distinctKeys;
  bool shuffled;
  bool unique;
};

class EntryListSort : public testing::TestWithParam<Case> {};

TEST_P(EntryListSort, GivesTheOrderOfOneSortInMemory) {
  const Case& c = GetParam();
  const int keyLen = 6;
  std::mt19937 rng(7);
  std::vector<Entry> entries;
  for (uint32_t r = 1; r <= c.rows; ++r) {
    std::string key = std::to_string(rng() % c.distinctKeys);
    key.resize(keyLen, ' ');
    entries.emplace_back(key, r);
  }
  // Without the shuffle the record numbers arrive ascending, though the keys are still random.
  if (c.shuffled) std::shuffle(entries.begin(), entries.end(), rng);
  EntryList list(keyLen, c.budget);
  for (const Entry& e : entries) list.add(e.first, e.second);
  list.sort(c.unique);

  std::vector<Entry> expected = entries;
  std::sort(expected.begin(), expected.end());
  if (c.unique) {
    // The sort above puts equal keys in record order, so std::unique keeps the lowest record
    // number of each key.
    expected.erase(std::unique(expected.begin(), expected.end(),
                               [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                   expected.end());
  }
  const size_t entryBytes = keyLen + 4;
  // The last batch stays in memory, and one that just fills the budget is not written until
  // another entry comes. 20000 entries of 10 bytes with a budget of 1000 give 199999 / 1000 = 199
  // runs; 40 entries with a budget of 10 give 39. The condition also keeps the empty case from
  // wrapping below zero.
  EXPECT_EQ(list.runs(),
            c.rows * entryBytes > c.budget ? (c.rows * entryBytes - 1) / c.budget : 0u);
  EXPECT_EQ(readAll(list), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryListSort,
                         testing::Values(Case{"InMemory", 5000, size_t(1) << 20, 300, true, false},
                                         Case{"ManyRunsShuffled", 20000, 1000, 300, true, false},
                                         Case{"ManyRunsInRowOrder", 20000, 1000, 300, false, false},
                                         Case{"RunsUniqueKeepsTheFirstRow", 20000, 1000, 50, true,
                                              true},
                                         Case{"OneEntryARun", 40, 10, 5, true, false},
                                         Case{"Empty", 0, 1000, 1, true, false}),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

TEST(EntryList, MovedListKeepsItsRuns) {
  EntryList a(4, 16);
  // Each entry takes 4 + 4 bytes, so two fill the budget of 16 and runs already exist when the
  // list is moved. Record numbers go in descending, so the order among equal keys has to come from
  // the sort.
  for (uint32_t r = 10; r >= 1; --r) a.add("k" + std::to_string(r % 3) + "  ", r);
  EntryList b(std::move(a));
  b.sort(false);
  std::vector<Entry> got = readAll(b);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
}

}  // namespace
