// The command line of kvestar-db: parses the arguments, runs one command, and turns every
// failure into a message on err and a non-zero exit code. main() is only a call to run().
//
// Exit codes: 0 done; 1 the check found problems; 2 bad arguments; 3 the command failed (the
// engine's message is shown).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kvestar_db {

constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 3;

// args are the arguments after the program name. Never throws.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The usage text printed for bad arguments and for "help".
std::string usage();

}  // namespace kvestar_db
