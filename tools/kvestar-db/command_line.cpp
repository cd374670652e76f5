/*
 * Turns the words of a command line into one call and an exit code. A table maps the first word to
 * a function; runCommand passes it the remaining words, which most commands split with parse
 * before they do their work through the schema, dump, demo or check code. Console commands are
 * reached through a table of functions that the caller hands in, so nothing here depends on their
 * code, and sideOf tells the caller beforehand which kind it has. Commands report trouble by
 * throwing, and runCommand alone turns exceptions into messages and exit codes.
 */
#include "tools/kvestar-db/command_line.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "shared/schema.h"
#include "shared/xbase/error.h"
#include "tools/kvestar-db/demo_database.h"
#include "tools/kvestar-db/integrity_check.h"
#include "tools/kvestar-db/query_command.h"
#include "tools/kvestar-db/table_dump.h"

namespace kvestar_db {

namespace {

// Thrown for arguments that do not make a command; run() prints it with the usage.
struct UsageError {
  // Printed between the "kvestar-db: " prefix and a line break, so it holds neither. The type does
  // not derive from std::exception, which is why runCommand has a handler of its own for it.
  std::string message;
};

// Positional arguments and --options of one command.
struct Arguments {
  // Kept in the order given; options may stand before, between or after them.
  std::vector<std::string> positional;
  // Keyed by the name without its dashes. A repeated option overwrites the earlier one, so the
  // last wins. A flag is stored as nullopt, while an option that takes a value has one whenever it
  // is present, which lets the commands dereference it without a test.
  std::map<std::string, std::optional<std::string>> options;  // value when the option takes one
};

// Splits args; valued names the options that take a value, flags those that take none.
Arguments parse(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                const std::vector<std::string>& flags) {
  Arguments a;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    // A bare "--" and words with a single dash fall through to the positional arguments.
    if (s.size() > 2 && s.compare(0, 2, "--") == 0) {
      std::string name = s.substr(2), value;
      bool inlineValue = false;
      // Only the first "=" splits: "--tag=a=b" gives the name tag and the value a=b, and "--tag="
      // gives an empty value, which is not the same as a missing one.
      if (size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        inlineValue = true;
      }
      if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
        if (inlineValue) throw UsageError{"the option --" + name + " takes no value"};
        a.options[name] = std::nullopt;
      } else if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
        if (!inlineValue) {
          // The next word is taken as it stands, even if it starts with "--". Advancing i keeps
          // the loop from reading it a second time as an argument.
          if (i + 1 >= args.size()) throw UsageError{"the option --" + name + " needs a value"};
          value = args[++i];
        }
        a.options[name] = value;
      } else {
        throw UsageError{"unknown option " + s};
      }
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

// The count must match exactly, so the commands can index positional afterwards without checking
// its size.
void expectPositional(const Arguments& a, size_t n, const std::string& command) {
  if (a.positional.size() != n) {
    throw UsageError{command + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s") +
                     ", " + std::to_string(a.positional.size()) + " given"};
  }
}

// Throws the engine's error, not UsageError, so a missing directory ends with the failure code and
// without the usage text. With ec given, a path that cannot be examined also counts as no
// directory instead of throwing a filesystem error.
void requireDirectory(const std::string& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) throw xbase::Error(dir, "no such directory");
}

int create(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  const Arguments a = parse(args, {}, {});
  expectPositional(a, 1, "create");
  const std::string& dir = a.positional[0];
  std::error_code ec;
  // An existing directory is kept and only gets the tables it lacks; otherwise missing parent
  // directories are made too.
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) throw xbase::Error(dir, "cannot create the directory: " + ec.message());
  }
  schema::createMissingTables(dir, [&](const std::string& line) { out << line << '\n'; });
  return kExitOk;
}

int dump(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  const Arguments a = parse(args, {"tag", "codepage"}, {"csv"});
  expectPositional(a, 2, "dump");
  requireDirectory(a.positional[0]);
  DumpOptions o;
  o.csv = a.options.count("csv") > 0;
  if (auto it = a.options.find("tag"); it != a.options.end()) o.tag = *it->second;
  if (auto it = a.options.find("codepage"); it != a.options.end()) {
    // An unknown name is refused here, before dumpTable has printed a row.
    std::optional<DumpCoding> coding = dumpCodingNamed(*it->second);
    if (!coding) {
      throw UsageError{"--codepage takes mark, 866, 1251, 1252, 437 or 850, not " + *it->second};
    }
    o.coding = *coding;
  }
  dumpTable(a.positional[0], a.positional[1], o, out);
  return kExitOk;
}

int seek(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  const Arguments a = parse(args, {}, {"csv"});
  expectPositional(a, 4, "seek");
  requireDirectory(a.positional[0]);
  seekRows(a.positional[0], a.positional[1], a.positional[2], a.positional[3],
           a.options.count("csv") > 0, out);
  return kExitOk;
}

// The directory is not required to exist by this function; it goes to generateDemo as given.
// Progress lines come out first, then the totals.
int demo(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  const Arguments a = parse(args, {"size"}, {});
  expectPositional(a, 1, "demo");
  DemoSize size = DemoSize::Small;
  if (auto it = a.options.find("size"); it != a.options.end()) {
    auto s = parseDemoSize(*it->second);
    if (!s) throw UsageError{"--size is small, school or large, not \"" + *it->second + "\""};
    size = *s;
  }
  DemoStats s =
      generateDemo(a.positional[0], size, [&](const std::string& line) { out << line << '\n'; });
  out << "Demo database in " << a.positional[0] << ": " << s.classes << " classes, " << s.pupils
      << " pupils, " << s.topics << " topics, " << s.questions << " questions (" << s.pictures
      << " with pictures), " << s.attempts << " attempts, " << s.answerLines << " answer lines.\n";
  return kExitOk;
}

// A check that ran but was not clean returns kExitProblems, distinct from the failure code for a
// check that threw. The summary line is printed in both outcomes.
int check(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  const Arguments a = parse(args, {}, {});
  expectPositional(a, 1, "check");
  IntegrityCheck c;
  c.checkDirectory(a.positional[0]);
  for (const std::string& line : c.problems()) out << line << '\n';
  for (const std::string& line : c.notes()) out << "note: " << line << '\n';
  out << c.summaryLine() << '\n';
  return c.clean() ? kExitOk : kExitProblems;
}

int reindex(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  const Arguments a = parse(args, {}, {});
  expectPositional(a, 1, "reindex");
  requireDirectory(a.positional[0]);
  schema::rebuildTags(a.positional[0], [&](const std::string& line) { out << line << '\n'; });
  return kExitOk;
}

// Usage that was asked for goes to the output stream with a success code; after a bad command line
// the same text goes to the error stream.
int help(const std::vector<std::string>&, std::ostream& out, std::ostream&) {
  out << usage();
  return kExitOk;
}

// Every command: an engine command names its function, a console command the member of
// ConsoleCommands that runs it.
struct Command {
  std::string_view name;
  CommandFunction engine;
  // In each row of kCommands exactly one of engine and console is set. This is a pointer to a
  // member, so it says which function to take before any ConsoleCommands object exists.
  CommandFunction ConsoleCommands::*console;
};

constexpr Command kCommands[] = {
    {"help", help, nullptr},
    {"--help", help, nullptr},
    {"-h", help, nullptr},
    {"create", create, nullptr},
    {"dump", dump, nullptr},
    {"seek", seek, nullptr},
    {"demo", demo, nullptr},
    {"check", check, nullptr},
    {"reindex", reindex, nullptr},
    {"query", runQueryCommand, nullptr},
    {"import-questions", nullptr, &ConsoleCommands::importQuestions},
    {"export-topic", nullptr, &ConsoleCommands::exportTopic},
    {"report", nullptr, &ConsoleCommands::report},
    {"live", nullptr, &ConsoleCommands::live},
};

// Null for an empty command line as well as for an unknown name. The result points into the
// constant table and stays valid.
const Command* findCommand(const std::vector<std::string>& args) {
  if (args.empty()) return nullptr;
  for (const Command& c : kCommands) {
    if (c.name == args[0]) return &c;
  }
  return nullptr;
}

}  // namespace

// Written by hand, separately from kCommands, so a new command or option has to be added here too.
std::string usage() {
  return "usage: kvestar-db COMMAND ...\n"
         "  create DIR                          create the missing tables (and DIR)\n"
         "  dump DIR TABLE [--csv] [--tag NAME] [--codepage mark|866|1251|1252|437|850]\n"
         "                                      print the rows of a table\n"
         "  seek DIR TABLE TAG VALUE [--csv]    print the rows whose key equals VALUE\n"
         "  demo DIR [--size small|school|large] make a demo database\n"
         "  check DIR                           check every table and tag\n"
         "  reindex DIR                         rebuild the index tags\n"
         "  query DIR ...                       run an SQL query over the tables\n"
         "  import-questions DIR TOPIC FILE... [--format text|gift|aiken|moodle-xml]\n"
         "                                      append the questions of files to a topic\n"
         "  export-topic DIR TOPIC FILE [--format gift|moodle-xml]\n"
         "                                      write a topic's questions to a file\n"
         "  report NAME DIR [--param N=V ...]   print a report of the console as CSV, or save it\n"
         "       [--xls FILE | --xlsx FILE]     as a workbook\n"
         "  live DIR [--follow]                 print the tests running now as CSV (again every\n"
         "                                      2 s with --follow)\n"
         "TABLE is a file name with or without .dbf, e.g. koment or export/tema.\n"
         "Text is read as CP866 in the database's tables, by the header's code page mark in\n"
         "any other file, unless --codepage says otherwise.\n"
         "Exit codes: 0 done, 1 problems found by check, 2 bad arguments, 3 failure.\n";
}

// Empty and unknown commands count as Engine, so runCommand can refuse them without a console
// table.
Side sideOf(const std::vector<std::string>& args) {
  const Command* c = findCommand(args);
  return c && c->console ? Side::Console : Side::Engine;
}

// The inner try handles bad arguments, the outer one the failures of the work itself. The
// exceptions caught here do not reach the caller, which gets an exit code instead.
int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const ConsoleCommands* console) {
  try {
    try {
      if (args.empty()) throw UsageError{"no command given"};
      const Command* c = findCommand(args);
      if (!c) throw UsageError{"unknown command \"" + args[0] + "\""};
      // The function is null when a console command meets no table, or a table whose member is
      // unset; both end in the message below, not in a call.
      CommandFunction function =
          c->console ? (console ? console->*c->console : nullptr) : c->engine;
      if (!function) {
        err << "kvestar-db: " << c->name << " is not available in this build\n";
        return kExitFailed;
      }
      // The command's own name is dropped, so the directory is positional[0] in the commands
      // above.
      const int code = function(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
      out.flush();
      return code;
    } catch (const UsageError& e) {
      err << "kvestar-db: " << e.message << '\n' << usage();
      return kExitUsage;
    }
  } catch (const std::exception& e) {  // xbase::Error included: the engine's message names the file
    // Rows printed before the failure are pushed out ahead of the message, which keeps the two in
    // order when both streams go to one terminal.
    out.flush();
    err << "kvestar-db: " << e.what() << '\n';
    return kExitFailed;
  } catch (...) {
    err << "kvestar-db: unexpected failure\n";
    return kExitFailed;
  }
}

}  // namespace kvestar_db
