// The MDX key codecs against values worked out by hand and against the order of the numbers they
// stand for, and the node codec against its own decoder and the damage it must refuse.
#include "shared/xbase/mdx_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"
#include "tests/shared/xbase/cdx_test_support.h"

using namespace xbase;
using namespace xbase::mdx;
using cdx_test::unhex;

namespace {

int sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

}  // namespace

// The BCD key: exponent 0x34 + digits before the point, sign bit, the width in bits 2-6 and
// bit 0 of byte 1, then the significant digits packed two to a byte.
TEST(MdxNode, BcdKeysAsDBaseWritesThem) {
  EXPECT_EQ(encodeBcd("        10", 10), unhex("362910000000000000000000"));
  EXPECT_EQ(encodeBcd("    -12.50", 10), unhex("36a912500000000000000000"));
  EXPECT_EQ(encodeBcd("     0.025", 10), unhex("332925000000000000000000"));
  // Zero, blanks and text that is no number all read as 0, positive.
  for (const char* zero : {"      0.00", "          ", "   abc    ", "    -0"}) {
    EXPECT_EQ(encodeBcd(zero, 10), unhex("342900000000000000000000")) << zero;
  }
  EXPECT_EQ(encodeBcd("7", 40)[1], static_cast<char>(31 << 2 | 1)) << "the width is clamped";
}

// The order of BCD keys is the order of the numbers, whatever their widths and signs.
TEST(MdxNode, BcdKeysCompareAsTheirValues) {
  std::mt19937 rng(11);
  std::vector<double> values = {0, -0.001, 0.001, 1e9, -1e9, 99.99, 100, -100, 5, 50, 0.5};
  for (int i = 0; i < 300; ++i)
    values.push_back((static_cast<int>(rng() % 200001) - 100000) / 100.0);
  for (double a : values) {
    for (double b : values) {
      char ta[32], tb[32];
      snprintf(ta, sizeof ta, "%.3f", a);
      snprintf(tb, sizeof tb, "%14.2f", b);
      const double ra = std::stod(ta), rb = std::stod(tb);
      int want = ra < rb ? -1 : (rb < ra ? 1 : 0);
      ASSERT_EQ(sign(compareKeys('N', encodeBcd(ta, 10), encodeBcd(tb, 14))), want)
          << ta << " vs " << tb;
    }
  }
}

// Date keys are doubles ordered by value (the bytes, little-endian, are not); text keys by bytes.
TEST(MdxNode, DateAndTextKeysCompare) {
  EXPECT_LT(compareKeys('D', encodeDouble(2451545), encodeDouble(2451546)), 0);
  EXPECT_GT(compareKeys('D', encodeDouble(2451800), encodeDouble(2451545)), 0);
  EXPECT_LT(compareKeys('D', encodeDouble(0), encodeDouble(1)), 0);
  EXPECT_EQ(compareKeys('D', encodeDouble(2451545), encodeDouble(2451545)), 0);
  EXPECT_LT(compareKeys('C', "ab ", "ab!"), 0);
  EXPECT_GT(compareKeys('C', "\xC0", "z"), 0) << "bytes compare unsigned";
}

// A node written and read back is the same node; the items sit at 8 + i * itemLength.
TEST(MdxNode, NodeRoundTrip) {
  const NodeShape shape{1024, 16, 12};
  for (uint32_t trailing : {0u, 77u}) {
    Node n;
    n.page = 9;
    n.link = 0x01020304;
    n.itemLength = shape.itemLength;
    n.trailing = trailing;
    for (uint32_t i = 0; i < 63; ++i) {
      n.entries.push_back(Entry{i + 5, std::string(12, static_cast<char>('a' + i % 26))});
    }
    std::vector<uint8_t> block(shape.blockSize, 0);
    encodeNode(n, shape, block.data());
    EXPECT_EQ(readLE32(block.data()), 63u);
    EXPECT_EQ(readLE32(block.data() + 8 + 2 * 16), 7u);
    EXPECT_EQ(readLE32(block.data() + 8 + 63 * 16), trailing);
    Node back = decodeNode(block.data(), 9, shape, "x.mdx");
    EXPECT_EQ(back.page, 9u);
    EXPECT_EQ(back.link, n.link);
    EXPECT_EQ(back.trailing, trailing);
    EXPECT_EQ(back.leaf(), trailing == 0);
    ASSERT_EQ(back.entries.size(), n.entries.size());
    for (size_t i = 0; i < n.entries.size(); ++i) {
      EXPECT_EQ(back.entries[i].ptr, n.entries[i].ptr);
      EXPECT_EQ(back.entries[i].key, n.entries[i].key);
    }
  }
}

// A count the block cannot hold, or a branch entry pointing nowhere, is damage.
TEST(MdxNode, DamagedNodesAreRefused) {
  const NodeShape shape{1024, 16, 12};
  std::vector<uint8_t> block(shape.blockSize, 0);
  writeLE32(block.data(), (1024 - 12) / 16 + 1);
  try {
    decodeNode(block.data(), 4, shape, "x.mdx");
    FAIL() << "an overfull count was read";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Damaged);
    EXPECT_NE(std::string(e.what()).find("x.mdx"), std::string::npos) << e.what();
  }
  std::fill(block.begin(), block.end(), 0);
  writeLE32(block.data(), 2);
  writeLE32(block.data() + 8, 6);  // entry 0 -> block 6, entry 1 -> nothing
  writeLE32(block.data() + 8 + 2 * 16, 8);
  EXPECT_THROW(decodeNode(block.data(), 4, shape, "x.mdx"), Error);
  writeLE32(block.data() + 8 + 16, 7);
  EXPECT_NO_THROW(decodeNode(block.data(), 4, shape, "x.mdx"));
}
