/*
 * Presents a dataset as a Qt table model and carries edits back to it. Dataset events arrive in
 * onEvent and become model resets, dataChanged or the model's own signals. Reads go from a model
 * column through fieldOf to a dataset field, then to text. Writes go through setData, which checks
 * columnEditable, lets beginRowEdit make the row current and editable, and only then sets the
 * field. The dataset pointer turns null when the dataset is destroyed, so the methods test it
 * before use.
 */
#include "shared/ui/dataset_model.h"

#include "shared/ui/message_box.h"
#include "shared/xbase/error.h"

namespace kui {

using kdata::Value;

DatasetModel::DatasetModel(DataSource& source, QObject* parent)
    : QAbstractTableModel(parent), source_(&source), dataset_(&source.dataset()) {
  listener_ = dataset_->addListener([this](const kdata::DatasetEvent& e) { onEvent(e); });
}

DatasetModel::~DatasetModel() {
  // After a Destroyed event the pointer is null and there is no dataset left to unregister from.
  if (dataset_) dataset_->removeListener(listener_);
}

void DatasetModel::onEvent(const kdata::DatasetEvent& e) {
  using K = kdata::DatasetEvent::Kind;
  switch (e.kind) {
    case K::RowsChanged:
      beginResetModel();
      endResetModel();
      break;
    case K::CurrentChanged:
      emit currentRowChanged(e.row);
      break;
    case K::FieldChanged: {
      // An event may name no row, or one outside the visible rows; no valid index could be built
      // for it.
      if (e.row < 0 || e.row >= rowCount()) break;
      int first = 0, last = columnCount() - 1;
      // A negative field means that the whole row changed, which is announced as one range below.
      if (e.field >= 0) {
        // Only the columns showing that field.
        for (int c = 0; c < columnCount(); ++c) {
          // The loop does not stop at the first match, since setColumns may show the same field in
          // several columns.
          if (fieldOf(c) == e.field) emit dataChanged(index(e.row, c), index(e.row, c));
        }
        break;
      }
      if (last >= first) emit dataChanged(index(e.row, first), index(e.row, last));
      break;
    }
    case K::StateChanged:
      emit stateChanged();
      break;
    case K::Destroyed:
      beginResetModel();
      // Cleared inside the reset, so that views asking again afterwards find zero rows and do not
      // reach the destroyed dataset.
      dataset_ = nullptr;
      endResetModel();
      break;
  }
}

void DatasetModel::setColumns(std::vector<Column> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  endResetModel();
}

void DatasetModel::setDisplayText(TextFunction text) {
  beginResetModel();
  text_ = std::move(text);
  endResetModel();
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
  // A table's cells have no children, so a valid parent has no columns; rowCount follows the same
  // rule.
  if (parent.isValid()) return 0;
  if (!columns_.empty()) return static_cast<int>(columns_.size());
  return dataset_ ? dataset_->fieldCount() : 0;
}

Column DatasetModel::column(int column) const {
  if (!columns_.empty()) {
    if (column < 0 || column >= static_cast<int>(columns_.size())) return {};
    return columns_[column];
  }
  if (!dataset_ || column < 0 || column >= dataset_->fieldCount()) return {};
  Column c;
  c.field = QString::fromStdString(dataset_->fields()[column].name);
  return c;
}

// With no column list the model column is itself the field number. Otherwise the field is looked
// up by name on each call, so the result follows the dataset's present fields.
int DatasetModel::fieldOf(int column) const {
  if (!dataset_ || column < 0 || column >= columnCount()) return -1;
  if (columns_.empty()) return column;
  return dataset_->fieldIndex(columns_[column].field.toStdString());
}

int DatasetModel::columnOfField(const QString& field) const {
  for (int c = 0; c < columnCount(); ++c) {
    if (column(c).field.compare(field, Qt::CaseInsensitive) == 0) return c;
  }
  return -1;
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !dataset_) return 0;
  return dataset_->recordCount();
}

QString DatasetModel::displayText(const Value& v, const kdata::FieldInfo& info) {
  // A picture is empty only when the value is null and also carries no bytes; a memo is judged by
  // its bytes alone.
  if (info.xbaseType == 'G') return v.isNull() && v.bytes().empty() ? QString() : "(GRAPHIC)";
  if (info.xbaseType == 'M') return v.bytes().empty() ? QString() : "(MEMO)";
  switch (v.kind()) {
    case Value::Kind::Null:
      return QString();
    case Value::Kind::Date:
      return QString::fromStdString(kdata::dateText(v.toDate()));
    default:
      return QString::fromStdString(v.toText());
  }
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
  // Answered before the dataset is tested, because alignment comes from the column description and
  // needs no row.
  if (role == Qt::TextAlignmentRole && index.isValid()) {
    Qt::Alignment a = column(index.column()).alignment;
    if (a) return QVariant::fromValue(int(a | Qt::AlignVCenter));
    return {};
  }
  if (!dataset_ || !index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) {
    return {};
  }
  int f = fieldOf(index.column());
  if (f < 0 || index.row() >= dataset_->recordCount()) return {};
  try {
    Value v = dataset_->valueAt(index.row(), f);
    const kdata::FieldInfo& info = dataset_->fields()[f];
    // The edit text of a memo must be its real content: with the "(MEMO)" placeholder an editor
    // would open on that word and could store it.
    if (role == Qt::EditRole && info.xbaseType == 'M') return QString::fromStdString(v.toText());
    // Both roles share this text, including one from setDisplayText, so setData compares typed
    // text with what the cell shows.
    return text_ ? text_(v, info) : displayText(v, info);
  } catch (const xbase::Error&) {
    return {};  // a row that cannot be read shows blank; the dataset reports on its own moves
  }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal) {
    Qt::Alignment a = column(section).titleAlignment;
    // Without a title alignment the request falls through to the base class and its default.
    if (a) return QVariant::fromValue(int(a | Qt::AlignVCenter));
  }
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (orientation == Qt::Vertical) return {};
  Column c = column(section);
  return c.title.isEmpty() ? c.field : c.title;
}

bool DatasetModel::columnEditable(int column) const {
  if (!dataset_ || !dataset_->isOpen() || !dataset_->canModify()) return false;
  int f = fieldOf(column);
  if (f < 0 || this->column(column).readOnly) return false;
  char t = dataset_->fields()[f].xbaseType;
  if (t == 'G') return false;  // pictures come through the picture box, not as text
  // With autoEdit off, cells become editable only while the dataset is already being edited.
  return source_->autoEdit() || dataset_->isEditing();
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && columnEditable(index.column())) f |= Qt::ItemIsEditable;
  return f;
}

bool DatasetModel::beginRowEdit(int row) {
  if (!dataset_) return false;
  try {
    // The move comes first because edit() works on the current row, and the editing state is
    // tested only afterwards, as it must be that of the new row.
    if (dataset_->currentIndex() != row && !dataset_->moveTo(row)) return false;
    if (!dataset_->isEditing()) {
      if (!source_->autoEdit()) return false;
      dataset_->edit();
    }
    return true;
  } catch (const std::exception& e) {
    emit failed(errorText(e));
    return false;
  }
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!dataset_ || !index.isValid() || role != Qt::EditRole) return false;
  int f = fieldOf(index.column());
  if (f < 0 || !columnEditable(index.column())) return false;
  QString text = value.toString();
  // Tested before beginRowEdit, so that committing an unchanged cell neither moves the dataset nor
  // starts an edit.
  if (text == data(index, Qt::EditRole).toString()) return true;  // nothing changed
  if (!beginRowEdit(index.row())) return false;
  try {
    const kdata::FieldInfo& info = dataset_->fields()[f];
    // Text goes in as typed; the dataset converts it for numeric, date and logical fields.
    if (text.trimmed().isEmpty() && info.kind != Value::Kind::Text &&
        info.kind != Value::Kind::Blob) {
      // Blank input clears a number, date or logical to null; in text and blob fields it is stored
      // as typed, so an empty string stays distinct from null.
      dataset_->setNull(f);
    } else {
      dataset_->setText(f, text.toStdString());
    }
    return true;
  } catch (const std::exception& e) {
    emit failed(errorText(e));
    return false;
  }
}

void moveDatasetWithView(DatasetModel* model, int row, QWidget* view,
                         const std::function<void(int)>& goBack) {
  if (!model->dataset()) return;
  kdata::Dataset& ds = *model->dataset();
  // Also ends the loop in which the dataset's move makes the view select the row that is already
  // current.
  if (!ds.isOpen() || ds.currentIndex() == row) return;
  // Remembered before the move, because moveTo can throw with the current row already changed.
  // Going from row 3 to row 7, a refusal may leave the dataset on 7, and this value brings it back
  // to 3.
  const int before = ds.currentIndex();
  try {
    ds.moveTo(row);
  } catch (const std::exception& e) {
    // A detail that could not post its row as the master moved (a pupil being typed when
    // another class is chosen) leaves the master on the new row: it goes back to the row the
    // detail still belongs to, whose refusal has just been shown.
    if (ds.currentIndex() != before && before >= 0) {
      try {
        ds.moveTo(before);
      } catch (const std::exception&) {
        // The same refusal again as the detail follows the master back; it was shown above.
      }
    }
    showError(view, e);
    // Passes the row the dataset is really on, not the remembered one, so view and dataset agree
    // even if the way back failed too.
    goBack(ds.currentIndex());
  }
}

}  // namespace kui
