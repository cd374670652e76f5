/*
 * Stores memo values in a file of equal blocks, where a value starts on a block boundary with an
 * 8-byte head: a type and a length, high byte first. The first 4 bytes of the file name the next
 * free block. write either reuses the blocks of the old value or appends at that block and moves
 * it on; read and blocksAt go by the length in the head. Offsets are computed in 64 bits, because
 * a 32-bit block number times the block size can exceed 32 bits.
 */
#include <cstring>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"
#include "shared/xbase/lock_scheme.h"
#include "shared/xbase/memo_file.h"

namespace xbase {

std::unique_ptr<FptMemo> FptMemo::open(const std::string& path, bool writable) {
  File f = File::open(path, writable ? File::Mode::ReadWrite : File::Mode::ReadOnly);
  unsigned char header[8];
  if (f.readAt(0, header, 8) != 8)
    throw Error(ErrorKind::Damaged, path, "memo file header is truncated");
  uint32_t bs = readBE32(header + 4);  // bytes 4-7 as one number give the block size
  // Zero has to be refused here because the other methods divide by the block size.
  if (bs == 0 || bs > 1024 * 1024)
    throw Error(ErrorKind::Damaged, path, "memo file has an invalid block size");
  return std::unique_ptr<FptMemo>(new FptMemo(std::move(f), bs));
}

void FptMemo::create(const std::string& path, uint32_t blockSize) {
  File f = File::create(path);
  unsigned char header[512] = {};
  // Rounds the 512-byte header up to whole blocks: a block size of 64 makes block 8 the first free
  // one, 1024 makes it block 1.
  uint32_t firstFree = (512 + blockSize - 1) / blockSize;
  writeBE32(header, firstFree);
  header[6] = (blockSize >> 8) & 0xFF;
  header[7] = blockSize & 0xFF;
  f.writeAt(0, header, sizeof header);
}

std::string FptMemo::read(uint32_t block) {
  uint64_t offset = uint64_t(block) * blockSize_;
  uint64_t size = file_.size();
  if (block == 0 || offset < 512) {
    throw Error(ErrorKind::Damaged, path(),
                "memo block " + std::to_string(block) + " lies inside the header of the memo file");
  }
  if (offset + 8 > size) {
    throw Error(ErrorKind::Damaged, path(),
                "memo block " + std::to_string(block) + " lies past the end of the file");
  }
  unsigned char head[8];
  file_.readExactly(offset, head, 8);
  uint32_t length = readBE32(head + 4);
  // This and the limit below are tested before the string is allocated, so a damaged length cannot
  // ask for gigabytes.
  if (offset + 8 + length > size) {
    throw Error(ErrorKind::Damaged, path(),
                "memo at block " + std::to_string(block) + " runs past the end of the file");
  }
  if (length > kMaxMemoBytes) {
    throw Error(ErrorKind::Damaged, path(),
                "memo at block " + std::to_string(block) + " claims " + std::to_string(length) +
                    " bytes, more than a value may hold");
  }
  std::string data(length, '\0');
  if (length) file_.readExactly(offset + 8, data.data(), length);
  return data;
}

uint32_t FptMemo::nextFree() const {
  unsigned char header[4];
  file_.readExactly(0, header, 4);
  return readBE32(header);
}

// Counts the blocks a value occupies, head included: with 64-byte blocks a length of 100 gives (8
// + 100 + 63) / 64 = 2. Returns 0 when the block lies in the header, its head cannot be read
// whole, or the count exceeds 32 bits.
uint32_t FptMemo::blocksAt(uint32_t block) const {
  uint64_t offset = uint64_t(block) * blockSize_;
  unsigned char head[8];
  if (block == 0 || offset < 512 || file_.readAt(offset, head, 8) != 8) return 0;
  uint64_t n = (8 + uint64_t(readBE32(head + 4)) + blockSize_ - 1) / blockSize_;
  return n > UINT32_MAX ? 0 : static_cast<uint32_t>(n);
}

std::string FptMemo::nextFreeProblem() const {
  const uint64_t size = file_.size();
  const uint64_t at = uint64_t(nextFree()) * blockSize_;
  // The file size rounded up to a block. With 64-byte blocks and a size of 1000 this is 1024: next
  // free blocks 15 to 17 pass, 14 is refused as inside the data and 18 as too far past the end.
  const uint64_t end = (size + blockSize_ - 1) / blockSize_ * blockSize_;
  if (at < 512) return "the next free block lies inside the header";
  // A whole block of data at or after the next free block: a new value would overwrite it.
  if (at + blockSize_ <= size) {
    return "the next free block " + std::to_string(nextFree()) +
           " lies inside the data (a new value would overwrite another)";
  }
  // The file ends at most one block short of it (FoxPro leaves the last block unpadded).
  if (at > end + blockSize_) {
    return "the next free block " + std::to_string(nextFree()) +
           " lies far past the end of the file (a new value would grow the file by the gap)";
  }
  return {};
}

void FptMemo::setNextFree(uint32_t block) {
  unsigned char header[4];
  writeBE32(header, block);
  file_.writeAt(0, header, 4);
}

uint32_t FptMemo::write(const std::string& data, uint32_t oldBlock, bool text) {
  if (data.size() > kMaxMemoBytes) {
    throw Error(path(), "a value of " + std::to_string(data.size()) +
                            " bytes is more than a memo may hold");
  }
  // Taken before any head or header is read: two writers that read the same next free block would
  // otherwise both put their value there.
  MemoLock lock(file_);
  uint64_t need = (8 + data.size() + blockSize_ - 1) / blockSize_;
  uint32_t block = 0;
  if (oldBlock != 0) {
    // Rewrite in place when the new value fits in the blocks the old one occupies.
    uint64_t offset = uint64_t(oldBlock) * blockSize_;
    unsigned char head[8];
    // An old block inside the header or with an incomplete head leaves block at 0, so the value is
    // appended instead.
    if (offset >= 512 && file_.readAt(offset, head, 8) == 8) {
      uint64_t had = (8 + readBE32(head + 4) + blockSize_ - 1) / blockSize_;
      if (need <= had) block = oldBlock;
    }
  }
  unsigned char header[4];
  file_.readExactly(0, header, 4);
  uint32_t nextFree = readBE32(header);
  if (block == 0) {
    if (std::string problem = nextFreeProblem(); !problem.empty()) {
      throw Error(ErrorKind::Damaged, path(),
                  "the memo file is damaged: " + problem + "; a reindex repairs it");
    }
    block = nextFree;
    if (uint64_t(block) + need > UINT32_MAX) throw Error(path(), "the memo file is full");
    nextFree = static_cast<uint32_t>(block + need);
  }
  std::string out(need * blockSize_, '\0');
  writeBE32(reinterpret_cast<unsigned char*>(out.data()), text ? 1 : 0);
  writeBE32(reinterpret_cast<unsigned char*>(out.data()) + 4, static_cast<uint32_t>(data.size()));
  std::memcpy(out.data() + 8, data.data(), data.size());
  // The value goes out before the header moves on. If this write fails, the header still names the
  // same next free block.
  file_.writeAt(uint64_t(block) * blockSize_, out.data(), out.size());
  if (block != oldBlock || oldBlock == 0) {
    writeBE32(header, nextFree);
    file_.writeAt(0, header, 4);
  }
  return block;
}

}  // namespace xbase
