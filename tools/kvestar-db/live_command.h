// The command "kvestar-db live DIR [--follow]": the grid of the console's page "Класс сейчас"
// (desk/content/class_now.h, the same builder) as CSV, its header row first: every test running
// now against the database directory, from its progress folder, read without a lock. With
// --follow the folder is read again every two seconds and each grid printed after a blank line,
// until the program is ended; only then do runs that finish show as "завершён, оценка G" (a
// single reading cannot tell a run that ended from one that never was).
//
// Returns 0 after printing, 2 (with the usage on err) for a missing directory argument or an
// unknown option, 3 when the directory does not exist. Files that are not valid progress files
// are skipped; with --follow each is named once on err.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kvestar_db {

// args: the arguments after "live".
int runLiveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kvestar_db
