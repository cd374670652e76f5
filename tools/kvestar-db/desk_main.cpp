// kvestar-db-desk: every command of kvestar-db, the console's ones included (Qt); kvestar-db
// starts it for those (desk_helper.h).
#include <iostream>

#include "tools/kvestar-db/command_line.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return kvestar_db::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
