// Platform file I/O and byte-range locks: the only place in the engine that touches a file
// descriptor or handle. platform_file_posix.cpp implements it for Linux, platform_file_win.cpp
// for Windows (LockFileEx / UnlockFileEx at the same offsets); platform_file_common.cpp holds what
// both share.
//
// Locks are per open file (Linux open-file-description locks), like Windows locks: two File
// objects on the same path exclude each other even inside one process, and closing one File never
// drops the locks of another. Locking a range this File holds already changes nothing (or turns
// a shared lock into an exclusive one, and back); unlocking a range releases every lock of this
// File that lies within it. A File is not safe for concurrent use from several threads.
//
// Where Windows cannot do what Linux does, the Windows build throws Error at once, before it
// changes anything: replaceKeeping() over a file that another program has open, and a lock that
// overlaps without equalling one this File holds (Windows neither merges nor splits ranges; the
// engine never asks for one). platform_file_win.cpp lists every difference.
//
// No whole-file lock (flock) is ever taken: the SMB and NFS clients of Linux turn it into a
// byte-range lock over the whole file, mandatory on SMB, which would stop every other machine's
// writes. Instead every open file holds a shared lock on the open-probe byte (lock_scheme.h), so
// that isOpenElsewhere() can tell whether another program has the file open.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xbase {

class File {
 public:
  enum class Mode { ReadOnly, ReadWrite };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file in shared mode, holding the shared open-probe lock. Throws Error
  // naming the path when it cannot be opened.
  static File open(const std::string& path, Mode mode);
  // Creates a new file; throws Error if it exists already or cannot be made.
  static File create(const std::string& path);

  bool isOpen() const;
  const std::string& path() const { return path_; }
  bool writable() const { return writable_; }

  // Reads up to n bytes at offset; returns the number read (less at end of file).
  size_t readAt(uint64_t offset, void* data, size_t n) const;
  // Reads exactly n bytes or throws Error ("unexpected end of file").
  void readExactly(uint64_t offset, void* data, size_t n) const;
  // Writes all n bytes at offset or throws Error.
  void writeAt(uint64_t offset, const void* data, size_t n);
  uint64_t size() const;
  void truncate(uint64_t size);
  void sync();
  void close();

  // Byte-range locks. tryLock never waits. lock retries with a short sleep until the range is
  // free or the timeout has passed, then throws Error ("locked by another program").
  bool tryLock(uint64_t offset, uint64_t length, bool exclusive = true);
  void lock(uint64_t offset, uint64_t length, bool exclusive = true,
            std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
  void unlock(uint64_t offset, uint64_t length);

  // Whether path still names this open file (false when another file was renamed over it, or
  // it was removed): a reindex replaces an index file that others hold open.
  bool isAt(const std::string& path) const;

  // A seam for tests of what a program killed part way through its writes leaves: when set, the
  // probe is called before every write and may throw to stop it (and every later one) undone.
  // Process-wide; nothing but tests sets it.
  using WriteProbe = void (*)(const std::string& path, uint64_t offset, size_t n);
  static void setWriteProbe(WriteProbe probe);

 private:
#ifdef _WIN32
  // Windows cannot rename over an open file: replaceKeeping() closes this program's own handles
  // of the target and opens them again on the file they had, under the name it is kept as.
  friend void replaceKeeping(const std::string& target, const std::string& replacement,
                             const std::string& keepAs);
  void* handle_ = nullptr;  // a HANDLE, open when not null
  void takeOpenProbe();
  // The ranges this handle has locked, and whether exclusively: Windows refuses a second lock of
  // a range even from the same handle, and unlocks only exactly what was locked.
  struct HeldLock {
    uint64_t offset, length;
    bool exclusive;
  };
  std::vector<HeldLock> held_;
#else
  int fd_ = -1;
  // The identity (device, inode) of the open file, once isAt() has asked: it does not change
  // while the descriptor is open.
  mutable bool identityKnown_ = false;
  mutable uint64_t device_ = 0, inode_ = 0;
#endif
  bool writable_ = false;
  std::string path_;
};

// Directory helpers. Names are matched without regard to letter case (ASCII and Cyrillic).
// The directory text may or may not end with a separator.
std::string joinPath(const std::string& dir, const std::string& name);
// The path of the entry of dir whose name equals name regardless of case, or nullopt.
std::optional<std::string> findNoCase(const std::string& dir, const std::string& name);
bool fileExists(const std::string& path);
bool dirExists(const std::string& path);
// Creates the last level of the directory; returns false when it could not be made.
bool makeDir(const std::string& path);
bool removeFile(const std::string& path);
// Whether another open file (another program, or another File object of this process) holds the
// file open: it tries the open probe exclusively. False when the file does not exist.
bool isOpenElsewhere(const std::string& path);
// Puts the complete file `replacement` in the place of `target`, keeping the old target under
// the name keepAs (never removed): a hard link where the file system has them, otherwise a copy,
// so that target names a complete file at every moment. The rename of replacement over target is
// atomic. A target that does not exist is simply replaced. Throws Error naming the file.
// Every File open on the old target goes on reading the old file (as the name keepAs). On
// Windows it throws Error (Locked), changing nothing, when another program has the target open;
// and it must not run while another thread uses a File of the target.
void replaceKeeping(const std::string& target, const std::string& replacement,
                    const std::string& keepAs);
// Replaces the extension of a path ("a/b.dbf", ".cdx" -> "a/b.cdx").
std::string withExtension(const std::string& path, const std::string& ext);
std::string baseName(const std::string& path);

}  // namespace xbase
