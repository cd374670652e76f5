// ReportGrid: the texts a report shows, as a grid of rows and columns, and the cell texts the
// report builders share.
//
// A grid is what a report tab puts on the screen and what "kvestar-db report" prints: each cell
// is a UTF-8 text exactly as the user reads it (an empty text for an empty cell). Rows and
// columns count from 0; where a report has a header row it is row 0, and where it has fixed
// columns they come first. Reading outside the grid gives an empty text; writing outside it
// grows the grid to hold the cell, so a builder never loses a cell and a fresh grid never holds
// one of an earlier report.
//
// Builders (class_results, question_report, pupil_report, matrix_report and the group and topic
// reports) are plain functions from the rows of their queries to a ReportGrid; they draw nothing.
//
// A ReportGrid is a plain value; it may be copied and shared between threads like a std::vector.
#pragma once

#include <QtCore/qnamespace.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/data/dataset.h"

namespace desk {

class ReportGrid {
 public:
  ReportGrid() = default;
  // A grid of empty cells.
  ReportGrid(int rows, int columns);

  int rowCount() const { return static_cast<int>(cells_.size()); }
  int columnCount() const { return columns_; }

  // "" outside the grid.
  const std::string& cell(int row, int column) const;
  // Grows the grid when (row, column) lies outside it. REQUIRES: row >= 0, column >= 0.
  void setCell(int row, int column, std::string text);
  // Appends a row (the grid widens to hold it); returns its index.
  int appendRow(std::vector<std::string> cells);
  // Makes the grid at least rows by columns; cells already there keep their texts.
  void growTo(int rows, int columns);

  // One row, columnCount() cells long (empty cells included).
  std::vector<std::string> row(int row) const;

  bool operator==(const ReportGrid& o) const = default;

 private:
  int columns_ = 0;
  std::vector<std::vector<std::string>> cells_;  // every row columns_ long
};

// --- Cell texts the reports share ---

// A whole number in decimal digits (a grade, a count, a question number, seconds).
std::string wholeText(int64_t v);
// A count or grade field of a query: its value as a whole number (a float rounded to the
// nearest, an exact half to the even neighbour), or "" when the field is blank.
std::string wholeText(const kdata::Value& v);
// "True" or "False", as the grids show logical fields; "" for a blank one.
std::string logicalText(const kdata::Value& v);
// A field of a report query as its grid shows it: dates by kdata::dateText, logical values by
// logicalText, numbers by wholeText (grades, counts, keys and seconds are whole), texts as they
// are; a blank field is "".
std::string reportCellText(const kdata::Value& v, const kdata::FieldInfo& info);

// --- Grids over the rows of one query ---

// One column of a report grid that shows a query's rows (DBGrid14, DBGrid6, DBGrid7).
struct ReportColumn {
  std::string field;  // the query's result field, any letter case
  std::string title;  // the title row's text
  int width = 0;      // pixels on the screen
  Qt::Alignment titleAlignment = Qt::AlignLeft;
  Qt::Alignment valueAlignment = Qt::AlignLeft;
  // The widest value the column must show whole ("False", "255"); a screen column narrower than
  // that is widened to it. Empty: the width stands.
  std::string widest = "";
};

// The rows of ds (open, or closed for no rows) in the given columns by reportCellText, under a
// row of the titles when withTitles. A field the query lacks gives empty cells.
ReportGrid queryGrid(const kdata::Dataset& ds, const std::vector<ReportColumn>& columns,
                     bool withTitles);

}  // namespace desk
