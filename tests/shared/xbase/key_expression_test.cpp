// Index expressions: the key bytes and FOR results they give for a record, and the expressions
// they refuse.
#include "shared/xbase/key_expression.h"

#include <gtest/gtest.h>

#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "tests/shared/xbase/cdx_test_support.h"

using namespace xbase;
using namespace cdx_test;

namespace {

struct Sample {
  std::shared_ptr<FieldList> fields;
  Record rec;
};

// One row whose padding matters to the expected keys: the name fills 11 of 12 characters, leaving
// one trailing blank, and "audio" leaves three of its 8. BLANKDATE and NOTE are never set, so the
// former serves as the empty date.
Sample sample() {
  auto f = makeFields({{"FIO", 'C', 12, 0, 0},
                       {"FACILITY", 'C', 8, 0, 0},
                       {"NUM", 'N', 6, 0, 0},
                       {"PRICE", 'N', 8, 2, 0},
                       {"BORN", 'D', 8, 0, 0},
                       {"OK", 'L', 1, 0, 0},
                       {"BLANKDATE", 'D', 8, 0, 0},
                       {"CODE", 'I', 4, 0, 0},
                       {"NOTE", 'M', 10, 0, 0}});
  Record r(f);
  r.setText(0, "  Иванов ёж");
  r.setText(1, "audio");
  r.setInteger(2, 42);
  r.setNumber(3, 3.5);
  r.setDate(4, Date{2024, 9, 1});
  r.setLogical(5, true);
  r.setInteger(7, -5);
  return {f, r};
}

// Lets expected keys be written as readable UTF-8 while the comparison is made on the table's own
// bytes.
std::string cp866(const std::string& utf8) { return utf8ToCp866(utf8); }

}  // namespace

TEST(KeyExpression, CharacterKeys) {
  Sample s = sample();
  struct Case {
    const char* expr;
    std::string key;
  };
  // Keys keep the length the expression gives: TRIM(fio) is 11 bytes and is not padded back to 12.
  // STR without a width uses 10, and a number too wide for its width becomes asterisks, so 42 in
  // one column is "*". LEFT gives "aud" and RIGHT of the trimmed text "udio", together "aududio".
  // An alias before -> does not change the result.
  const std::vector<Case> cases = {
      {"fio", cp866("  Иванов ёж ")},
      {"UPPER(fio)", cp866("  ИВАНОВ ЁЖ ")},
      {"UPPE(Fio)", cp866("  ИВАНОВ ЁЖ ")},  // four-letter abbreviation
      {"LOWER(UPPER(fio))", cp866("  иванов ёж ")},
      {"TRIM(fio)", cp866("  Иванов ёж")},
      {"ALLTRIM(fio)", cp866("Иванов ёж")},
      {"LTRIM(fio)", cp866("Иванов ёж ")},
      {"TRIM(facility)+'|'+fio", cp866("audio|  Иванов ёж ")},
      {"facility - [|]", "audio|   "},  // '-' moves the blanks of the left side to the end
      {"STR(num,5)", "   42"},
      {"STR(num)", "        42"},
      {"STR(price,6,2)", "  3.50"},
      {"STR(num,1)", "*"},
      {"DTOS(born)", "20240901"},
      {"DTOS(blankdate)", "        "},
      {"LEFT(facility,3)+RIGHT(TRIM(facility), 4)", "aududio"},
      {"SUBSTR(facility,2,3)", "udi"},
      {"SUBSTR(facility,2)", "udio   "},
      {"rooms->facility", "audio   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    KeyExpression e(c.expr, *s.fields);
    EXPECT_EQ(e.type(), KeyExpression::Type::Character);
    EXPECT_EQ(e.key(s.rec), c.key);
  }
  // A bare field gives its index in the field list; wrapping it in a function gives -1, even
  // though the key still depends on that one field.
  EXPECT_EQ(KeyExpression("fio", *s.fields).plainField(), 0);
  EXPECT_EQ(KeyExpression("UPPER(fio)", *s.fields).plainField(), -1);
}

TEST(KeyExpression, OtherKeyTypes) {
  Sample s = sample();
  EXPECT_EQ(KeyExpression("num", *s.fields).key(s.rec), numericKeyBytes(42));
  EXPECT_EQ(KeyExpression("num*2+price", *s.fields).key(s.rec), numericKeyBytes(87.5));
  EXPECT_EQ(KeyExpression("-num", *s.fields).key(s.rec), numericKeyBytes(-42));
  // Dates are keyed as the number of their Julian day, which is why born+1 equals the key of the
  // next day and a blank date equals the key of 0.
  EXPECT_EQ(KeyExpression("born", *s.fields).key(s.rec),
            numericKeyBytes(julianDay(Date{2024, 9, 1})));
  EXPECT_EQ(KeyExpression("born+1", *s.fields).key(s.rec),
            numericKeyBytes(julianDay(Date{2024, 9, 2})));
  EXPECT_EQ(KeyExpression("blankdate", *s.fields).key(s.rec), numericKeyBytes(0));
  EXPECT_EQ(KeyExpression("born-born", *s.fields).type(), KeyExpression::Type::Numeric);
  KeyExpression code("code", *s.fields);
  EXPECT_EQ(code.type(), KeyExpression::Type::Integer);
  // -5 is FF FF FF FB in two's complement; the key has the top bit flipped and the high byte
  // first, so a plain byte comparison puts negative numbers before positive ones.
  EXPECT_EQ(hex(code.key(s.rec)), "7F FF FF FB");
  EXPECT_EQ(KeyExpression("ok", *s.fields).key(s.rec), "T");
}

TEST(KeyExpression, ForClauses) {
  Sample s = sample();
  struct Case {
    const char* expr;
    bool live, deleted;  // the result for the row, and for the same row marked deleted
  };
  // With = only as many characters as the right side has are compared: facility="" compares none
  // and holds, while "au"=facility fails because the right side is the longer one. <> is the
  // opposite of =, so facility<>"audio" is false despite the trailing blanks. Only the cases
  // calling DELETED() give different results for the two states of the row.
  const std::vector<Case> cases = {
      {"TRIM(UPPER(facility))==\"AUDIO\"", true, true},
      {"UPPER(facility)==\"AUDIO\"", false, false},  // == is exact: trailing blanks count
      {"UPPER(facility)=\"AUDIO\"", true, true},     // = compares the right side's length
      {"facility=\"\"", true, true},
      {"\"au\"=facility", false, false},
      {"facility<>\"audio\"", false, false},
      {"facility#\"film\"", true, true},
      {".NOT.DELETED()", true, false},
      {"!DELE()", true, false},
      {"DELETED() .OR. num > 100", false, true},
      {"num >= 42 .AND. price < 4 .and. ok", true, true},
      {"\"dio\" $ facility", true, true},
      {"born > blankdate .AND. .T.", true, true},
      {"ok = .F.", false, false},
      {"(num = 42 .OR. num = 7) .AND. .NOT. (price = 3.5)", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    KeyExpression e(c.expr, *s.fields);
    ASSERT_EQ(e.type(), KeyExpression::Type::Logical);
    // A copy, so that the deletion mark set below does not carry over into the next case.
    Record r = s.rec;
    EXPECT_EQ(e.evaluateFor(r), c.live);
    r.setDeleted(true);
    EXPECT_EQ(e.evaluateFor(r), c.deleted);
  }
  // The expression itself is valid and builds; it is asking a character result for a yes or no
  // that throws.
  EXPECT_THROW(KeyExpression("fio", *s.fields).evaluateFor(s.rec), Error);
}

TEST(KeyExpression, RefusesWhatItCannotEvaluate) {
  Sample s = sample();
  // Covers unknown names, broken syntax, operands of mismatched types, wrong arguments and a memo
  // field. All must be refused in the constructor, before there is any record to evaluate.
  for (const char* expr :
       {"", "SOUNDEX(fio)", "shippeddate", "fio +", "fio + num", "num + fio", "UPPER(num)",
        "STR(fio)", "UPPER(fio", "fio)", "\"open", "note", ".X.", "fio == num", "DELETED(1)",
        "num .AND. ok", "fio @ fio", "SUBSTR(fio)", "DTOS(num)"}) {
    SCOPED_TRACE(expr);
    try {
      KeyExpression e(expr, *s.fields);
      // Reached only when the constructor did not throw; it records a failure without ending the
      // loop, so the remaining expressions are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("unsupported index expression"), std::string::npos)
          << e.what();
    }
  }
}
