// The parts of the file layer that are the same on every system, written over the interface
// that platform_file_posix.cpp and platform_file_win.cpp implement.
#include <atomic>
#include <thread>

#include "shared/xbase/error.h"
#include "shared/xbase/platform_file.h"
#include "shared/xbase/platform_file_internal.h"

namespace xbase {

namespace {

std::atomic<File::WriteProbe> currentWriteProbe{nullptr};

// Windows takes either slash; on Linux a backslash is a character of a name.
#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

}  // namespace

void File::setWriteProbe(WriteProbe probe) { currentWriteProbe = probe; }

void platform::beforeWrite(bool writable, const std::string& path, uint64_t offset, size_t n) {
  if (!writable) throw Error(ErrorKind::ReadOnly, path, "the file is open for reading only");
  if (File::WriteProbe probe = currentWriteProbe.load(std::memory_order_relaxed)) {
    probe(path, offset, n);
  }
}

void File::readExactly(uint64_t offset, void* data, size_t n) const {
  if (readAt(offset, data, n) != n) {
    throw Error(ErrorKind::Damaged, path_,
                "unexpected end of file at offset " + std::to_string(offset));
  }
}

// Polls the lock that never waits: a waiting lock can be bounded neither by fcntl (F_OFD_SETLKW
// waits for ever) nor by LockFileEx on a handle opened for plain, synchronous I/O.
void File::lock(uint64_t offset, uint64_t length, bool exclusive,
                std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::microseconds(200);
  while (!tryLock(offset, length, exclusive)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw Error(ErrorKind::Locked, path_, "the file is locked by another program");
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
}

void platform::copyFile(const std::string& from, const std::string& to) {
  File in = File::open(from, File::Mode::ReadOnly);
  File out = File::create(to);
  std::string buf(1 << 20, '\0');
  for (uint64_t at = 0;;) {
    size_t n = in.readAt(at, buf.data(), buf.size());
    if (n == 0) break;
    out.writeAt(at, buf.data(), n);
    at += n;
  }
  out.sync();
}

std::string withExtension(const std::string& path, const std::string& ext) {
  size_t slash = path.find_last_of(kSeparators);
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
  return path.substr(0, dot) + ext;
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace xbase
