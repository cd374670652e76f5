// Little-endian integers of the RAR block headers, appended to a header being built and read
// from one, in the encodings of shared/xbase/byte_order.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/xbase/byte_order.h"

namespace rar {

// Appends the `bytes` lowest bytes of v (1 to 8).
inline void putLe(std::string& out, uint64_t v, int bytes) {
  char b[8];
  xbase::writeLE(b, v, bytes);
  out.append(b, bytes);
}

// REQUIRES: at + bytes <= s.size().
inline uint64_t getLe(std::string_view s, size_t at, int bytes) {
  return xbase::readLE(s.data() + at, bytes);
}

}  // namespace rar
