#include "shared/xbase/record.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/c_numbers.h"
#include "shared/xbase/error.h"
#include "shared/xbase/field_kind.h"

namespace xbase {

namespace {

bool isBinaryType(char type, int length) {
  switch (type) {
    case 'I':
    case 'Y':
    case 'T':
      return true;
    case 'B':
      return length == 8;
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      return length == 4;
    default:
      return false;
  }
}

bool allOf(std::string_view s, char c) {
  for (char x : s) {
    if (x != c) return false;
  }
  return true;
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// The number a text field holds, as strtod reads it after trimming and with ',' taken for '.';
// blank, FoxPro's overflow fill ('*') or no number at all read as 0.
double numberText(std::string_view raw) {
  std::string_view t = trimSpaces(raw);
  if (t.empty() || t.front() == '*') return 0;
  std::string s(t);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  char* end = nullptr;
  double v = strtodC(s.c_str(), &end);
  return end == s.c_str() ? 0 : v;
}

// A field in the plain form numeric fields hold: blanks or NULs around an optional sign, digits
// and at most one separator ('.' or ','), with 1 to 15 digits in all. Its digits then form an
// integer below 2^53, which a double holds exactly, so the value and its rounding come from
// integer arithmetic alone and equal what strtod and llround give (see the record tests).
struct PlainDecimal {
  static constexpr int kMaxDigits = 15;
  uint64_t digits = 0;  // all digits as one integer
  int scale = 0;        // how many of them follow the separator
  bool negative = false;

  double value() const {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // One correctly rounded division of two exact values: the double nearest the decimal.
    double v = static_cast<double>(digits);
    if (scale > 0) v /= kPow10[scale];
    return negative ? -v : v;
  }
  // Rounded half away from zero, as llround does.
  int64_t rounded() const {
    static constexpr uint64_t kPow10[] = {1,
                                          10,
                                          100,
                                          1000,
                                          10000,
                                          100000,
                                          1000000,
                                          10000000,
                                          100000000,
                                          1000000000,
                                          10000000000,
                                          100000000000,
                                          1000000000000,
                                          10000000000000,
                                          100000000000000,
                                          1000000000000000};
    if (scale == 0) return negative ? -static_cast<int64_t>(digits) : static_cast<int64_t>(digits);
    const uint64_t unit = kPow10[scale];
    uint64_t q = digits / unit;
    if (2 * (digits % unit) >= unit) ++q;
    return negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
  }
};

// Reads raw into d when it has the plain form; false otherwise (the caller then reads it with
// numberText, which also answers the blank field).
bool readPlainDecimal(std::string_view raw, PlainDecimal& d) {
  const char* p = raw.data();
  const char* e = p + raw.size();
  while (p < e && (*p == ' ' || *p == '\0')) ++p;
  while (e > p && (e[-1] == ' ' || e[-1] == '\0')) --e;
  if (p < e && (*p == '-' || *p == '+')) {
    d.negative = *p == '-';
    ++p;
  }
  int count = 0;
  const char* separator = nullptr;
  uint64_t v = 0;
  for (; p < e; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - '0';
    if (digit <= 9) {
      v = v * 10 + digit;  // may wrap past 15 digits; the count then refuses the value
      ++count;
    } else if ((*p == '.' || *p == ',') && !separator) {
      separator = p;
    } else {
      return false;
    }
  }
  if (count == 0 || count > PlainDecimal::kMaxDigits) return false;
  d.digits = v;
  d.scale = separator ? static_cast<int>(e - separator - 1) : 0;
  return true;
}

// The form the engine and FoxPro write an integer in: blanks, then up to 8 digits that end the
// field, the field at least 8 wide (all blanks reads as 0, as the blank field does). Read with a
// few word operations on its last 8 bytes, without a branch per character: a scan reads
// millions of them. False for any other form.
inline bool readRightAlignedDigits(std::string_view raw, uint64_t& value) {
  constexpr uint64_t kEach = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  constexpr uint64_t kLow7 = 0x7F * kEach, kBlanks = 0x20 * kEach;
  const size_t width = raw.size();
  if (width < 8) return false;
  // The characters before the last 8 must be blanks.
  if (width <= 16) {
    if (width > 8) {
      uint64_t head;
      std::memcpy(&head, raw.data(), 8);
      const uint64_t headMask = width == 16 ? ~0ULL : (uint64_t(1) << (8 * (width - 8))) - 1;
      if ((head ^ kBlanks) & headMask) return false;
    }
  } else {
    for (size_t i = 0; i + 8 < width; ++i) {
      if (raw[i] != ' ') return false;
    }
  }
  uint64_t x;
  std::memcpy(&x, raw.data() + width - 8, 8);  // byte 0 is the first of the 8 characters
  // The high bit of each byte from '0' to '9' (bytes from 0x80 up have it in `above`).
  const uint64_t atLeastZero = (x & kLow7) + 0x50 * kEach;
  const uint64_t above = ((x & kLow7) + 0x46 * kEach) | x;
  const uint64_t digits = atLeastZero & ~above & kHigh;
  // The digits run from the first of them to the end, and the bytes before them are blanks.
  const uint64_t lowest = digits & (0 - digits);
  const uint64_t before = (lowest >> 7) - 1;  // every bit of the bytes below the first digit
  if ((digits | (before & kHigh)) != kHigh || ((x ^ kBlanks) & before) != 0) return false;
  // A blank's low nibble is 0; the digits' low nibbles combined pairwise, most significant first.
  uint64_t v = x & (0x0F * kEach);
  v = (v * (10 * 256 + 1)) >> 8 & 0x00FF00FF00FF00FFULL;
  v = (v * (100 * 65536 + 1)) >> 16 & 0x0000FFFF0000FFFFULL;
  v = (v * (10000 * 4294967296ULL + 1)) >> 32;
  value = v;
  return true;
}

// days from 1970-01-01 of a civil date (Howard Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

int64_t julianDay(const Date& d) { return daysFromCivil(d.year, d.month, d.day) + 2440588; }

Date fromJulianDay(int64_t jdn) {
  int64_t z = jdn - 2440588 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Date{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

FieldList::FieldList(std::vector<FieldDef> fields, CodePage page, char memoKind)
    : fields_(std::move(fields)), page_(page), memoKind_(memoKind) {
  for (auto& f : fields_) {
    f.offset = recordLength_;  // offsets are computed from lengths, never trusted from the file
    recordLength_ += f.length;
  }
}

int FieldList::indexOf(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (sameNameNoCase(fields_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

Record::Record(std::shared_ptr<const FieldList> fields) : fields_(std::move(fields)) {
  bytes_.assign(fields_->recordLength(), ' ');
  for (size_t i = 0; i < fields_->size(); ++i) {
    const FieldDef& f = (*fields_)[i];
    if (isBinaryType(f.type, f.length)) std::memset(&bytes_[f.offset], 0, f.length);
  }
}

Record::Record(std::shared_ptr<const FieldList> fields, std::string bytes)
    : fields_(std::move(fields)), bytes_(std::move(bytes)) {
  bytes_.resize(fields_->recordLength(), ' ');
}

std::string_view Record::rawField(int field) const {
  const FieldDef& f = (*fields_)[field];
  return std::string_view(bytes_).substr(f.offset, f.length);
}

std::string Record::fieldName(int field) const { return (*fields_)[field].name; }

bool Record::isBlank(int field) const {
  const FieldDef& f = (*fields_)[field];
  std::string_view raw = rawField(field);
  if (isBinaryType(f.type, f.length)) return allOf(raw, '\0');
  if (f.type == 'D') return trimSpaces(raw).empty() || raw == "00000000";
  return trimSpaces(raw).empty();
}

int64_t Record::integer(int field) const {
  const FieldDef& f = (*fields_)[field];
  // The bytes always hold the whole row (the constructors and load size them), so the field is
  // taken without rawField's bounds check: a scan reads millions of fields.
  const std::string_view raw(bytes_.data() + f.offset, f.length);
  uint64_t digits;
  if (f.type == 'N' && readRightAlignedDigits(raw, digits)) return static_cast<int64_t>(digits);
  switch (f.type) {
    case 'I':
      return static_cast<int32_t>(readLE32(raw.data()));
    case 'Y':
      return static_cast<int64_t>(readLE64(raw.data())) / 10000;
    case 'L':
      return logical(field).value_or(false) ? 1 : 0;
    case 'B':
      if (f.length == 8) return static_cast<int64_t>(number(field));
      break;
    default:
      break;
  }
  if (readRightAlignedDigits(raw, digits)) return static_cast<int64_t>(digits);
  PlainDecimal d;
  if (readPlainDecimal(raw, d)) return d.rounded();
  double v = numberText(raw);
  if (!std::isfinite(v)) return 0;
  return static_cast<int64_t>(std::llround(v));
}

double Record::number(int field) const {
  const FieldDef& f = (*fields_)[field];
  std::string_view raw = rawField(field);
  switch (f.type) {
    case 'I':
      return static_cast<double>(static_cast<int32_t>(readLE32(raw.data())));
    case 'Y':
      return static_cast<double>(static_cast<int64_t>(readLE64(raw.data()))) / 10000.0;
    case 'B':
      if (f.length == 8) {
        double d;
        std::memcpy(&d, raw.data(), 8);
        return d;
      }
      break;
    case 'L':
      return logical(field).value_or(false) ? 1 : 0;
    default:
      break;
  }
  uint64_t digits;
  if (readRightAlignedDigits(raw, digits)) return static_cast<double>(digits);
  PlainDecimal d;
  if (readPlainDecimal(raw, d)) return d.value();
  return numberText(raw);
}

std::string Record::text(int field) const {
  const FieldDef& f = (*fields_)[field];
  std::string_view raw = rawField(field);
  switch (f.type) {
    case 'C': {
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.remove_suffix(1);
      return decode(fields_->codePage(), raw);
    }
    case 'N':
    case 'F':
      return std::string(trimSpaces(raw));
    case 'D': {
      auto d = date(field);
      if (!d) return {};
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->year, d->month, d->day);
      return buf;
    }
    case 'L': {
      auto l = logical(field);
      return l ? (*l ? "T" : "F") : "";
    }
    case 'I':
    case 'Y':
      return std::to_string(integer(field));
    case 'B':
      if (f.length == 8) {
        return formatGeneral(number(field));
      }
      return std::string(trimSpaces(raw));
    case 'T': {
      if (isBlank(field)) return {};
      int64_t jdn = static_cast<int32_t>(readLE32(raw.data()));
      int64_t ms = static_cast<int32_t>(readLE32(raw.data() + 4));
      Date d = fromJulianDay(jdn);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                    static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                    static_cast<int>(ms / 1000 % 60));
      return buf;
    }
    default:
      return std::string(trimSpaces(raw));
  }
}

std::optional<Date> Record::date(int field) const {
  const FieldDef& f = (*fields_)[field];
  std::string_view raw = rawField(field);
  if (f.type == 'T') {
    if (isBlank(field)) return std::nullopt;
    return fromJulianDay(static_cast<int32_t>(readLE32(raw.data())));
  }
  if (raw.size() < 8) return std::nullopt;
  int y = 0, m = 0, d = 0;
  auto num = [&](size_t pos, size_t n, int& out) {
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (raw[i] < '0' || raw[i] > '9') return false;
      out = out * 10 + (raw[i] - '0');
    }
    return true;
  };
  if (!num(0, 4, y) || !num(4, 2, m) || !num(6, 2, d)) return std::nullopt;
  if (y == 0 && m == 0 && d == 0) return std::nullopt;
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  return Date{y, m, d};
}

std::optional<bool> Record::logical(int field) const {
  std::string_view raw = rawField(field);
  if (raw.empty()) return std::nullopt;
  switch (raw[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      return false;
    default:
      return std::nullopt;
  }
}

uint32_t Record::memoBlock(int field) const {
  const FieldDef& f = (*fields_)[field];
  std::string_view raw = rawField(field);
  if (f.length == 4) return readLE32(raw.data());
  std::string_view t = trimSpaces(raw);
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() ? v : 0;
}

void Record::put(int field, std::string_view bytes) {
  const FieldDef& f = (*fields_)[field];
  std::memcpy(&bytes_[f.offset], bytes.data(), std::min<size_t>(bytes.size(), f.length));
}

void Record::setInteger(int field, int64_t v) {
  const FieldDef& f = (*fields_)[field];
  switch (f.type) {
    case 'I':
      writeLE32(&bytes_[f.offset], static_cast<uint32_t>(v));
      return;
    case 'Y':
      writeLE64(&bytes_[f.offset], static_cast<uint64_t>(v * 10000));
      return;
    case 'L':
      setLogical(field, v != 0);
      return;
    case 'N':
    case 'F':
      break;
    case 'B':
      if (f.length == 8) {
        setNumber(field, static_cast<double>(v));
        return;
      }
      [[fallthrough]];
    default:
      throw Error("field " + fieldName(field) + " does not hold a number");
  }
  if (f.decimals > 0) {
    setNumber(field, static_cast<double>(v));
    return;
  }
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) > f.length) {
    throw Error("value " + s + " does not fit the field " + fieldName(field));
  }
  std::string padded(f.length - s.size(), ' ');
  put(field, padded + s);
}

void Record::setNumber(int field, double v) {
  const FieldDef& f = (*fields_)[field];
  if (f.type == 'B' && f.length == 8) {
    std::memcpy(&bytes_[f.offset], &v, 8);
    return;
  }
  if (f.type == 'I' || f.type == 'Y' || f.type == 'L') {
    setInteger(field, static_cast<int64_t>(std::llround(v)));
    return;
  }
  if (f.type != 'N' && f.type != 'F')
    throw Error("field " + fieldName(field) + " does not hold a number");
  if (!std::isfinite(v)) throw Error("field " + fieldName(field) + ": not a number");
  // The stored decimal point is '.' whatever the locale.
  std::string s = formatFixed(v, f.decimals);
  if (s.empty()) throw Error("field " + fieldName(field) + ": not a number");
  if (s == "-0" ||
      (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)) {
    s = s.substr(1);
  }
  if (static_cast<int>(s.size()) > f.length) {
    throw Error("value " + s + " does not fit the field " + fieldName(field));
  }
  put(field, std::string(f.length - s.size(), ' ') + s);
}

void Record::setText(int field, std::string_view utf8) {
  const FieldDef& f = (*fields_)[field];
  switch (f.type) {
    case 'C': {
      std::string bytes = encode(fields_->codePage(), utf8Left(utf8, f.length));
      bytes.resize(f.length, ' ');
      put(field, bytes);
      return;
    }
    case 'N':
    case 'F':
    case 'I':
    case 'Y':
    case 'B': {
      std::string_view t = trimSpaces(utf8);
      if (t.empty()) {
        setBlank(field);
        return;
      }
      char* end = nullptr;
      std::string s(t);
      double v = strtodC(s.c_str(), &end);
      if (end != s.c_str() + s.size()) throw Error("field " + f.name + ": not a number: " + s);
      setNumber(field, v);
      return;
    }
    case 'D': {
      std::string_view t = trimSpaces(utf8);
      if (t.empty()) {
        setDate(field, std::nullopt);
        return;
      }
      int y, m, d;
      if (std::sscanf(std::string(t).c_str(), "%d-%d-%d", &y, &m, &d) != 3) {
        throw Error("field " + f.name + ": not a date: " + std::string(t));
      }
      setDate(field, Date{y, m, d});
      return;
    }
    case 'L': {
      std::string_view t = trimSpaces(utf8);
      if (t.empty())
        setLogical(field, std::nullopt);
      else
        setLogical(field, t[0] == 'T' || t[0] == 't' || t[0] == 'Y' || t[0] == 'y' || t[0] == '1');
      return;
    }
    default:
      throw Error("field " + f.name + " cannot be set from text");
  }
}

void Record::setDate(int field, std::optional<Date> d) {
  const FieldDef& f = (*fields_)[field];
  if (f.type != 'D') throw Error("field " + f.name + " does not hold a date");
  if (!d) {
    put(field, "        ");
    return;
  }
  if (d->year < 0 || d->year > 9999 || d->month < 1 || d->month > 12 || d->day < 1 || d->day > 31) {
    throw Error("field " + f.name + ": invalid date");
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d->year, d->month, d->day);
  put(field, buf);
}

void Record::setLogical(int field, std::optional<bool> v) {
  const FieldDef& f = (*fields_)[field];
  if (f.type != 'L') throw Error("field " + f.name + " is not logical");
  bytes_[f.offset] = v ? (*v ? 'T' : 'F') : ' ';
}

void Record::setBlank(int field) {
  const FieldDef& f = (*fields_)[field];
  std::memset(&bytes_[f.offset], isBinaryType(f.type, f.length) ? 0 : ' ', f.length);
  pending_.erase(field);
}

void Record::setMemoBlock(int field, uint32_t block) {
  const FieldDef& f = (*fields_)[field];
  if (f.length == 4) {
    writeLE32(&bytes_[f.offset], block);
    return;
  }
  if (block == 0) {
    std::memset(&bytes_[f.offset], ' ', f.length);
    return;
  }
  std::string s = std::to_string(block);
  if (s.size() > static_cast<size_t>(f.length)) {
    throw Error("memo block " + s + " does not fit the " + std::to_string(f.length) +
                "-character field " + f.name);
  }
  char pad = fields_->zeroPaddedMemo() ? '0' : ' ';
  put(field, std::string(f.length - s.size(), pad) + s);
}

void Record::setBlob(int field, std::string bytes) {
  const FieldDef& f = (*fields_)[field];
  if (!inMemoFile(f)) {
    throw Error("field " + f.name + " is not a memo field");
  }
  pending_[field] = std::move(bytes);
}

}  // namespace xbase
