// Little-endian integers of the RAR block headers, written and read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rar {

inline void putLe(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// REQUIRES: at + bytes <= s.size().
inline uint64_t getLe(std::string_view s, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<uint64_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

}  // namespace rar
