// rar: the archiver the console starts to pack and unpack the database (command_line.h).
#include <clocale>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/rar/command_line.h"

int main(int argc, char** argv) {
  // libarchive converts names through the locale; without a UTF-8 one it cannot give the
  // names of RAR 4.x archives that are not ASCII.
  const char* locale = std::setlocale(LC_ALL, "");
  if (!locale || !std::strstr(locale, "UTF-8")) std::setlocale(LC_ALL, "C.UTF-8");
  std::vector<std::string> args(argv + 1, argv + argc);
  return rar::runCommandLine(args, std::cout, std::cerr);
}
