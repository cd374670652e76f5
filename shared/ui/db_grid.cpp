/*
 * Ties a table view to a dataset so that both have the same current row, and turns keys into row
 * edits, cancels and deletions. setDataSource builds the model and joins the two directions: the
 * model's signals lead to followDataset, and a selection made in the view leads to
 * moveDatasetWithView. While followDataset moves the selection it raises syncing_, which keeps
 * that move from being sent back to the dataset. A cell editor opens through edit(), which has the
 * model start the row's edit first.
 */
#include "shared/ui/db_grid.h"

#include <QHeaderView>
#include <QKeyEvent>

#include "shared/ui/message_box.h"

namespace kui {

DbGrid::DbGrid(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                  QAbstractItemView::EditKeyPressed);
  // Measured once from the font at construction: a font height of 16 gives rows of 22 pixels.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setFixedWidth(12);
  // Narrow columns (a key of 25 pixels) keep the width they are given.
  horizontalHeader()->setMinimumSectionSize(8);
}

void DbGrid::setDataSource(DataSource& source, std::vector<Column> columns) {
  // Deleted later, because the view still uses the old model until setModel replaces it.
  if (model_) model_->deleteLater();
  model_ = new DatasetModel(source, this);
  model_->setColumns(std::move(columns));
  setModel(model_);
  applyWidths();
  connect(model_, &DatasetModel::currentRowChanged, this, &DbGrid::followDataset);
  connect(model_, &DatasetModel::failed, this, [this](const QString& m) { showError(this, m); });
  // A reset drops the view's current row and selection, so widths and row are applied again.
  // Connected after setModel, this runs after the view's own reset handling.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    applyWidths();
    if (model_->dataset()) followDataset(model_->dataset()->currentIndex());
  });
  // setModel gives the view a new selection model, so this connection has to be made after it.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (syncing_ || !current.isValid()) return;
            moveDatasetWithView(model_, current.row(), this,
                                [this](int row) { followDataset(row); });
          });
  followDataset(source.dataset().currentIndex());
}

// The list of triggers repeats the constructor's; a change to one belongs in both.
void DbGrid::setGridReadOnly(bool on) {
  readOnly_ = on;
  setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                     : QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                           QAbstractItemView::EditKeyPressed);
}

void DbGrid::applyWidths() {
  if (!model_) return;
  for (int c = 0; c < model_->columnCount(); ++c) {
    int w = model_->column(c).width;
    if (w > 0) setColumnWidth(c, w);
  }
}

void DbGrid::followDataset(int row) {
  if (!model_ || !selectionModel()) return;
  syncing_ = true;
  if (row < 0 || row >= model_->rowCount()) {
    selectionModel()->clear();
  } else {
    // Keeps the user's column while the row changes; column 0 when there was no current cell.
    int col = currentIndex().isValid() ? currentIndex().column() : 0;
    QModelIndex idx = model_->index(row, col);
    selectionModel()->setCurrentIndex(
        idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(idx);
  }
  syncing_ = false;
}

bool DbGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (readOnly_ || !model_ || !index.isValid()) return QTableView::edit(index, trigger, event);
  // The view also asks with triggers that are not enabled; testing them here keeps a mere click
  // from starting a row edit.
  if (trigger & editTriggers() && model_->columnEditable(index.column())) {
    // Opening a cell's editor starts editing its row, as typing on a bound control does.
    int row = index.row(), col = index.column();
    if (!model_->beginRowEdit(row)) return false;
    // Starting an insert on an empty dataset resets the model: ask again for the cell.
    return QTableView::edit(model_->index(row, col), trigger, event);
  }
  return QTableView::edit(index, trigger, event);
}

void DbGrid::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState && model_ &&
      model_->dataset() && model_->dataset()->isEditing()) {
    model_->dataset()->cancel();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier &&
      state() != QAbstractItemView::EditingState) {
    // Accepted before deleteCurrentRow checks anything, so Ctrl+Del goes no further even where
    // deletion is off.
    event->accept();
    deleteCurrentRow();
    return;
  }
  QTableView::keyPressEvent(event);
}

void DbGrid::deleteCurrentRow() {
  if (!keyboardDelete_ || readOnly_ || !model_ || !model_->dataset()) return;
  kdata::Dataset& ds = *model_->dataset();
  if (!ds.isOpen() || !ds.canModify() || ds.isEmpty()) return;
  // Asked after the checks above, so no question appears where nothing could be deleted.
  if (!confirm(this, QStringLiteral("Delete record?"))) return;
  try {
    ds.remove();
  } catch (const std::exception& e) {
    showError(this, e);
  }
}

}  // namespace kui
