#include <algorithm>
#include <cstring>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"
#include "shared/xbase/memo_file.h"

namespace xbase {

std::unique_ptr<DbtMemo> DbtMemo::open(const std::string& path, bool version4) {
  File f = File::open(path, File::Mode::ReadOnly);
  unsigned char header[24] = {};
  if (f.readAt(0, header, sizeof header) < 4)
    throw Error(ErrorKind::Damaged, path, "memo file header is truncated");
  uint32_t bs = 512;
  if (version4) {
    uint32_t stated = readLE16(header + 20);
    if (stated >= 64 && stated % 64 == 0) bs = stated;
  }
  return std::unique_ptr<DbtMemo>(new DbtMemo(std::move(f), version4, bs));
}

std::string DbtMemo::read(uint32_t block) {
  uint64_t offset = uint64_t(block) * blockSize_;
  uint64_t size = file_.size();
  if (block == 0 || offset >= size) {
    throw Error(ErrorKind::Damaged, path(),
                "memo block " + std::to_string(block) + " lies past the end of the file");
  }
  unsigned char head[8] = {};
  file_.readAt(offset, head, 8);
  if (head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00) {
    uint32_t length = readLE32(head + 4);
    if (length < 8 || offset + length > size || length - 8 > kMaxMemoBytes) {
      throw Error(ErrorKind::Damaged, path(),
                  "memo at block " + std::to_string(block) + " runs past the end of the file");
    }
    std::string data(length - 8, '\0');
    if (length > 8) file_.readExactly(offset + 8, data.data(), length - 8);
    return data;
  }
  // dBase III: the text runs to the first 0x1A.
  const uint64_t end = textEnd(offset, size);
  if (end - offset > kMaxMemoBytes) {
    throw Error(ErrorKind::Damaged, path(),
                "memo at block " + std::to_string(block) + " has no end mark");
  }
  std::string data(end - offset, '\0');
  if (!data.empty()) file_.readExactly(offset, data.data(), data.size());
  return data;
}

// Where the text from offset ends: the first 0x1A, or the end of the file; a value more than
// kMaxMemoBytes past offset when neither comes within that many bytes. Stretches found without a
// mark are remembered (while the file keeps its size), so that the rows of a file whose marks are
// gone cost one scan of each stretch, not one per row.
uint64_t DbtMemo::textEnd(uint64_t offset, uint64_t size) {
  if (size != scannedSize_) {
    noMark_.clear();
    scannedSize_ = size;
  }
  uint64_t pos = offset;
  if (auto it = noMark_.upper_bound(offset); it != noMark_.begin()) {
    --it;
    if (offset < it->second) pos = it->second;
  }
  const uint64_t limit = std::min(size, offset + uint64_t(kMaxMemoBytes) + 1);
  std::string buf(64 * 1024, '\0');
  bool found = false;
  while (pos < limit) {
    const size_t n = file_.readAt(pos, buf.data(), std::min<uint64_t>(buf.size(), limit - pos));
    if (n == 0) break;
    if (const void* mark = std::memchr(buf.data(), 0x1A, n)) {
      pos += static_cast<const char*>(mark) - buf.data();
      found = true;
      break;
    }
    pos += n;
  }
  if (noMark_.size() >= 4096) noMark_.clear();  // a bound on what is remembered
  if (pos > offset) noMark_[offset] = std::max(noMark_[offset], pos);
  if (found || pos >= size) return std::min(pos, size);
  return pos;  // past the limit: no end mark within kMaxMemoBytes
}

uint32_t DbtMemo::write(const std::string&, uint32_t, bool) {
  throw Error(ErrorKind::ReadOnly, path(), "writing dBase memo files is not supported");
}

}  // namespace xbase
