// The hand-over of kvestar-db's console commands (command_line.h) to the program
// kvestar-db-desk, which links the console's code and Qt that kvestar-db does without.
//
// kvestar-db finds the helper from its own file (/proc/self/exe, symbolic links resolved), never
// from the environment or the arguments, in deskHelperPlaces() order: installed, PREFIX/bin/
// kvestar-db beside PREFIX/lib/kvestar/kvestar-db-desk (the archiver's private folder too); in
// the build tree, both programs in one folder. It then replaces itself by the helper with
// execv(): no shell, the same arguments, and the helper's output, process and exit code are the
// command's own, so "live --follow" ends on the same signals.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kvestar_db {

constexpr char kDeskHelperName[] = "kvestar-db-desk";

// The files, in order, that kvestar-db in programDir takes for the helper (the first that is a
// file and not the running program itself).
std::vector<std::string> deskHelperPlaces(const std::string& programDir);

// Runs the command line args (args[0] a console command) in the helper found beside this
// program. Returns only when the helper cannot be started: then with a message on err that names
// the command, the files looked at or the one that failed, and what to do, and kExitFailed.
int runInDeskHelper(const std::vector<std::string>& args, std::ostream& err);

}  // namespace kvestar_db
