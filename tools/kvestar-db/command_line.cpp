#include "tools/kvestar-db/command_line.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "shared/schema.h"
#include "shared/xbase/error.h"
#include "tools/kvestar-db/demo_database.h"
#include "tools/kvestar-db/integrity_check.h"
#include "tools/kvestar-db/query_command.h"
#include "tools/kvestar-db/table_dump.h"

#ifdef KVESTAR_DB_HAVE_IMPORT
#include "tools/kvestar-db/import_questions.h"
#endif
#ifdef KVESTAR_DB_HAVE_REPORT
#include "tools/kvestar-db/live_command.h"
#include "tools/kvestar-db/report_command.h"
#endif

namespace kvestar_db {

namespace {

// Thrown for arguments that do not make a command; run() prints it with the usage.
struct UsageError {
  std::string message;
};

// Positional arguments and --options of one command.
struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::optional<std::string>> options;  // value when the option takes one
};

// Splits args; valued names the options that take a value, flags those that take none.
Arguments parse(const std::vector<std::string>& args, size_t from,
                const std::vector<std::string>& valued, const std::vector<std::string>& flags) {
  Arguments a;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s.size() > 2 && s.compare(0, 2, "--") == 0) {
      std::string name = s.substr(2), value;
      bool inlineValue = false;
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

void expectPositional(const Arguments& a, size_t n, const std::string& command) {
  if (a.positional.size() != n) {
    throw UsageError{command + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s") +
                     ", " + std::to_string(a.positional.size()) + " given"};
  }
}

void requireDirectory(const std::string& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) throw xbase::Error(dir, "no such directory");
}

int create(const Arguments& a, std::ostream& out) {
  expectPositional(a, 1, "create");
  const std::string& dir = a.positional[0];
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) throw xbase::Error(dir, "cannot create the directory: " + ec.message());
  }
  schema::createMissingTables(dir, [&](const std::string& line) { out << line << '\n'; });
  return kExitOk;
}

int dump(const Arguments& a, std::ostream& out) {
  expectPositional(a, 2, "dump");
  requireDirectory(a.positional[0]);
  DumpOptions o;
  o.csv = a.options.count("csv") > 0;
  if (auto it = a.options.find("tag"); it != a.options.end()) o.tag = *it->second;
  if (auto it = a.options.find("codepage"); it != a.options.end()) {
    std::optional<DumpCoding> coding = dumpCodingNamed(*it->second);
    if (!coding) {
      throw UsageError{"--codepage takes mark, 866, 1251, 1252, 437 or 850, not " + *it->second};
    }
    o.coding = *coding;
  }
  dumpTable(a.positional[0], a.positional[1], o, out);
  return kExitOk;
}

int seek(const Arguments& a, std::ostream& out) {
  expectPositional(a, 4, "seek");
  requireDirectory(a.positional[0]);
  seekRows(a.positional[0], a.positional[1], a.positional[2], a.positional[3],
           a.options.count("csv") > 0, out);
  return kExitOk;
}

int demo(const Arguments& a, std::ostream& out) {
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

int check(const Arguments& a, std::ostream& out) {
  expectPositional(a, 1, "check");
  IntegrityCheck c;
  c.checkDirectory(a.positional[0]);
  for (const std::string& line : c.problems()) out << line << '\n';
  for (const std::string& line : c.notes()) out << "note: " << line << '\n';
  out << c.summaryLine() << '\n';
  return c.clean() ? kExitOk : kExitProblems;
}

int reindex(const Arguments& a, std::ostream& out) {
  expectPositional(a, 1, "reindex");
  requireDirectory(a.positional[0]);
  schema::rebuildTags(a.positional[0], [&](const std::string& line) { out << line << '\n'; });
  return kExitOk;
}

}  // namespace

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

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    try {
      if (args.empty()) throw UsageError{"no command given"};
      const std::string& cmd = args[0];
      int code;
      if (cmd == "help" || cmd == "--help" || cmd == "-h") {
        out << usage();
        code = kExitOk;
      } else if (cmd == "create") {
        code = create(parse(args, 1, {}, {}), out);
      } else if (cmd == "dump") {
        code = dump(parse(args, 1, {"tag", "codepage"}, {"csv"}), out);
      } else if (cmd == "seek") {
        code = seek(parse(args, 1, {}, {"csv"}), out);
      } else if (cmd == "demo") {
        code = demo(parse(args, 1, {"size"}, {}), out);
      } else if (cmd == "check") {
        code = check(parse(args, 1, {}, {}), out);
      } else if (cmd == "reindex") {
        code = reindex(parse(args, 1, {}, {}), out);
      } else if (cmd == "query") {
        code = runQueryCommand(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
      } else if (cmd == "import-questions") {
#ifdef KVESTAR_DB_HAVE_IMPORT
        code = runImportQuestions(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
#else
        err << "kvestar-db: import-questions is not available in this build\n";
        code = kExitFailed;
#endif
      } else if (cmd == "export-topic") {
#ifdef KVESTAR_DB_HAVE_IMPORT
        code = runExportTopic(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
#else
        err << "kvestar-db: export-topic is not available in this build\n";
        code = kExitFailed;
#endif
#ifdef KVESTAR_DB_HAVE_REPORT
      } else if (cmd == "report") {
        code = runReportCommand(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
      } else if (cmd == "live") {
        code = runLiveCommand(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
#endif
      } else {
        throw UsageError{"unknown command \"" + cmd + "\""};
      }
      out.flush();
      return code;
    } catch (const UsageError& e) {
      err << "kvestar-db: " << e.message << '\n' << usage();
      return kExitUsage;
    }
  } catch (const xbase::Error& e) {
    out.flush();
    err << "kvestar-db: " << e.what() << '\n';
    return kExitFailed;
  } catch (const std::exception& e) {
    out.flush();
    err << "kvestar-db: " << e.what() << '\n';
    return kExitFailed;
  } catch (...) {
    err << "kvestar-db: unexpected failure\n";
    return kExitFailed;
  }
}

}  // namespace kvestar_db
