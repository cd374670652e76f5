/*
 * Builds a stored archive by positioned writes into a temporary file that takes the final name
 * only at the end. The constructor writes the start blocks, addFile() appends one header and its
 * data per call, and finish() adds the end block, syncs and renames. They share offset_, the place
 * of the next append, which a hole advances without a write. A file's header is built twice by
 * rar4FileHeader(), first with CRC 0 and then with the real one; both must have the same length,
 * since the second overwrites the first.
 */
#include "tools/rar/rar4_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "tools/rar/rar_bytes.h"

namespace rar {

namespace {

// Also the unit of hole detection in addFile().
constexpr size_t kBlock = 1 << 20;
constexpr uint64_t kWriteBehind = 8 << 20;

constexpr uint16_t kLongBlock = 0x8000;  // a data area follows (PACK_SIZE)
constexpr uint16_t kExtTime = 0x1000;
constexpr uint16_t kUnicodeName = 0x0200;
constexpr uint16_t kLarge = 0x0100;
constexpr uint16_t kDictionary128k = 0x0020;  // what the vendor's archiver writes for store
constexpr uint8_t kHostWin32 = 2;
constexpr uint8_t kVersionStore = 20;
constexpr uint8_t kMethodStore = 0x30;

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The name field of a non-ASCII name: the CP866 name, a zero byte, and the Unicode name
// encoded with high byte 0 and a full UTF-16 unit for every character.
std::string unicodeName(std::string_view utf8) {
  std::string out = xbase::utf8ToCp866(utf8);
  out.push_back('\0');
  std::vector<uint16_t> units;
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t c = xbase::nextCodePoint(utf8, pos);
    // Beyond 16 bits a character takes a surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D
    // and 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      units.push_back(static_cast<uint16_t>(0xD800 + (c >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(c));
    }
  }
  out.push_back('\0');  // the high byte, unused by the full-unit operation
  for (size_t i = 0; i < units.size(); i += 4) {
    uint8_t flags = 0;
    size_t n = std::min<size_t>(4, units.size() - i);
    // Two bits per unit, first unit highest, each set to 2 for "full unit follows": four units
    // give 0xAA, a last group of one gives 0x80.
    for (size_t j = 0; j < n; ++j) flags |= static_cast<uint8_t>(2 << (6 - 2 * j));
    out.push_back(static_cast<char>(flags));
    for (size_t j = 0; j < n; ++j) {
      out.push_back(static_cast<char>(units[i + j] & 0xFF));
      out.push_back(static_cast<char>(units[i + j] >> 8));
    }
  }
  return out;
}

uint32_t dosTime(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return (1 << 16) | (1 << 21);  // 1980-01-01, the earliest DOS time
  // 2024-03-05 10:20:31 gives 0x5865528F; its seconds field is 15, and the lost odd second goes
  // into EXT_TIME.
  return static_cast<uint32_t>((tm.tm_year - 80) << 25 | (tm.tm_mon + 1) << 21 | tm.tm_mday << 16 |
                               tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

std::string errorText(int err) { return std::strerror(err); }

}  // namespace

std::string rar4FileHeader(const FileHeaderInfo& info) {
  std::string name = info.name;
  // Done before the name is encoded, so that both the CP866 and the Unicode form get backslashes.
  for (char& c : name)
    if (c == '/') c = '\\';
  uint16_t flags = kLongBlock | kExtTime | kDictionary128k;
  if (!isAscii(name)) {
    flags |= kUnicodeName;
    name = unicodeName(name);
  }
  bool large = info.size > 0x7FFFFFFF;
  if (large) flags |= kLarge;

  struct tm tm {};
  localtime_r(&info.mtime, &tm);
  // EXT_TIME: the modification time present, one second to add when the DOS time (two-second
  // steps) rounded an odd second down, and three bytes of the 100 ns remainder.
  uint16_t extFlags = static_cast<uint16_t>((0x8 | (tm.tm_sec % 2 ? 0x4 : 0) | 3) << 12);
  // At most 9,999,999, which fits the three bytes written below.
  uint32_t remainder = static_cast<uint32_t>(info.mtimeNanoseconds / 100);

  std::string h;
  putLe(h, 0, 2);  // HEAD_CRC, filled below
  h.push_back(0x74);
  putLe(h, flags, 2);
  // 32 bytes of fixed fields, then the optional high size halves, the name, and 2 + 3 bytes of
  // EXT_TIME: "a.txt" in a small file gives 42. It must match what is appended below.
  size_t headSize = 32 + (large ? 8 : 0) + name.size() + 2 + 3;
  putLe(h, headSize, 2);
  putLe(h, info.size & 0xFFFFFFFF, 4);  // PACK_SIZE
  putLe(h, info.size & 0xFFFFFFFF, 4);  // UNP_SIZE
  h.push_back(static_cast<char>(kHostWin32));
  putLe(h, info.crc, 4);
  putLe(h, dosTime(info.mtime), 4);
  h.push_back(static_cast<char>(kVersionStore));
  h.push_back(static_cast<char>(kMethodStore));
  putLe(h, name.size(), 2);
  putLe(h, info.attributes, 4);
  if (large) {
    // High halves, packed size first: 5 GiB is stored as low 0x40000000 and high 1.
    putLe(h, info.size >> 32, 4);
    putLe(h, info.size >> 32, 4);
  }
  h += name;
  putLe(h, extFlags, 2);
  putLe(h, remainder, 3);
  // Covers everything after the CRC field itself, so it has to come after the last append; only
  // the low 16 bits are kept.
  uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(h.data() + 2), h.size() - 2);
  h[0] = static_cast<char>(crc & 0xFF);
  h[1] = static_cast<char>((crc >> 8) & 0xFF);
  return h;
}

std::string_view rar4Start() {
  static const char bytes[] =
      "Rar!\x1A\x07\x00\xCF\x90\x73\x00\x00\x0D\x00\x00\x00\x00\x00\x00\x00";
  // The length is explicit because the bytes contain zeros, at which a C string would end.
  return std::string_view(bytes, 20);
}

std::string_view rar4End() {
  static const char bytes[] = "\xC4\x3D\x7B\x00\x40\x07\x00";
  return std::string_view(bytes, 7);
}

Rar4Writer::Rar4Writer(std::string archivePath) : path_(std::move(archivePath)) {
  std::string pattern = path_ + ".XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkstemp replaces the X's in place, hence the writable buffer. Being in the same directory lets
  // finish() rename without crossing file systems.
  fd_ = mkstemp(buf.data());
  if (fd_ < 0) {
    throw xbase::Error(path_, "не удаётся создать архив: " + errorText(errno));
  }
  tempPath_ = buf.data();
  writeAll(rar4Start().data(), rar4Start().size());
}

Rar4Writer::~Rar4Writer() {
  if (fd_ >= 0) ::close(fd_);
  // finished_ is set only after the rename, so a throw anywhere in addFile() or finish() still
  // removes the file here.
  if (!finished_) ::unlink(tempPath_.c_str());
}

void Rar4Writer::failWrite(int err) {
  throw xbase::Error(path_, "не удаётся записать архив: " + errorText(err));
}

void Rar4Writer::writeAt(uint64_t offset, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      failWrite(errno);
    }
    // pwrite may take fewer bytes than asked, so the loop goes on from there. offset_ is not
    // touched, which lets addFile() rewrite an earlier header.
    done += static_cast<size_t>(n);
  }
}

void Rar4Writer::writeAll(const char* data, size_t n) {
  writeAt(offset_, std::string_view(data, n));
  offset_ += n;
}

void Rar4Writer::addFile(const std::string& sourcePath, const std::string& storedName) {
  int in = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw xbase::Error(sourcePath, "не удаётся открыть файл: " + errorText(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  struct stat st {};
  if (::fstat(in, &st) != 0)
    throw xbase::Error(sourcePath, "не удаётся прочитать файл: " + errorText(errno));
  if (!S_ISREG(st.st_mode)) throw xbase::Error(sourcePath, "это не обычный файл");
  ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);

  FileHeaderInfo info;
  info.name = storedName;
  // The size is fixed here and goes into the header, so exactly this many bytes are copied: later
  // growth is ignored, and an early end of file throws.
  info.size = static_cast<uint64_t>(st.st_size);
  info.mtime = st.st_mtim.tv_sec;
  info.mtimeNanoseconds = st.st_mtim.tv_nsec;
  info.attributes = 0x20 | ((st.st_mode & S_IWUSR) ? 0 : 0x01);
  uint64_t headerAt = offset_;
  std::string header = rar4FileHeader(info);  // the CRC is filled in once the data is read
  writeAll(header.data(), header.size());

  std::vector<char> buf(kBlock);
  uint32_t crc = crc32(0, nullptr, 0);
  uint64_t left = info.size;
  while (left > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, kBlock));
    ssize_t n = ::read(in, buf.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw xbase::Error(sourcePath, "не удаётся прочитать файл: " + errorText(errno));
    }
    if (n == 0) throw xbase::Error(sourcePath, "файл стал короче, пока его читали");
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
    // If the first byte is zero and the block equals itself shifted by one byte, every byte equals
    // its neighbour and so is zero. A short read is written out even when it is all zeros.
    bool zeros = n == static_cast<ssize_t>(kBlock) && buf[0] == 0 &&
                 std::memcmp(buf.data(), buf.data() + 1, static_cast<size_t>(n) - 1) == 0;
    if (zeros) {
      // Something is always written after a hole, at the latest the end block, so the file's
      // length covers it.
      offset_ += static_cast<uint64_t>(n);  // left as a hole: it reads back as zeros
    } else {
      writeAll(buf.data(), static_cast<size_t>(n));
    }
    // Start writing back what is written, so that the sync at the end finds little left to do
    // and the disk works while the files are read.
    if (offset_ - flushed_ >= kWriteBehind) {
      ::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(offset_ - flushed_),
                        SYNC_FILE_RANGE_WRITE);
      flushed_ = offset_;
    }
    left -= static_cast<uint64_t>(n);
  }
  info.crc = crc;
  writeAt(headerAt, rar4FileHeader(info));
}

void Rar4Writer::finish() {
  writeAll(rar4End().data(), rar4End().size());
  // The mask can only be read by setting it. mkstemp creates the file private to its owner; a mask
  // of 022 makes it 0644 here.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // Synced before the rename, so that the final name does not replace an old archive with data
  // still unwritten.
  if (::fchmod(fd_, 0666 & ~mask) != 0 || ::fsync(fd_) != 0) failWrite(errno);
  if (::close(fd_) != 0) {
    // Keeps the destructor from closing the descriptor a second time.
    fd_ = -1;
    failWrite(errno);
  }
  fd_ = -1;
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) failWrite(errno);
  finished_ = true;
}

}  // namespace rar
