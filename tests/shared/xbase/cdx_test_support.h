// Helpers of the index tests: a minimal DBF reader and writer of their own (so that the index
// tests do not depend on the table code), field lists, and reading a whole tag.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/index_file.h"
#include "shared/xbase/record.h"
#include "tests/test_support.h"

namespace cdx_test {

using Entry = std::pair<std::string, uint32_t>;

inline std::shared_ptr<xbase::FieldList> makeFields(std::vector<xbase::FieldDef> defs) {
  return std::make_shared<xbase::FieldList>(std::move(defs), xbase::CodePage::Cp866, 0);
}

struct DbfSample {
  std::shared_ptr<xbase::FieldList> fields;
  std::vector<xbase::Record> rows;  // recno() set, 1-based
};

// Reads the descriptors and rows of a DBF file by its header alone.
inline DbfSample readDbf(const std::string& path) {
  std::string b = testing_support::readFile(path);
  auto u16 = [&](size_t at) { return uint32_t{xbase::readLE16(b.data() + at)}; };
  uint32_t count = xbase::readLE32(b.data() + 4);
  uint32_t headerLen = u16(8), recordLen = u16(10);
  std::vector<xbase::FieldDef> defs;
  for (size_t at = 32; at + 32 <= headerLen && b[at] != 0x0D && b[at] != 0x0A; at += 32) {
    xbase::FieldDef f;
    f.name = std::string(b.data() + at, strnlen(b.data() + at, 11));
    f.type = b[at + 11];
    f.length = static_cast<uint8_t>(b[at + 16]);
    f.decimals = static_cast<uint8_t>(b[at + 17]);
    defs.push_back(f);
  }
  DbfSample s;
  s.fields = makeFields(defs);
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = headerLen + static_cast<size_t>(i) * recordLen;
    if (at + recordLen > b.size()) break;
    xbase::Record r(s.fields, b.substr(at, recordLen));
    r.setRecno(i + 1);
    s.rows.push_back(std::move(r));
  }
  return s;
}

// Writes a FoxPro 2.x table (version 0x03, structural index flag, CP866 mark) with the rows.
inline void writeDbf(const std::string& path, const xbase::FieldList& fields,
                     const std::vector<xbase::Record>& rows) {
  std::string b(32, '\0');
  b[0] = 0x03;
  b[1] = 124;
  b[2] = 1;
  b[3] = 1;
  uint32_t n = static_cast<uint32_t>(rows.size());
  std::memcpy(&b[4], &n, 4);
  uint16_t headerLen = static_cast<uint16_t>(32 + 32 * fields.size() + 1);
  uint16_t recordLen = static_cast<uint16_t>(fields.recordLength());
  std::memcpy(&b[8], &headerLen, 2);
  std::memcpy(&b[10], &recordLen, 2);
  b[28] = 0x01;
  b[29] = 0x65;
  for (const auto& f : fields.fields()) {
    std::string d(32, '\0');
    std::memcpy(&d[0], f.name.data(), std::min<size_t>(f.name.size(), 10));
    d[11] = f.type;
    uint32_t off = static_cast<uint32_t>(f.offset);
    std::memcpy(&d[12], &off, 4);
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    b += d;
  }
  b += '\x0D';
  for (const auto& r : rows) b += r.bytes();
  b += '\x1A';
  testing_support::writeFile(path, b);
}

// Yields the rows one by one, as a table scan does.
inline std::function<bool(xbase::Record&)> rowsOf(const std::vector<xbase::Record>& rows) {
  auto at = std::make_shared<size_t>(0);
  return [&rows, at](xbase::Record& r) {
    if (*at >= rows.size()) return false;
    r = rows[(*at)++];
    return true;
  };
}

// Every entry of the tag in cursor order (first, then next).
inline std::vector<Entry> readTag(xbase::IndexFile& ix, int tag) {
  std::vector<Entry> out;
  auto c = ix.cursor(tag);
  for (bool ok = c->first(); ok; ok = c->next()) out.emplace_back(c->key(), c->recno());
  return out;
}

// The same, walking backwards from the last entry.
inline std::vector<Entry> readTagBackwards(xbase::IndexFile& ix, int tag) {
  std::vector<Entry> out;
  auto c = ix.cursor(tag);
  for (bool ok = c->last(); ok; ok = c->prev()) out.emplace_back(c->key(), c->recno());
  return out;
}

inline std::string hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

inline std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size();) {
    if (h[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

}  // namespace cdx_test
