// What the report tabs share: their colours, the string grid (sg...) that shows a ReportGrid,
// and the data-aware grid columns of a report query.
#pragma once

#include <QColor>
#include <QTableWidget>
#include <vector>

#include "desk/reports/report_grid.h"
#include "shared/ui/db_grid.h"

namespace desk {

// The background colours the tabs use: the grids' cream, the fixed cells' olive, the question
// panel's light yellow.
inline const QColor kCream{255, 251, 240};
inline const QColor kOlive{128, 128, 0};
inline const QColor kLightYellow{255, 255, 225};

// Gives a widget (a grid, an edit box) the background colour of its text area.
void setBaseColour(QWidget* w, const QColor& c);

// A string grid: a table of texts showing a ReportGrid. With one fixed row, row 0 of the grid is
// the title row of the table (it stays in sight when the rows scroll, and its sections resize the
// columns); the fixed columns come first, in the fixed colour, and cannot be selected. showGrid
// replaces every cell: the table takes the grid's size (never less than the minimum), so no cell
// of an earlier report is left anywhere.
class ReportStringGrid : public QTableWidget {
  Q_OBJECT

 public:
  ReportStringGrid(int rows, int columns, int fixedRows, int fixedColumns,
                   QWidget* parent = nullptr);

  // The least size the next showGrid gives the table, in grid rows (the fixed row counted) and
  // columns; the table starts with the size given to the constructor.
  void setMinimumCells(int rows, int columns);
  void setFixedColour(const QColor& c);
  void showGrid(const ReportGrid& grid);
  const ReportGrid& grid() const { return grid_; }

  // Rows and columns as the grid counts them (the fixed row counted), and the text shown in one.
  int gridRows() const { return rowCount() + fixedRows_; }
  int gridColumns() const { return columnCount(); }
  QString text(int row, int column) const;
  int fixedRows() const { return fixedRows_; }
  int fixedColumns() const { return fixedColumns_; }

 signals:
  // The user selected a cell that is not fixed (grid coordinates).
  void cellSelected(int row, int column);

 private:
  void resizeTo(int rows, int columns);

  int fixedRows_, fixedColumns_;
  int minRows_, minColumns_;
  QColor fixed_ = kOlive;
  ReportGrid grid_;
};

// The columns of a data-aware report grid in the font of grid (each at least as wide as its
// title and its widest value, so that a teacher reads them whole), and its cells' texts as the
// builders write them.
std::vector<kui::Column> gridColumns(const std::vector<ReportColumn>& columns, const QWidget* grid);
void showReportTexts(kui::DbGrid* grid);

}  // namespace desk
