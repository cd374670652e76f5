#include "desk/reports/book/biff5_writer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "desk/reports/book/byte_writer.h"
#include "desk/reports/book/compound_file.h"
#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"

namespace book {

namespace {

constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kCodepage = 0x0042, kWindow1 = 0x003D,
                   kFont = 0x0031, kXf = 0x00E0, kStyle = 0x0293, kBoundsheet = 0x0085,
                   kDimensions = 0x0200, kLabel = 0x0204, kNumber = 0x0203, kRk = 0x027E,
                   kWindow2 = 0x023E, kFormat = 0x041E;
constexpr uint16_t kCellXf = 15;
// The cell formats of decimal numbers follow it: XF 16 + d - 1 shows d decimals, through the
// number format kFirstDecimalFormat + d - 1 ("0.0", "0.00", ...).
constexpr uint16_t kFirstDecimalFormat = 164;  // the first index of a workbook's own formats

// One record: its id, then its length, then what body writes.
template <typename Body>
void record(ByteWriter& out, uint16_t id, uint16_t length, Body body) {
  out.u16(id);
  out.u16(length);
  const size_t at = out.size();
  body();
  if (out.size() - at != length) throw std::logic_error("BIFF record length mismatch");
}

void bof(ByteWriter& out, uint16_t type) {
  record(out, kBof, 8, [&] {
    out.u16(0x0500);  // BIFF5
    out.u16(type);
    out.u16(0x096C);  // build identifier; readers want it non-zero
    out.u16(0x07C9);  // build year
  });
}

void eof(ByteWriter& out) {
  record(out, kEof, 0, [] {});
}

std::string cp1251(const QString& text) {
  return xbase::encode(xbase::CodePage::Cp1251, text.toStdString());
}

QString cellName(int row, int column) {
  return QStringLiteral("строка %1, столбец %2").arg(row).arg(column);
}

[[noreturn]] void refuse(const QString& message) { throw xbase::Error(message.toStdString()); }

void globals(ByteWriter& out, const std::string& sheetName, size_t& boundsheetOffsetAt) {
  bof(out, 0x0005);
  record(out, kCodepage, 2, [&] { out.u16(1251); });
  record(out, kWindow1, 18, [&] {
    out.u16(0);
    out.u16(0);
    out.u16(0x3000);
    out.u16(0x1E00);
    out.u16(0x0038);  // scroll bars and sheet tabs shown
    out.u16(0);       // active sheet
    out.u16(0);       // first visible tab
    out.u16(1);       // selected sheets
    out.u16(600);     // tab bar width
  });
  const std::string arial = "Arial";
  for (int i = 0; i < 5; ++i) {
    record(out, kFont, static_cast<uint16_t>(15 + arial.size()), [&] {
      out.u16(200);     // 10 points
      out.u16(0);       // no italic or strike-out
      out.u16(0x7FFF);  // automatic colour
      out.u16(400);     // normal weight
      out.u16(0);       // no escapement
      out.u8(0);        // no underline
      out.u8(2);        // swiss family
      out.u8(204);      // Cyrillic character set: the fallback of readers that skip CODEPAGE
      out.u8(0);
      out.u8(static_cast<uint8_t>(arial.size()));
      out.bytes(arial);
    });
  }
  // The number formats of the decimal cells.
  for (int d = 1; d <= kMaxDecimals; ++d) {
    const std::string code = "0." + std::string(d, '0');
    record(out, kFormat, static_cast<uint16_t>(3 + code.size()), [&] {
      out.u16(static_cast<uint16_t>(kFirstDecimalFormat + d - 1));
      out.u8(static_cast<uint8_t>(code.size()));
      out.bytes(code);
    });
  }
  // The 15 style formats and the cell format every cell refers to (XF 15), as Excel writes
  // them: font 0, General, bottom-aligned, no fill, no borders; then one cell format per count
  // of decimals, differing from XF 15 in its number format alone.
  for (int i = 0; i < 16 + kMaxDecimals; ++i) {
    record(out, kXf, 16, [&] {
      out.u16(0);
      out.u16(i < 16 ? 0 : static_cast<uint16_t>(kFirstDecimalFormat + i - 16));
      out.u16(i < 15 ? 0xFFF5 : 0x0001);
      out.u8(0x20);
      out.u8(i == 0 || i == 15 ? 0x00 : i > 15 ? 0x04 : 0xF4);
      out.u32(0x000020C0);
      out.u32(0);
    });
  }
  record(out, kStyle, 4, [&] {
    out.u16(0x8000);  // built-in, XF 0
    out.u8(0);        // Normal
    out.u8(0xFF);
  });
  record(out, kBoundsheet, static_cast<uint16_t>(7 + sheetName.size()), [&] {
    boundsheetOffsetAt = out.size();
    out.u32(0);  // the sheet's BOF offset, patched when known
    out.u8(0);   // visible
    out.u8(0);   // worksheet
    out.u8(static_cast<uint8_t>(sheetName.size()));
    out.bytes(sheetName);
  });
  eof(out);
}

// RK holds a whole number of 30 bits exactly; NUMBER every other.
void numberCell(ByteWriter& out, uint16_t row, uint16_t column, double v) {
  if (v >= -536870912.0 && v < 536870912.0) {
    const int32_t n = static_cast<int32_t>(v);
    record(out, kRk, 10, [&] {
      out.u16(row);
      out.u16(column);
      out.u16(kCellXf);
      out.u32((static_cast<uint32_t>(n) << 2) | 2u);
    });
    return;
  }
  record(out, kNumber, 14, [&] {
    out.u16(row);
    out.u16(column);
    out.u16(kCellXf);
    out.f64(v);
  });
}

void sheet(ByteWriter& out, const CellBook& book) {
  bof(out, 0x0010);
  // The used range: the first and one past the last row and column holding a cell (0-based).
  int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
  if (!book.isEmpty()) {
    firstRow = kXlsMaxRows;
    firstColumn = kXlsMaxColumns;
    book.forEach([&](int r, int c, const QString&) {
      firstRow = std::min(firstRow, r - 1);
      firstColumn = std::min(firstColumn, c - 1);
    });
    lastRow = book.rowCount();
    lastColumn = book.columnCount();
  }
  record(out, kDimensions, 10, [&] {
    out.u16(static_cast<uint16_t>(firstRow));
    out.u16(static_cast<uint16_t>(lastRow));
    out.u16(static_cast<uint16_t>(firstColumn));
    out.u16(static_cast<uint16_t>(lastColumn));
    out.u16(0);
  });
  book.forEach([&](int r, int c, const QString& text) {
    const auto row = static_cast<uint16_t>(r - 1);
    const auto column = static_cast<uint16_t>(c - 1);
    if (std::optional<double> n = wholeNumber(text)) {
      numberCell(out, row, column, *n);
      return;
    }
    if (std::optional<DecimalNumber> d = decimalNumber(text)) {
      record(out, kNumber, 14, [&] {
        out.u16(row);
        out.u16(column);
        out.u16(static_cast<uint16_t>(kCellXf + d->decimals));
        out.f64(d->value);
      });
      return;
    }
    const std::string bytes = cp1251(text);
    if (bytes.size() > kXlsMaxText) {
      refuse(QStringLiteral("в ячейке (%1) текст из %2 знаков, а Excel 5.0 вмещает в ячейку "
                            "не больше %3; сократите его или сохраните книгу в формате xlsx")
                 .arg(cellName(r, c))
                 .arg(bytes.size())
                 .arg(kXlsMaxText));
    }
    record(out, kLabel, static_cast<uint16_t>(8 + bytes.size()), [&] {
      out.u16(row);
      out.u16(column);
      out.u16(kCellXf);
      out.u16(static_cast<uint16_t>(bytes.size()));
      out.bytes(bytes);
    });
  });
  record(out, kWindow2, 10, [&] {
    out.u16(0x06B6);  // grid lines, headers, zeros, automatic grid colour, selected, active
    out.u16(0);
    out.u16(0);
    out.u32(0);
  });
  eof(out);
}

// Checks the book's size against the format's limits (a text's length is checked as it is
// encoded).
void checkLimits(const CellBook& book) {
  if (book.rowCount() > kXlsMaxRows) {
    refuse(QStringLiteral("в книге %1 строк, а Excel 5.0 вмещает не больше %2; "
                          "сохраните её в формате xlsx")
               .arg(book.rowCount())
               .arg(kXlsMaxRows));
  }
  if (book.columnCount() > kXlsMaxColumns) {
    refuse(QStringLiteral("в книге %1 столбцов, а Excel 5.0 вмещает не больше %2; "
                          "сохраните её в формате xlsx")
               .arg(book.columnCount())
               .arg(kXlsMaxColumns));
  }
}

}  // namespace

std::string biff5Stream(const CellBook& book) {
  checkLimits(book);
  ByteWriter out;
  size_t boundsheetOffsetAt = 0;
  globals(out, cp1251(QStringLiteral("Лист1")), boundsheetOffsetAt);
  out.patchU32(boundsheetOffsetAt, static_cast<uint32_t>(out.size()));
  sheet(out, book);
  if (out.size() < kMiniStreamCutoff) out.zeros(kMiniStreamCutoff - out.size());
  if (out.size() > kMaxStreamBytes) {
    refuse(QStringLiteral("книга занимает %1 байт, а файл Excel 5.0 вмещает не больше %2; "
                          "сохраните её в формате xlsx")
               .arg(out.size())
               .arg(kMaxStreamBytes));
  }
  return out.take();
}

std::string xlsFile(const CellBook& book) { return compoundFile("Book", biff5Stream(book)); }

}  // namespace book
