/*
 * Answers Qt's views straight from the held book, with no second copy of the cells, so data()
 * returns an edit as soon as setData() has stored it. Sizes are worked out from the book's used
 * range at each call.
 */
#include "desk/reports/book_model.h"

#include <algorithm>

namespace desk {

BookModel::BookModel(QObject* parent) : QAbstractTableModel(parent) {}

// The reset brackets the swap because the new book may differ in size and in every cell, which
// leaves old indexes meaningless.
void BookModel::setBook(book::CellBook book) {
  beginResetModel();
  book_ = std::move(book);
  endResetModel();
}

// A valid parent is a cell, and cells of a table have no children.
int BookModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max(kShownRows, book_.rowCount());
}

int BookModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max(kShownColumns, book_.columnCount());
}

QVariant BookModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  return book_.text(index.row() + 1, index.column() + 1);
}

bool BookModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  const QString text = value.toString();
  // Unchanged text is accepted without a write or a signal.
  if (text == book_.text(index.row() + 1, index.column() + 1)) return true;
  book_.setText(index.row() + 1, index.column() + 1, text);
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

Qt::ItemFlags BookModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant BookModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  return orientation == Qt::Horizontal ? columnName(section + 1) : QString::number(section + 1);
}

QString BookModel::columnName(int column) {
  QString name;
  // Letters run from 1 to 26 with no zero digit, hence n - 1 at both steps: 28 gives 'B', then n =
  // 1 gives 'A', so "AB". A column below 1 gives an empty name.
  for (int n = column; n > 0; n = (n - 1) / 26) name.prepend(QChar(u'A' + (n - 1) % 26));
  return name;
}

}  // namespace desk
