// The command "kvestar-db report NAME DIR [--param NAME=VALUE ...]": runs one of the console's
// report builders (desk/reports) over the tables of the database directory and prints its grid
// as CSV (csv_writer.h), one line per grid row, every cell exactly as the report's tab shows it:
// title and header rows included, empty cells empty.
//
// The reports are the entries of reportKinds(), each with its name, the parameters it requires
// and the function that makes its grid; a new report is one more entry. How the grid is written
// is chosen among reportOutputs(): CSV on standard output unless an output's option is given
// (an output that writes a file takes the file name as the option's value); a new form of
// output is one more entry there. --xls FILE and --xlsx FILE write the workbook the console
// saves ("Сохранить", "Создать файл"): the grid copied into a cell book as
// desk::copyGridToBook() copies sgRep, saved by book::saveBook() (temporary file, rename).
// The topic report's grid is the used range of its book (desk::bookGrid()), so its file is
// the book "Создать файл" fills.
//
// Parameters are whole numbers. Returns 0 after printing, 2 (with the usage on err) for an
// unknown report, option or parameter, a missing parameter or one that is no whole number, and
// 3 (with "kvestar-db: " and the engine's message on err, naming the file) when the report or
// the file fails.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "desk/reports/report_grid.h"

namespace kvestar_db {

struct ReportRequest {
  std::string dir;                        // the database directory, ending with '/'
  std::map<std::string, int64_t> params;  // by the names the report's entry gives
};

struct ReportKind {
  std::string name;                 // "by-class"
  std::vector<std::string> params;  // required --param names
  std::string what;                 // one line of the usage
  std::function<desk::ReportGrid(const ReportRequest&)> build;
  // --param names that may be given, at most one of them (the usage shows them in brackets).
  std::vector<std::string> choice = {};
  // How the default output writes the grid; writeReportCsv() when empty.
  std::function<void(const desk::ReportGrid&, std::ostream&)> csv = nullptr;
};

struct ReportOutput {
  std::string option;  // "" for the default (CSV on standard output)
  std::string what;    // one line of the usage
  // file is the option's value ("" for the default).
  std::function<void(const desk::ReportGrid&, const std::string& file, std::ostream& out)> write;
};

const std::vector<ReportKind>& reportKinds();
const std::vector<ReportOutput>& reportOutputs();

// The grid as CSV, one line per row.
void writeReportCsv(const desk::ReportGrid& grid, std::ostream& out);
// The item analysis (desk::itemReportGrid()) as CSV: the titles and the item rows whole, the
// empty row as an empty line, and each summary row as its two cells.
void writeItemCsv(const desk::ReportGrid& grid, std::ostream& out);

// args: the arguments after "report".
int runReportCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string reportUsage();

}  // namespace kvestar_db
