/*
 * Walks the block headers of a RAR archive and turns its file and directory entries into a list,
 * without unpacking anything. listStoredEntries finds the signature and hands the offset just
 * after it to listRar4 or listRar5. Each of these loops over blocks: read a header through Reader,
 * check its CRC, take out the fields, then step over header and data to the next block. Reader
 * holds the open file and raises the errors, so the parsers keep no state but their position.
 */
#include "tools/rar/rar_headers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "shared/xbase/error.h"
#include "tools/rar/failure.h"
#include "tools/rar/rar_bytes.h"

namespace rar {

namespace {

// Owns the descriptor, so it is passed by reference: a copy would close the same descriptor a
// second time.
class Reader {
 public:
  explicit Reader(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
      throw xbase::Error(path, std::string("не удаётся открыть архив: ") + std::strerror(errno));
    struct stat st {};
    ::fstat(fd_, &st);
    size_ = static_cast<uint64_t>(st.st_size);
  }
  ~Reader() { ::close(fd_); }
  uint64_t size() const { return size_; }
  // Exactly n bytes at offset, or the archive is damaged.
  std::string read(uint64_t offset, size_t n) const {
    std::string out(n, '\0');
    size_t done = 0;
    // pread may return fewer bytes than asked, so the loop continues from what has arrived; 0
    // means the end of the file came before n bytes.
    while (done < n) {
      ssize_t got = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) damaged("архив обрывается");
      done += static_cast<size_t>(got);
    }
    return out;
  }
  [[noreturn]] void damaged(const std::string& what) const {
    throw Failure(kBadArchive, path_ + ": архив повреждён: " + what);
  }
  [[noreturn]] void refused(const std::string& what) const {
    throw Failure(kFatal, path_ + ": " + what);
  }

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

uint32_t crcOf(std::string_view s) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// A RAR 5.0 variable-length integer at pos of s; advances pos.
uint64_t vint(const Reader& r, std::string_view s, size_t& pos) {
  // Each byte gives seven bits, lowest group first, and its top bit says that another follows:
  // 0x96 0x01 gives 22 + (1 << 7) = 150. Ten bytes without an end are refused.
  uint64_t v = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    if (pos >= s.size()) r.damaged("заголовок обрывается");
    unsigned char b = static_cast<unsigned char>(s[pos++]);
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
  r.damaged("неверное число в заголовке");
}

std::vector<StoredEntry> listRar4(const Reader& r, uint64_t pos) {
  std::vector<StoredEntry> out;
  while (pos < r.size()) {
    std::string head = r.read(pos, 7);
    uint16_t crc = static_cast<uint16_t>(getLe(head, 0, 2));
    uint8_t type = static_cast<uint8_t>(head[2]);
    uint16_t flags = static_cast<uint16_t>(getLe(head, 3, 2));
    size_t size = static_cast<size_t>(getLe(head, 5, 2));
    // The size counts these first 7 bytes too; a smaller one, such as 0, could leave pos where it
    // is and loop forever.
    if (size < 7) r.damaged("неверный размер заголовка");
    std::string h = r.read(pos, size);
    // The stored CRC is the low half of a CRC32 and does not cover its own two bytes.
    if ((crcOf(std::string_view(h).substr(2)) & 0xFFFF) != crc) r.damaged("ошибка CRC заголовка");
    uint64_t data = 0;
    if (type == 0x74 || type == 0x7A) {
      if (size < 32) r.damaged("неверный размер заголовка");
      data = getLe(h, 7, 4);
      if (flags & 0x0100) {
        if (size < 40) r.damaged("неверный размер заголовка");
        // The high half of the packed size: 5 GiB is stored as 0x40000000 at 7 and 1 at 32.
        data |= getLe(h, 32, 4) << 32;
      }
    } else if (flags & 0x8000) {
      if (size < 11) r.damaged("неверный размер заголовка");
      data = getLe(h, 7, 4);
    }
    if (type == 0x73 && (flags & 0x0081))
      r.refused("многотомные и зашифрованные архивы не поддерживаются");
    if (type == 0x74) {
      if (flags & 0x0007) r.refused("многотомные и зашифрованные архивы не поддерживаются");
      StoredEntry e;
      // These three bits form one field; only with all of them set is the entry a directory.
      e.directory = (flags & 0x00E0) == 0x00E0;
      e.hasCrc = !e.directory;
      e.crc = static_cast<uint32_t>(getLe(h, 16, 4));
      e.size = getLe(h, 11, 4) | ((flags & 0x0100) ? getLe(h, 36, 4) << 32 : 0);
      const size_t nameAt = (flags & 0x0100) ? 40 : 32;
      e.rawName = h.substr(std::min(nameAt, h.size()), static_cast<size_t>(getLe(h, 26, 2)));
      out.push_back(e);
    }
    if (type == 0x7B) return out;
    pos += size + data;
    // Ending exactly at the file's size is accepted, so an archive without an end block still
    // lists.
    if (pos > r.size()) r.damaged("архив обрывается");
  }
  return out;
}

std::vector<StoredEntry> listRar5(const Reader& r, uint64_t pos) {
  std::vector<StoredEntry> out;
  while (pos < r.size()) {
    // Four bytes of CRC and at most three of size; a size that needs a fourth byte fails in vint.
    std::string start = r.read(pos, std::min<uint64_t>(7, r.size() - pos));
    size_t p = 4;
    uint64_t size = vint(r, start, p);
    if (size == 0 || size > (2u << 20)) r.damaged("неверный размер заголовка");
    // The CRC also covers the size field, so h begins with it: with a two-byte size p is 6, h has
    // 2 + size bytes, and q starts at 2, on the type.
    std::string h = r.read(pos + 4, (p - 4) + static_cast<size_t>(size));
    if (crcOf(h) != static_cast<uint32_t>(getLe(start, 0, 4))) r.damaged("ошибка CRC заголовка");
    size_t q = p - 4;
    uint64_t type = vint(r, h, q);
    uint64_t flags = vint(r, h, q);
    // Read only to advance q, since the fields have no fixed offsets.
    if (flags & 0x0001) vint(r, h, q);  // extra area size
    uint64_t data = (flags & 0x0002) ? vint(r, h, q) : 0;
    if (type == 4) r.refused("зашифрованные архивы не поддерживаются");
    if (type == 1 && (vint(r, h, q) & 0x0001)) r.refused("многотомные архивы не поддерживаются");
    if (type == 2) {
      if (flags & 0x0018) r.refused("многотомные архивы не поддерживаются");
      uint64_t fileFlags = vint(r, h, q);
      StoredEntry e;
      e.size = vint(r, h, q);
      vint(r, h, q);  // attributes
      if (fileFlags & 0x0002) q += 4;
      e.directory = fileFlags & 0x0001;
      // getLe does not check bounds, so the four bytes must be known to lie within h.
      if ((fileFlags & 0x0004) && q + 4 <= h.size()) {
        e.crc = static_cast<uint32_t>(getLe(h, q, 4));
        e.hasCrc = !e.directory;
      }
      try {
        if (fileFlags & 0x0004) q += 4;
        vint(r, h, q);  // compression
        vint(r, h, q);  // host system
        const uint64_t nameSize = vint(r, h, q);
        if (q <= h.size()) e.rawName = h.substr(q, static_cast<size_t>(nameSize));
      } catch (const Failure&) {
        // The name only serves messages; the entry stays as libarchive reads it.
      }
      out.push_back(e);
    }
    if (type == 5) return out;
    pos += 4 + h.size() + data;
    if (pos > r.size()) r.damaged("архив обрывается");
  }
  return out;
}

}  // namespace

std::vector<StoredEntry> listStoredEntries(const std::string& archivePath) {
  Reader r(archivePath);
  // An SFX stub may come before the signature; readers look within the first megabyte.
  std::string head = r.read(0, static_cast<size_t>(std::min<uint64_t>(r.size(), 1 << 20)));
  static const char sig4[] = "Rar!\x1A\x07\x00";
  static const char sig5[] = "Rar!\x1A\x07\x01\x00";
  // Both signatures share these six bytes; a match that continues differently, as may occur inside
  // a stub, is passed over. Lengths are given to compare because the signatures contain a zero
  // byte.
  for (size_t at = head.find("Rar!\x1A\x07"); at != std::string::npos;
       at = head.find("Rar!\x1A\x07", at + 1)) {
    if (head.compare(at, 7, sig4, 7) == 0) return listRar4(r, at + 7);
    if (head.compare(at, 8, sig5, 8) == 0) return listRar5(r, at + 8);
  }
  throw Failure(kBadArchive, archivePath + ": это не архив RAR");
}

}  // namespace rar
