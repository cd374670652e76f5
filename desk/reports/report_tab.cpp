/*
 * Puts report texts into two kinds of table widget. The string grid copies a ReportGrid into
 * header labels and table items: with a fixed row, grid row 0 goes to the horizontal header, so
 * grid row r sits in table row r - 1. It keeps its copy of the grid, from which a change of the
 * fixed colour lays the same texts out again. The last two functions serve grids bound to a query,
 * giving them column widths and cell texts.
 */
#include "desk/reports/report_tab.h"

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <algorithm>

namespace desk {

void setBaseColour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, c);
  w->setPalette(p);
}

// A positive fixedRows counts as one, since the header can hold only a single row of titles.
ReportStringGrid::ReportStringGrid(int rows, int columns, int fixedRows, int fixedColumns,
                                   QWidget* parent)
    : QTableWidget(parent),
      fixedRows_(fixedRows > 0 ? 1 : 0),
      fixedColumns_(fixedColumns),
      minRows_(rows),
      minColumns_(columns) {
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  horizontalHeader()->setVisible(fixedRows_ > 0);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setVisible(false);
  setBaseColour(this, kCream);
  showGrid(ReportGrid());
  connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
    // The row is -1 when the table is left with no current cell.
    if (row < 0 || column < fixedColumns_) return;
    emit cellSelected(row + fixedRows_, column);
  });
}

void ReportStringGrid::setMinimumCells(int rows, int columns) {
  minRows_ = rows;
  minColumns_ = columns;
}

void ReportStringGrid::setFixedColour(const QColor& c) {
  fixed_ = c;
  horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView::section { background-color: %1; }").arg(c.name()));
  // The colour is stored in each fixed item, so the items are built anew. Here showGrid assigns
  // grid_ to itself, which leaves its cells unchanged.
  showGrid(grid_);
}

// Takes rows as the grid counts them; 0 rows under a fixed row would give -1, hence the lower
// bound.
void ReportStringGrid::resizeTo(int rows, int columns) {
  setColumnCount(columns);
  setRowCount(std::max(0, rows - fixedRows_));
}

// A 3 by 4 grid with a minimum of 10 by 2 and one fixed row gives 9 table rows and 4 columns.
void ReportStringGrid::showGrid(const ReportGrid& grid) {
  grid_ = grid;
  const int rows = std::max(grid.rowCount(), minRows_);
  const int columns = std::max(grid.columnCount(), minColumns_);
  // Emptied whole, then filled: no cell of the last report stays.
  setUpdatesEnabled(false);
  // This leaves the header labels in place; they are replaced below.
  clearContents();
  resizeTo(rows, columns);
  // A grid has no header column: the row handles, where shown, carry no numbers.
  setVerticalHeaderLabels(QStringList(rowCount(), QString()));
  if (fixedRows_) {
    QStringList titles;
    // Columns beyond the grid get an empty title, where Qt would otherwise show a column number.
    for (int c = 0; c < columns; ++c) titles << QString::fromStdString(grid.cell(0, c));
    setHorizontalHeaderLabels(titles);
  }
  for (int r = fixedRows_; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::string& t = grid.cell(r, c);
      const bool fixedCell = c < fixedColumns_;
      // text() reads a missing item as empty, but a fixed cell needs one to carry its colour and
      // flags.
      if (t.empty() && !fixedCell) continue;
      auto* item = new QTableWidgetItem(QString::fromStdString(t));
      if (fixedCell) {
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(fixed_);
      }
      setItem(r - fixedRows_, c, item);
    }
  }
  setUpdatesEnabled(true);
}

QString ReportStringGrid::text(int row, int column) const {
  if (row < fixedRows_) {
    QTableWidgetItem* h = horizontalHeaderItem(column);
    return h ? h->text() : QString();
  }
  QTableWidgetItem* i = item(row - fixedRows_, column);
  return i ? i->text() : QString();
}

// The larger need wins: a width of 40 with a title 50 pixels wide in bold becomes 62. A width of 0
// is passed on as it is.
std::vector<kui::Column> gridColumns(const std::vector<ReportColumn>& columns,
                                     const QWidget* grid) {
  const QFontMetrics fm(grid->font());
  QFont titleFont = grid->font();
  titleFont.setBold(true);  // as the header draws its sections
  const QFontMetrics tm(titleFont);
  constexpr int kMargins = 12;  // what a cell or section needs beside its text
  std::vector<kui::Column> out;
  for (const ReportColumn& c : columns) {
    kui::Column k;
    k.field = QString::fromStdString(c.field);
    k.title = QString::fromStdString(c.title);
    k.width = c.width;
    if (k.width > 0 && !c.widest.empty()) {
      k.width =
          std::max(k.width, fm.horizontalAdvance(QString::fromStdString(c.widest)) + kMargins);
    }
    if (k.width > 0 && !k.title.isEmpty()) {
      k.width = std::max(k.width, tm.horizontalAdvance(k.title) + kMargins);
    }
    k.readOnly = true;
    k.titleAlignment = c.titleAlignment;
    k.alignment = c.valueAlignment;
    out.push_back(k);
  }
  return out;
}

void showReportTexts(kui::DbGrid* grid) {
  grid->datasetModel()->setDisplayText([](const kdata::Value& v, const kdata::FieldInfo& f) {
    return QString::fromStdString(reportCellText(v, f));
  });
}

}  // namespace desk
