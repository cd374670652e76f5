/*
 * Parses the text of an index expression into a tree of typed nodes and computes from it, for a
 * given record, the key bytes or the answer of a FOR condition. The constructor runs Parser once;
 * operand types, argument counts and field names are checked there, so the evaluate functions
 * index arguments and pick Value members without checking again. key() walks the tree through
 * evaluate() and then encodes the result so that comparing keys as unsigned bytes gives the order
 * of the values. Nodes hold field indexes, not names, so records must have the field layout the
 * expression was parsed with. Bad expressions end in an Error that quotes the text.
 */
#include "shared/xbase/key_expression.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/c_numbers.h"
#include "shared/xbase/error.h"

namespace xbase {

// Encodes a double as 8 big-endian bytes that memcmp orders like the numbers. A non-negative value
// gets its sign bit set, which puts it above the negatives; a negative one has every bit inverted,
// so that a larger magnitude sorts lower. 1.0 is 3FF0000000000000 and becomes BFF0000000000000;
// -1.0 is BFF0000000000000 and becomes 400FFFFFFFFFFFFF.
std::string numericKeyBytes(double v) {
  // Without this, -0.0 would pass the v >= 0 test with its sign bit set, the flip would clear it,
  // and the key of eight zero bytes would sort before the negative numbers. NaN has no place in
  // the order, so it shares the key of zero.
  if (v == 0 || std::isnan(v)) v = 0;  // -0 and +0 are one key
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  if (v >= 0) {
    bits ^= 0x8000000000000000ULL;
  } else {
    bits = ~bits;
  }
  std::string out(8, '\0');
  writeBE64(out.data(), bits);
  return out;
}

// Undoes numericKeyBytes: a set top bit marks a non-negative number, a clear one a negative whose
// bits were all inverted. The key must hold at least 8 bytes; its length is not checked here.
double numericKeyValue(std::string_view key) {
  uint64_t bits = readBE64(key.data());
  bits = (bits & 0x8000000000000000ULL) ? bits ^ 0x8000000000000000ULL : ~bits;
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// Shifts the signed range up by 2^31 so that unsigned byte order is numeric order: the lowest
// int32 gives 00000000, -1 gives 7FFFFFFF, 0 gives 80000000. The addition is done unsigned because
// it has to wrap for negative values.
std::string integerKeyBytes(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v) + 0x80000000U;
  std::string out(4, '\0');
  writeBE32(out.data(), u);
  return out;
}

namespace {

using Type = KeyExpression::Type;

// Result of evaluating a node. The type says which one of s, n, day and b carries the value; the
// others keep their defaults.
struct Value {
  Type type = Type::Character;
  std::string s;
  double n = 0;
  int64_t day = 0;  // Julian day; 0 for a blank date
  bool b = false;
};

// End comes first and is the default kind of a Token, so a freshly reset token already means the
// end of the text. Op also covers the words AND, OR and NOT.
enum class Tok { End, Ident, Str, Num, Logical, Op };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier (upper case), string contents, number text, operator
  bool logical = false;
};

// Used for names and dotted words, which makes them case-insensitive. The cast to unsigned char is
// required: toupper is undefined for negative char values, which bytes above 0x7F can be.
std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

// One node of the parsed tree, owning its operands through args. Field nodes use field and
// fieldType, Literal nodes use literal, and the other kinds use op and args; type is the result
// type for every kind.
struct KeyExpression::Node {
  enum class Kind { Field, Literal, Call, Unary, Binary } kind = Kind::Literal;
  Type type = Type::Character;
  int field = -1;
  // The type letter from the field definition, kept because type maps 'I' to Numeric while the
  // KeyExpression constructor must still tell such a field apart.
  char fieldType = 'C';
  Value literal;
  std::string op;  // function name (canonical) or operator
  std::vector<std::unique_ptr<Node>> args;
};

namespace {

using Node = KeyExpression::Node;
using NodePtr = std::unique_ptr<Node>;

// Recursive descent parser with one token of lookahead in tok_. Each level calls the next tighter
// one: OR, AND, NOT, comparison, additive, multiplicative, unary minus, primary. It keeps a view
// of the text and a reference to the fields, so both must outlive it; the nodes copy what they
// need.
class Parser {
 public:
  // Loads the first token, which the parse methods expect to find in tok_; a malformed first token
  // therefore throws already here.
  Parser(std::string_view text, const FieldList& fields) : text_(text), fields_(fields) {
    advance();
  }

  // Insists that the text is used up, so that "A B" is refused instead of giving a key from A
  // alone.
  NodePtr parseAll() {
    NodePtr n = parseOr();
    if (tok_.kind != Tok::End) fail("unexpected '" + tok_.text + "'");
    return n;
  }

 private:
  // Being noreturn matters to callers: parseAdditive and parsePrimary leave a type variable unset
  // on the branch that fails.
  [[noreturn]] void fail(const std::string& why) const {
    throw Error("unsupported index expression \"" + std::string(text_) + "\": " + why);
  }

  // Moves tok_ to the next token. The order of the tests counts: a dot followed by a digit is
  // tried as a number first, so ".5" is a number while ".T." goes on to the dotted words.
  void advance() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    tok_ = Token{};
    if (pos_ >= text_.size()) return;
    char c = text_[pos_];
    // A string ends at the first matching delimiter and there is no escape. To hold one kind of
    // quote it must be enclosed in another, as in "it's" or [say "x"].
    if (c == '"' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t end = text_.find(close, pos_ + 1);
      if (end == std::string_view::npos) fail("unterminated string");
      tok_.kind = Tok::Str;
      tok_.text = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && pos_ + 1 < text_.size() &&
         std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      size_t start = pos_;
      while (pos_ < text_.size() &&
             (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) {
        ++pos_;
      }
      tok_.kind = Tok::Num;
      tok_.text = std::string(text_.substr(start, pos_ - start));
      return;
    }
    if (c == '.') {
      size_t end = text_.find('.', pos_ + 1);
      if (end == std::string_view::npos) fail("stray '.'");
      std::string word = upperAscii(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      if (word == "T" || word == "Y" || word == "F" || word == "N") {
        tok_.kind = Tok::Logical;
        tok_.logical = word == "T" || word == "Y";
        tok_.text = "." + word + ".";
        return;
      }
      if (word == "AND" || word == "OR" || word == "NOT") {
        tok_.kind = Tok::Op;
        tok_.text = word;
        return;
      }
      fail("unknown operator ." + word + ".");
    }
    if (isIdentStart(c)) {
      size_t start = pos_;
      while (pos_ < text_.size() && isIdentChar(text_[pos_])) ++pos_;
      // An alias prefix ("rooms->facility" or "rooms.facility") names the same table.
      if (pos_ + 1 < text_.size() && text_[pos_] == '-' && text_[pos_ + 1] == '>') {
        // Discards the word before the arrow and reads on, so rooms->facility yields the token
        // FACILITY. The prefix is not compared with any table name.
        pos_ += 2;
        return advance();
      }
      tok_.kind = Tok::Ident;
      tok_.text = upperAscii(text_.substr(start, pos_ - start));
      return;
    }
    // Two-character operators stand before their one-character beginnings; otherwise "<=" would be
    // read as "<" followed by "=".
    static const char* const kOps[] = {"==", "<>", "!=", "<=", ">=", "+", "-", "*", "/",
                                       "(",  ")",  ",",  "=",  "<",  ">", "#", "$", "!"};
    for (const char* op : kOps) {
      size_t n = std::strlen(op);
      if (text_.substr(pos_, n) == op) {
        tok_.kind = Tok::Op;
        tok_.text = op;
        pos_ += n;
        return;
      }
    }
    fail(std::string("unexpected character '") + c + "'");
  }

  // Tests the kind as well as the text, so that a string literal such as "OR" is not taken for the
  // operator.
  bool isOp(const char* op) const { return tok_.kind == Tok::Op && tok_.text == op; }
  void expect(const char* op) {
    if (!isOp(op)) fail(std::string("expected '") + op + "'");
    advance();
  }

  static NodePtr makeNode(Node::Kind kind, Type type, std::string op) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->type = type;
    n->op = std::move(op);
    return n;
  }

  NodePtr binary(std::string op, Type type, NodePtr a, NodePtr b) {
    NodePtr n = makeNode(Node::Kind::Binary, type, std::move(op));
    n->args.push_back(std::move(a));
    n->args.push_back(std::move(b));
    return n;
  }

  void requireType(const Node& n, Type t, const std::string& what) const {
    if (n.type != t) fail(what);
  }

  // Folds to the left: a OR b OR c becomes (a OR b) OR c. Without an operator the operand passes
  // through with its own type, which is how a plain character or numeric expression gets through
  // the logical levels.
  NodePtr parseOr() {
    NodePtr left = parseAnd();
    while (isOp("OR")) {
      advance();
      NodePtr right = parseAnd();
      requireType(*left, Type::Logical, ".OR. needs logical operands");
      requireType(*right, Type::Logical, ".OR. needs logical operands");
      left = binary("OR", Type::Logical, std::move(left), std::move(right));
    }
    return left;
  }

  NodePtr parseAnd() {
    NodePtr left = parseNot();
    while (isOp("AND")) {
      advance();
      NodePtr right = parseNot();
      requireType(*left, Type::Logical, ".AND. needs logical operands");
      requireType(*right, Type::Logical, ".AND. needs logical operands");
      left = binary("AND", Type::Logical, std::move(left), std::move(right));
    }
    return left;
  }

  // Sits above comparison, so .NOT. A = B negates the whole comparison. It calls itself for the
  // operand to allow repeated negation.
  NodePtr parseNot() {
    if (isOp("NOT") || isOp("!")) {
      advance();
      NodePtr operand = parseNot();
      requireType(*operand, Type::Logical, ".NOT. needs a logical operand");
      NodePtr n = makeNode(Node::Kind::Unary, Type::Logical, "NOT");
      n->args.push_back(std::move(operand));
      return n;
    }
    return parseComparison();
  }

  // Takes at most one comparison. In A = B = C the second "=" is left in tok_, and parseAll then
  // reports it as unexpected.
  NodePtr parseComparison() {
    NodePtr left = parseAdditive();
    static const char* const kCmp[] = {"==", "=", "<>", "#", "!=", "<", "<=", ">", ">=", "$"};
    for (const char* op : kCmp) {
      if (!isOp(op)) continue;
      advance();
      NodePtr right = parseAdditive();
      if (left->type != right->type) fail(std::string("'") + op + "' compares different types");
      if (std::strcmp(op, "$") == 0 && left->type != Type::Character) {
        fail("'$' needs strings");
      }
      // The three spellings of "not equal" become one, the only one evaluateBinary tests for. "="
      // and "==" stay apart because they differ for strings.
      std::string canon = op;
      if (canon == "#" || canon == "!=") canon = "<>";
      return binary(canon, Type::Logical, std::move(left), std::move(right));
    }
    return left;
  }

  NodePtr parseAdditive() {
    NodePtr left = parseMultiplicative();
    while (isOp("+") || isOp("-")) {
      // Copied before advance() overwrites tok_.
      std::string op = tok_.text;
      advance();
      NodePtr right = parseMultiplicative();
      // Result types: two strings give a string and two numbers a number, a date plus or minus a
      // number gives a date, a number plus a date gives a date, and a date minus a date gives a
      // number of days. Other pairs, such as date plus date or number minus date, are refused.
      Type t;
      if (left->type == Type::Character && right->type == Type::Character) {
        t = Type::Character;
      } else if (left->type == Type::Numeric && right->type == Type::Numeric) {
        t = Type::Numeric;
      } else if (left->type == Type::Date && right->type == Type::Numeric) {
        t = Type::Date;
      } else if (op == "+" && left->type == Type::Numeric && right->type == Type::Date) {
        t = Type::Date;
      } else if (op == "-" && left->type == Type::Date && right->type == Type::Date) {
        t = Type::Numeric;
      } else {
        fail("'" + op + "' on incompatible operands");
      }
      left = binary(op, t, std::move(left), std::move(right));
    }
    return left;
  }

  // Folds to the left, so 12 / 3 * 2 is 8 and not 2.
  NodePtr parseMultiplicative() {
    NodePtr left = parseUnary();
    while (isOp("*") || isOp("/")) {
      std::string op = tok_.text;
      advance();
      NodePtr right = parseUnary();
      requireType(*left, Type::Numeric, "'" + op + "' needs numbers");
      requireType(*right, Type::Numeric, "'" + op + "' needs numbers");
      left = binary(op, Type::Numeric, std::move(left), std::move(right));
    }
    return left;
  }

  // Binds tighter than "*" and "/": -A * B is (-A) * B.
  NodePtr parseUnary() {
    if (isOp("-")) {
      advance();
      NodePtr operand = parseUnary();
      requireType(*operand, Type::Numeric, "unary '-' needs a number");
      NodePtr n = makeNode(Node::Kind::Unary, Type::Numeric, "NEG");
      n->args.push_back(std::move(operand));
      return n;
    }
    return parsePrimary();
  }

  // Canonical name of a function; xBase accepts any prefix of at least four letters.
  std::string functionName(const std::string& word) const {
    // The exact pass is needed for STR, which is shorter than four letters. In the prefix pass
    // SUBS gives SUBSTR and DELE gives DELETED; no two names in the table share their first four
    // letters, so their order does not decide anything.
    static const char* const kFunctions[] = {"UPPER",  "LOWER",   "TRIM", "RTRIM",
                                             "LTRIM",  "ALLTRIM", "LEFT", "RIGHT",
                                             "SUBSTR", "STR",     "DTOS", "DELETED"};
    for (const char* f : kFunctions) {
      std::string name = f;
      if (word == name) return name;
    }
    if (word.size() >= 4) {
      for (const char* f : kFunctions) {
        std::string name = f;
        if (name.compare(0, word.size(), word) == 0) return name;
      }
    }
    fail("unknown function " + word + "()");
  }

  // Entered with tok_ on the opening parenthesis. Arguments are full expressions, parsed from the
  // top level. The count and type checks below are what lets evaluateCall use a[0] and a[1]
  // directly.
  NodePtr parseCall(const std::string& word) {
    std::string name = functionName(word);
    advance();  // '('
    std::vector<NodePtr> args;
    if (!isOp(")")) {
      args.push_back(parseOr());
      while (isOp(",")) {
        advance();
        args.push_back(parseOr());
      }
    }
    expect(")");
    auto argc = [&](size_t lo, size_t hi) {
      if (args.size() < lo || args.size() > hi) fail(name + "() has a wrong number of arguments");
    };
    // Passes over an argument that was not given, so optional ones can be checked without a test
    // of the count.
    auto argType = [&](size_t i, Type t) {
      if (i < args.size() && args[i]->type != t) fail(name + "() has an argument of a wrong type");
    };
    Type result = Type::Character;
    if (name == "UPPER" || name == "LOWER" || name == "TRIM" || name == "RTRIM" ||
        name == "LTRIM" || name == "ALLTRIM") {
      argc(1, 1);
      argType(0, Type::Character);
    } else if (name == "LEFT" || name == "RIGHT") {
      argc(2, 2);
      argType(0, Type::Character);
      argType(1, Type::Numeric);
    } else if (name == "SUBSTR") {
      argc(2, 3);
      argType(0, Type::Character);
      argType(1, Type::Numeric);
      argType(2, Type::Numeric);
    } else if (name == "STR") {
      argc(1, 3);
      for (size_t i = 0; i < args.size(); ++i) argType(i, Type::Numeric);
    } else if (name == "DTOS") {
      argc(1, 1);
      argType(0, Type::Date);
    } else {  // DELETED
      argc(0, 0);
      result = Type::Logical;
    }
    NodePtr n = makeNode(Node::Kind::Call, result, name);
    n->args = std::move(args);
    return n;
  }

  NodePtr parsePrimary() {
    if (isOp("(")) {
      advance();
      NodePtr n = parseOr();
      expect(")");
      return n;
    }
    if (tok_.kind == Tok::Str) {
      NodePtr n = makeNode(Node::Kind::Literal, Type::Character, "");
      n->literal.type = Type::Character;
      n->literal.s = tok_.text;
      advance();
      return n;
    }
    if (tok_.kind == Tok::Num) {
      NodePtr n = makeNode(Node::Kind::Literal, Type::Numeric, "");
      n->literal.type = Type::Numeric;
      n->literal.n = strtodC(tok_.text.c_str(), nullptr);
      advance();
      return n;
    }
    if (tok_.kind == Tok::Logical) {
      NodePtr n = makeNode(Node::Kind::Literal, Type::Logical, "");
      n->literal.type = Type::Logical;
      n->literal.b = tok_.logical;
      advance();
      return n;
    }
    if (tok_.kind == Tok::Ident) {
      std::string word = tok_.text;
      // The next token decides what the name is: with "(" it is a function, otherwise a field. A
      // field named like a function thus remains usable.
      advance();
      if (isOp("(")) return parseCall(word);
      int f = fields_.indexOf(word);
      if (f < 0) fail("no field " + word);
      const FieldDef& def = fields_[f];
      Type t;
      // Several field types share Numeric and can be mixed in arithmetic and comparisons. A type
      // not listed here makes the expression unsupported.
      switch (def.type) {
        case 'C':
          t = Type::Character;
          break;
        case 'N':
        case 'F':
        case 'B':
        case 'I':
        case 'Y':
          t = Type::Numeric;
          break;
        case 'D':
          t = Type::Date;
          break;
        case 'L':
          t = Type::Logical;
          break;
        default:
          fail("field " + word + " of type " + std::string(1, def.type) + " cannot be used");
      }
      NodePtr n = makeNode(Node::Kind::Field, t, "");
      n->field = f;
      n->fieldType = def.type;
      return n;
    }
    if (tok_.kind == Tok::End) fail("unexpected end");
    fail("unexpected '" + tok_.text + "'");
  }

  std::string_view text_;
  const FieldList& fields_;
  size_t pos_ = 0;
  Token tok_;
};

// Strips blanks only, not tabs or zero bytes; a string of blanks becomes empty.
std::string trimRight(std::string s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  s.resize(n);
  return s;
}

std::string trimLeft(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// STR(n, len, dec): right-aligned, rounded; asterisks when the number does not fit.
std::string strOf(double v, int len, int dec) {
  // Out-of-range arguments are adjusted, not refused. The limit on dec leaves room for one digit
  // and the point: with len 5 and dec 4, dec becomes 3, so 3.14159 gives "3.142". A 12345 with len
  // 3 gives "***".
  if (len < 1) len = 10;
  if (len > 255) len = 255;
  if (dec < 0) dec = 0;
  if (dec > 0 && dec >= len - 1) dec = std::max(0, len - 2);
  std::string s = formatFixed(v, dec);
  if (static_cast<int>(s.size()) > len) return std::string(len, '*');
  return std::string(len - s.size(), ' ') + s;
}

// Compares bytes as unsigned; when one string begins with the other, the shorter sorts first.
// Nothing is padded, so "AB" is less than "AB" followed by blanks.
int compareStrings(const std::string& a, const std::string& b) {
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

Value evaluate(const Node& n, const Record& rec);

// Returns a negative, zero or positive number. Both values must have the same type, which
// parseComparison ensures, since just the type of a is looked at. False sorts before true.
int compareValues(const Value& a, const Value& b) {
  switch (a.type) {
    case Type::Character:
      return compareStrings(a.s, b.s);
    case Type::Numeric:
    case Type::Integer:
      return a.n < b.n ? -1 : (a.n > b.n ? 1 : 0);
    case Type::Date:
      return a.day < b.day ? -1 : (a.day > b.day ? 1 : 0);
    case Type::Logical:
      return static_cast<int>(a.b) - static_cast<int>(b.b);
  }
  return 0;
}

// Computes the arguments first and then picks the function by its canonical name. Positions and
// lengths count bytes.
Value evaluateCall(const Node& n, const Record& rec) {
  Value out;
  out.type = n.type;
  if (n.op == "DELETED") {
    out.b = rec.deleted();
    return out;
  }
  std::vector<Value> a;
  for (const auto& arg : n.args) a.push_back(evaluate(*arg, rec));
  const std::string& f = n.op;
  if (f == "UPPER") {
    out.s = a[0].s;
    for (char& c : out.s) c = static_cast<char>(upperCp866(static_cast<uint8_t>(c)));
  } else if (f == "LOWER") {
    // The reverse of upperCp866: ASCII and the CP866 Cyrillic ranges.
    out.s = a[0].s;
    for (char& ch : out.s) {
      auto c = static_cast<uint8_t>(ch);
      // CP866 keeps its small Cyrillic letters in two separate blocks, hence two distances: 0x80
      // to 0x8F map to 0xA0 to 0xAF, but 0x90 to 0x9F map to 0xE0 to 0xEF. The four capitals from
      // 0xF0 on are each followed directly by their small letter.
      if (c >= 'A' && c <= 'Z')
        c += 32;
      else if (c >= 0x80 && c <= 0x8F)
        c += 0x20;
      else if (c >= 0x90 && c <= 0x9F)
        c += 0x50;
      else if (c == 0xF0 || c == 0xF2 || c == 0xF4 || c == 0xF6)
        c += 1;
      ch = static_cast<char>(c);
    }
  } else if (f == "TRIM" || f == "RTRIM") {
    out.s = trimRight(a[0].s);
  } else if (f == "LTRIM") {
    out.s = trimLeft(a[0].s);
  } else if (f == "ALLTRIM") {
    out.s = trimLeft(trimRight(a[0].s));
  } else if (f == "LEFT") {
    // The clamp makes a negative count give an empty string and a count beyond the end give the
    // whole string.
    long k = std::clamp<long>(std::lround(a[1].n), 0, static_cast<long>(a[0].s.size()));
    out.s = a[0].s.substr(0, static_cast<size_t>(k));
  } else if (f == "RIGHT") {
    long k = std::clamp<long>(std::lround(a[1].n), 0, static_cast<long>(a[0].s.size()));
    out.s = a[0].s.substr(a[0].s.size() - static_cast<size_t>(k));
  } else if (f == "SUBSTR") {
    long start = std::lround(a[1].n);
    long size = static_cast<long>(a[0].s.size());
    // Positions start at 1 and lower ones are raised to 1. SUBSTR("ABCDE", 2, 3) takes 3 bytes
    // from offset 1, "BCD". A missing length means the rest of the string, since substr stops at
    // the end.
    if (start < 1) start = 1;
    long len = a.size() > 2 ? std::lround(a[2].n) : size;
    // The start must be tested first: substr throws when its offset lies beyond the string. A
    // start past the end gives an empty string instead.
    if (start <= size && len > 0) out.s = a[0].s.substr(start - 1, static_cast<size_t>(len));
  } else if (f == "STR") {
    int len = a.size() > 1 ? static_cast<int>(std::lround(a[1].n)) : 10;
    int dec = a.size() > 2 ? static_cast<int>(std::lround(a[2].n)) : 0;
    out.s = strOf(a[0].n, len, dec);
  } else if (f == "DTOS") {
    // A blank date gives eight blanks, as wide as YYYYMMDD, and sorts before dates written in
    // digits.
    if (a[0].day == 0) {
      out.s = std::string(8, ' ');
    } else {
      Date d = fromJulianDay(a[0].day);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
      out.s = buf;
    }
  }
  return out;
}

// Handles three groups in turn: AND and OR, comparisons (a Logical result), then arithmetic and
// joining of strings, where n.type chooses the operation.
Value evaluateBinary(const Node& n, const Record& rec) {
  Value out;
  out.type = n.type;
  const std::string& op = n.op;
  if (op == "AND" || op == "OR") {
    // The right side is evaluated only when the left does not settle the result. For a false AND,
    // out.b is still its default, false.
    bool left = evaluate(*n.args[0], rec).b;
    if (op == "AND" && !left) return out;
    if (op == "OR" && left) {
      out.b = true;
      return out;
    }
    out.b = evaluate(*n.args[1], rec).b;
    return out;
  }
  Value a = evaluate(*n.args[0], rec);
  Value b = evaluate(*n.args[1], rec);
  if (n.type == Type::Logical && a.type != Type::Logical) {
    if (op == "$") {
      // True when the left string occurs within the right one; an empty left string is found in
      // any string.
      out.b = b.s.find(a.s) != std::string::npos;
    } else if (op == "==") {
      out.b = compareValues(a, b) == 0;
    } else if (op == "=" || op == "<>") {
      // For strings this is not symmetric: "ABC" = "AB" holds, "AB" = "ABC" does not, and an empty
      // right side matches everything. "==" above compares the full strings.
      bool eq;
      if (a.type == Type::Character) {
        // SET EXACT OFF: the left string matches when it begins with the right one.
        eq = a.s.compare(0, b.s.size(), b.s) == 0 && a.s.size() >= b.s.size();
      } else {
        eq = compareValues(a, b) == 0;
      }
      out.b = op == "=" ? eq : !eq;
    } else {
      // Ordering operators compare full strings, unlike "=": for "ABC" and "AB" both "=" and ">"
      // are true.
      int c = compareValues(a, b);
      out.b = op == "<" ? c < 0 : op == "<=" ? c <= 0 : op == ">" ? c > 0 : c >= 0;
    }
    return out;
  }
  if (n.type == Type::Logical) {  // comparison of two logicals
    int c = compareValues(a, b);
    out.b = op == "==" || op == "=" ? c == 0
            : op == "<>"            ? c != 0
            : op == "<"             ? c < 0
            : op == "<="            ? c <= 0
            : op == ">"             ? c > 0
                                    : c >= 0;
    return out;
  }
  switch (n.type) {
    case Type::Character:
      if (op == "+") {
        out.s = a.s + b.s;
      } else {  // '-': the trailing blanks of the left side move to the end
        // "AB  " - "CD" gives "ABCD  ". The length stays the sum of both sides, as with "+", so
        // operands of fixed width still give keys of fixed width.
        std::string t = trimRight(a.s);
        out.s = t + b.s + std::string(a.s.size() - t.size(), ' ');
      }
      break;
    case Type::Numeric:
      if (a.type == Type::Date) {
        out.n = static_cast<double>(a.day - b.day);
      } else if (op == "+") {
        out.n = a.n + b.n;
      } else if (op == "-") {
        out.n = a.n - b.n;
      } else if (op == "*") {
        out.n = a.n * b.n;
      } else {
        // Division by zero gives 0, so no infinity or NaN arises from it.
        out.n = b.n == 0 ? 0 : a.n / b.n;
      }
      break;
    case Type::Date: {
      // The date may stand on either side of "+". With "-" it is on the left, because the parser
      // refuses a number minus a date.
      const Value& d = a.type == Type::Date ? a : b;
      double k = a.type == Type::Date ? b.n : a.n;
      if (op == "-") k = -k;
      // A blank date stays blank whatever is added; shifting day 0 would turn it into a real day
      // number. Fractions round to whole days, so adding 1.5 moves the date by 2.
      out.day = d.day == 0 ? 0 : d.day + std::llround(k);
      break;
    }
    default:
      break;
  }
  return out;
}

// Computes a node's value by recursion over its operands. The record is only read, and the tree
// stays unchanged, so one expression serves many records.
Value evaluate(const Node& n, const Record& rec) {
  switch (n.kind) {
    case Node::Kind::Literal:
      return n.literal;
    case Node::Kind::Field: {
      Value v;
      v.type = n.type;
      switch (n.type) {
        case Type::Character:
          v.s = std::string(rec.rawField(n.field));
          break;
        case Type::Numeric:
          v.n = rec.number(n.field);
          break;
        case Type::Date: {
          auto d = rec.date(n.field);
          // A missing date becomes day 0, the mark for a blank date that DTOS and date arithmetic
          // test for.
          v.day = d ? julianDay(*d) : 0;
          break;
        }
        case Type::Logical:
          // A logical field without a value counts as false.
          v.b = rec.logical(n.field).value_or(false);
          break;
        // Not reached for parsed fields: the parser types an 'I' field as Numeric, and Integer is
        // set only on the KeyExpression itself.
        case Type::Integer:
          break;
      }
      return v;
    }
    case Node::Kind::Call:
      return evaluateCall(n, rec);
    case Node::Kind::Unary: {
      Value v = evaluate(*n.args[0], rec);
      if (n.op == "NOT") {
        v.b = !v.b;
      } else {
        v.n = -v.n;
      }
      return v;
    }
    case Node::Kind::Binary:
      return evaluateBinary(n, rec);
  }
  return Value{};
}

}  // namespace

// Integer keys apply only when the whole expression is one 'I' field. With ID as such a field, ID
// or (ID) gives 4-byte keys, since parentheses add no node, while ID + 0 is a Binary node and
// gives 8-byte numeric keys.
KeyExpression::KeyExpression(std::string_view text, const FieldList& fields) {
  Parser parser(text, fields);
  root_ = parser.parseAll();
  type_ = root_->type;
  if (root_->kind == Node::Kind::Field) {
    plainField_ = root_->field;
    if (root_->fieldType == 'I') type_ = Type::Integer;
  }
}

// The destructor and the moves are defined here because destroying the tree needs the complete
// Node type, which this file defines.
KeyExpression::~KeyExpression() = default;
KeyExpression::KeyExpression(KeyExpression&&) noexcept = default;
KeyExpression& KeyExpression::operator=(KeyExpression&&) noexcept = default;

// Key lengths follow the type: 4 bytes for Integer, 8 for Numeric and Date, 1 for Logical, and for
// Character whatever length the expression yields, without padding here.
std::string KeyExpression::key(const Record& rec) const {
  // Reads the integer straight from the field, bypassing the tree; plainField_ is valid because
  // the constructor sets Integer only together with it.
  if (type_ == Type::Integer)
    return integerKeyBytes(static_cast<int32_t>(rec.integer(plainField_)));
  Value v = evaluate(*root_, rec);
  switch (type_) {
    case Type::Character:
      return v.s;
    case Type::Numeric:
      return numericKeyBytes(v.n);
    case Type::Date:
      // Dates use the numeric encoding of their day number, so a blank date, day 0, sorts before
      // dates with positive day numbers.
      return numericKeyBytes(static_cast<double>(v.day));
    case Type::Logical:
      return v.b ? "T" : "F";
    case Type::Integer:
      break;
  }
  return {};
}

// Evaluates the expression as a filter condition. The type is known from parsing, so a non-logical
// expression throws before the record is read.
bool KeyExpression::evaluateFor(const Record& rec) const {
  if (type_ != Type::Logical) throw Error("the FOR expression is not a logical expression");
  return evaluate(*root_, rec).b;
}

}  // namespace xbase
