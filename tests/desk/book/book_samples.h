// Books the writer tests save and read back: every kind of cell the reports put in a file, and
// what another program's reader should find in it.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "desk/reports/book/cell_book.h"

namespace book_test {

// Cyrillic texts, texts that look like numbers but are not whole numbers as a spreadsheet
// reads them, whole numbers on both sides of the 30-bit compact form, the longest text Excel
// 5.0 holds, and empty cells between and around the filled ones.
inline book::CellBook mixedBook() {
  book::CellBook b;
  const std::vector<std::vector<QString>> rows = {
      {"Годовая (отчет)  10А", "", "Ёлкин Пётр", "1", "0", "-7"},
      {"536870911", "536870912", "-536870912", "-536870913", "999999999999999", "1234567890123456"},
      {"007", "-0", "+5", " 5", "1.5", "1e3"},
      {"Текст, с \"кавычками\"", QString(255, QChar(u'Щ')), "€ и № — «ёлка»", "a\tb"},
  };
  for (int r = 0; r < int(rows.size()); ++r) {
    for (int c = 0; c < int(rows[r].size()); ++c) b.setText(r + 1, c + 1, rows[r][c]);
  }
  b.setText(6, 10, "последняя");
  return b;
}

// rows x columns cells; every seventh is left empty, every third holds a text, the others
// whole numbers of up to nine digits.
inline book::CellBook gridBook(int rows, int columns) {
  book::CellBook b;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const int k = r * 131 + c * 17;
      if (k % 7 == 0) continue;
      if (k % 3 == 0) {
        b.setText(r, c, QStringLiteral("Ученик %1 «%2»").arg(r).arg(c));
      } else {
        b.setText(r, c, QString::number((k * 7919LL) % 1000000007 - (c % 2 ? 0 : 500000000)));
      }
    }
  }
  return b;
}

}  // namespace book_test
