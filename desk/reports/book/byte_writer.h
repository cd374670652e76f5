// ByteWriter: the byte string the workbook writers lay down (the compound file's header, FAT and
// directory, the BIFF records), little-endian through the encodings of shared/xbase/byte_order.h.
//
// Appends to a growing byte string; at() / patchU32() rewrite bytes already written, for the
// offsets and lengths known only later. Header only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "shared/xbase/byte_order.h"

namespace book {

class ByteWriter {
 public:
  void reserve(size_t n) { out_.reserve(n); }
  size_t size() const { return out_.size(); }
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  void f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put(bits, 8);
  }
  void zeros(size_t n) { out_.append(n, '\0'); }
  void bytes(std::string_view b) { out_.append(b); }
  // Rewrites the four bytes at offset. REQUIRES: offset + 4 <= size().
  void patchU32(size_t offset, uint32_t v) { xbase::writeLE32(out_.data() + offset, v); }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void put(uint64_t v, int n) {
    char b[8];
    xbase::writeLE(b, v, n);
    out_.append(b, n);
  }

  std::string out_;
};

}  // namespace book
