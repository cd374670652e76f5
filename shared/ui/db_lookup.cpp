/*
 * Shows one field of a list dataset in a drop-down or a list and keeps the entry shown in step
 * with the data. Both controls build a two-column model, text in column 0 and key in column 1, and
 * its signals bring them back to the right row. In the drop-down, sync() derives the entry from
 * the datasets, while choose() carries a user's choice the other way, moving the list dataset and
 * then writing the key. In the list, follow() and the selection handler do the same two jobs. A
 * syncing_ flag in each control marks selection changes made by the code.
 */
#include "shared/ui/db_lookup.h"

#include "shared/ui/message_box.h"

namespace kui {

namespace {

// Column 0 shows listField, column 1 holds keyField.
DatasetModel* makeModel(DataSource& list, const QString& keyField, const QString& listField,
                        QObject* parent) {
  auto* m = new DatasetModel(list, parent);
  Column shown, key;
  shown.field = listField;
  key.field = keyField;
  m->setColumns({shown, key});
  return m;
}

// Gives an invalid QVariant for a missing model or dataset, a row out of range (-1 when nothing is
// chosen), an unknown key field or a null key. Integers stay numbers; every other kind becomes
// text.
QVariant keyAt(const DatasetModel* m, int row) {
  if (!m || !m->dataset() || row < 0 || row >= m->rowCount()) return {};
  int f = m->fieldOf(1);
  if (f < 0) return {};
  kdata::Value v = m->dataset()->valueAt(row, f);
  if (v.isNull()) return {};
  if (v.kind() == kdata::Value::Kind::Integer) return QVariant::fromValue<qlonglong>(v.toInteger());
  return QString::fromStdString(v.toText());
}

}  // namespace

// --- DbLookupCombo ---

DbLookupCombo::DbLookupCombo(QWidget* parent) : QComboBox(parent) {
  // activated fires only for a user's choice, not for setCurrentIndex(), so sync() cannot set off
  // choose().
  connect(this, qOverload<int>(&QComboBox::activated), this, &DbLookupCombo::choose);
}

DbLookupCombo::~DbLookupCombo() { detachData(); }

void DbLookupCombo::detachData() {
  if (dataDataset_ && dataListener_) dataDataset_->removeListener(dataListener_);
  dataDataset_ = nullptr;
  dataListener_ = 0;
}

void DbLookupCombo::setListSource(DataSource& list, const QString& keyField,
                                  const QString& listField) {
  if (model_) model_->deleteLater();
  model_ = makeModel(list, keyField, listField, this);
  setModel(model_);
  setModelColumn(0);
  connect(model_, &DatasetModel::currentRowChanged, this, [this] { sync(); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { sync(); });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { sync(); });
  sync();
}

void DbLookupCombo::setDataField(DataSource& data, const QString& field) {
  detachData();
  data_ = &data;
  dataDataset_ = &data.dataset();
  dataField_ = field;
  dataListener_ = dataDataset_->addListener([this](const kdata::DatasetEvent& e) {
    // A dataset being destroyed is forgotten without removeListener(). With dataDataset_ null, the
    // sync() below goes over to following the list dataset's current row.
    if (e.kind == kdata::DatasetEvent::Kind::Destroyed) {
      dataDataset_ = nullptr;
      dataListener_ = 0;
      data_ = nullptr;
    }
    sync();
  });
  sync();
}

QVariant DbLookupCombo::keyValue() const { return keyAt(model_, currentIndex()); }

// With a data field bound, the entry comes from its key alone: a closed dataset, no current row, a
// null or an unmatched key leave the box blank (-1). Only an unbound box follows the list's
// current row.
void DbLookupCombo::sync() {
  if (syncing_ || !model_) return;
  syncing_ = true;
  int row = -1;
  if (dataDataset_) {
    // The entry whose key equals the data field.
    if (dataDataset_->isOpen() && dataDataset_->currentIndex() >= 0) {
      int f = dataDataset_->fieldIndex(dataField_.toStdString());
      if (f >= 0 && !dataDataset_->isNull(f)) {
        // Keys are compared as trimmed text, so an integer key 7 matches a character field holding
        // "7  ", though not "007". With duplicate keys the first row wins.
        QString want = QString::fromStdString(dataDataset_->asText(f)).trimmed();
        for (int r = 0; r < model_->rowCount(); ++r) {
          if (keyAt(model_, r).toString().trimmed() == want) {
            row = r;
            break;
          }
        }
      }
    }
  } else if (model_->dataset()) {
    row = model_->dataset()->currentIndex();
  }
  if (row >= model_->rowCount()) row = -1;
  setCurrentIndex(row);
  syncing_ = false;
}

void DbLookupCombo::choose(int row) {
  if (!model_ || !model_->dataset()) return;
  try {
    kdata::Dataset& list = *model_->dataset();
    // This move can trigger sync(), which puts the box back on the old key; the write below
    // therefore uses row, not currentIndex().
    if (list.isOpen() && row >= 0 && row != list.currentIndex()) list.moveTo(row);
    if (dataDataset_ && dataDataset_->isOpen() && row >= 0) {
      if (!dataDataset_->isEditing()) {
        if (!data_->autoEdit()) {
          sync();
          return;
        }
        dataDataset_->edit();
      }
      int f = dataDataset_->requireField(dataField_.toStdString());
      int kf = model_->fieldOf(1);
      // The dataset's own value is copied, not the QVariant of keyAt(), so its kind is not
      // narrowed to integer or text.
      dataDataset_->setValue(f, list.valueAt(row, kf));
    }
  } catch (const std::exception& e) {
    showError(this, e);
  }
  // Runs after a failure too, so the box shows the key the field really holds.
  sync();
}

// --- DbLookupList ---

DbLookupList::DbLookupList(QWidget* parent) : QListView(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void DbLookupList::setListSource(DataSource& list, const QString& keyField,
                                 const QString& listField) {
  if (model_) model_->deleteLater();
  model_ = makeModel(list, keyField, listField, this);
  setModel(model_);
  setModelColumn(0);
  connect(model_, &DatasetModel::currentRowChanged, this, &DbLookupList::follow);
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    if (model_->dataset()) follow(model_->dataset()->currentIndex());
  });
  // setModel() gives the view a new selection model, so this connection has to be made after it
  // and again for each new list source.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (syncing_ || !current.isValid()) return;
            moveDatasetWithView(model_, current.row(), this, [this](int row) { follow(row); });
          });
  follow(list.dataset().currentIndex());
}

QVariant DbLookupList::keyValue() const { return keyAt(model_, currentIndex().row()); }

void DbLookupList::follow(int row) {
  if (!model_ || !selectionModel()) return;
  syncing_ = true;
  if (row < 0 || row >= model_->rowCount()) {
    // clear() drops the current index as well as the selection, so keyValue() turns invalid.
    selectionModel()->clear();
  } else {
    QModelIndex idx = model_->index(row, 0);
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    scrollTo(idx);
  }
  syncing_ = false;
}

}  // namespace kui
