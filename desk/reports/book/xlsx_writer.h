// The xlsx workbook of a cell book, written through libxlsxwriter for the spreadsheet programs
// schools use today.
//
// One worksheet, "Лист1", with the same cells as the Excel 5.0 file: a whole-number text
// (wholeNumber() in cell_book.h) as a number, one with a decimal comma (decimalNumber()) as a
// number shown with as many decimals, every other text as a string (UTF-8, so nothing
// is lost to a code page). Limits of the format: 1,048,576 rows, 16,384 columns, 32,767
// characters in a cell; a book beyond them throws xbase::Error naming the cell.
//
// writeXlsx() creates or truncates the file at path itself; saveBook() (book_file.h) points it
// at a temporary file beside the target. Safe from any thread for distinct paths.
#pragma once

#include <QString>

#include "desk/reports/book/cell_book.h"

namespace book {

// Writes book to path. Throws xbase::Error with libxlsxwriter's reason (not naming the path;
// the caller does).
void writeXlsx(const CellBook& book, const QString& path);

}  // namespace book
