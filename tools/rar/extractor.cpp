#include "tools/rar/extractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "shared/xbase/codepage.h"
#include "tools/rar/failure.h"
#include "tools/rar/rar_headers.h"

namespace rar {

std::function<void(size_t)> commitHook;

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

constexpr std::string_view kStagingPrefix = ".kvestar-rar-";
constexpr size_t kStagingRandom = 6;  // the characters mkdtemp puts for XXXXXX
constexpr std::string_view kLockName = "lock";
constexpr std::string_view kJournalName = "journal";
constexpr std::string_view kJournalEnd = "end\n";

// Whether name is one this program gives its temporary folders (mkdtemp's random part).
bool isStagingName(std::string_view name) {
  if (name.size() != kStagingPrefix.size() + kStagingRandom) return false;
  if (name.substr(0, kStagingPrefix.size()) != kStagingPrefix) return false;
  for (char c : name.substr(kStagingPrefix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Takes the write lock of the open file fd, without waiting; the lock lasts while fd is open
// (an open file description lock, so the kernel drops it when the process dies).
bool tryLock(int fd) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

void syncPath(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string lengthPrefixed(const std::string& s) { return std::to_string(s.size()) + ":" + s; }

// One step of the commit as the journal keeps it: a folder made, or a file (or link) moved in,
// with whether an old file of that name was moved aside first.
struct Move {
  enum Kind { MadeFolder, MovedIn } kind;
  std::string finalPath;         // below the target, as renamed to
  std::string temp;              // the name in the staging folder (MovedIn)
  std::string aside;             // where the old file is kept, empty when there was none (MovedIn)
  bool replacesPlanned = false;  // in place of an earlier move of the plan, dropped then
};

std::string journalText(const std::vector<Move>& moves) {
  std::string out;
  for (const Move& m : moves) {
    out += m.kind == Move::MadeFolder ? "D " : "F ";
    out += lengthPrefixed(m.finalPath) + " " + lengthPrefixed(m.temp) + " " +
           lengthPrefixed(m.aside) + "\n";
  }
  return out + std::string(kJournalEnd);
}

// The journal's moves; nullopt when it is incomplete (the run died while writing it, before
// its first rename).
std::optional<std::vector<Move>> parseJournal(const std::string& text) {
  std::vector<Move> moves;
  size_t at = 0;
  auto field = [&](std::string& out) {
    size_t colon = text.find(':', at);
    if (colon == std::string::npos || colon == at || colon - at > 9) return false;
    for (size_t i = at; i < colon; ++i)
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    size_t n = std::stoul(text.substr(at, colon - at));
    if (colon + 1 + n >= text.size()) return false;
    out = text.substr(colon + 1, n);
    at = colon + 1 + n;
    if (text[at] != ' ' && text[at] != '\n') return false;
    ++at;
    return true;
  };
  while (at < text.size()) {
    if (text.compare(at, std::string::npos, kJournalEnd) == 0) return moves;
    if (text.size() - at < 2 || (text[at] != 'D' && text[at] != 'F') || text[at + 1] != ' ')
      return std::nullopt;
    Move m{text[at] == 'D' ? Move::MadeFolder : Move::MovedIn, {}, {}, {}};
    at += 2;
    if (!field(m.finalPath) || !field(m.temp) || !field(m.aside)) return std::nullopt;
    moves.push_back(std::move(m));
  }
  return std::nullopt;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Undoes the moves made so far, last first: each old file goes back to its name, each file
// that had no old one is removed, each folder made is removed when empty. What can be told from
// the staging folder alone, so that a later run can undo a run that was killed.
bool rollBack(const std::string& target, const std::string& staging,
              const std::vector<Move>& moves) {
  bool whole = true;
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    const std::string final = target + it->finalPath;
    if (it->kind == Move::MadeFolder) {
      ::rmdir(final.c_str());
    } else if (!it->aside.empty() && exists(staging + it->aside)) {
      whole = ::rename((staging + it->aside).c_str(), final.c_str()) == 0 && whole;
    } else if (it->aside.empty() && !exists(staging + it->temp)) {
      // The archive's file was moved in, over no old one.
      whole = (::unlink(final.c_str()) == 0 || errno == ENOENT) && whole;
    }
  }
  return whole;
}

// Removes the temporary folders that killed runs left in the target, first putting back what a
// run killed while renaming had replaced. A folder whose lock another run holds is left alone.
// Throws when an old file cannot be put back: the folder, which holds it, stays.
void removeLeftovers(const std::string& target) {
  DIR* d = ::opendir(target.c_str());
  if (!d) return;
  std::vector<std::string> found;
  while (dirent* e = ::readdir(d))
    if (isStagingName(e->d_name)) found.push_back(e->d_name);
  ::closedir(d);
  for (const std::string& name : found) {
    const std::string staging = target + name + "/";
    struct stat st {};
    if (::lstat((target + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Without its lock file the folder's run died before making it (a run that is only now
    // making it fails cleanly if its folder goes: nothing has been renamed yet).
    int fd = ::open((staging + std::string(kLockName)).c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 && !tryLock(fd)) {
      ::close(fd);  // a run extracting into this folder now
      continue;
    }
    std::ifstream journal(staging + std::string(kJournalName), std::ios::binary);
    if (journal) {
      std::string text((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
      auto moves = parseJournal(text);
      if (moves && !rollBack(target, staging, *moves)) {
        if (fd >= 0) ::close(fd);
        throw Failure(kFatal, target + ": прерванное восстановление не удаётся отменить: " +
                                  sysError() + "; прежние файлы лежат в " + staging);
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(staging, ec);
    if (fd >= 0) ::close(fd);
  }
}

// The hidden folder of temporary files, locked while this run lasts; removed with what it
// still holds.
class Staging {
 public:
  explicit Staging(const std::string& target) {
    std::string pattern = target + std::string(kStagingPrefix) + std::string(kStagingRandom, 'X');
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
      throw Failure(kFatal, target + ": не удаётся создать временную папку: " + sysError());
    path_ = std::string(buf.data()) + "/";
    lock_ = ::open((path_ + std::string(kLockName)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0 || !tryLock(lock_)) {
      std::string why = sysError();
      removeAll();
      throw Failure(kFatal, path_ + ": не удаётся создать временную папку: " + why);
    }
  }
  ~Staging() { removeAll(); }
  const std::string& path() const { return path_; }
  // The folder stays, with its journal, for the next run to finish undoing the renames.
  void keepForNextRun() { kept_ = true; }

 private:
  void removeAll() {
    std::error_code ec;
    if (!kept_) std::filesystem::remove_all(path_, ec);
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
  }
  std::string path_;
  int lock_ = -1;
  bool kept_ = false;
};

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string entryName(archive_entry* e) {
  if (const char* u = archive_entry_pathname_utf8(e)) return u;
  if (const char* p = archive_entry_pathname(e)) return p;
  return {};
}

// What the target will hold once the plan is carried out, checked before anything is renamed:
// the folder as it is, with the plan's folders, files and links laid over it. Names are
// matched regardless of letter case, as the renames do.
class TargetView {
 public:
  TargetView(std::string target, std::string archive)
      : target_(std::move(target)), archive_(std::move(archive)) {}

  // Checks p against the folder and the entries planned before it, and fills in the names it
  // will have (an existing entry's spelling). Returns the moves it needs, folders first. Throws
  // Failure for a conflict.
  std::vector<Move> add(Planned& p) {
    std::vector<Move> moves;
    const size_t folders = p.kind == Planned::Folder ? p.parts.size() : p.parts.size() - 1;
    std::string rel;
    for (size_t i = 0; i < folders; ++i) {
      const Kind k = resolve(rel, p.parts[i]);
      rel += p.parts[i];
      if (k == Kind::None) {
        seen_[xbase::foldCase(rel)].kind = Kind::NewFolder;
        moves.push_back({Move::MadeFolder, rel, {}, {}});
      } else if (k == Kind::Link) {
        refuse(rel, "путь проходит через символическую ссылку");
      } else if (k == Kind::File || k == Kind::Planned) {
        refuse(rel, "на месте папки находится файл");
      }
      rel += "/";
    }
    if (p.kind == Planned::Folder) return moves;
    const Kind k = resolve(rel, p.parts.back());
    rel += p.parts.back();
    if (k == Kind::Folder || k == Kind::NewFolder) refuse(rel, "на месте файла находится папка");
    seen_[xbase::foldCase(rel)].kind = Kind::Planned;
    // An entry that "e" puts where an earlier one goes replaces it, as other archivers do.
    moves.push_back({Move::MovedIn, rel, {}, k == Kind::None ? "" : "old", k == Kind::Planned});
    return moves;
  }

 private:
  // Planned: a file or link of the plan; NewFolder: a folder the plan makes.
  enum class Kind { None, Folder, File, Link, NewFolder, Planned };

  [[noreturn]] void refuse(const std::string& rel, const char* why) const {
    throw Failure(kFatal,
                  target_ + rel + ": " + why + "; ничего не изменено (архив " + archive_ + ")");
  }

  // What dir (below the target: empty, or ending with '/') will hold under name; name becomes
  // the spelling it will have there (an existing entry's, or the first planned one's).
  Kind resolve(const std::string& dir, std::string& name) {
    const std::string key = xbase::foldCase(dir + name);
    if (auto it = seen_.find(key); it != seen_.end()) {
      name = it->second.name;
      return it->second.kind;
    }
    Kind k = Kind::None;
    // Every folder on the way was resolved first; one the plan makes holds nothing yet.
    const bool inNewFolder =
        !dir.empty() &&
        seen_.at(xbase::foldCase(dir.substr(0, dir.size() - 1))).kind == Kind::NewFolder;
    if (!inNewFolder) {
      name = existingName(target_ + dir, name);
      struct stat st {};
      if (::lstat((target_ + dir + name).c_str(), &st) == 0)
        k = S_ISLNK(st.st_mode) ? Kind::Link : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::File;
    }
    seen_[key] = {k, name};
    return k;
  }

  struct Seen {
    Kind kind = Kind::None;
    std::string name;
  };
  std::string target_, archive_;
  std::map<std::string, Seen> seen_;  // by the folded path below the target
};

}  // namespace

int extractArchive(const std::string& archivePath, const std::string& targetDir, ExtractMode mode) {
  // The headers first: a truncated archive or a damaged header is found before anything is
  // made, and the CRCs are needed to check stored entries.
  // What a killed run left is dealt with first, whatever becomes of this one.
  std::string target = targetDir.empty() ? std::string("./") : targetDir;
  if (target.back() != '/') target.push_back('/');
  removeLeftovers(target);
  std::vector<StoredEntry> stored = listStoredEntries(archivePath);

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
  TargetView view(target, archivePath);
  std::vector<Planned> plan;
  std::vector<Move> moves;
  std::vector<char> buf(1 << 20);
  size_t index = 0;
  std::string previous;               // the name of the entry before
  std::set<std::string> storedNames;  // the stored paths of the files and links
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
    // libarchive takes an entry named as the one before it for a continuation of that one and
    // gives it no name.
    if (name.empty() && index >= 2 && !expected.rawName.empty() &&
        expected.rawName == stored[index - 2].rawName) {
      throw Failure(kFatal, archivePath + ": в архиве два элемента с одним именем «" + previous +
                                "»; ничего не изменено");
    }
    previous = name;
    Planned p{Planned::File, safeComponents(name, archivePath), {}};
    // The stored path whatever its separators, "." parts and letter case.
    std::string storedPath;
    for (const std::string& part : p.parts) storedPath += xbase::foldCase(part) + "/";
    mode_t type = archive_entry_filetype(e);
    if (archive_entry_hardlink(e) || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
      throw Failure(kFatal, archivePath + ": элемент «" + name + "» отвергнут: особый файл");

    if (type == AE_IFDIR) {
      if (mode == ExtractMode::WithFolders) {
        p.kind = Planned::Folder;
        for (Move& m : view.add(p)) moves.push_back(std::move(m));
        plan.push_back(std::move(p));
      }
      continue;
    }
    if (mode == ExtractMode::Flat) p.parts.erase(p.parts.begin(), p.parts.end() - 1);
    if (type == AE_IFLNK) p.kind = Planned::Link;
    // Checked against the folder before its bytes are read, so that a conflict is told at once.
    const std::string tempName = std::to_string(plan.size());
    p.temp = staging.path() + tempName;
    if (!storedNames.insert(storedPath).second) {
      throw Failure(kFatal, archivePath + ": в архиве два элемента с одним именем «" + name +
                                "»; ничего не изменено");
    }
    for (Move& m : view.add(p)) {
      if (m.kind == Move::MovedIn) {
        m.temp = tempName;
        if (m.replacesPlanned) {
          auto earlier = std::find_if(moves.begin(), moves.end(), [&](const Move& o) {
            return o.kind == Move::MovedIn &&
                   xbase::foldCase(o.finalPath) == xbase::foldCase(m.finalPath);
          });
          m.aside = earlier->aside.empty() ? "" : "old-" + tempName;
          moves.erase(earlier);
          m.replacesPlanned = false;
        } else if (!m.aside.empty()) {
          m.aside = "old-" + tempName;
        }
      }
      moves.push_back(std::move(m));
    }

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

  // Every entry has passed and every target has been checked: move the files into place,
  // keeping each old file aside until the last rename has succeeded. The journal, on disk before
  // the first rename, lets the next run undo the moves of a run that was killed meanwhile.
  const std::string journal = staging.path() + std::string(kJournalName);
  {
    std::ofstream out(journal, std::ios::binary | std::ios::trunc);
    out << journalText(moves);
    out.close();
    if (!out) throw Failure(kFatal, journal + ": не удаётся записать: " + sysError());
    syncPath(journal);
    syncPath(staging.path());
  }
  size_t done = 0;
  try {
    for (; done < moves.size(); ++done) {
      if (commitHook) commitHook(done);
      const Move& m = moves[done];
      const std::string final = target + m.finalPath;
      if (m.kind == Move::MadeFolder) {
        if (::mkdir(final.c_str(), 0777) != 0)
          throw Failure(kFatal, final + ": не удаётся создать папку: " + sysError());
        continue;
      }
      if (!m.aside.empty() && ::rename(final.c_str(), (staging.path() + m.aside).c_str()) != 0)
        throw Failure(kFatal, final + ": не удаётся заменить файл: " + sysError());
      if (::rename((staging.path() + m.temp).c_str(), final.c_str()) != 0)
        throw Failure(kFatal, final + ": не удаётся заменить файл: " + sysError());
    }
  } catch (const Failure& f) {
    // The move that failed counts too: its old file may already be aside.
    if (!rollBack(
            target, staging.path(),
            std::vector<Move>(moves.begin(), moves.begin() + std::min(done + 1, moves.size())))) {
      staging.keepForNextRun();
      throw Failure(f.code(), std::string(f.what()) + "; прежние файлы не удаётся вернуть, они в " +
                                  staging.path() + " и будут возвращены при следующем запуске");
    }
    throw Failure(f.code(), std::string(f.what()) + "; папка оставлена как была");
  }
  // The last rename has succeeded: from here on the old files are not needed.
  ::unlink(journal.c_str());
  syncPath(target);
  int files = 0;
  for (const Planned& p : plan)
    if (p.kind == Planned::File) ++files;
  return files;
}

}  // namespace rar
