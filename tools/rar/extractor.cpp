#include "tools/rar/extractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "shared/xbase/codepage.h"
#include "tools/rar/failure.h"
#include "tools/rar/rar_headers.h"

namespace rar {

namespace {

std::string sysError() { return std::strerror(errno); }

constexpr uint64_t kWriteBehind = 8 << 20;

// The components of an entry's name; refuses absolute names and "..".
std::vector<std::string> safeComponents(const std::string& name, const std::string& archive) {
  auto refuse = [&](const char* why) {
    throw Failure(kFatal, archive + ": элемент «" + name + "» отвергнут: " + why);
  };
  if (name.empty()) refuse("пустое имя");
  if (name[0] == '/' || name[0] == '\\') refuse("абсолютный путь");
  if (name.size() >= 2 && name[1] == ':') refuse("абсолютный путь");
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (part == "..") refuse("путь выходит за пределы каталога");
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part.push_back(name[i]);
    }
  }
  if (parts.empty()) refuse("пустое имя");
  return parts;
}

// The name under which child is found in dir: an existing entry whose name differs only in
// letter case, or child itself.
std::string existingName(const std::string& dir, const std::string& child) {
  std::string found = child;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, child.c_str()) == 0) {
        found = child;
        break;
      }
      if (xbase::sameNameNoCase(e->d_name, child)) found = e->d_name;
    }
    ::closedir(d);
  }
  return found;
}

// One change to make in the commit step.
struct Planned {
  enum Kind { File, Folder, Link } kind;
  std::vector<std::string> parts;  // below the target
  std::string temp;                // the temporary file (File, Link)
};

// The hidden folder of temporary files; removed with what it still holds.
class Staging {
 public:
  explicit Staging(const std::string& target) {
    std::string pattern = target + ".rar-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
      throw Failure(kFatal, target + ": не удаётся создать временную папку: " + sysError());
    path_ = std::string(buf.data()) + "/";
  }
  ~Staging() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string entryName(archive_entry* e) {
  if (const char* u = archive_entry_pathname_utf8(e)) return u;
  if (const char* p = archive_entry_pathname(e)) return p;
  return {};
}

// Makes the folders of parts[0 .. n) below target, refusing symbolic links on the way.
std::string makeFolders(const std::string& target, std::vector<std::string>& parts, size_t n) {
  std::string dir = target;
  for (size_t i = 0; i < n; ++i) {
    parts[i] = existingName(dir, parts[i]);
    std::string path = dir + parts[i];
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode))
        throw Failure(kFatal, path + ": на месте папки находится файл или ссылка");
    } else if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
      throw Failure(kFatal, path + ": не удаётся создать папку: " + sysError());
    }
    dir = path + "/";
  }
  return dir;
}

}  // namespace

int extractArchive(const std::string& archivePath, const std::string& targetDir, ExtractMode mode) {
  // The headers first: a truncated archive or a damaged header is found before anything is
  // made, and the CRCs are needed to check stored entries.
  std::vector<StoredEntry> stored = listStoredEntries(archivePath);

  std::string target = targetDir.empty() ? std::string("./") : targetDir;
  if (target.back() != '/') target.push_back('/');
  std::error_code ec;
  std::filesystem::create_directories(target, ec);
  if (ec) throw Failure(kFatal, target + ": не удаётся создать папку: " + ec.message());

  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  auto libFailure = [&](ExitCode code) {
    const char* why = archive_error_string(a.get());
    return Failure(code, archivePath + ": " + (why ? why : "ошибка чтения архива"));
  };
  if (archive_read_open_filename(a.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
    throw libFailure(kBadArchive);

  Staging staging(target);
  std::vector<Planned> plan;
  std::vector<char> buf(1 << 20);
  size_t index = 0;
  mode_t mask = ::umask(0);
  ::umask(mask);
  for (;;) {
    archive_entry* e = nullptr;
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) throw libFailure(kBadArchive);
    if (index >= stored.size())
      throw Failure(kBadArchive, archivePath + ": архив повреждён: лишний элемент");
    const StoredEntry& expected = stored[index++];
    std::string name = entryName(e);
    Planned p{Planned::File, safeComponents(name, archivePath), {}};
    mode_t type = archive_entry_filetype(e);
    if (archive_entry_hardlink(e) || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
      throw Failure(kFatal, archivePath + ": элемент «" + name + "» отвергнут: особый файл");

    if (type == AE_IFDIR) {
      if (mode == ExtractMode::WithFolders) {
        p.kind = Planned::Folder;
        plan.push_back(std::move(p));
      }
      continue;
    }
    if (mode == ExtractMode::Flat) p.parts.erase(p.parts.begin(), p.parts.end() - 1);
    p.temp = staging.path() + std::to_string(plan.size());

    if (type == AE_IFLNK) {
      // A link is kept only when it points within the folder it lies in or below it.
      const char* to = archive_entry_symlink(e);
      std::string linkTo = to ? to : "";
      try {
        safeComponents(linkTo, archivePath);
      } catch (const Failure&) {
        throw Failure(kFatal, archivePath + ": ссылка «" + name + "» указывает за пределы папки");
      }
      if (::symlink(linkTo.c_str(), p.temp.c_str()) != 0)
        throw Failure(kFatal, target + ": не удаётся создать ссылку: " + sysError());
      p.kind = Planned::Link;
      plan.push_back(std::move(p));
      continue;
    }

    int fd = ::open(p.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw Failure(kFatal, target + ": не удаётся создать файл: " + sysError());
    struct Closer {
      int fd;
      ~Closer() {
        if (fd >= 0) ::close(fd);
      }
    } closer{fd};
    uint32_t crc = crc32(0, nullptr, 0);
    uint64_t size = 0, flushed = 0;
    for (;;) {
      la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
      if (n < 0) throw libFailure(kBadArchive);
      if (n == 0) break;
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
      size += static_cast<uint64_t>(n);
      for (la_ssize_t done = 0; done < n;) {
        ssize_t w = ::write(fd, buf.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0)
          throw Failure(kFatal, target + entryName(e) + ": не удаётся записать: " + sysError());
        done += w;
      }
      // Start writing back what is written, so that the sync before the rename finds little
      // left to do and the disk works while the archive is read.
      if (size - flushed >= kWriteBehind) {
        ::sync_file_range(fd, static_cast<off_t>(flushed), static_cast<off_t>(size - flushed),
                          SYNC_FILE_RANGE_WRITE);
        flushed = size;
      }
    }
    if (size != expected.size || (expected.hasCrc && crc != expected.crc))
      throw Failure(kBadArchive, archivePath + ": ошибка CRC в «" + name + "», архив повреждён");
    ::fchmod(fd, (archive_entry_perm(e) & 0777 & ~mask) | S_IRUSR);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
      closer.fd = -1;
      throw Failure(kFatal, target + ": не удаётся записать: " + sysError());
    }
    closer.fd = -1;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = archive_entry_mtime(e);
    times[0].tv_nsec = times[1].tv_nsec = archive_entry_mtime_nsec(e);
    ::utimensat(AT_FDCWD, p.temp.c_str(), times, 0);
    plan.push_back(std::move(p));
  }
  if (index != stored.size())
    throw Failure(kBadArchive, archivePath + ": архив повреждён: не все элементы прочитаны");

  // Every entry has passed: move the files into place.
  int files = 0;
  for (Planned& p : plan) {
    size_t folders = p.kind == Planned::Folder ? p.parts.size() : p.parts.size() - 1;
    std::string dir = makeFolders(target, p.parts, folders);
    if (p.kind == Planned::Folder) continue;
    std::string name = existingName(dir, p.parts.back());
    std::string final = dir + name;
    struct stat st {};
    if (::lstat(final.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw Failure(kFatal, final + ": на месте файла находится папка");
    if (::rename(p.temp.c_str(), final.c_str()) != 0)
      throw Failure(kFatal, final + ": не удаётся заменить файл: " + sysError());
    if (p.kind == Planned::File) ++files;
  }
  return files;
}

}  // namespace rar
