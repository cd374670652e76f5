// ByteWriter: the one home of the little-endian encodings the workbook writers lay down (the
// compound file's header, FAT and directory, the BIFF records).
//
// Appends to a growing byte string; at() / patchU32() rewrite bytes already written, for the
// offsets and lengths known only later. Header only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace book {

class ByteWriter {
 public:
  void reserve(size_t n) { out_.reserve(n); }
  size_t size() const { return out_.size(); }
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u32(static_cast<uint32_t>(bits));
    u32(static_cast<uint32_t>(bits >> 32));
  }
  void zeros(size_t n) { out_.append(n, '\0'); }
  void bytes(std::string_view b) { out_.append(b); }
  // Rewrites the four bytes at offset. REQUIRES: offset + 4 <= size().
  void patchU32(size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[offset + i] = static_cast<char>(v >> (8 * i));
  }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace book
