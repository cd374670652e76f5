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
  std::string data;
  char buf[512];
  uint64_t pos = offset;
  while (pos < size) {
    size_t n = file_.readAt(pos, buf, sizeof buf);
    if (n == 0) break;
    const void* end = std::memchr(buf, 0x1A, n);
    if (end) {
      data.append(buf, static_cast<const char*>(end) - buf);
      return data;
    }
    data.append(buf, n);
    pos += n;
    if (data.size() > kMaxMemoBytes) {
      throw Error(ErrorKind::Damaged, path(),
                  "memo at block " + std::to_string(block) + " has no end mark");
    }
  }
  return data;
}

uint32_t DbtMemo::write(const std::string&, uint32_t, bool) {
  throw Error(ErrorKind::ReadOnly, path(), "writing dBase memo files is not supported");
}

}  // namespace xbase
