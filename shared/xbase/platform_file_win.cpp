// The file layer over the Win32 API, with the same interface and the same lock offsets as
// platform_file_posix.cpp, so that programs of either build exclude each other on one folder.
//
// Paths are UTF-8 and go to the wide (UTF-16) calls. Every handle is opened with sharing for
// reading, writing and deletion, as other xBase programs open shared tables. Reads and writes
// give their offset in an OVERLAPPED (never the handle's file pointer). Locks are LockFileEx
// ranges; the file system makes them mandatory for the bytes they cover, which is why every
// range of the lock map lies beyond any data.
//
// What Windows cannot do as Linux does, and what this file does instead:
//   - replaceKeeping() over a file that another program has open: Windows refuses to rename over
//     an open file, where Linux lets the holders keep the old one. It throws a Locked Error
//     before it changes anything. This program's own Files of the target are closed for the
//     rename and opened again on the old file under the name it is kept as, with their locks,
//     which is where Linux leaves them; so every File of this program is registered while open,
//     and replaceKeeping() must not run while another thread uses a File of the target.
//   - removeFile() of a file that others hold open: the name stays until the last of them closes
//     it (Linux frees the name at once).
//   - a lock that overlaps, without equalling, one this File holds: Windows neither merges nor
//     splits ranges. It throws an Error instead of waiting for itself; the engine never asks for
//     one.
//   - a lock that changes between shared and exclusive is given up and taken anew (Windows has
//     no conversion); when the new one is refused the old one is taken back, which for a shared
//     one given up for an exclusive one may fail (the caller sees the lock refused, and holds
//     none).
//   - isOpenElsewhere() takes the exclusive probe for a moment (Linux asks without locking), so
//     an open at that moment waits for the probe (at most some 200 ms).
//   - locks are mandatory on Windows for the bytes they cover: every range of the lock map lies
//     beyond the data (the FoxPro table without a structural index locks its row n at 1 GB plus
//     the row's offset, which is beyond the data while the table is under 1 GB).
//   - a lock held when a File is closed is released at once here (UnlockFileEx before the
//     handle is closed), since Windows releases the locks of a closed handle only some time later.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "shared/xbase/lock_scheme.h"
#include "shared/xbase/platform_file.h"
#include "shared/xbase/platform_file_internal.h"

namespace xbase {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// The system's text for an error code, in English where the system has it.
std::string systemMessage(DWORD err) {
  wchar_t* text = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageW(flags, nullptr, err, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0) {
    n = FormatMessageW(flags, nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  }
  std::string out = n && text ? narrow(text) : "";
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
    out.pop_back();
  }
  if (out.empty()) out = "system error " + std::to_string(err);
  return out;
}

ErrorKind kindOfError(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
      return ErrorKind::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
      return ErrorKind::AccessDenied;
    case ERROR_WRITE_PROTECT:
      return ErrorKind::ReadOnly;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return ErrorKind::Locked;
    default:
      return ErrorKind::Other;
  }
}

// The error of a failed call, read from GetLastError before anything else can change it.
Error systemError(const std::string& path, const std::string& what) {
  DWORD err = GetLastError();
  return Error(kindOfError(err), path, what + systemMessage(err));
}

HANDLE asHandle(void* h) { return static_cast<HANDLE>(h); }

OVERLAPPED at(uint64_t offset) {
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  ov.Offset = static_cast<DWORD>(offset);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

// LockFileEx without waiting; false when another handle holds a conflicting lock.
bool lockRange(HANDLE h, uint64_t offset, uint64_t length, bool exclusive, DWORD& err) {
  OVERLAPPED ov = at(offset);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(h, flags, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &ov)) {
    return true;
  }
  err = GetLastError();
  return false;
}

void unlockRange(HANDLE h, uint64_t offset, uint64_t length) {
  OVERLAPPED ov = at(offset);
  UnlockFileEx(h, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &ov);
}

bool refusedLock(DWORD err) {
  return err == ERROR_LOCK_VIOLATION || err == ERROR_SHARING_VIOLATION || err == ERROR_IO_PENDING;
}

DWORD attributesOf(const std::string& path) { return GetFileAttributesW(wide(path).c_str()); }

// A handle for asking about a file (its identity, its locks), or INVALID_HANDLE_VALUE. Read and
// write access when the file allows it: Wine passes an exclusive lock taken through a handle
// open for reading only to the host as a shared one, which would not see a Linux reader's lock.
HANDLE openToAsk(const std::string& path) {
  std::wstring w = wide(path);
  HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    h = CreateFileW(w.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return h;
}

// Every open File of this program, for replaceKeeping(). Recursive: the copy that
// replaceKeeping() may make opens Files of its own.
std::recursive_mutex registryMutex;
std::vector<File*>& openFiles() {
  static std::vector<File*> files;
  return files;
}

void registerFile(File* f) {
  std::lock_guard<std::recursive_mutex> hold(registryMutex);
  openFiles().push_back(f);
}

void unregisterFile(File* f) {
  std::lock_guard<std::recursive_mutex> hold(registryMutex);
  auto& files = openFiles();
  files.erase(std::remove(files.begin(), files.end(), f), files.end());
}

void moveRegistration(File* from, File* to) {
  std::lock_guard<std::recursive_mutex> hold(registryMutex);
  std::replace(openFiles().begin(), openFiles().end(), from, to);
}

}  // namespace

File::~File() { close(); }

bool File::isOpen() const { return handle_ != nullptr; }

File::File(File&& other) noexcept
    : handle_(other.handle_),
      held_(std::move(other.held_)),
      writable_(other.writable_),
      path_(std::move(other.path_)) {
  if (handle_) moveRegistration(&other, this);
  other.handle_ = nullptr;
  other.held_.clear();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    held_ = std::move(other.held_);
    writable_ = other.writable_;
    path_ = std::move(other.path_);
    if (handle_) moveRegistration(&other, this);
    other.handle_ = nullptr;
    other.held_.clear();
  }
  return *this;
}

// The probe says "open here" to isOpenElsewhere(). The question takes the probe exclusively for
// a moment (Windows cannot ask without locking), so a refusal is tried again for a while; a
// share that refuses locks altogether gets no probe, and the open goes on regardless, as on
// Linux.
void File::takeOpenProbe() {
  for (int tries = 0; tries < 200; ++tries) {
    DWORD err = 0;
    if (lockRange(asHandle(handle_), kOpenProbe.offset, kOpenProbe.length, false, err)) {
      held_.push_back({kOpenProbe.offset, kOpenProbe.length, false});
      return;
    }
    if (!refusedLock(err)) return;
    Sleep(1);
  }
}

File File::open(const std::string& path, Mode mode) {
  File f;
  const DWORD access = GENERIC_READ | (mode == Mode::ReadWrite ? GENERIC_WRITE : 0);
  HANDLE h = CreateFileW(wide(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    DWORD attrs = attributesOf(path);
    if (err == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES &&
        (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      throw Error(ErrorKind::NotFound, path, "is a directory");
    }
    if (mode == Mode::ReadWrite && (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT)) {
      // A file marked read-only refuses writing as a read-only disk does.
      const bool readOnly = err == ERROR_WRITE_PROTECT ||
                            (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY));
      throw Error(readOnly ? ErrorKind::ReadOnly : ErrorKind::AccessDenied, path,
                  "cannot open for writing: " + systemMessage(err));
    }
    SetLastError(err);
    throw systemError(path, "cannot open: ");
  }
  f.handle_ = h;
  registerFile(&f);
  f.writable_ = mode == Mode::ReadWrite;
  f.path_ = path;
  f.takeOpenProbe();
  return f;
}

File File::create(const std::string& path) {
  File f;
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw systemError(path, "cannot create: ");
  f.handle_ = h;
  registerFile(&f);
  f.writable_ = true;
  f.path_ = path;
  f.takeOpenProbe();
  return f;
}

size_t File::readAt(uint64_t offset, void* data, size_t n) const {
  size_t done = 0;
  auto* p = static_cast<char*>(data);
  while (done < n) {
    OVERLAPPED ov = at(offset + done);
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30)), got = 0;
    if (!ReadFile(asHandle(handle_), p + done, chunk, &got, &ov)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      throw systemError(path_, "read failed: ");
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void File::writeAt(uint64_t offset, const void* data, size_t n) {
  platform::beforeWrite(writable_, path_, offset, n);
  size_t done = 0;
  auto* p = static_cast<const char*>(data);
  while (done < n) {
    OVERLAPPED ov = at(offset + done);
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30)), put = 0;
    if (!WriteFile(asHandle(handle_), p + done, chunk, &put, &ov)) {
      throw systemError(path_, "write failed: ");
    }
    if (put == 0) throw Error(path_, "write failed: nothing was written");
    done += put;
  }
}

uint64_t File::size() const {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(asHandle(handle_), &s)) throw systemError(path_, "stat failed: ");
  return static_cast<uint64_t>(s.QuadPart);
}

void File::truncate(uint64_t size) {
  FILE_END_OF_FILE_INFO eof;
  eof.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(asHandle(handle_), FileEndOfFileInfo, &eof, sizeof eof)) {
    throw systemError(path_, "truncate failed: ");
  }
}

// As fdatasync on Linux, a failed flush is not reported: the writes themselves were.
void File::sync() {
  if (handle_ && writable_) FlushFileBuffers(asHandle(handle_));
}

void File::close() {
  if (!handle_) return;
  for (const HeldLock& l : held_) unlockRange(asHandle(handle_), l.offset, l.length);
  held_.clear();
  CloseHandle(asHandle(handle_));
  handle_ = nullptr;
  unregisterFile(this);
}

bool File::tryLock(uint64_t offset, uint64_t length, bool exclusive) {
  if (length == 0) return true;
  auto same = std::find_if(held_.begin(), held_.end(), [&](const HeldLock& l) {
    return l.offset == offset && l.length == length;
  });
  if (same != held_.end() && same->exclusive == exclusive) return true;
  const HeldLock* sameLock = same != held_.end() ? &*same : nullptr;
  for (const HeldLock& l : held_) {
    const bool overlaps = l.offset < offset + length && offset < l.offset + l.length;
    if (overlaps && &l != sameLock) {
      throw Error(path_, "lock failed: the range overlaps a lock this program holds, which " +
                             std::string("Windows cannot merge"));
    }
  }
  DWORD err = 0;
  if (same != held_.end()) {
    // A change of mode: Windows has no conversion, so the old lock goes and the new one is
    // tried; when it is refused the old one is taken again (nobody could want the exclusive one
    // meanwhile while a shared one is asked for back; a shared one given up for an exclusive
    // one may be lost to another writer, which the caller sees as the lock refused).
    unlockRange(asHandle(handle_), offset, length);
    if (lockRange(asHandle(handle_), offset, length, exclusive, err)) {
      same->exclusive = exclusive;
      return true;
    }
    DWORD again = 0;
    if (!lockRange(asHandle(handle_), offset, length, same->exclusive, again)) held_.erase(same);
    if (refusedLock(err)) return false;
    SetLastError(err);
    throw systemError(path_, "lock failed: ");
  }
  if (lockRange(asHandle(handle_), offset, length, exclusive, err)) {
    held_.push_back({offset, length, exclusive});
    return true;
  }
  if (refusedLock(err)) return false;
  SetLastError(err);
  throw systemError(path_, "lock failed: ");
}

void File::unlock(uint64_t offset, uint64_t length) {
  if (!handle_) return;
  auto within = [&](const HeldLock& l) {
    return l.offset >= offset && l.offset + l.length <= offset + length;
  };
  for (const HeldLock& l : held_) {
    if (within(l)) unlockRange(asHandle(handle_), l.offset, l.length);
  }
  held_.erase(std::remove_if(held_.begin(), held_.end(), within), held_.end());
}

namespace {

struct FileIdentity {
  DWORD volume = 0, high = 0, low = 0;
  bool operator==(const FileIdentity&) const = default;
};

bool identityOf(HANDLE h, FileIdentity& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

}  // namespace

bool File::isAt(const std::string& path) const {
  FileIdentity mine, there;
  if (!handle_ || !identityOf(asHandle(handle_), mine)) return false;
  HANDLE h = CreateFileW(wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool same = identityOf(h, there) && mine == there;
  CloseHandle(h);
  return same;
}

// The directory text gets a slash, and every backslash becomes one, so that the engine's own
// splitting of paths at '/' works on Windows paths too (Windows takes either).
std::string joinPath(const std::string& dir, const std::string& name) {
  std::string out = dir;
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
  out += name;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Windows matches names without regard to case itself; the path returned has the name as the
// directory holds it, as on Linux.
std::optional<std::string> findNoCase(const std::string& dir, const std::string& name) {
  WIN32_FIND_DATAW entry;
  if (name.find_first_of("*?") == std::string::npos) {
    HANDLE one = FindFirstFileW(wide(joinPath(dir, name)).c_str(), &entry);
    if (one != INVALID_HANDLE_VALUE) {
      FindClose(one);
      return joinPath(dir, narrow(entry.cFileName));
    }
  }
  // Case folding that Windows may lack (a share whose server compares bytes).
  HANDLE find = FindFirstFileW(wide(joinPath(dir.empty() ? "." : dir, "*")).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string want = foldCase(name);
  std::optional<std::string> found;
  do {
    std::string entryName = narrow(entry.cFileName);
    if (foldCase(entryName) == want) {
      found = joinPath(dir, entryName);
      break;
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return found;
}

bool fileExists(const std::string& path) {
  DWORD a = attributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool dirExists(const std::string& path) {
  DWORD a = attributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool makeDir(const std::string& path) {
  return CreateDirectoryW(wide(path).c_str(), nullptr) || dirExists(path);
}

// Windows keeps the name of a file deleted while some program has it open until the last handle
// closes, where Linux frees the name at once (a rebuild deletes the index file it kept last time,
// which this program's own tables may still hold, and keeps the new old file under that name).
// So the file is first renamed to a hidden name beside it, which frees its name at once, and
// then deleted: its bytes go when the last handle closes. A file that cannot be deleted gets its
// name back.
bool removeFile(const std::string& path) {
  static std::atomic<unsigned> serial{0};
  const std::wstring name = wide(path);
  const std::wstring hidden = name + L".deleted-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial.fetch_add(1));
  if (!MoveFileExW(name.c_str(), hidden.c_str(), 0)) return DeleteFileW(name.c_str()) != 0;
  if (DeleteFileW(hidden.c_str())) return true;
  const DWORD err = GetLastError();
  MoveFileExW(hidden.c_str(), name.c_str(), 0);
  SetLastError(err);
  return false;
}

bool isOpenElsewhere(const std::string& path) {
  HANDLE h = openToAsk(path);
  if (h == INVALID_HANDLE_VALUE) {
    // Opened by someone who shares it with nobody: open elsewhere all the same.
    return GetLastError() == ERROR_SHARING_VIOLATION;
  }
  // Windows has no question without the lock itself: the exclusive probe is taken and given back.
  DWORD err = 0;
  bool elsewhere = !lockRange(h, kOpenProbe.offset, kOpenProbe.length, true, err);
  if (!elsewhere) unlockRange(h, kOpenProbe.offset, kOpenProbe.length);
  CloseHandle(h);
  return elsewhere;
}

namespace {

// The identity of the file a path names, or false.
bool identityAt(const std::string& path, FileIdentity& id) {
  HANDLE h = CreateFileW(wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool known = identityOf(h, id);
  CloseHandle(h);
  return known;
}

}  // namespace

void replaceKeeping(const std::string& target, const std::string& replacement,
                    const std::string& keepAs) {
  std::lock_guard<std::recursive_mutex> hold(registryMutex);
  FileIdentity old;
  const bool existed = fileExists(target) && identityAt(target, old);
  // This program's own Files of the target, and whether anyone else has it open: asked with
  // their probes given up for the moment, so that only the others' answer.
  std::vector<File*> own;
  if (existed) {
    for (File* f : openFiles()) {
      FileIdentity id;
      if (identityOf(asHandle(f->handle_), id) && id == old) own.push_back(f);
    }
    for (File* f : own) unlockRange(asHandle(f->handle_), kOpenProbe.offset, kOpenProbe.length);
    const bool elsewhere = isOpenElsewhere(target);
    for (File* f : own) {
      DWORD err = 0;
      lockRange(asHandle(f->handle_), kOpenProbe.offset, kOpenProbe.length, false, err);
    }
    if (elsewhere) {
      throw Error(ErrorKind::Locked, target,
                  "cannot put the new file in place: another program has the file open, and "
                  "Windows cannot replace an open file; close the programs that use the "
                  "database and try again");
    }
    if (!CreateHardLinkW(wide(keepAs).c_str(), wide(target).c_str(), nullptr)) {
      if (GetLastError() == ERROR_ALREADY_EXISTS || fileExists(keepAs)) {
        throw Error(keepAs, "cannot keep the old file: the name is taken");
      }
      // FAT disks and some shares have no hard links: keep a copy instead.
      platform::copyFile(target, keepAs);
    }
  }
  // Closed for the rename, then opened again with their locks on the file they had: under the
  // kept name once the rename is done, under the target's own when it failed.
  for (File* f : own) {
    for (const File::HeldLock& l : f->held_) unlockRange(asHandle(f->handle_), l.offset, l.length);
    CloseHandle(asHandle(f->handle_));
    f->handle_ = nullptr;
  }
  const bool moved = MoveFileExW(wide(replacement).c_str(), wide(target).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  const DWORD err = moved ? 0 : GetLastError();
  const std::wstring reopenAt = wide(moved ? keepAs : target);
  for (File* f : own) {
    const DWORD access = GENERIC_READ | (f->writable_ ? GENERIC_WRITE : 0);
    HANDLE h = CreateFileW(reopenAt.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // Left closed: its next read or write fails with the system's message.
      f->held_.clear();
      unregisterFile(f);
      continue;
    }
    f->handle_ = h;
    for (const File::HeldLock& l : f->held_) {
      DWORD lockErr = 0;
      lockRange(h, l.offset, l.length, l.exclusive, lockErr);
    }
  }
  if (!moved) {
    // The old file stays as it was, under its one name.
    if (existed) removeFile(keepAs);
    const bool open = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION;
    throw Error(open ? ErrorKind::Locked : kindOfError(err), target,
                "cannot put the new file in place: " + systemMessage(err) +
                    (open ? " (Windows cannot replace a file that another program has open)" : ""));
  }
}

}  // namespace xbase
