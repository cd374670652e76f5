// The byte orders of the file formats: each width read and written in both orders against the
// bytes a file holds, from unaligned places inside a buffer.
#include "shared/xbase/byte_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace xbase;

namespace {

struct Case {
  int width;  // bytes
  uint64_t value;
  std::vector<uint8_t> little;  // the value as a little-endian field holds it
};

const std::vector<Case> kCases = {
    {2, 0x0102, {0x02, 0x01}},
    {2, 0xFFFE, {0xFE, 0xFF}},
    {4, 0xA1B2C3D4, {0xD4, 0xC3, 0xB2, 0xA1}},
    {4, 0x80000000, {0x00, 0x00, 0x00, 0x80}},
    {4, 0x000001FF, {0xFF, 0x01, 0x00, 0x00}},
    {8, 0x0102030405060708, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
    {8, 0xFFEEDDCCBBAA9988, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
};

uint64_t readAs(int width, bool big, const uint8_t* p) {
  switch (width) {
    case 2:
      return big ? readBE16(p) : readLE16(p);
    case 4:
      return big ? readBE32(p) : readLE32(p);
    default:
      return big ? readBE64(p) : readLE64(p);
  }
}

void writeAs(int width, bool big, uint8_t* p, uint64_t v) {
  switch (width) {
    case 2:
      big ? writeBE16(p, static_cast<uint16_t>(v)) : writeLE16(p, static_cast<uint16_t>(v));
      return;
    case 4:
      big ? writeBE32(p, static_cast<uint32_t>(v)) : writeLE32(p, static_cast<uint32_t>(v));
      return;
    default:
      big ? writeBE64(p, v) : writeLE64(p, v);
  }
}

}  // namespace

TEST(ByteOrder, EachWidthInBothOrders) {
  for (const Case& c : kCases) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::to_string(c.width) + (big ? " big" : " little") + " endian, value " +
                   std::to_string(c.value));
      std::vector<uint8_t> bytes = c.little;
      if (big) bytes.assign(c.little.rbegin(), c.little.rend());
      // At an odd offset, with guard bytes around it that must stay as they are.
      std::vector<uint8_t> buf(c.width + 3, 0x5A);
      std::copy(bytes.begin(), bytes.end(), buf.begin() + 1);
      EXPECT_EQ(readAs(c.width, big, buf.data() + 1), c.value);

      std::vector<uint8_t> out(c.width + 3, 0x5A);
      writeAs(c.width, big, out.data() + 1, c.value);
      EXPECT_EQ(out, buf);
    }
  }
}

// Fields of a DBF row arrive as chars; a signed integer field reads back through the same bytes.
TEST(ByteOrder, CharBuffersAndSignedFields) {
  std::string row(6, ' ');
  writeLE32(row.data() + 1, static_cast<uint32_t>(int32_t{-2}));
  EXPECT_EQ(row, std::string(" \xFE\xFF\xFF\xFF ", 6));
  EXPECT_EQ(static_cast<int32_t>(readLE32(row.data() + 1)), -2);
  writeBE32(row.data() + 1, 0x7FFFFFFE);
  EXPECT_EQ(row, std::string(" \x7F\xFF\xFF\xFE ", 6));
}
