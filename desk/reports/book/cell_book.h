// CellBook: the spreadsheet book the topic report fills and the group report is copied into,
// kept as texts in cells addressed by row and column, both counted from 1.
//
// Only cells holding a non-empty text are stored: setting a cell to the empty text removes it,
// so an emptied book holds nothing and its used range shrinks with it. The used range is what
// the writers put into a file (rows 1 to rowCount(), columns 1 to columnCount()).
//
// A plain value: copyable, comparable, no Qt widgets. Not safe for concurrent change.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace book {

class CellBook {
 public:
  // The text of a cell; empty for a cell never set. REQUIRES: row >= 1, column >= 1 (a cell
  // outside the book reads as empty).
  QString text(int row, int column) const;
  // Sets a cell's text; the empty text empties it. Throws std::out_of_range for row < 1 or
  // column < 1.
  void setText(int row, int column, const QString& text);
  // Empties every cell.
  void clear() {
    cells_.clear();
    columns_ = 0;
  }

  bool isEmpty() const { return cells_.empty(); }
  // Number of non-empty cells.
  int cellCount() const { return static_cast<int>(cells_.size()); }
  // The last row and the last column holding a non-empty cell; 0 for an empty book.
  int rowCount() const;
  int columnCount() const;

  // Calls visit(row, column, text) for every non-empty cell, row by row, left to right.
  void forEach(const std::function<void(int row, int column, const QString& text)>& visit) const;

  bool operator==(const CellBook& o) const { return cells_ == o.cells_; }

 private:
  std::map<std::pair<int, int>, QString> cells_;  // (row, column) in row-major order
  mutable int columns_ = 0;                       // cached columnCount(); -1 when unknown
};

// The number a cell's text spells when it is a whole number the writers store as a number, so
// that a column of them can be summed: an optional minus and at most 15 digits (every such
// number is exact in a double), with no leading zero, blank or plus sign ("007", " 5", "+5"
// and "-0" stay texts, as they would not read back the same). nullopt for every other text.
std::optional<double> wholeNumber(const QString& text);

// A number with a decimal comma as the reports show their figures ("0,45", "-1,5", "3,0"),
// and how many decimals it is shown with, so that a writer keeps them ("0,50" reads back
// "0,50", not "0,5").
struct DecimalNumber {
  double value = 0;
  int decimals = 0;
  bool operator==(const DecimalNumber&) const = default;
};
inline constexpr int kMaxDecimals = 4;

// The number a text spells with a decimal comma: an optional minus, a whole part of at most 9
// digits without a leading zero (a lone 0 allowed), a comma and 1 to kMaxDecimals digits; not a
// zero with a minus ("-0,0"). nullopt for every other text, whole numbers included.
std::optional<DecimalNumber> decimalNumber(const QString& text);

}  // namespace book
