/*
 * Passes the arguments after the program name to run() and returns its exit code.
 */
#include <iostream>

#include "tools/kvestar-db/command_line.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return kvestar_db::run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
