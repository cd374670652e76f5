/*
 * Helpers that set up grids and navigator bars the same way on several pages. The class list and
 * fixed-width grids take their width from gridWidthFor, which must run after the columns exist.
 * fitColumnToTexts instead attaches a ColumnFit object that measures one column again whenever the
 * model or the grid's size changes.
 */
#include "desk/content/content_page.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "desk/model/tdata.h"

namespace desk {

kui::DbGrid* newClassList(Tdata& data, const QString& name, int width, QWidget* parent) {
  auto* grid = new kui::DbGrid(parent);
  grid->setObjectName(name);
  grid->setDataSource(data.dsKlass, {{.field = "NAME", .width = width, .readOnly = true}});
  grid->setGridReadOnly(true);
  grid->horizontalHeader()->hide();
  // Measured last, when the column has its width and the grid its final look.
  grid->setFixedWidth(gridWidthFor(grid));
  return grid;
}

void showAllButDelete(kui::DbNavigator* bar) {
  using kui::DbNavigator;
  bar->setVisibleButtons({DbNavigator::First, DbNavigator::Prior, DbNavigator::Next,
                          DbNavigator::Last, DbNavigator::Insert, DbNavigator::Edit,
                          DbNavigator::Post, DbNavigator::Cancel, DbNavigator::Refresh});
}

void typingGoesToGrid(kui::DbNavigator* bar, kui::DbGrid* grid) {
  QObject::connect(bar, &kui::DbNavigator::buttonPressed, grid,
                   [grid] { grid->setFocus(Qt::OtherFocusReason); });
}

// With a frame of 1, no row indicator, columns of 62 and 64 and a scroll bar of 16 the result is 2
// + 126 + 16 + 2 = 146. The scroll bar is counted even when hidden, so its appearance covers no
// column.
int gridWidthFor(const kui::DbGrid* grid) {
  int w = 2 * grid->frameWidth();
  // isHidden tells an indicator switched off from one merely not on screen yet, so the sum is
  // right before the page is shown.
  if (!grid->verticalHeader()->isHidden()) w += grid->verticalHeader()->width();
  for (int c = 0; c < grid->model()->columnCount(); ++c) w += grid->columnWidth(c);
  return w + grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
}

namespace {

// Follows the rows and the size of one grid for fitColumnToTexts.
class ColumnFit : public QObject {
 public:
  // The grid is the parent and deletes this object, so grid_ cannot dangle and no caller keeps a
  // pointer.
  ColumnFit(kui::DbGrid* grid, QString field) : QObject(grid), grid_(grid), field_(field) {
    kui::DatasetModel* model = grid->datasetModel();
    connect(model, &QAbstractItemModel::modelReset, this, &ColumnFit::fit);
    connect(model, &QAbstractItemModel::dataChanged, this, &ColumnFit::fit);
    grid->installEventFilter(this);
    fit();
  }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == grid_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
      fit();
    }
    // The event is passed on, so the grid still handles its own resizing.
    return QObject::eventFilter(watched, event);
  }

  void fit() {
    kui::DatasetModel* model = grid_->datasetModel();
    const int c = model->columnOfField(field_);
    // The model may not have the field yet; a later reset tries again.
    if (c < 0) return;
    constexpr int kMargins = 12;  // what a cell needs beside its text
    const QFontMetrics fm(grid_->font());
    QFont bold = grid_->horizontalHeader()->font();
    bold.setBold(true);
    int wanted =
        QFontMetrics(bold).horizontalAdvance(model->headerData(c, Qt::Horizontal).toString()) +
        kMargins;
    for (int r = 0; r < model->rowCount(); ++r) {
      wanted =
          std::max(wanted, fm.horizontalAdvance(model->index(r, c).data().toString()) + kMargins);
    }
    const int room = grid_->viewport()->width();
    // A text needing 300 pixels in a viewport of 200 gets 200. Before layout the viewport may have
    // no usable width, and then the wanted width is set until a resize corrects it.
    grid_->setColumnWidth(c, room > kMargins ? std::min(wanted, room) : wanted);
  }

  kui::DbGrid* grid_;
  QString field_;
};

}  // namespace

void fitColumnToTexts(kui::DbGrid* grid, const QString& field) { new ColumnFit(grid, field); }

}  // namespace desk
