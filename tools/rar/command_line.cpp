/*
 * Turns the argument list into one run of archiving or extraction and its outcome into an exit
 * status. Arguments are first sorted into switches, a command and the rest; for "a", list files
 * are expanded in place into masks, the masks are resolved to files on disk, and those pairs of
 * path and stored name are fed to the writer. Extraction is handed over whole to extractArchive.
 * Helpers report trouble by throwing Failure, which runCommandLine alone turns into a message and
 * a status.
 */
#include "tools/rar/command_line.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "tools/rar/extractor.h"
#include "tools/rar/failure.h"
#include "tools/rar/rar4_writer.h"

namespace rar {

namespace {

const char kUsage[] =
    "Архиватор RAR (формат RAR 4.x, без сжатия)\n"
    "\n"
    "Использование:\n"
    "  rar a [-ep1] АРХИВ МАСКА... | @СПИСОК...   добавить файлы в новый архив\n"
    "  rar x [-o+] АРХИВ [ПАПКА/]                 извлечь с папками архива\n"
    "  rar e [-o+] АРХИВ [ПАПКА]                  извлечь все файлы в одну папку\n"
    "\n"
    "Ключи:\n"
    "  -ep1   хранить файлы без пути из маски\n"
    "  -o+    заменять существующие файлы (всегда так)\n"
    "  -h     эта справка\n"
    "\n"
    "Файл списка содержит по одной маске в строке; маски (* и ?) сравниваются\n"
    "без учёта регистра. Коды завершения: 0 успех, 2 ошибка чтения или записи,\n"
    "3 архив повреждён, 7 неверная командная строка, 10 нет файлов по маске.\n";

// Only lines made up of spaces and tabs are dropped; blanks around a mask are kept, since a file
// name may hold them.
std::vector<std::string> readListFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(kFatal, path + ": не удаётся открыть файл списка");
  std::vector<std::string> masks;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    masks.push_back(line);
  }
  // getline stops the loop at the end of the file and on a read error alike; only bad() tells them
  // apart, so a half-read list is not taken for a whole one.
  if (in.bad()) throw Failure(kFatal, path + ": не удаётся прочитать файл списка");
  return masks;
}

// The folder part of a mask as it is stored: no leading root or drive, no "." or "..".
std::string storedFolder(std::string_view folder) {
  // "C:docs/" and "C:/docs/" both become "docs/".
  if (folder.size() >= 2 && folder[1] == ':') folder.remove_prefix(2);
  std::string out, part;
  // Runs one step past the end so that a last part without a closing separator is stored too.
  for (size_t i = 0; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/' || folder[i] == '\\') {
      // ".." is dropped, not resolved: "/a/../b//" gives "a/b/". Empty parts vanish here, which is
      // what removes a leading root.
      if (!part.empty() && part != "." && part != "..") out += part + "/";
      part.clear();
    } else {
      part.push_back(folder[i]);
    }
  }
  return out;
}

}  // namespace

bool maskMatches(std::string_view pattern, std::string_view name) {
  // Compared as code points, not UTF-8 bytes, so that "?" takes one whole Cyrillic letter.
  std::u32string p, n;
  for (size_t i = 0; i < pattern.size();)
    p.push_back(xbase::lowerChar(xbase::nextCodePoint(pattern, i)));
  for (size_t i = 0; i < name.size();) n.push_back(xbase::lowerChar(xbase::nextCodePoint(name, i)));
  // Iterative wildcard match with one backtrack point for the last '*'.
  size_t pi = 0, ni = 0, star = std::u32string::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::u32string::npos) {
      // Mismatch after a star: let the star take one more character and retry what follows it.
      // "*ab" against "aab" fails at the second "a", then restarts with the star holding one "a"
      // and matches.
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

std::vector<MatchedFile> matchMasks(const std::vector<std::string>& masks, bool bareNames) {
  std::vector<MatchedFile> out;
  std::set<std::string> seen;
  for (const std::string& mask : masks) {
    size_t slash = mask.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : mask.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
    std::string openAt = folder.empty() ? std::string("./") : folder;
    std::vector<std::string> names;
    // A folder that cannot be opened leaves names empty and so ends in the same failure as a mask
    // without matches.
    if (DIR* d = ::opendir(openAt.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || !maskMatches(pattern, name)) continue;
        // stat follows symbolic links: a link to a regular file is taken, a dangling one is
        // skipped.
        struct stat st {};
        if (::stat((openAt + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
      }
      ::closedir(d);
    }
    // Tested before duplicates are dropped, so a mask whose files were all named earlier is no
    // failure.
    if (names.empty()) throw Failure(kNoFilesMatch, mask + ": нет файлов по этой маске");
    // readdir promises no order; sorting makes the archive's order repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string path = folder + name;
      if (!seen.insert(path).second) continue;
      out.push_back({path, bareNames ? name : storedFolder(folder) + name});
    }
  }
  return out;
}

int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string command;
  bool bareNames = false, switchesDone = false;
  std::vector<std::string> rest;
  for (const std::string& arg : args) {
    // Once the archive's name is in rest, "-b" is an ordinary argument; a lone "-" is never a
    // switch.
    if (!switchesDone && rest.empty() && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        switchesDone = true;
      } else if (arg == "-h" || arg == "-?" || arg == "--help") {
        out << kUsage;
        return kSuccess;
      } else if (arg == "-ep1") {
        bareNames = true;
      } else if (arg == "-o+") {
        // Replacing is the only rule.
      } else {
        err << arg << ": неизвестный ключ (rar -h выводит справку)\n";
        return kUserError;
      }
    } else if (command.empty()) {
      command = arg;
    } else {
      rest.push_back(arg);
    }
  }
  if (command.empty()) {
    out << kUsage;
    return kSuccess;
  }
  try {
    if (command == "a" || command == "A") {
      if (rest.size() < 2) {
        err << "не указан архив или файлы (rar -h выводит справку)\n";
        return kUserError;
      }
      std::vector<std::string> masks;
      for (size_t i = 1; i < rest.size(); ++i) {
        if (rest[i].size() > 1 && rest[i][0] == '@') {
          std::vector<std::string> listed = readListFile(rest[i].substr(1));
          masks.insert(masks.end(), listed.begin(), listed.end());
        } else {
          masks.push_back(rest[i]);
        }
      }
      // Reached only when every argument was a list file without masks.
      if (masks.empty()) throw Failure(kNoFilesMatch, rest[1] + ": в списке нет ни одной маски");
      // Resolved before the writer exists, so a mask without files fails before any archive is
      // begun.
      std::vector<MatchedFile> files = matchMasks(masks, bareNames);
      Rar4Writer writer(rest[0]);
      for (const MatchedFile& f : files) writer.addFile(f.path, f.storedName);
      writer.finish();
      return kSuccess;
    }
    if (command == "x" || command == "X" || command == "e" || command == "E") {
      if (rest.empty() || rest.size() > 2) {
        err << "укажите архив и папку (rar -h выводит справку)\n";
        return kUserError;
      }
      ExtractMode mode =
          (command == "x" || command == "X") ? ExtractMode::WithFolders : ExtractMode::Flat;
      extractArchive(rest[0], rest.size() > 1 ? rest[1] : std::string("./"), mode);
      return kSuccess;
    }
    err << command << ": неизвестная команда (rar -h выводит справку)\n";
    return kUserError;
  } catch (const Failure& f) {
    // Failure carries its own status; any other exception ends as kFatal below.
    err << f.what() << "\n";
    return f.code();
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return kFatal;
  }
}

}  // namespace rar
