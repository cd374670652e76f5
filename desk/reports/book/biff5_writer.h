// The Excel 5.0 workbook (BIFF5 "Book" stream in a compound file) of a cell book, written by
// our own code after the record layouts readers of the format agree on.
//
// One worksheet, "Лист1", holding the book's used range: every non-empty cell, row by row. A
// cell whose text is a whole number (wholeNumber() in cell_book.h) is stored as a number (RK,
// or NUMBER beyond 30 bits), one with a decimal comma (decimalNumber()) as a NUMBER whose cell
// format shows as many decimals, every other text as a LABEL in Windows-1251; a character that
// Windows-1251 lacks is written as its nearest form or '?'. The globals carry what Excel 5.0
// needs of a file (five fonts with the Cyrillic character set, the 16 standard formats, the
// Normal style, CODEPAGE 1251), the sheet its DIMENSIONS and WINDOW2. A stream shorter than
// 4096 bytes is padded with zeros after its last EOF record, so that it lives in normal
// sectors (readers ignore the bytes after EOF).
//
// Limits of the format, checked before anything is written: rows up to 16,384, columns up to
// 256, a text of at most 255 characters, a stream of at most 7,087,104 bytes. A book beyond
// them throws xbase::Error naming the cell or the size in Russian, for the teacher to read.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>

#include "desk/reports/book/cell_book.h"

namespace book {

inline constexpr int kXlsMaxRows = 16384;
inline constexpr int kXlsMaxColumns = 256;
inline constexpr int kXlsMaxText = 255;

// The BIFF5 workbook stream (padded to at least 4096 bytes).
std::string biff5Stream(const CellBook& book);
// The bytes of the .xls file.
std::string xlsFile(const CellBook& book);

}  // namespace book
