// The compressed size a leaf keeps as entries go in, and where an overfull leaf splits, against
// the same figures measured from every entry.
#include "shared/xbase/cdx_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace xbase::cdx;

namespace {

// The split point as measured entry by entry: the left half grows while the bytes of
// [0, k + 1) stay within half the leaf's, then moves until both halves fit.
size_t splitPointMeasured(const Node& n) {
  const size_t count = n.size(), total = leafBytes(n, 0, count);
  size_t k = 1;
  while (k + 1 < count && leafBytes(n, 0, k + 1) <= total / 2) ++k;
  while (k > 1 && leafBytes(n, 0, k) > kLeafArea) --k;
  while (k + 1 < count && leafBytes(n, k, count) > kLeafArea) ++k;
  return k;
}

}  // namespace

// Random inserts, removals and replaced entries on leaves of three kinds of keys (blank-padded
// text sharing prefixes, zero-padded binary keys, wide keys with large record numbers that widen
// the entries): after each change the kept size equals a full measurement, and so does the
// split point of every leaf grown past a page.
TEST(CdxNode, KeptLeafSizeAndSplitPointEqualAFullMeasurement) {
  struct Kind {
    int keyLen;
    char pad;
    const char* alphabet;
    uint32_t maxRecno;
  } kinds[] = {{10, ' ', "AB ", 1000}, {8, '\0', "\x01\x02\0", 70000}, {40, ' ', "xyz ", 1u << 30}};
  std::mt19937 rng(7);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.keyLen);
    const std::string alphabet(
        kind.alphabet, std::char_traits<char>::length(kind.alphabet) + (kind.pad == '\0' ? 1 : 0));
    auto randomKey = [&] {
      std::string k(kind.keyLen, kind.pad);
      const size_t len = rng() % (kind.keyLen + 1);
      for (size_t i = 0; i < len; ++i) k[i] = alphabet[rng() % alphabet.size()];
      return k;
    };
    int splits = 0;
    for (int leafNo = 0; leafNo < 40; ++leafNo) {
      Node n;
      n.attr = kAttrLeaf;
      n.keyLen = kind.keyLen;
      n.pad = kind.pad;
      for (int step = 0; step < 300; ++step) {
        const uint32_t r = 1 + rng() % kind.maxRecno;
        const int op = static_cast<int>(rng() % 10);
        if (op < 7 || n.size() == 0) {
          const std::string k = randomKey();
          n.insertAt(n.lowerBound(k, r), k, r, 0);
        } else if (op < 9) {
          n.eraseAt(rng() % n.size());
        } else {
          const size_t i = rng() % n.size();
          n.setEntry(i, n.key(i), r);  // order does not matter to the size
        }
        ASSERT_EQ(n.encodedBytes(), leafBytes(n, 0, n.size())) << "step " << step;
        ASSERT_EQ(fits(n), leafBytes(n, 0, n.size()) <= kLeafArea);
        if (!fits(n) && n.size() > 2) {
          ASSERT_EQ(leafSplitPoint(n), splitPointMeasured(n)) << "step " << step;
          ++splits;
          while (!fits(n)) n.eraseAt(n.size() - 1);  // back under a page, as a split leaves it
        }
      }
    }
    EXPECT_GT(splits, 20) << "the leaves must grow past a page often";
  }
}

// Leaves of runs of one key repeated between other keys (as a tag on a number of few values holds
// them, which the encoder takes a shorter way through), keys padded with blanks and with zeros:
// every entry stores what the format's compression leaves of its key (the trailing pad dropped,
// the prefix shared with the key before taken from it, never into either key's pad), the free
// space field says what is left, and the page decodes to the same leaf.
TEST(CdxNode, RunsOfRepeatedKeysEncodeAsTheFormatCompresses) {
  struct Kind {
    int keyLen;
    char pad;
    std::string alphabet;
  } kinds[] = {{8, '\0', std::string("\x40\x41\0", 3)}, {10, ' ', "AB "}};
  std::mt19937 rng(27);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.keyLen);
    for (int leafNo = 0; leafNo < 20; ++leafNo) {
      Node n;
      n.attr = kAttrLeaf;
      n.keyLen = kind.keyLen;
      n.pad = kind.pad;
      uint32_t recno = 1 + rng() % 100000;
      for (;;) {
        std::string k(kind.keyLen, kind.pad);
        const size_t len = rng() % (kind.keyLen + 1);
        for (size_t i = 0; i < len; ++i) k[i] = kind.alphabet[rng() % kind.alphabet.size()];
        const size_t repeats = 1 + rng() % 20;
        for (size_t j = 0; j < repeats && fits(n); ++j) n.insertAt(n.size(), k, recno++, 0);
        if (!fits(n)) break;
      }
      n.eraseAt(n.size() - 1);
      ASSERT_TRUE(fits(n));
      uint8_t page[kPage];
      encodeNode(n, page);
      const int nb = page[23], rb = page[20], db = page[21];
      ASSERT_EQ(page[12] | page[13] << 8, static_cast<int>(kLeafArea - leafBytes(n, 0, n.size())));
      size_t prevTrail = 0;
      for (size_t i = 0; i < n.size(); ++i) {
        uint64_t v = 0;
        for (int b = 0; b < nb; ++b) v |= static_cast<uint64_t>(page[24 + i * nb + b]) << (8 * b);
        const size_t trail = trailingPad(n.key(i), kind.pad);
        const size_t dup = i == 0 ? 0
                                  : std::min(commonPrefix(n.key(i - 1), n.key(i)),
                                             kind.keyLen - std::max(prevTrail, trail));
        ASSERT_EQ(v & ((uint64_t(1) << rb) - 1), n.recnos[i]) << "entry " << i;
        ASSERT_EQ((v >> rb) & page[18], dup) << "entry " << i;
        ASSERT_EQ((v >> (rb + db)) & page[19], trail) << "entry " << i;
        prevTrail = trail;
      }
      NodePtr back = decodeNode(page, 1024, kind.keyLen, kind.pad, "test.cdx", "tag T");
      EXPECT_EQ(back->keys, n.keys);
      EXPECT_EQ(back->recnos, n.recnos);
    }
  }
}

// A decoded node keeps its arrays at first in the bytes allocated with it and moves them to the
// heap as they grow: leaves and interior nodes of short keys (held inside the string itself), of
// keys just past that and of wide keys, decoded from full pages and from nearly empty ones, then
// grown past a page, emptied and grown again, hold what a node built entry by entry holds.
TEST(CdxNode, DecodedNodesGrowAndShrinkAsBuiltOnes) {
  struct Case {
    bool leaf;
    int keyLen;
    size_t entries;  // in the page decoded
  } cases[] = {{true, 4, 3},   {true, 4, 120},  {true, 10, 5},   {true, 10, 60},
               {true, 40, 1},  {true, 40, 12},  {false, 4, 2},   {false, 4, 41},
               {false, 10, 1}, {false, 10, 27}, {false, 40, 10}, {true, 240, 2}};
  std::mt19937 rng(31);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.leaf ? "leaf" : "interior") << " of " << c.entries
                                      << " keys of " << c.keyLen);
    auto randomKey = [&] {
      std::string k(c.keyLen, ' ');
      for (int i = 0; i < c.keyLen - 1; ++i) k[i] = "AB"[rng() % 2];
      return k;
    };
    Node built;
    built.attr = c.leaf ? kAttrLeaf : 0;
    built.keyLen = c.keyLen;
    for (size_t i = 0; i < c.entries; ++i) {
      const std::string k = randomKey();
      const uint32_t r = 1 + rng() % 5000;
      built.insertAt(built.lowerBound(k, r), k, r, 1024 + 512 * static_cast<uint32_t>(i));
    }
    ASSERT_TRUE(fits(built));
    uint8_t page[kPage];
    encodeNode(built, page);
    NodePtr decoded = decodeNode(page, 1536, c.keyLen, ' ', "test.cdx", "tag T");
    ASSERT_EQ(decoded->keys, built.keys);
    ASSERT_EQ(decoded->recnos, built.recnos);
    ASSERT_EQ(decoded->children, built.children);
    for (int round = 0; round < 2; ++round) {
      for (int step = 0; step < 400; ++step) {
        const std::string k = randomKey();
        const uint32_t r = 1 + rng() % 5000;
        const size_t at = built.lowerBound(k, r);
        built.insertAt(at, k, r, 2048 + static_cast<uint32_t>(step));
        decoded->insertAt(at, k, r, 2048 + static_cast<uint32_t>(step));
      }
      ASSERT_EQ(decoded->keys, built.keys) << "round " << round;
      ASSERT_EQ(decoded->recnos, built.recnos) << "round " << round;
      ASSERT_EQ(decoded->children, built.children) << "round " << round;
      if (c.leaf) {
        ASSERT_EQ(decoded->encodedBytes(), built.encodedBytes()) << "round " << round;
      }
      while (built.size() > 0) {
        const size_t at = rng() % built.size();
        built.eraseAt(at);
        decoded->eraseAt(at);
      }
      ASSERT_EQ(decoded->size(), 0u);
      ASSERT_TRUE(decoded->keys.empty());
    }
  }
}
