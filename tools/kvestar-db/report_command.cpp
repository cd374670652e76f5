/*
 * Turns a report name, a directory and numeric parameters into a grid and writes that grid in the
 * chosen form. runReportCommand() checks the arguments against the two tables, reportKinds() and
 * reportOutputs(), fills a ReportRequest and calls the entry's build function, then one writer.
 * The builders share no state: each makes its own datasets, points them at the request's directory
 * and lets the desk code run them. They read required parameters with at(), relying on the check
 * made before the call. reportUsage() is generated from the same tables, so a new entry shows up
 * there by itself.
 */
#include "tools/kvestar-db/report_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "desk/model/report_queries.h"
#include "desk/reports/book/book_file.h"
#include "desk/reports/class_results.h"
#include "desk/reports/group_report.h"
#include "desk/reports/item_analysis.h"
#include "desk/reports/matrix_report.h"
#include "desk/reports/pupil_report.h"
#include "desk/reports/question_report.h"
#include "desk/reports/topic_sheet.h"
#include "shared/data/table_dataset.h"
#include "shared/xbase/error.h"
#include "tools/kvestar-db/command_line.h"
#include "tools/kvestar-db/csv_writer.h"

namespace kvestar_db {

namespace {

using desk::ReportGrid;
using kdata::QueryDataset;

void inDirectory(const ReportRequest& r, std::initializer_list<QueryDataset*> queries) {
  for (QueryDataset* q : queries) q->setDirectory(r.dir);
}

// The assignment table, read only, as the reports of the assignment read it.
void openAssignment(const ReportRequest& r, kdata::TableDataset& tZadacha) {
  tZadacha.setDirectory(r.dir);
  tZadacha.setTableName("zadacha.dbf");
  tZadacha.setReadOnly(true);
  tZadacha.open();
}

ReportGrid byClass(const ReportRequest& r) {
  QueryDataset qOcenki, qKom;
  desk::setUpClassResults(qOcenki, qKom);
  inDirectory(r, {&qOcenki, &qKom});
  desk::openAttempts(qOcenki, qKom);
  return desk::attemptGrid(qOcenki);
}

// The set-up takes the pair of queries, but the answer lines need just qKom, so it alone gets a
// directory and is opened. The parameter is set before open(), which runs the query with it.
ReportGrid attempt(const ReportRequest& r) {
  QueryDataset qOcenki, qKom;
  desk::setUpClassResults(qOcenki, qKom);
  inDirectory(r, {&qKom});
  qKom.setParam("idans", r.params.at("idans"));
  qKom.open();
  return desk::answerLineGrid(qKom);
}

ReportGrid byQuestions(const ReportRequest& r) {
  QueryDataset qOpoTema;
  desk::setUpQuestionReport(qOpoTema);
  inDirectory(r, {&qOpoTema});
  return desk::runQuestionReport(qOpoTema, r.params.at("idtema"), r.params.at("idklass"));
}

ReportGrid byPupil(const ReportRequest& r) {
  QueryDataset qPupil, qOtoPupil;
  desk::setUpPupilReport(qPupil, qOtoPupil);
  inDirectory(r, {&qOtoPupil});
  desk::openPupilReport(qOtoPupil, r.params.at("idpupil"), r.params.at("idtema"));
  return desk::pupilGrid(qOtoPupil);
}

ReportGrid matrix(const ReportRequest& r) {
  // Declared before the queries set up on it, so it is destroyed after them.
  kdata::TableDataset tZadacha;
  openAssignment(r, tZadacha);
  QueryDataset qOcenkiQuik, qKomQuik, qKomGrup;
  const desk::AssignmentQueries queries{qOcenkiQuik, qKomQuik, qKomGrup};
  desk::setUpAssignmentAttempts(queries, tZadacha);
  inDirectory(r, {&qOcenkiQuik, &qKomQuik, &qKomGrup});
  std::vector<desk::MatrixAttempt> attempts;
  desk::readMatrixAttempts(queries, attempts);
  return desk::matrixGrid(attempts);
}

ReportGrid groups(const ReportRequest& r) {
  kdata::TableDataset tZadacha;
  openAssignment(r, tZadacha);
  // Class and topic come from the assignment table here, which is why this report has no
  // parameters of its own.
  const desk::AssignmentKeys keys = desk::assignmentOf(tZadacha);
  QueryDataset qOcenkiQuik, qKomGrup;
  inDirectory(r, {&qOcenkiQuik, &qKomGrup});
  return desk::buildGroupGrid(
      desk::readGroupAttempts(keys.idklass, keys.idtema, qOcenkiQuik, qKomGrup));
}

// The book "Создать файл" fills, as the grid of its used range.
ReportGrid topic(const ReportRequest& r) {
  QueryDataset tKlassO, qOcenkiO, qKomO;
  tKlassO.setSql(report_queries::tKlassO);
  inDirectory(r, {&tKlassO, &qOcenkiO, &qKomO});
  // The parallel selects the classes; the topic is passed on separately to readTopicClasses(),
  // which also gets the two other queries with nothing but their directory set.
  tKlassO.setParam("paralel", r.params.at("paralel"));
  tKlassO.open();
  book::CellBook sheet;
  desk::fillTopicSheet(desk::readTopicClasses(tKlassO, r.params.at("idtema"), qOcenkiO, qKomO),
                       sheet);
  return desk::bookGrid(sheet);
}

// The item analysis of a topic for a class, a parallel or, with neither, the assignment's class.
ReportGrid items(const ReportRequest& r) {
  using desk::ItemScope;
  ItemScope scope;
  // The parallel is looked up first, but the order decides nothing for the command:
  // runReportCommand() refuses a request that names both. The assignment table is opened only when
  // neither is given.
  if (auto p = r.params.find("paralel"); p != r.params.end()) {
    scope = {ItemScope::Parallel, p->second};
  } else if (auto k = r.params.find("idklass"); k != r.params.end()) {
    scope = {ItemScope::Class, k->second};
  } else {
    kdata::TableDataset tZadacha;
    openAssignment(r, tZadacha);
    scope = {ItemScope::Class, desk::assignmentOf(tZadacha).idklass};
  }
  return desk::itemReportGrid(
      desk::buildItemReport(desk::readItemRows(r.dir, r.params.at("idtema"), scope)));
}

// The file "Сохранить" writes: the grid copied into the book, saved in format.
void saveGrid(const ReportGrid& grid, const std::string& file, book::BookFormat format) {
  book::CellBook sheet;
  desk::copyGridToBook(grid, sheet);
  book::saveBook(sheet, QString::fromStdString(file), format);
}

// Thrown while the arguments are read and caught in runReportCommand(), where it becomes the
// message, the usage text and kExitUsage. It does not derive from std::exception, so a throw from
// the later stage that runs the report would pass its handler by.
struct Usage {
  std::string message;
};

// A whole number, or nothing.
bool wholeNumber(const std::string& s, int64_t& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(s.c_str(), &end, 10);
  if (*end != '\0' || errno != 0) return false;
  v = n;
  return true;
}

}  // namespace

// Built at the first call and kept for the life of the program, so pointers to its entries, as
// runReportCommand() holds, stay valid. The order of the entries is the order in the usage.
const std::vector<ReportKind>& reportKinds() {
  static const std::vector<ReportKind> kinds = {
      {"by-class", {}, "the attempts of the assignment (По классу)", byClass},
      {"attempt", {"idans"}, "the answer lines of one attempt (По классу)", attempt},
      {"by-questions",
       {"idtema", "idklass"},
       "a topic's questions in a class (По вопросам)",
       byQuestions},
      {"by-pupil",
       {"idpupil", "idtema"},
       "a pupil's answer lines on a topic (По ученику)",
       byPupil},
      {"matrix", {}, "the whole class at a glance for the assignment (Все сразу)", matrix},
      {"groups", {}, "right answers by question group for the assignment (По группам)", groups},
      {"topic",
       {"idtema", "paralel"},
       "a topic's answer lines class by class in a parallel (По теме)",
       topic},
      {"items",
       {"idtema"},
       "how each question of a topic works (Анализ заданий)",
       items,
       {"idklass", "paralel"},
       writeItemCsv},
  };
  return kinds;
}

void writeReportCsv(const ReportGrid& grid, std::ostream& out) {
  CsvWriter w(out);
  for (int r = 0; r < grid.rowCount(); ++r) w.writeRow(grid.row(r));
}

// The first row with no text in it is the divider: rows before it are written whole, rows after it
// are cut to two cells. Without the cut each summary line would trail the empty cells of the wider
// item columns.
void writeItemCsv(const ReportGrid& grid, std::ostream& out) {
  CsvWriter w(out);
  bool summary = false;
  for (int r = 0; r < grid.rowCount(); ++r) {
    std::vector<std::string> row = grid.row(r);
    // Also true for a row with no cells at all.
    const bool empty = std::all_of(row.begin(), row.end(), [](const auto& c) { return c.empty(); });
    if (empty && !summary) {
      summary = true;
      w.writeRow({});
      continue;
    }
    if (summary) row.resize(2);
    w.writeRow(row);
  }
}

// The default must stay the first entry, since runReportCommand() starts from front(). Its empty
// option marks it as the one that takes no file.
const std::vector<ReportOutput>& reportOutputs() {
  static const std::vector<ReportOutput> outputs = {
      {"", "CSV on standard output",
       [](const ReportGrid& g, const std::string&, std::ostream& out) { writeReportCsv(g, out); }},
      {"xls", "an Excel 5.0 file, as the console saves it",
       [](const ReportGrid& g, const std::string& file, std::ostream&) {
         saveGrid(g, file, book::BookFormat::Xls);
       }},
      {"xlsx", "an Excel 2007 file, as the console saves it",
       [](const ReportGrid& g, const std::string& file, std::ostream&) {
         saveGrid(g, file, book::BookFormat::Xlsx);
       }},
  };
  return outputs;
}

std::string reportUsage() {
  std::string s = "usage: kvestar-db report NAME DIR [--param NAME=VALUE ...]";
  for (const ReportOutput& o : reportOutputs()) {
    if (!o.option.empty()) s += " [--" + o.option + " FILE]";
  }
  // Two columns: what to type, and what it gives.
  std::vector<std::pair<std::string, std::string>> lines = {{"reports:", ""}};
  for (const ReportKind& k : reportKinds()) {
    std::string typed = "  " + k.name;
    for (const std::string& p : k.params) typed += " --param " + p + "=N";
    // Puts the alternatives in one pair of brackets: for items this gives " [--param idklass=N |
    // --param paralel=N]".
    for (size_t i = 0; i < k.choice.size(); ++i) {
      typed += (i == 0 ? " [" : " | ") + std::string("--param ") + k.choice[i] + "=N";
      if (i + 1 == k.choice.size()) typed += "]";
    }
    lines.emplace_back(typed, k.what);
  }
  lines.emplace_back("output:", "");
  for (const ReportOutput& o : reportOutputs()) {
    lines.emplace_back(o.option.empty() ? "  (default)" : "  --" + o.option + " FILE", o.what);
  }
  // The widest left column sets the place of the right one, two spaces further on. Headings such
  // as "reports:" have no second part and are not padded, so they carry no trailing spaces.
  size_t width = 0;
  for (const auto& [typed, what] : lines) width = std::max(width, typed.size());
  s += "\n";
  for (auto& [typed, what] : lines) {
    if (!what.empty()) typed.resize(width + 2, ' ');
    s += typed + what + "\n";
  }
  return s;
}

// Works in two stages with a handler each: wrong arguments end in the first with the usage, before
// the directory is looked at; failures of the report or of the writing end in the second with the
// message alone.
int runReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ReportKind* kind = nullptr;
  ReportRequest request;
  const ReportOutput* output = &reportOutputs().front();
  std::string file;
  try {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Anything that does not start with two dashes is positional, so "-x" counts as a name or
      // directory, not as an unknown option.
      if (a.rfind("--", 0) != 0) {
        positional.push_back(a);
        continue;
      }
      std::string name = a.substr(2), value;
      bool inlineValue = false;
      // Only the first "=" splits, so "--param=idtema=5" gives the name "param" and the value
      // "idtema=5", which is split again below.
      if (size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        inlineValue = true;
      }
      auto takeValue = [&] {
        if (inlineValue) return;
        if (i + 1 >= args.size()) throw Usage{"the option --" + name + " needs a value"};
        // Moves the loop's own index on, so that the value is not read again as an argument. It is
        // taken as it stands, even when it begins with dashes.
        value = args[++i];
      };
      if (name == "param") {
        takeValue();
        size_t eq = value.find('=');
        int64_t v = 0;
        if (eq == std::string::npos || eq == 0 || !wholeNumber(value.substr(eq + 1), v)) {
          throw Usage{"--param needs NAME=VALUE with a whole number, not \"" + value + "\""};
        }
        // A parameter given twice keeps its last value.
        request.params[value.substr(0, eq)] = v;
        continue;
      }
      const ReportOutput* found = nullptr;
      for (const ReportOutput& o : reportOutputs()) {
        // The default entry is passed over, or a bare "--", whose name is empty, would match it.
        if (!o.option.empty() && o.option == name) found = &o;
      }
      if (!found) throw Usage{"unknown option " + a};
      takeValue();
      // One output per run: a later output option replaces an earlier one together with its file.
      output = found;
      file = value;
    }
    if (positional.size() != 2) {
      throw Usage{"report takes a report name and a directory, " +
                  std::to_string(positional.size()) + " arguments given"};
    }
    for (const ReportKind& k : reportKinds()) {
      if (k.name == positional[0]) kind = &k;
    }
    if (!kind) throw Usage{"unknown report \"" + positional[0] + "\""};
    for (const std::string& p : kind->params) {
      if (!request.params.count(p)) throw Usage{kind->name + " needs --param " + p + "=N"};
    }
    // Required names are known to be present by now; this pass refuses names the report does not
    // list and counts those from its either-or list.
    int chosen = 0;
    for (const auto& [name, v] : request.params) {
      bool known = false;
      for (const std::string& p : kind->params) known = known || p == name;
      if (std::find(kind->choice.begin(), kind->choice.end(), name) != kind->choice.end()) {
        ++chosen;
        known = true;
      }
      if (!known) throw Usage{kind->name + " takes no parameter " + name};
    }
    if (chosen > 1) {
      std::string names;
      for (const std::string& p : kind->choice) names += (names.empty() ? "" : " or ") + p;
      throw Usage{kind->name + " takes one of " + names + ", not both"};
    }
    request.dir = positional[1];
    // Builders rely on the closing slash. An empty directory is left empty, not turned into "/",
    // and so fails the check below instead of reading the root.
    if (!request.dir.empty() && request.dir.back() != '/') request.dir += '/';
  } catch (const Usage& u) {
    err << "kvestar-db: " << u.message << '\n' << reportUsage();
    return kExitUsage;
  }
  try {
    // With the error code, a path that cannot be examined gives false instead of an exception, and
    // so ends in the same message as a missing one.
    std::error_code ec;
    if (!std::filesystem::is_directory(request.dir, ec)) {
      throw xbase::Error(request.dir, "no such directory");
    }
    // The grid is complete before the first byte is written, so a report that fails to build
    // leaves nothing on out.
    ReportGrid grid = kind->build(request);
    // An entry's own CSV form applies to the default output alone; the workbook outputs get the
    // full grid.
    if (output->option.empty() && kind->csv) {
      kind->csv(grid, out);
    } else {
      output->write(grid, file, out);
    }
    out.flush();
    return kExitOk;
  } catch (const std::exception& e) {
    // Sends out what was already written ahead of the message, which keeps the two in order on a
    // shared terminal.
    out.flush();
    err << "kvestar-db: " << e.what() << '\n';
    return kExitFailed;
  }
}

}  // namespace kvestar_db
