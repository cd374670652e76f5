// kvestar-db: the engine side of the command table runs here; a console command is handed over
// to kvestar-db-desk (desk_helper.h), so this program loads no Qt.
#include <iostream>

#include "tools/kvestar-db/command_line.h"
#include "tools/kvestar-db/desk_helper.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
#ifdef KVESTAR_DB_HAVE_CONSOLE
  if (kvestar_db::sideOf(args) == kvestar_db::Side::Console) {
    return kvestar_db::runInDeskHelper(args, std::cerr);
  }
#endif
  std::ios::sync_with_stdio(false);
  return kvestar_db::runCommand(args, std::cout, std::cerr, nullptr);
}
