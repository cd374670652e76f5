// Where the byte-range locks of a table lie. xBase programs exclude each other by locking bytes
// far beyond the data at offsets that each family of programs agrees on; we use the family that
// matches the table's flavour so that those programs and ours exclude each other.
//
// The lock map (offsets in the file named; every lock is exclusive unless said otherwise, and
// every one lies beyond any data, so that a lock that a share makes mandatory stops no read or
// write of another machine):
//
//   file  what                        FoxPro, structural index   FoxPro, no index     dBase IV / BDE
//   .dbf  header / append             0x7FFFFFFE, 1              0x40000000, 1        0xEFFFFFFE, 2
//   .dbf  record n (update, delete)   0x7FFFFFFE - n, 1          0x40000000 + offset  0xEFFFFFFE - n
//                                                                of the row, 1
//   .dbf  whole table (reindex), with 0x77FFFFFF, 0x07FFFFFF     0x40000001,          0xEFFFFFFE - 1e9,
//         the header lock                                        0x3FFFFFFD           1e9
//   .cdx  every read and write        0x7FFFFFFE, 1 (shared when the file is open for reading)
//   .mdx  every read and write        0xEFFFFFFE, 1 (shared when the file is open for reading)
//   .fpt  allocation of a new value   0x40000000, 1
//   every the open probe              0xFFFFFFF0, 1, shared, held from open to close
//
// Who holds what, and in which order (always this order, so no two programs wait on each other):
//   - an append: the header lock, then the FPT lock for its memo values, then the index lock;
//     the row is written before the count that makes it visible, the index entries after it;
//   - key allocation: the header lock from reading the largest key to the last append;
//   - an update or a delete mark: the record lock, then the FPT and index locks;
//   - a reindex (Table::rebuildIndex): the whole-table lock (header and every record), waited
//     for a bounded time, so that recorders and editors wait for it rather than fail;
//   - every open: the shared open probe; isOpenElsewhere() asks (without locking) whether an
//     exclusive lock on it would conflict. No xBase family locks at or above 0xF0000000.
// No whole-file lock (flock) is taken: the SMB and NFS clients of Linux emulate it as a
// byte-range lock over the whole file, which SMB makes mandatory, so another machine could not
// write while a table is open anywhere.
//
// Network shares: byte-range locks exclude programs on other machines only when the share passes
// them to the server. NFS needs the lock manager (mount without "nolock"; "local_lock=none", the
// default) and attribute caching that shows another machine's writes ("actimeo=0" or "noac" for
// the database directory, or at least "lookupcache=positive"). SMB (cifs) must be mounted without
// "nobrl" and with "cache=strict" or "cache=none", never "cache=loose"; oplocks for the table
// files are better off on the server. "nolock" and "nobrl" make locks local to one machine and
// "cache=loose" lets writes arrive late: both break key allocation, so two pupils could get one
// attempt key.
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

// The index locks of the map above: every read of an index file takes its lock briefly (or holds
// it for a walk), every write session for its whole length (cdx_index.h, mdx_index.h).
inline constexpr ByteRange kCdxIndexLock{0x7FFFFFFEULL, 1};
inline constexpr ByteRange kMdxIndexLock{0xEFFFFFFEULL, 1};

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
