// The command line of kvestar-db: parses the arguments, runs one command, and turns every
// failure into a message on err and a non-zero exit code.
//
// Every command is one entry of a single table (command_line.cpp), and the entry says which side
// runs it. The engine side (create, dump, seek, demo, check, reindex, query, help) needs the
// storage engine and SQL alone; the console side (import-questions, export-topic, report, live)
// runs the console's own builders and readers, which need Qt. The program kvestar-db links the
// engine side only, so that starting it costs no Qt, and hands a console command over to the
// program kvestar-db-desk (desk_helper.h), which links both sides and runs the same table: same
// arguments, same output, same exit codes. The library kvestar_db_tool, which tests and
// kvestar-db-desk link, runs both sides in the calling process (run()).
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

// One command: args are the arguments after the command's name.
using CommandFunction = int (*)(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err);

// The functions of the console side, filled in by kvestar_db_tool (console_commands.cpp). A null
// function is a command this build lacks.
struct ConsoleCommands {
  CommandFunction importQuestions = nullptr;
  CommandFunction exportTopic = nullptr;
  CommandFunction report = nullptr;
  CommandFunction live = nullptr;
};

enum class Side { Engine, Console };

// Which side runs the command line args: Side::Console when args[0] names a console command,
// Side::Engine for every other command line (help, an unknown command and an empty line
// included: the engine side answers them).
Side sideOf(const std::vector<std::string>& args);

// Runs the command line args (the arguments after the program name) in this process. console
// holds the console side's functions, or is null in a program built without them; a console
// command it lacks fails with "not available in this build" (exit code 3). Never throws.
int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const ConsoleCommands* console);

// runCommand() with every console command this build has (console_commands.cpp, in
// kvestar_db_tool). Never throws.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The usage text printed for bad arguments and for "help".
std::string usage();

}  // namespace kvestar_db
