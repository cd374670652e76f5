// Where the byte-range locks of a table lie. xBase programs exclude each other by locking bytes
// far beyond the data at offsets that each family of programs agrees on; we use the family that
// matches the table's flavour so that those programs and ours exclude each other.
//
//   FoxPro (structural index flag set): header 0x7FFFFFFE, record n at 0x7FFFFFFE - n,
//                                      whole table 0x77FFFFFF + 0x07FFFFFF bytes.
//   FoxPro without structural index:   header 0x40000000, record n at 0x40000000 + its offset,
//                                      whole table 0x40000001 + 0x3FFFFFFD bytes.
//   dBase IV / BDE:                    header and append 0xEFFFFFFE + 2 bytes, record n at
//                                      0xEFFFFFFE - n, whole table 1e9 bytes below the header.
#pragma once

#include <cstdint>

#include "shared/xbase/platform_file.h"

namespace xbase {

struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
  bool operator<(const ByteRange& o) const {
    return offset != o.offset ? offset < o.offset : length < o.length;
  }
};

// The open probe: every file the engine opens holds a shared lock on this one byte for as long
// as it is open, and isOpenElsewhere() asks for it exclusively. No xBase family locks at or near
// it (they stay below 0xF0000000), so the probe never excludes another program's lock.
inline constexpr ByteRange kOpenProbe{0xFFFFFFF0ULL, 1};

class LockScheme {
 public:
  enum class Family { FoxPro, FoxProNoIndex, DBase };

  LockScheme() = default;
  LockScheme(Family family, uint32_t headerLength, uint32_t recordLength)
      : family_(family), headerLength_(headerLength), recordLength_(recordLength) {}
  // The family for a table's version byte and flags byte.
  static Family familyOf(uint8_t version, uint8_t flags);

  Family family() const { return family_; }
  ByteRange header() const;
  ByteRange record(uint32_t recno) const;
  ByteRange table() const;

 private:
  Family family_ = Family::FoxPro;
  uint32_t headerLength_ = 0;
  uint32_t recordLength_ = 0;
};

// The memo allocation lock (1 byte at 0x40000000 of an FPT), held for the lifetime of the object.
class MemoLock {
 public:
  explicit MemoLock(File& file);
  ~MemoLock();
  MemoLock(const MemoLock&) = delete;
  MemoLock& operator=(const MemoLock&) = delete;

 private:
  File& file_;
};

}  // namespace xbase
