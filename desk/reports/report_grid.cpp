/*
 * Stores report texts as a rectangle of strings and turns query values into such texts. Growth
 * goes through growTo, which keeps every row exactly columns_ long, and setCell and appendRow call
 * it before they write. queryGrid finds each column's field once, then passes the values through
 * reportCellText row by row.
 */
#include "desk/reports/report_grid.h"

#include <algorithm>

namespace desk {

namespace {
// cell() returns a reference, so a read outside the grid needs a string that outlives the call.
const std::string kEmpty;
}

ReportGrid::ReportGrid(int rows, int columns) { growTo(rows, columns); }

const std::string& ReportGrid::cell(int row, int column) const {
  if (row < 0 || column < 0 || row >= rowCount() || column >= columns_) return kEmpty;
  return cells_[row][column];
}

void ReportGrid::setCell(int row, int column, std::string text) {
  growTo(row + 1, column + 1);
  cells_[row][column] = std::move(text);
}

int ReportGrid::appendRow(std::vector<std::string> cells) {
  const int r = rowCount();
  // A longer row widens the whole grid; a shorter one leaves its last cells empty.
  growTo(r + 1, static_cast<int>(cells.size()));
  for (size_t c = 0; c < cells.size(); ++c) cells_[r][c] = std::move(cells[c]);
  return r;
}

void ReportGrid::growTo(int rows, int columns) {
  // Existing rows are widened first, and rows added below take the new width at once. Nothing
  // shrinks: growTo(2, 3) on a 4 by 2 grid gives 4 by 3.
  if (columns > columns_) {
    columns_ = columns;
    for (auto& r : cells_) r.resize(columns_);
  }
  while (rowCount() < rows) cells_.emplace_back(columns_);
}

std::vector<std::string> ReportGrid::row(int row) const {
  if (row < 0 || row >= rowCount()) return std::vector<std::string>(columns_);
  return cells_[row];
}

std::string wholeText(int64_t v) { return std::to_string(v); }

std::string wholeText(const kdata::Value& v) {
  if (v.isNull()) return {};
  return wholeText(v.toInteger());
}

std::string logicalText(const kdata::Value& v) {
  if (v.isNull()) return {};
  return v.toBool() ? "True" : "False";
}

std::string reportCellText(const kdata::Value& v, const kdata::FieldInfo& info) {
  if (v.isNull()) return {};
  switch (info.kind) {
    case kdata::Value::Kind::Date:
      return kdata::dateText(v.toDate());
    case kdata::Value::Kind::Logical:
      return logicalText(v);
    case kdata::Value::Kind::Integer:
    case kdata::Value::Kind::Float:
      return wholeText(v);
    default:
      return v.toText();
  }
}

ReportGrid queryGrid(const kdata::Dataset& ds, const std::vector<ReportColumn>& columns,
                     bool withTitles) {
  ReportGrid grid;
  if (withTitles) {
    std::vector<std::string> titles;
    for (const ReportColumn& c : columns) titles.push_back(c.title);
    grid.appendRow(std::move(titles));
  }
  std::vector<int> fields;
  // An index of -1 marks a column without a field, whose cells become empty texts below.
  for (const ReportColumn& c : columns) fields.push_back(ds.isOpen() ? ds.fieldIndex(c.field) : -1);
  const int rows = ds.isOpen() ? ds.recordCount() : 0;
  for (int r = 0; r < rows; ++r) {
    std::vector<std::string> cells;
    cells.reserve(fields.size());
    for (int f : fields) {
      cells.push_back(f < 0 ? std::string() : reportCellText(ds.valueAt(r, f), ds.fields()[f]));
    }
    grid.appendRow(std::move(cells));
  }
  // Without titles and rows nothing has set the width yet, so an empty result still gets its full
  // number of columns here.
  grid.growTo(grid.rowCount(), static_cast<int>(columns.size()));
  return grid;
}

}  // namespace desk
