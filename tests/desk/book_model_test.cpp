// The cell book seen through the model of the topic tab's table view.
#include "desk/reports/book_model.h"

#include <gtest/gtest.h>

namespace {

using desk::BookModel;

TEST(BookModel, ShowsTheBookFromCellOneOneAndGrowsWithIt) {
  BookModel m;
  // An empty book still shows a grid of 200 rows by 100 columns; the cell at (260, 130) set below
  // lies beyond both, so the counts then become exactly its row and column.
  EXPECT_EQ(m.rowCount(), 200);
  EXPECT_EQ(m.columnCount(), 100);
  book::CellBook b;
  b.setText(1, 1, " 10А");
  b.setText(2, 3, "1");
  b.setText(260, 130, "далеко");
  m.setBook(b);
  EXPECT_EQ(m.rowCount(), 260);
  EXPECT_EQ(m.columnCount(), 130);
  EXPECT_EQ(m.data(m.index(0, 0)).toString(), " 10А");
  EXPECT_EQ(m.data(m.index(1, 2)).toString(), "1");
  EXPECT_EQ(m.data(m.index(259, 129)).toString(), "далеко");
  EXPECT_EQ(m.data(m.index(2, 1)).toString(), "");
  EXPECT_EQ(m.headerData(0, Qt::Vertical).toString(), "1");
  const struct {
    int column;
    const char* name;
  } names[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {256, "IV"}, {703, "AAA"}};
  for (const auto& n : names) EXPECT_EQ(BookModel::columnName(n.column), n.name) << n.column;
  EXPECT_EQ(m.headerData(2, Qt::Horizontal).toString(), "C");
}

TEST(BookModel, ATypedTextGoesIntoTheBookAndAnEmptyOneEmptiesTheCell) {
  BookModel m;
  int changed = 0;
  QObject::connect(&m, &BookModel::dataChanged, [&] { ++changed; });
  EXPECT_TRUE(m.flags(m.index(4, 4)) & Qt::ItemIsEditable);
  EXPECT_TRUE(m.setData(m.index(4, 4), "Исправлено"));
  // Model indexes count from 0 and book cells from 1, so index (4, 4) is cell (5, 5).
  EXPECT_EQ(m.book().text(5, 5), "Исправлено");
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(m.setData(m.index(4, 4), "Исправлено"));  // the same text changes nothing
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(m.setData(m.index(4, 4), ""));
  EXPECT_TRUE(m.book().isEmpty());
  EXPECT_FALSE(m.setData(QModelIndex(), "x"));
}

}  // namespace
