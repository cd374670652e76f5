/*
 * Converts a tagged value between numbers, text, dates and truth values. Factories set the kind
 * and the one field that holds its data; the conversions switch on that kind. Integer and Logical
 * share int_, and Text and Blob share text_, so the kind alone tells them apart. Text becomes a
 * number through parseNumber and a date through its own patterns, and both throw xbase::Error on
 * bad input, while toBool reads unknown text as false.
 */
#include "shared/data/value.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "shared/xbase/c_numbers.h"
#include "shared/xbase/error.h"

namespace kdata {

namespace {

// The result is a view into s, so callers copy it into a string, which also gives the C parsers
// their terminating zero.
std::string_view trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// whole has meaning only when isWhole is set; real is right in both cases, so toFloat reads it
// without a check.
struct Parsed {
  double real = 0;
  int64_t whole = 0;
  bool isWhole = false;
};

// The number a text spells (blanks around it allowed, an empty text being 0); throws naming
// what was wanted otherwise. Whole numbers are read exactly.
Parsed parseNumber(const std::string& text, const char* wanted) {
  Parsed p;
  std::string s(trimmed(text));
  if (s.empty()) {
    p.isWhole = true;
    return p;
  }
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  // Both tests matter: an overflow sets errno, and "12,5" stops at the comma. Either way the text
  // gets a second try as a floating-point number.
  if (errno == 0 && end == s.c_str() + s.size()) {
    p.whole = v;
    p.real = static_cast<double>(v);
    p.isWhole = true;
    return p;
  }
  // A decimal comma is what a Russian reader types.
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  // Cleared again because an overflow in strtoll would otherwise make a good double look like a
  // failure.
  errno = 0;
  double d = xbase::strtodC(s.c_str(), &end);
  if (end != s.c_str() + s.size() || errno != 0 || !std::isfinite(d)) {
    throw xbase::Error("'" + text + "' is not a valid " + wanted + " value");
  }
  p.real = d;
  return p;
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int64_t roundHalfEven(double v) {
  // nearbyint follows the current rounding mode, which is round-to-nearest-even by default.
  return static_cast<int64_t>(std::nearbyint(v));
}

bool validDate(const xbase::Date& d) {
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return false;
  // The range test lets 31 February through; the trip through the day number must give the same
  // date back.
  return xbase::fromJulianDay(xbase::julianDay(d)) == d;
}

}  // namespace

Value Value::integer(int64_t v) {
  Value r;
  r.kind_ = Kind::Integer;
  r.int_ = v;
  return r;
}

Value Value::real(double v) {
  Value r;
  r.kind_ = Kind::Float;
  r.float_ = v;
  return r;
}

Value Value::text(std::string utf8) {
  Value r;
  r.kind_ = Kind::Text;
  r.text_ = std::move(utf8);
  return r;
}

Value Value::date(xbase::Date d) {
  Value r;
  r.kind_ = Kind::Date;
  r.date_ = d;
  return r;
}

Value Value::date(std::optional<xbase::Date> d) { return d ? date(*d) : Value(); }

Value Value::logical(bool v) {
  Value r;
  r.kind_ = Kind::Logical;
  r.int_ = v ? 1 : 0;
  return r;
}

Value Value::logical(std::optional<bool> v) { return v ? logical(*v) : Value(); }

Value Value::blob(std::string bytes) {
  Value r;
  r.kind_ = Kind::Blob;
  r.text_ = std::move(bytes);
  return r;
}

int64_t Value::toInteger() const {
  switch (kind_) {
    case Kind::Null:
      return 0;
    case Kind::Integer:
    case Kind::Logical:
      return int_;
    case Kind::Float:
      return roundHalfEven(float_);
    case Kind::Date:
      return xbase::julianDay(date_);
    case Kind::Text:
    case Kind::Blob: {
      Parsed p = parseNumber(text_, "integer");
      // Whole text skips the double, which would turn 9007199254740993 into 9007199254740992.
      return p.isWhole ? p.whole : roundHalfEven(p.real);
    }
  }
  return 0;
}

double Value::toFloat() const {
  switch (kind_) {
    case Kind::Null:
      return 0;
    case Kind::Integer:
    case Kind::Logical:
      return static_cast<double>(int_);
    case Kind::Float:
      return float_;
    case Kind::Date:
      return static_cast<double>(xbase::julianDay(date_));
    case Kind::Text:
    case Kind::Blob:
      return parseNumber(text_, "floating point").real;
  }
  return 0;
}

std::string Value::toText() const {
  char buf[64];
  switch (kind_) {
    case Kind::Null:
      return {};
    case Kind::Integer:
      return std::to_string(int_);
    case Kind::Logical:
      return int_ ? "True" : "False";
    case Kind::Float: {
      // Whole numbers print without a decimal part, so 3.0 gives "3"; below 1e15 the cast to
      // int64_t fits.
      if (std::isfinite(float_) && float_ == std::trunc(float_) && std::fabs(float_) < 1e15) {
        return std::to_string(static_cast<int64_t>(float_));
      }
      return xbase::formatGeneral(float_);
    }
    case Kind::Date:
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date_.year, date_.month, date_.day);
      return buf;
    case Kind::Text:
    case Kind::Blob:
      return text_;
  }
  return {};
}

std::optional<xbase::Date> Value::toDate() const {
  switch (kind_) {
    case Kind::Null:
      return std::nullopt;
    case Kind::Date:
      return date_;
    case Kind::Integer:
      return xbase::fromJulianDay(int_);
    case Kind::Float:
      // floor drops the part of a day, so 2460000.75 gives day 2460000.
      return xbase::fromJulianDay(static_cast<int64_t>(std::floor(float_)));
    case Kind::Text: {
      std::string s(trimmed(text_));
      if (s.empty()) return std::nullopt;
      xbase::Date d;
      char tail = 0;
      // A result of exactly 3 means tail stayed unread, so "2024-05-07x" returns 4 and is refused.
      // For "07.05.2024" the first pattern stops after the 07, and the second then overwrites all
      // three parts.
      if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &d.year, &d.month, &d.day, &tail) == 3 ||
          std::sscanf(s.c_str(), "%2d.%2d.%4d%c", &d.day, &d.month, &d.year, &tail) == 3) {
        if (validDate(d)) return d;
      }
      throw xbase::Error("'" + text_ + "' is not a valid date");
    }
    case Kind::Logical:
    case Kind::Blob:
      break;
  }
  throw xbase::Error("'" + toText() + "' is not a valid date");
}

bool Value::toBool() const {
  switch (kind_) {
    case Kind::Null:
      return false;
    case Kind::Integer:
    case Kind::Logical:
      return int_ != 0;
    case Kind::Float:
      return float_ != 0;
    case Kind::Date:
      return true;
    case Kind::Text:
    case Kind::Blob: {
      std::string s(trimmed(text_));
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // Any other text is false without an error, so the text "2" is false although the integer 2
      // is true.
      return s == "T" || s == "Y" || s == "TRUE" || s == "YES" || s == "1";
    }
  }
  return false;
}

// Null stays distinct from false here, whereas toBool merges them; blank text still gives false.
std::optional<bool> Value::toLogical() const {
  if (isNull()) return std::nullopt;
  return toBool();
}

// No conversion takes place: integer 1, real 1.0 and logical true all differ from one another,
// while two Nulls are equal.
bool Value::operator==(const Value& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Null:
      return true;
    case Kind::Integer:
    case Kind::Logical:
      return int_ == o.int_;
    case Kind::Float:
      return float_ == o.float_;
    case Kind::Date:
      return date_ == o.date_;
    case Kind::Text:
    case Kind::Blob:
      return text_ == o.text_;
  }
  return false;
}

// Day first, unlike toText, which puts the year first; toDate reads both forms.
std::string dateText(const std::optional<xbase::Date>& d) {
  if (!d) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d->day, d->month, d->year);
  return buf;
}

}  // namespace kdata
