// Memo files: the blocks that M, G and P fields point to.
//
// FptMemo reads and writes FoxPro memo files (big-endian block headers, a block size from the
// header, type 0 for pictures and 1 for text). DbtMemo reads dBase III (text up to 0x1A) and
// dBase IV (FF FF 08 00 block header) memo files; writing one is refused.
//
// Writing: write() takes the memo allocation lock, re-reads the next free block from the header,
// writes the data, then the header, and releases the lock, so appenders in several programs never
// share a block. A value that fits in the blocks it already has is rewritten in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shared/xbase/platform_file.h"

namespace xbase {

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
  bool version4_;
  uint32_t blockSize_;
};

}  // namespace xbase
