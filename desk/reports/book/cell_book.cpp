#include "desk/reports/book/cell_book.h"

#include <algorithm>
#include <stdexcept>

namespace book {

QString CellBook::text(int row, int column) const {
  auto it = cells_.find({row, column});
  return it == cells_.end() ? QString() : it->second;
}

void CellBook::setText(int row, int column, const QString& text) {
  if (row < 1 || column < 1) {
    throw std::out_of_range("cell (" + std::to_string(row) + ", " + std::to_string(column) +
                            ") lies outside the book: rows and columns count from 1");
  }
  if (text.isEmpty()) {
    if (cells_.erase({row, column}) && column >= columns_) columns_ = -1;
    return;
  }
  const std::pair<int, int> at{row, column};
  // A fill sets its cells row by row, left to right: each new cell then goes in at the end.
  if (cells_.empty() || cells_.rbegin()->first < at) {
    cells_.emplace_hint(cells_.end(), at, text);
  } else {
    cells_[at] = text;
  }
  if (columns_ >= 0) columns_ = std::max(columns_, column);
}

int CellBook::rowCount() const { return cells_.empty() ? 0 : cells_.rbegin()->first.first; }

int CellBook::columnCount() const {
  if (cells_.empty()) return 0;
  if (columns_ < 0) {
    // Recounted only after the rightmost cell was emptied; a fill never pays for it.
    int n = 0;
    for (const auto& [at, text] : cells_) n = std::max(n, at.second);
    columns_ = n;
  }
  return columns_;
}

void CellBook::forEach(
    const std::function<void(int row, int column, const QString& text)>& visit) const {
  for (const auto& [at, text] : cells_) visit(at.first, at.second, text);
}

std::optional<double> wholeNumber(const QString& text) {
  // Read by hand: every cell of a saved book passes here.
  const QChar* d = text.constData();
  const qsizetype n = text.size();
  const bool negative = n > 0 && d[0] == u'-';
  const qsizetype first = negative ? 1 : 0;
  const qsizetype digits = n - first;
  if (digits < 1 || digits > 15) return std::nullopt;
  if (d[first] == u'0' && (digits > 1 || negative)) return std::nullopt;
  // For "-120", first is 1 and v runs 1, 12, 120, giving -120.0; 15 digits cannot overflow
  // int64_t.
  int64_t v = 0;
  for (qsizetype i = first; i < n; ++i) {
    const char16_t c = d[i].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c - u'0');
  }
  return static_cast<double>(negative ? -v : v);
}

std::optional<DecimalNumber> decimalNumber(const QString& text) {
  const qsizetype comma = text.indexOf(u',');
  if (comma < 0) return std::nullopt;
  const QString whole = text.left(comma), fraction = text.mid(comma + 1);
  const bool negative = whole.startsWith(u'-');
  const QString digits = negative ? whole.mid(1) : whole;
  if (digits.isEmpty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == u'0')) {
    return std::nullopt;
  }
  if (fraction.isEmpty() || fraction.size() > kMaxDecimals) return std::nullopt;
  for (const QString& part : {digits, fraction}) {
    for (QChar c : part) {
      if (c < u'0' || c > u'9') return std::nullopt;
    }
  }
  // The C locale's reading of the same digits with a point: the nearest double.
  const double v = (digits + u'.' + fraction).toDouble();
  if (negative && v == 0) return std::nullopt;
  return DecimalNumber{negative ? -v : v, static_cast<int>(fraction.size())};
}

}  // namespace book
