// Fixed-width integers in the byte orders of the binary files the programs read and write: the
// xBase files (little-endian for DBF, DBT, MDX and most of CDX, big-endian for FPT block numbers,
// CDX interior entries, sort keys and the CDX update counter), the workbook's compound file and
// BIFF records (book/byte_writer.h), the RAR headers (tools/rar/rar_bytes.h), and the tests that
// take those files apart. It is the one home of byte encodings: every writer and reader states
// the byte order of a field where it uses it ("readBE32(page + 8)") and re-implements none. It
// lives with the engine, the lowest layer, and needs nothing but <cstdint>, so every layer above
// includes it without linking anything.
//
// The pointers name raw bytes (char, unsigned char or uint8_t); nothing is aligned or checked:
// the caller guarantees that the bytes are there. Values are composed byte by byte, so the
// results do not depend on the machine's own order.
#pragma once

#include <cstdint>

namespace xbase {

namespace byte_order_detail {
inline const uint8_t* bytes(const void* p) { return static_cast<const uint8_t*>(p); }
inline uint8_t* bytes(void* p) { return static_cast<uint8_t*>(p); }
}  // namespace byte_order_detail

// The n lowest bytes of v, least significant first, and back (1 <= n <= 8): for fields of odd
// widths, such as the three-byte remainder of a RAR header.
inline void writeLE(void* p, uint64_t v, int n) {
  uint8_t* b = byte_order_detail::bytes(p);
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint64_t readLE(const void* p, int n) {
  const uint8_t* b = byte_order_detail::bytes(p);
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

inline uint16_t readLE16(const void* p) {
  const uint8_t* b = byte_order_detail::bytes(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

inline uint32_t readLE32(const void* p) {
  const uint8_t* b = byte_order_detail::bytes(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

inline uint64_t readLE64(const void* p) {
  const uint8_t* b = byte_order_detail::bytes(p);
  return uint64_t{readLE32(b)} | uint64_t{readLE32(b + 4)} << 32;
}

inline uint16_t readBE16(const void* p) {
  const uint8_t* b = byte_order_detail::bytes(p);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

inline uint32_t readBE32(const void* p) {
  const uint8_t* b = byte_order_detail::bytes(p);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

inline uint64_t readBE64(const void* p) {
  const uint8_t* b = byte_order_detail::bytes(p);
  return uint64_t{readBE32(b)} << 32 | uint64_t{readBE32(b + 4)};
}

inline void writeLE16(void* p, uint16_t v) {
  uint8_t* b = byte_order_detail::bytes(p);
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}

inline void writeLE32(void* p, uint32_t v) { writeLE(p, v, 4); }

inline void writeLE64(void* p, uint64_t v) { writeLE(p, v, 8); }

inline void writeBE16(void* p, uint16_t v) {
  uint8_t* b = byte_order_detail::bytes(p);
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}

inline void writeBE32(void* p, uint32_t v) {
  uint8_t* b = byte_order_detail::bytes(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

inline void writeBE64(void* p, uint64_t v) {
  uint8_t* b = byte_order_detail::bytes(p);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

}  // namespace xbase
