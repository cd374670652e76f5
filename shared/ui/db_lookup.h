// Lookup controls: a drop-down chooser (DbLookupCombo) and a list (DbLookupList) showing one
// field of a list dataset, keyed by another of its fields.
//
// Both follow the list dataset's current row, and choosing an entry moves it, so that every
// view of that dataset (another chooser, a grid, a detail dataset linked to it) follows the
// choice. A chooser may also be bound to a data field of another dataset (setDataField): it
// then shows the entry whose key equals that field, and choosing an entry writes its key into
// the field, starting an edit when the data source allows it.
#pragma once

#include <QComboBox>
#include <QListView>
#include <QString>
#include <QVariant>

#include "shared/ui/dataset_model.h"

namespace kui {

class DbLookupCombo : public QComboBox {
  Q_OBJECT

 public:
  explicit DbLookupCombo(QWidget* parent = nullptr);
  ~DbLookupCombo() override;

  // The entries: listField of every row of the list dataset, keyed by keyField.
  void setListSource(DataSource& list, const QString& keyField, const QString& listField);
  // Binds the chosen key to a field of another dataset's current row.
  void setDataField(DataSource& data, const QString& field);
  DatasetModel* listModel() const { return model_; }
  // The key of the entry shown (invalid when none).
  QVariant keyValue() const;
  // Chooses entry row as the user does.
  void choose(int row);

 private:
  void sync();
  void detachData();

  DatasetModel* model_ = nullptr;
  DataSource* data_ = nullptr;
  kdata::Dataset* dataDataset_ = nullptr;
  int dataListener_ = 0;
  QString dataField_;
  bool syncing_ = false;
};

class DbLookupList : public QListView {
  Q_OBJECT

 public:
  explicit DbLookupList(QWidget* parent = nullptr);

  void setListSource(DataSource& list, const QString& keyField, const QString& listField);
  DatasetModel* listModel() const { return model_; }
  QVariant keyValue() const;

 private:
  void follow(int row);

  DatasetModel* model_ = nullptr;
  bool syncing_ = false;
};

}  // namespace kui
