/*
 * Starts the companion program that runs the console commands, replacing the calling process.
 * runInDeskHelper() resolves the running program's own path, asks deskHelperPlaces() for
 * candidates and executes the first usable one. A candidate that is passed over is skipped
 * silently, while one that fails to start ends the search.
 */
#include "tools/kvestar-db/desk_helper.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/kvestar-db/command_line.h"

namespace kvestar_db {

namespace {

constexpr char kReinstall[] = "Install the package kvestar again to restore it.";

}  // namespace

std::vector<std::string> deskHelperPlaces(const std::string& programDir) {
  const std::filesystem::path dir(programDir);
  // For programDir /usr/bin this gives /usr/lib/kvestar/kvestar-db-desk, then
  // /usr/bin/kvestar-db-desk; the path is normalised as text, without touching the disk.
  return {(dir / "../lib/kvestar" / kDeskHelperName).lexically_normal().string(),
          (dir / kDeskHelperName).lexically_normal().string()};
}

int runInDeskHelper(const std::vector<std::string>& args, std::ostream& err) {
  const std::string& command = args.at(0);
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    err << "kvestar-db: cannot find its own program file (/proc/self/exe: " << ec.message()
        << "), beside which " << kDeskHelperName << " runs the command " << command << ".\n";
    return kExitFailed;
  }
  const std::vector<std::string> places = deskHelperPlaces(self.parent_path().string());
  for (const std::string& place : places) {
    if (!std::filesystem::is_regular_file(place, ec)) continue;
    // A copy of kvestar-db installed under the helper's name would start itself for ever.
    if (std::filesystem::equivalent(place, self, ec)) continue;
    // execv() wants a null-terminated array of non-const pointers but leaves the strings
    // unchanged. The first entry is the program's own path, which the helper's main() skips.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(place.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(place.c_str(), argv.data());
    // Reached only when execv() failed; errno is saved before the stream output can change it.
    const int error = errno;
    err << "kvestar-db: cannot start " << place << ", which runs the command " << command << ": "
        << std::strerror(error) << ". " << kReinstall << '\n';
    return kExitFailed;
  }
  err << "kvestar-db: the command " << command << " runs in the program " << kDeskHelperName
      << ", which is missing (looked for " << places[0] << " and " << places[1] << "). "
      << kReinstall << '\n';
  return kExitFailed;
}

}  // namespace kvestar_db
