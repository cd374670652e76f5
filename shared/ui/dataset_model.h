// DatasetModel: a dataset seen through Qt's model/view classes.
//
// One row per visible row of the dataset, one column per field (all fields in their order, or
// the columns given with setColumns). The model follows the dataset through its listeners:
// a change of the visible rows resets the model, a changed value emits dataChanged, and a move
// of the current row emits currentRowChanged, so that every view over the model (grid, list,
// chooser, record mapper) can follow the same current row.
//
// Editing: setData() on a cell makes that row current, starts editing when the data source
// allows it (autoEdit, or the dataset already editing) and sets the field; the row is posted
// when the dataset leaves it (see Dataset). Setting a cell to the text it already shows changes
// nothing, so a view that commits on focus-out does not start an edit by itself. An error of
// the dataset is reported through failed() with the message the user reads (errorText of
// message_box.h) and setData returns false.
//
// Display texts: numbers in digits, dates as DD.MM.YYYY, logicals as "True"/"False", memo
// fields as "(MEMO)" and picture fields as "(GRAPHIC)". The edit text of a field is its
// display text except for memo fields, which give their text.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <vector>

#include "shared/ui/data_source.h"

class QWidget;

namespace kui {

struct Column {
  QString field;  // field name, any letter case
  QString title;  // header text; empty: the field name
  int width = 0;  // logical pixels; 0: the view's default
  bool readOnly = false;
  Qt::Alignment alignment = {};       // of the cells; empty: the view's default
  Qt::Alignment titleAlignment = {};  // of the header text; empty: the view's default
};

class DatasetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit DatasetModel(DataSource& source, QObject* parent = nullptr);
  ~DatasetModel() override;

  DataSource& source() const { return *source_; }
  // nullptr once the dataset has been destroyed.
  kdata::Dataset* dataset() const { return dataset_; }

  // Columns shown; an empty list shows every field of the dataset under its own name.
  void setColumns(std::vector<Column> columns);
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // The column description of a model column.
  Column column(int column) const;
  // The dataset field of a model column, -1 when the dataset is closed or lacks it.
  int fieldOf(int column) const;
  // The model column showing the field (any case), or -1.
  int columnOfField(const QString& field) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  // Whether a cell of the column may be changed now or by starting an edit.
  bool columnEditable(int column) const;
  // Makes row current and starts editing it when the data source allows; false (and failed()
  // for an error) when it cannot.
  bool beginRowEdit(int row);

  // The text of a value as views show it.
  static QString displayText(const kdata::Value& v, const kdata::FieldInfo& info);
  // Replaces displayText for the cells of this model (a report showing dates in the system's
  // format, counts as whole numbers); an empty function restores it.
  using TextFunction = std::function<QString(const kdata::Value&, const kdata::FieldInfo&)>;
  void setDisplayText(TextFunction text);

 signals:
  // The dataset's current row moved (-1: none).
  void currentRowChanged(int row);
  // The dataset's state changed (closed, browsing, editing, inserting).
  void stateChanged();
  // An operation started from a view failed with this message.
  void failed(const QString& message);

 private:
  void onEvent(const kdata::DatasetEvent& e);

  DataSource* source_;
  kdata::Dataset* dataset_;
  int listener_ = 0;
  std::vector<Column> columns_;
  TextFunction text_;
};

// For a view over model whose current row the user moved to row: makes it the dataset's current
// row (nothing when the dataset is gone or closed, or the row is current already). When the
// dataset cannot move, or a detail of it cannot post its row as it follows, the dataset is put
// back on the row it was on, the error is shown in the error box over view and goBack is
// called with that row, so that the view returns to it.
void moveDatasetWithView(DatasetModel* model, int row, QWidget* view,
                         const std::function<void(int)>& goBack);

}  // namespace kui
