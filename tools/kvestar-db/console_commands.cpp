// The console side of the command table: the commands that run the console's own code (Qt),
// linked into kvestar_db_tool and so into kvestar-db-desk and the tests, never into kvestar-db.
#include "tools/kvestar-db/command_line.h"

#ifdef KVESTAR_DB_HAVE_CONSOLE
#include "tools/kvestar-db/import_questions.h"
#include "tools/kvestar-db/live_command.h"
#include "tools/kvestar-db/report_command.h"
#endif

namespace kvestar_db {

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
#ifdef KVESTAR_DB_HAVE_CONSOLE
  static const ConsoleCommands console{runImportQuestions, runExportTopic, runReportCommand,
                                       runLiveCommand};
#else
  static const ConsoleCommands console;  // a build without the console's logic
#endif
  return runCommand(args, out, err, &console);
}

}  // namespace kvestar_db
