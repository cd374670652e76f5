// Memo files: the blocks that M, G and P fields point to.
//
// FptMemo reads and writes FoxPro memo files (big-endian block headers, a block size from the
// header, type 0 for pictures and 1 for text). DbtMemo reads dBase III (text up to 0x1A) and
// dBase IV (FF FF 08 00 block header) memo files; writing one is refused.
//
// Writing: write() takes the memo allocation lock, re-reads the next free block from the header,
// writes the data, then the header, and releases the lock, so appenders in several programs never
// share a block. A value that fits in the blocks it already has is rewritten in place.
//
// Damage does not spread: a read larger than the file or than kMaxMemoBytes is an Error before
// anything is allocated, and an FPT whose next free block lies inside the data (a new value would
// overwrite another) or far past the end (the file would grow by the gap) is refused for writing
// until a repair sets the block right (setNextFree).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "shared/xbase/platform_file.h"

namespace xbase {

// The largest memo value read or written (a question's picture is far smaller).
inline constexpr uint32_t kMaxMemoBytes = 64u << 20;

class MemoFile {
 public:
  virtual ~MemoFile() = default;
  const std::string& path() const { return file_.path(); }
  // The bytes of the memo starting at block; Error when the block lies past the end of the file
  // or its length does not fit in it.
  virtual std::string read(uint32_t block) = 0;
  // Stores data and returns its first block. oldBlock (0 = none) is the block the field pointed
  // to before; its space is reused when the new value fits.
  virtual uint32_t write(const std::string& data, uint32_t oldBlock, bool text) = 0;

 protected:
  explicit MemoFile(File file) : file_(std::move(file)) {}
  File file_;
};

class FptMemo : public MemoFile {
 public:
  static std::unique_ptr<FptMemo> open(const std::string& path, bool writable);
  // Creates an empty memo file with the given block size (FoxPro's default is 64).
  static void create(const std::string& path, uint32_t blockSize = 64);

  std::string read(uint32_t block) override;
  uint32_t write(const std::string& data, uint32_t oldBlock, bool text) override;
  uint32_t blockSize() const { return blockSize_; }

  // The next free block as the header holds it now.
  uint32_t nextFree() const;
  // The blocks the value at block occupies (its 8-byte block header included); 0 when the block
  // holds no readable value.
  uint32_t blocksAt(uint32_t block) const;
  // What is wrong with the next free block for a file of this size ("lies inside the data ...");
  // empty when a new value may go there. Only values of whole blocks ahead of it are seen here;
  // a value that a pointer names below the block is checked by the caller (see lastUsedEnd).
  std::string nextFreeProblem() const;
  // Sets the next free block (the repair). REQUIRES: no other writer (the table's lock).
  void setNextFree(uint32_t block);

 private:
  FptMemo(File file, uint32_t blockSize) : MemoFile(std::move(file)), blockSize_(blockSize) {}
  uint32_t blockSize_;
};

class DbtMemo : public MemoFile {
 public:
  // version4 selects the dBase IV block layout; it is confirmed by the first block read.
  static std::unique_ptr<DbtMemo> open(const std::string& path, bool version4);

  std::string read(uint32_t block) override;
  uint32_t write(const std::string& data, uint32_t oldBlock, bool text) override;

 private:
  DbtMemo(File file, bool version4, uint32_t blockSize)
      : MemoFile(std::move(file)), version4_(version4), blockSize_(blockSize) {}
  uint64_t textEnd(uint64_t offset, uint64_t size);
  bool version4_;
  uint32_t blockSize_;
  // Stretches of the file known to hold no 0x1A (start -> end), for a file of scannedSize_.
  std::map<uint64_t, uint64_t> noMark_;
  uint64_t scannedSize_ = 0;
};

}  // namespace xbase
