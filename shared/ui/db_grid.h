// DbGrid: a grid over a dataset (columns by field, titles, widths, read-only or editable cells).
//
// The grid's current row is the dataset's current row in both directions: moving the dataset
// (from code or from another view) moves the grid, and clicking a row of the grid moves the
// dataset, which posts a row being edited as it leaves it. Typing on a cell (or a double click,
// or F2) starts editing the row and opens the cell's editor; Esc in the editor drops the cell's
// change, and Esc on the grid cancels the edit of the whole row. A grid whose keyboard deletion
// is switched on deletes the current row on Ctrl+Del after the question "Delete record?", when
// the dataset can be changed and the grid is not read-only; it is off by default, since a row
// deleted alone may leave rows that belong to it (an attempt's answer lines). Errors are shown
// in the standard error box.
#pragma once

#include <QTableView>
#include <vector>

#include "shared/ui/dataset_model.h"

namespace kui {

class DbGrid : public QTableView {
  Q_OBJECT

 public:
  explicit DbGrid(QWidget* parent = nullptr);

  // Binds the grid; columns as DatasetModel::setColumns. The data source must outlive the grid.
  void setDataSource(DataSource& source, std::vector<Column> columns = {});
  DatasetModel* datasetModel() const { return model_; }
  // A read-only grid never edits, whatever its columns say.
  void setGridReadOnly(bool on);
  // Whether Ctrl+Del deletes the current row (off by default).
  void setKeyboardDelete(bool on) { keyboardDelete_ = on; }

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void followDataset(int row);
  void applyWidths();

  DatasetModel* model_ = nullptr;
  void deleteCurrentRow();

  bool readOnly_ = false;
  bool keyboardDelete_ = false;
  bool syncing_ = false;
};

}  // namespace kui
