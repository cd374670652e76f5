// BookModel: the cell book as Qt's model/view classes see it, for the book shown on "По теме".
//
// The model owns the book that both spreadsheet reports fill and save. It shows at least the
// 200 rows and 100 columns a topic report uses, more when the book holds cells further out;
// columns are headed A, B, ... Z, AA, ... and rows 1, 2, ... as in a spreadsheet. Model row r and
// column c show book cell (r + 1, c + 1). Every cell may be edited: the typed text goes into the
// book (an empty text empties the cell), so a teacher can mend a cell before saving.
//
// setBook() replaces the whole book and resets the views. Belongs to the user-interface thread.
#pragma once

#include <QAbstractTableModel>

#include "desk/reports/book/cell_book.h"

namespace desk {

class BookModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kShownRows = 200;
  static constexpr int kShownColumns = 100;

  explicit BookModel(QObject* parent = nullptr);

  const book::CellBook& book() const { return book_; }
  void setBook(book::CellBook book);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The spreadsheet name of a column counted from 1: 1 "A", 26 "Z", 27 "AA".
  static QString columnName(int column);

 private:
  book::CellBook book_;
};

}  // namespace desk
