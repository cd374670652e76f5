/*
 * Parses a filter text from left to right with one cursor, pos_, into zero, one or two
 * field=number conditions. Each step skips blanks, consumes its part and moves the cursor on; text
 * that does not fit throws, with the whole filter in the message.
 */
#include "shared/data/filter.h"

#include <cctype>

#include "shared/xbase/error.h"

namespace kdata {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  FilterExpr parse() {
    FilterExpr out;
    skipBlanks();
    if (pos_ == s_.size()) return out;
    out.push_back(term());
    skipBlanks();
    if (pos_ < s_.size()) {
      if (!keyword("and")) fail("expected \"and\" or the end after the first condition");
      out.push_back(term());
      skipBlanks();
      if (pos_ < s_.size()) fail("unexpected text after the second condition");
    }
    return out;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw xbase::Error("bad filter '" + std::string(s_) + "': " + why);
  }
  void skipBlanks() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  static bool nameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
  // The word w (any case) followed by a blank; consumes it.
  bool keyword(const char* w) {
    // A separate cursor, so that pos_ moves only on a full match. Only the text is lowered, so w
    // has to be in lower case.
    size_t p = pos_;
    for (const char* k = w; *k; ++k, ++p) {
      if (p >= s_.size() || std::tolower(static_cast<unsigned char>(s_[p])) != *k) return false;
    }
    // Refuses a longer word that merely starts with w, such as "android" for "and".
    if (p < s_.size() && nameChar(s_[p])) return false;
    pos_ = p;
    return true;
  }
  FilterTerm term() {
    skipBlanks();
    size_t start = pos_;
    while (pos_ < s_.size() && nameChar(s_[pos_])) ++pos_;
    if (pos_ == start) fail("expected a field name");
    if (std::isdigit(static_cast<unsigned char>(s_[start]))) fail("expected a field name");
    FilterTerm t;
    t.field = std::string(s_.substr(start, pos_ - start));
    skipBlanks();
    if (pos_ >= s_.size() || s_[pos_] != '=') fail("expected \"=\" after " + t.field);
    ++pos_;
    skipBlanks();
    bool negative = false;
    if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) {
      negative = s_[pos_] == '-';
      ++pos_;
    }
    size_t digits = pos_;
    int64_t v = 0;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      // At most 18 digits, leading zeros included: the largest value, 999999999999999999, fits
      // int64_t, so neither the multiplication nor the negation can overflow.
      if (pos_ - digits >= 18) fail("the number is too long");
      v = v * 10 + (s_[pos_] - '0');
      ++pos_;
    }
    if (pos_ == digits) fail("expected a whole number after " + t.field + "=");
    // Catches "a=5x" and also "a=1and b=2", so a blank is needed between the number and "and".
    if (pos_ < s_.size() && nameChar(s_[pos_]))
      fail("expected a whole number after " + t.field + "=");
    if (pos_ < s_.size() && (s_[pos_] == '.' || s_[pos_] == ',')) {
      fail("expected a whole number after " + t.field + "=");
    }
    t.value = negative ? -v : v;
    return t;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

// The parser only views the text, which outlives this call; field names are copied into the
// result.
FilterExpr parseFilter(std::string_view text) { return Parser(text).parse(); }

}  // namespace kdata
