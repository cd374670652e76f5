/*
 * Writes each stored cell of a book to a one-sheet xlsx file through libxlsxwriter. An oversized
 * book is refused before the workbook is created. After that, errors are only noted while cells
 * are written, because the workbook must be closed before anything is thrown.
 */
#include "desk/reports/book/xlsx_writer.h"

#include <xlsxwriter.h>

#include <array>
#include <string>

#include "shared/xbase/error.h"

namespace book {

namespace {

[[noreturn]] void refuse(const QString& message) { throw xbase::Error(message.toStdString()); }

}  // namespace

void writeXlsx(const CellBook& book, const QString& path) {
  // This also guards the casts below: lxw_col_t has 16 bits, so column 65,537 would wrap round to
  // the first one.
  if (book.rowCount() > LXW_ROW_MAX || book.columnCount() > LXW_COL_MAX) {
    refuse(QStringLiteral("книга в %1 строк и %2 столбцов не помещается на лист xlsx")
               .arg(book.rowCount())
               .arg(book.columnCount()));
  }
  const QByteArray file = path.toUtf8();
  lxw_workbook* wb = workbook_new(file.constData());
  if (!wb) refuse(QStringLiteral("файл не удалось создать"));
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Лист1");
  // A sheet that could not be added counts as a failure from the start, so the visitor never
  // writes through a null ws.
  lxw_error failed = ws ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
  int badRow = 0, badColumn = 0;
  // The number format of each count of decimals, made when a cell first needs it.
  std::array<lxw_format*, kMaxDecimals + 1> decimals{};
  book.forEach([&](int r, int c, const QString& text) {
    // forEach() cannot be stopped early, so after the first failure the remaining cells are passed
    // over and badRow and badColumn keep that cell's place.
    if (failed != LXW_NO_ERROR) return;
    const auto row = static_cast<lxw_row_t>(r - 1);
    const auto column = static_cast<lxw_col_t>(c - 1);
    if (std::optional<double> n = wholeNumber(text)) {
      failed = worksheet_write_number(ws, row, column, *n, nullptr);
    } else if (std::optional<DecimalNumber> d = decimalNumber(text)) {
      // decimalNumber() yields 1 to kMaxDecimals decimals, so the index stays in range; "0,50"
      // takes slot 2 with the format "0.00".
      lxw_format*& f = decimals[d->decimals];
      if (!f) {
        f = workbook_add_format(wb);
        format_set_num_format(f, ("0." + std::string(d->decimals, '0')).c_str());
      }
      failed = worksheet_write_number(ws, row, column, d->value, f);
    } else {
      failed = worksheet_write_string(ws, row, column, text.toUtf8().constData(), nullptr);
    }
    if (failed != LXW_NO_ERROR) {
      badRow = r;
      badColumn = c;
    }
  });
  // The workbook is closed (and freed) whatever happened; a failed cell is reported first.
  const lxw_error closed = workbook_close(wb);
  if (failed != LXW_NO_ERROR) {
    refuse(QStringLiteral("ячейку (строка %1, столбец %2) не удалось записать: %3")
               .arg(badRow)
               .arg(badColumn)
               .arg(QString::fromUtf8(lxw_strerror(failed))));
  }
  if (closed != LXW_NO_ERROR) refuse(QString::fromUtf8(lxw_strerror(closed)));
}

}  // namespace book
