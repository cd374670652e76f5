/*
 * Implements File on Linux with positioned reads and writes, open-file-description locks and a
 * rename that swaps files. A File owns one descriptor: open() and create() fill it, ask for the
 * shared probe lock and return it by move; close() or the destructor gives it up together with its
 * locks. Failed opens, reads and writes become an Error whose kind comes from errno.
 * isOpenElsewhere() looks for the probe lock that those opens left.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "shared/xbase/lock_scheme.h"
#include "shared/xbase/platform_file.h"
#include "shared/xbase/platform_file_internal.h"

namespace xbase {

namespace {

std::string systemMessage(int err) { return std::strerror(err); }

// ENOTDIR means that a parent in the path is not a directory, so it counts as a missing path just
// like ENOENT.
ErrorKind kindOfErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
      return ErrorKind::AccessDenied;
    case EROFS:
      return ErrorKind::ReadOnly;
    default:
      return ErrorKind::Other;
  }
}

// The error of a failed system call, read from errno before anything else can change it.
Error systemError(const std::string& path, const std::string& what) {
  int err = errno;
  return Error(kindOfErrno(err), path, what + systemMessage(err));
}

// F_OFD_SETLK keeps locks per open file description, so closing another descriptor of the same
// file in this process does not drop them.
int setLock(int fd, short type, uint64_t offset, uint64_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  // The open-file-description lock calls require l_pid to be 0 and fail with EINVAL otherwise.
  fl.l_pid = 0;
  return fcntl(fd, F_OFD_SETLK, &fl);
}

// The probe says "open here" to isOpenElsewhere(). A Windows program asking that question takes
// the probe exclusively for a moment, so a refusal is tried again for a while; a file system
// without locks (a share mounted with nolock) refuses it for good, and then no probe can see
// us: the open goes on regardless.
void takeOpenProbe(int fd) {
  // At most 200 tries about a millisecond apart, so a held probe delays an open by some 0.2 s;
  // after that the file opens without the lock.
  for (int tries = 0; tries < 200; ++tries) {
    if (setLock(fd, F_RDLCK, kOpenProbe.offset, kOpenProbe.length) == 0) return;
    if (errno != EAGAIN && errno != EACCES) return;
    usleep(1000);
  }
}

}  // namespace

File::~File() { close(); }

bool File::isOpen() const { return fd_ >= 0; }

File::File(File&& other) noexcept
    : fd_(other.fd_),
      identityKnown_(other.identityKnown_),
      device_(other.device_),
      inode_(other.inode_),
      writable_(other.writable_),
      path_(std::move(other.path_)) {
  // The source must give up the descriptor, or its destructor would close the file, and drop its
  // locks, under the new owner.
  other.fd_ = -1;
  other.identityKnown_ = false;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    identityKnown_ = other.identityKnown_;
    device_ = other.device_;
    inode_ = other.inode_;
    writable_ = other.writable_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
    other.identityKnown_ = false;
  }
  return *this;
}

File File::open(const std::string& path, Mode mode) {
  File f;
  int flags = (mode == Mode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  // f owns the descriptor from here, so a throw further down closes it through the destructor.
  f.fd_ = ::open(path.c_str(), flags);
  if (f.fd_ < 0 && mode == Mode::ReadWrite && (errno == EACCES || errno == EROFS)) {
    throw systemError(path, "cannot open for writing: ");
  }
  if (f.fd_ < 0) throw systemError(path, "cannot open: ");
  struct stat st;
  // Linux lets a directory be opened for reading, so a successful open does not rule one out.
  if (fstat(f.fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    throw Error(ErrorKind::NotFound, path, "is a directory");
  }
  takeOpenProbe(f.fd_);
  f.writable_ = mode == Mode::ReadWrite;
  f.path_ = path;
  return f;
}

File File::create(const std::string& path) {
  File f;
  // O_EXCL makes the existence test and the creation one step, so of two programs creating the
  // same name one fails.
  f.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (f.fd_ < 0) throw systemError(path, "cannot create: ");
  takeOpenProbe(f.fd_);
  f.writable_ = true;
  f.path_ = path;
  return f;
}

size_t File::readAt(uint64_t offset, void* data, size_t n) const {
  size_t done = 0;
  auto* p = static_cast<char*>(data);
  while (done < n) {
    // pread may return less than asked before the end, so only 0 ends the loop early. With 512
    // bytes asked at 768 of a 1000-byte file, the first call gives 232, the next 0, and the result
    // is 232.
    ssize_t r = pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw systemError(path_, "read failed: ");
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

void File::writeAt(uint64_t offset, const void* data, size_t n) {
  platform::beforeWrite(writable_, path_, offset, n);
  size_t done = 0;
  auto* p = static_cast<const char*>(data);
  while (done < n) {
    ssize_t r = pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw systemError(path_, "write failed: ");
    }
    done += static_cast<size_t>(r);
  }
}

uint64_t File::size() const {
  struct stat st;
  if (fstat(fd_, &st) != 0) throw Error(path_, "stat failed: " + systemMessage(errno));
  return static_cast<uint64_t>(st.st_size);
}

void File::truncate(uint64_t size) {
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw Error(path_, "truncate failed: " + systemMessage(errno));
  }
}

void File::sync() { fdatasync(fd_); }

void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  identityKnown_ = false;
}

bool File::tryLock(uint64_t offset, uint64_t length, bool exclusive) {
  // An exclusive lock needs a descriptor open for writing; on a read-only File fcntl fails with
  // EBADF, which throws instead of returning false.
  if (setLock(fd_, exclusive ? F_WRLCK : F_RDLCK, offset, length) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  throw Error(path_, "lock failed: " + systemMessage(errno));
}

void File::unlock(uint64_t offset, uint64_t length) {
  if (fd_ >= 0) setLock(fd_, F_UNLCK, offset, length);
}

bool File::isAt(const std::string& path) const {
  if (fd_ < 0) return false;
  if (!identityKnown_) {
    struct stat mine;
    if (fstat(fd_, &mine) != 0) return false;
    device_ = static_cast<uint64_t>(mine.st_dev);
    inode_ = static_cast<uint64_t>(mine.st_ino);
    identityKnown_ = true;
  }
  struct stat there;
  if (stat(path.c_str(), &there) != 0) return false;
  // An inode number is unique only within its device, so both must match. The path is looked up on
  // each call, since a rename can change what it names.
  return static_cast<uint64_t>(there.st_dev) == device_ &&
         static_cast<uint64_t>(there.st_ino) == inode_;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::optional<std::string> findNoCase(const std::string& dir, const std::string& name) {
  std::string exact = joinPath(dir, name);
  // An exact match wins without a directory scan. Otherwise the first entry that folds to the same
  // name is taken, in readdir order, which is unspecified.
  if (fileExists(exact)) return exact;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::string want = foldCase(name);
  std::optional<std::string> found;
  while (dirent* e = readdir(d)) {
    if (foldCase(e->d_name) == want) {
      found = joinPath(dir, e->d_name);
      break;
    }
  }
  closedir(d);
  return found;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool dirExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDir(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 || dirExists(path); }

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool isOpenElsewhere(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Asks whether an exclusive probe lock would conflict, without taking one (a descriptor open
  // for reading could not take it anyway).
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(kOpenProbe.offset);
  fl.l_len = static_cast<off_t>(kOpenProbe.length);
  // F_OFD_GETLK sets l_type to F_UNLCK when nothing conflicts. This descriptor is a new open file
  // description, so a probe held by a File of this same process conflicts too; a failed query
  // answers false.
  bool elsewhere = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return elsewhere;
}

void replaceKeeping(const std::string& target, const std::string& replacement,
                    const std::string& keepAs) {
  if (fileExists(target)) {
    // The old file gets its second name before the rename, which would otherwise take its name
    // away. A taken keepAs throws here, with target still untouched.
    if (::link(target.c_str(), keepAs.c_str()) != 0) {
      // SMB shares and some other file systems have no hard links: keep a copy instead.
      if (errno == EEXIST) throw Error(keepAs, "cannot keep the old file: the name is taken");
      platform::copyFile(target, keepAs);
    }
  }
  if (::rename(replacement.c_str(), target.c_str()) != 0) {
    throw Error(target, "cannot put the new file in place: " + systemMessage(errno));
  }
}

}  // namespace xbase
