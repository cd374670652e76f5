// One field value of a dataset row, and the description of a dataset's field.
//
// Value is the "variant" through which every dataset field can be read and written: a null, a
// whole number, a floating-point number, a UTF-8 text, a calendar date, a logical or the bytes
// of a memo or picture field. The typed readers convert between kinds the way the programs
// expect of a field: a null reads as 0, "" or false; a float read as an integer is rounded to
// the nearest whole number (an exact half to the even neighbour).
//
// A Value is a plain copyable value; it may be shared between threads like any std::string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/xbase/record.h"

namespace kdata {

class Value {
 public:
  enum class Kind { Null, Integer, Float, Text, Date, Logical, Blob };

  Value() = default;  // null
  static Value integer(int64_t v);
  static Value real(double v);
  static Value text(std::string utf8);
  static Value date(xbase::Date d);
  static Value date(std::optional<xbase::Date> d);  // nullopt: null
  static Value logical(bool v);
  static Value logical(std::optional<bool> v);  // nullopt: null
  static Value blob(std::string bytes);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }

  // Null: 0. Float: rounded to nearest, half to even. Logical: 1 or 0. Text: the number it
  // spells (blanks around it allowed; an empty text is 0). Date: its Julian day number.
  // Throws xbase::Error ("'abc' is not a valid integer value") for a text that is no number.
  int64_t toInteger() const;
  // As toInteger, without rounding; throws for a text that is no number.
  double toFloat() const;
  // Null: "". Integer: decimal digits. Float: up to 15 significant digits, no trailing zeros.
  // Date: "YYYY-MM-DD". Logical: "True" or "False". Text and Blob: their bytes.
  std::string toText() const;
  // Null: nullopt. Text: "YYYY-MM-DD" or "DD.MM.YYYY" (an empty text is nullopt). Integer and
  // Float: a Julian day number. Throws xbase::Error for anything else.
  std::optional<xbase::Date> toDate() const;
  // Null: false. Integer and Float: not zero. Text: "T", "Y", "TRUE", "1" (any case) are true.
  bool toBool() const;
  // Null: nullopt; otherwise toBool().
  std::optional<bool> toLogical() const;
  // The stored bytes of a Text or Blob value (empty for the other kinds).
  const std::string& bytes() const { return text_; }

  // Same kind and same content.
  bool operator==(const Value& o) const;

 private:
  Kind kind_ = Kind::Null;
  int64_t int_ = 0;
  double float_ = 0;
  std::string text_;
  xbase::Date date_{};
};

// What a dataset says about one of its fields.
struct FieldInfo {
  std::string name;                      // as the source spells it (upper case in our tables)
  Value::Kind kind = Value::Kind::Text;  // the kind its non-null values have
  char xbaseType = 0;  // 'C', 'N', 'D', 'L', 'G', ... for table fields; 0 for queries
  int width = 0;       // characters or digits; 0 when unknown
  int decimals = 0;
};

// A date as both programs show it to the teacher and the pupil, on every grid and report tab and
// in what kvestar-db prints: "DD.MM.YYYY" (07.03.2024), whatever the locale of the process; ""
// for none.
std::string dateText(const std::optional<xbase::Date>& d);

}  // namespace kdata
