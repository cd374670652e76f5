// Index key and FOR expressions of xBase tags, parsed and evaluated against a record.
//
// Supported: field names (any case, optionally with an alias prefix "alias->"), string literals
// in "", '' or [], numbers, .T./.F., parentheses, + and - on strings (concatenation), numbers and
// dates, * / on numbers, the comparisons = == <> # != < <= > >= $, .AND. .OR. .NOT. and !, and
// the functions UPPER, LOWER, TRIM, RTRIM, LTRIM, ALLTRIM, LEFT, RIGHT, SUBSTR, STR, DTOS and
// DELETED (names may be shortened to four letters, as xBase allows). Anything else is refused
// with an Error when the expression is parsed, never when it is evaluated.
//
// String values are the raw bytes of the table's code page (CP866), so UPPER upper-cases CP866
// and a key built here can be compared with keys stored in an index. `=` on strings follows
// SET EXACT OFF (the right operand is compared over its own length); `==` is exact.
//
// A KeyExpression is immutable after construction and may be shared between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shared/xbase/record.h"

namespace xbase {

class KeyExpression {
 public:
  enum class Type { Character, Numeric, Date, Logical, Integer };

  // Parses text for a table with the given fields. Throws Error ("unsupported index expression
  // ...") when the text uses anything this evaluator does not know, names an unknown field or
  // mixes types (a number added to a string).
  KeyExpression(std::string_view text, const FieldList& fields);
  ~KeyExpression();
  KeyExpression(KeyExpression&&) noexcept;
  KeyExpression& operator=(KeyExpression&&) noexcept;

  // Type of the result. Integer only for an expression that is one VFP integer (I) field.
  Type type() const { return type_; }
  // The field when the expression is one plain field name, else -1.
  int plainField() const { return plainField_; }

  // The key bytes of rec, as CDX stores them before padding: Character gives the string bytes
  // (not padded), Numeric and Date 8 bytes (IEEE double, big-endian, sign-transformed; a date
  // is its Julian day, a blank date 0), Integer 4 bytes, Logical "T" or "F".
  std::string key(const Record& rec) const;
  // Value of a logical expression (a FOR clause). REQUIRES: type() == Type::Logical.
  bool evaluateFor(const Record& rec) const;

  struct Node;

 private:
  std::unique_ptr<Node> root_;
  Type type_ = Type::Character;
  int plainField_ = -1;
};

// Key encodings shared with the CDX index: byte order equals value order.
std::string numericKeyBytes(double v);
std::string integerKeyBytes(int32_t v);
// The value of an 8-byte numeric (or date) key: the inverse of numericKeyBytes.
// REQUIRES: key.size() >= 8.
double numericKeyValue(std::string_view key);

}  // namespace xbase
