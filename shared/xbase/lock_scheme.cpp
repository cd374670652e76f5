/*
 * Turns a table's family, header length and record length into the byte ranges that programs
 * sharing the table lock. The version and flags bytes pick the family, and the family then decides
 * the header, record and whole-table ranges. The whole-table range lies right beside the header
 * lock and does not include it, so a caller that wants both takes both.
 */
#include "shared/xbase/lock_scheme.h"

namespace xbase {

namespace {
constexpr uint64_t kFoxHeader = 0x7FFFFFFE;
constexpr uint64_t kFoxOldBase = 0x40000000;
constexpr uint64_t kDBaseHeader = 0xEFFFFFFE;
constexpr uint64_t kMemoByte = 0x40000000;
}  // namespace

LockScheme::Family LockScheme::familyOf(uint8_t version, uint8_t flags) {
  switch (version) {
    case 0x83:
    case 0x8B:
    case 0x7B:
    case 0xCB:
    case 0x8E:
    case 0x43:
    case 0x63:
      return Family::DBase;
    case 0x30:
    case 0x31:
    case 0x32:
      return Family::FoxPro;
    default:
      return (flags & 0x01) ? Family::FoxPro : Family::FoxProNoIndex;
  }
}

ByteRange LockScheme::header() const {
  switch (family_) {
    case Family::FoxPro:
      return {kFoxHeader, 1};
    case Family::FoxProNoIndex:
      return {kFoxOldBase, 1};
    case Family::DBase:
      return {kDBaseHeader, 2};
  }
  return {};
}

ByteRange LockScheme::record(uint32_t recno) const {
  switch (family_) {
    case Family::FoxPro:
      return {kFoxHeader - recno, 1};
    case Family::FoxProNoIndex:
      // Record numbers start at 1. With a 296-byte header and 50-byte rows, record 3 locks byte
      // 396 past the base.
      return {kFoxOldBase + headerLength_ + uint64_t(recno - 1) * recordLength_, 1};
    case Family::DBase:
      return {kDBaseHeader - recno, 1};
  }
  return {};
}

ByteRange LockScheme::table() const {
  switch (family_) {
    case Family::FoxPro:
      return {0x77FFFFFF, 0x07FFFFFF};
    case Family::FoxProNoIndex:
      return {kFoxOldBase + 1, 0x3FFFFFFD};
    case Family::DBase:
      return {kDBaseHeader - 1000000000ULL, 1000000000ULL};
  }
  return {};
}

MemoLock::MemoLock(File& file) : file_(file) { file_.lock(kMemoByte, 1); }
MemoLock::~MemoLock() { file_.unlock(kMemoByte, 1); }

}  // namespace xbase
