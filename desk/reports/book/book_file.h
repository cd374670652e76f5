// Saving a cell book to a file the teacher chose: which format a name asks for, and the write
// that leaves an existing file as it was when anything fails.
//
// saveBook() writes the whole file into a temporary file in the target's folder and renames it
// over the target only once it is complete, so a failed save (a full disk, a cell the format
// cannot hold, a folder that cannot be written) leaves the old file untouched and no temporary
// file behind. An existing file is replaced without a question (the save dialog has asked
// already); a replaced file keeps its permissions.
//
// Errors are xbase::Error whose message names the file, says why, and what to do, in Russian.
#pragma once

#include <QString>

#include "desk/reports/book/cell_book.h"

namespace book {

enum class BookFormat { Xls, Xlsx };

// The filters of the save dialog, in the order it offers them.
inline constexpr const char16_t* kXlsFilter = u"Excel 5.0 (*.xls)";
inline constexpr const char16_t* kXlsxFilter = u"Excel 2007 (*.xlsx)";

struct BookTarget {
  QString path;
  BookFormat format = BookFormat::Xls;
  bool operator==(const BookTarget&) const = default;
};

// The path and format for the name the user gave and the filter chosen: a name ending in .xls
// or .xlsx (any letter case) is written in that format as it stands; any other name gets the
// chosen filter's extension appended (the Excel 5.0 one when the filter is neither).
BookTarget bookTarget(const QString& name, const QString& selectedFilter);

// name made fit to propose as a file name in the save dialog: every path separator, every
// character Windows refuses in a name (: * ? " < > |) and every control character becomes '_',
// so that a text read from the tables (a class name) cannot point the dialog at another folder.
QString safeFileName(const QString& name);

// Writes book to path in format (see above).
void saveBook(const CellBook& book, const QString& path, BookFormat format);

}  // namespace book
