/*
 * Turns table fields into index keys, orders those keys, and converts node blocks between raw
 * bytes and Node. encodeKey picks a codec by the tag's type letter and compareKeys decodes by the
 * same letter, so the two switches must change together. Numbers and dates are compared by decoded
 * value, everything else byte by byte. decodeNode and encodeNode mirror one layout, which
 * MdxBlocks relies on when it loads and stores nodes. No state is kept between calls.
 */
#include "shared/xbase/mdx_node.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"

namespace xbase::mdx {

namespace {

// A BCD key brought to one form: value = sign * 0.d1d2... * 10^exponent, d1 != 0 unless zero.
struct Decimal {
  // When this is 0, compareBcd ignores the exponent and digits.
  int sign = 0;  // -1, 0, 1
  int exponent = 0;
  std::array<uint8_t, 20> digits{};
};

// Strips leading zero digits, so keys that spell one value differently still compare equal.
Decimal decodeBcd(std::string_view key) {
  Decimal d;
  if (key.size() < 2) return d;
  std::array<uint8_t, 20> raw{};
  for (size_t i = 0; i < 20; ++i) {
    // Two digits share a byte, high nibble first, after the two head bytes. Digits past the end of
    // a short key stay 0.
    size_t byte = 2 + i / 2;
    if (byte >= key.size()) break;
    uint8_t b = static_cast<uint8_t>(key[byte]);
    raw[i] = i % 2 == 0 ? b >> 4 : b & 0x0F;
  }
  size_t lead = 0;
  while (lead < raw.size() && raw[lead] == 0) ++lead;
  if (lead == raw.size()) return d;  // every digit zero: the value 0 whatever the sign bit says
  d.sign = (static_cast<uint8_t>(key[1]) & 0x80) ? -1 : 1;
  // Each stripped zero lowers the exponent by one: first byte 0x36 with digits 0125 gives 0x36 -
  // 0x34 - 1 = 1, so 0.125 * 10^1 = 1.25.
  d.exponent = static_cast<int>(static_cast<uint8_t>(key[0])) - 0x34 - static_cast<int>(lead);
  for (size_t i = lead; i < raw.size(); ++i) d.digits[i - lead] = raw[i];
  return d;
}

int compareBcd(std::string_view a, std::string_view b) {
  Decimal x = decodeBcd(a), y = decodeBcd(b);
  if (x.sign != y.sign) return x.sign < y.sign ? -1 : 1;
  if (x.sign == 0) return 0;
  int magnitude = 0;
  // With no leading zeros, the larger exponent alone decides: 100 (exponent 3) beats 99 (exponent
  // 2).
  if (x.exponent != y.exponent) {
    magnitude = x.exponent < y.exponent ? -1 : 1;
  } else {
    for (size_t i = 0; i < x.digits.size() && magnitude == 0; ++i) {
      if (x.digits[i] != y.digits[i]) magnitude = x.digits[i] < y.digits[i] ? -1 : 1;
    }
  }
  // Among negatives the larger magnitude is the smaller value, so the sign flips the result: -12.5
  // sorts before -3.
  return x.sign * magnitude;
}

// The BCD key of a number field's text ("  -12.50"). Text that is not a number reads as 0, as
// Record::number reads it. width goes into bits 2-6 of byte 1, as dBase writes it.
double decodeDouble(std::string_view key) {
  uint8_t b[8] = {};
  std::memcpy(b, key.data(), std::min<size_t>(8, key.size()));
  uint64_t bits = 0;
  // Builds the value from the highest byte down, so the result does not depend on the host's byte
  // order.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// memcmp compares unsigned bytes, so codes above 0x7F sort after ASCII. A key that is a prefix of
// the other sorts first.
int compareBytes(std::string_view a, std::string_view b) {
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

void damaged(const std::string& path, const std::string& what) {
  throw Error(ErrorKind::Damaged, path, "damaged index: " + what);
}

void putDate(uint8_t* p) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900, so 2024 arrives as 124 and is stored as 24.
  p[0] = static_cast<uint8_t>(tm.tm_year % 100);
  p[1] = static_cast<uint8_t>(tm.tm_mon + 1);
  p[2] = static_cast<uint8_t>(tm.tm_mday);
}

// ---- keys ----

std::string encodeBcd(std::string_view text, int width) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string whole, fraction;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') whole += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') fraction += text[i++];
  }
  while (i < text.size() && text[i] == ' ') ++i;
  // Leftover characters or a lack of digits make the whole text zero: "1E5" and a blank field both
  // encode as 0.
  if (i != text.size() || (whole.empty() && fraction.empty())) whole.clear(), fraction.clear();

  size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? std::string() : whole.substr(lead);
  int exponent;
  std::string digits;
  if (!whole.empty()) {
    // "-12.50" has whole part 12, so the exponent is 2 and the digits become 125 once trailing
    // zeros go.
    exponent = static_cast<int>(whole.size());
    digits = whole + fraction;
  } else {
    size_t z = fraction.find_first_not_of('0');
    // Zeros after the point make the exponent negative: "0.05" gives -1 and digit 5, which is 0.5
    // * 10^-1.
    exponent = z == std::string::npos ? 0 : -static_cast<int>(z);
    digits = z == std::string::npos ? std::string() : fraction.substr(z);
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // Digits past the twentieth are cut off, not rounded.
  if (digits.size() > 20) digits.resize(20);
  // Gives zero a single form, so "-0.00" carries no sign bit.
  if (digits.empty()) negative = false, exponent = 0;

  std::string key(12, '\0');
  key[0] = static_cast<char>(0x34 + exponent);
  // The clamp keeps width within five bits, clear of the sign in bit 7: width 10 gives 0x29, or
  // 0xA9 when negative.
  key[1] = static_cast<char>((negative ? 0x80 : 0) | (std::clamp(width, 0, 31) << 2) | 1);
  for (size_t d = 0; d < digits.size(); ++d) {
    auto nibble = static_cast<uint8_t>(digits[d] - '0');
    auto& b = reinterpret_cast<uint8_t&>(key[2 + d / 2]);
    b |= d % 2 == 0 ? nibble << 4 : nibble;
  }
  return key;
}

std::string encodeDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i) key[i] = static_cast<char>(bits >> (8 * i));
  return key;
}

std::string encodeKey(char type, int keyLength, const Record& rec, int field) {
  const FieldDef& f = rec.fieldList()[field];
  std::string_view raw = rec.rawField(field);
  switch (type) {
    case 'N':
      return encodeBcd(raw, f.length);
    case 'D': {
      std::optional<Date> d = rec.date(field);
      return encodeDouble(d ? static_cast<double>(julianDay(*d)) : 0.0);
    }
    default: {
      std::string key(raw);
      // Also cuts a field that is longer than the key.
      key.resize(keyLength, ' ');
      return key;
    }
  }
}

int compareKeys(char type, std::string_view a, std::string_view b) {
  switch (type) {
    case 'N':
      return compareBcd(a, b);
    case 'D': {
      double x = decodeDouble(a), y = decodeDouble(b);
      return x < y ? -1 : (y < x ? 1 : 0);
    }
    default:
      return compareBytes(a, b);
  }
}

// ---- nodes ----

Node decodeNode(const uint8_t* b, uint32_t page, const NodeShape& shape, const std::string& path) {
  Node n;
  n.page = page;
  // MdxBlocks::node compares this with the tag's item length before it reuses a cached node.
  n.itemLength = shape.itemLength;
  uint32_t count = readLE32(b);
  n.link = readLE32(b + 4);
  // The 12 bytes are the count, the link and the trailing word. A 1024-byte block with 16-byte
  // items holds at most 1012 / 16 = 63. Checking first keeps the reads below inside the block.
  if (count > (shape.blockSize - 12) / static_cast<uint32_t>(shape.itemLength)) {
    damaged(path, "node " + std::to_string(page) + " claims " + std::to_string(count) + " keys");
  }
  n.entries.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* item = b + 8 + i * shape.itemLength;
    n.entries[i].ptr = readLE32(item);
    n.entries[i].key.assign(reinterpret_cast<const char*>(item + 4), shape.keyLength);
  }
  // This word follows the last used item, so its position moves with the count.
  n.trailing = readLE32(b + 8 + count * shape.itemLength);
  if (!n.leaf()) {
    for (const Entry& e : n.entries) {
      if (e.ptr == 0) damaged(path, "branch node " + std::to_string(page) + " has a null child");
    }
  }
  return n;
}

void encodeNode(const Node& n, const NodeShape& shape, uint8_t* b) {
  writeLE32(b, static_cast<uint32_t>(n.entries.size()));
  writeLE32(b + 4, n.link);
  for (size_t i = 0; i < n.entries.size(); ++i) {
    uint8_t* item = b + 8 + i * shape.itemLength;
    writeLE32(item, n.entries[i].ptr);
    // A short key leaves the rest of its slot as the caller's zeros.
    std::memcpy(item + 4, n.entries[i].key.data(),
                std::min<size_t>(n.entries[i].key.size(), shape.keyLength));
  }
  writeLE32(b + 8 + n.entries.size() * shape.itemLength, n.trailing);
}

}  // namespace xbase::mdx
