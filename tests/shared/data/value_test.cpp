/*
 * Checks how a Value converts to integer, text, float, date and logical form, how a date is shown,
 * and which filter strings are accepted. Each check builds its input in place and compares the
 * result of a call. Input that cannot be converted must throw xbase::Error, while an empty Value
 * gives zero, empty text or no value.
 */
#include "shared/data/value.h"

#include <gtest/gtest.h>

#include "shared/data/filter.h"
#include "shared/xbase/error.h"
#include "tests/test_support.h"

namespace {

using kdata::Value;

TEST(Value, ConversionsBetweenKinds) {
  struct Case {
    Value v;
    int64_t integer;
    std::string text;
  };
  for (const Case& c : {
           // The row "12,5" combines two rules: the comma reads as a decimal mark, then 12.5 goes
           // to the even 12, not to 13.
           Case{Value(), 0, ""},
           Case{Value::integer(-42), -42, "-42"},
           Case{Value::real(2.5), 2, "2.5"},  // a half goes to the even neighbour
           Case{Value::real(3.5), 4, "3.5"},
           Case{Value::real(-0.5), 0, "-0.5"},
           Case{Value::real(7.0), 7, "7"},
           Case{Value::text(" 17 "), 17, " 17 "},
           Case{Value::text("12,5"), 12, "12,5"},
           Case{Value::text(""), 0, ""},
           Case{Value::logical(true), 1, "True"},
           Case{Value::date(xbase::Date{2000, 1, 1}), 2451545, "2000-01-01"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.v.toInteger(), c.integer);
    EXPECT_EQ(c.v.toText(), c.text);
  }
  EXPECT_THROW(Value::text("abc").toInteger(), xbase::Error);
  EXPECT_THROW(Value::text("1x").toFloat(), xbase::Error);
  EXPECT_DOUBLE_EQ(Value::text("12,5").toFloat(), 12.5);
  EXPECT_EQ(Value::text("31.12.1999").toDate(), (xbase::Date{1999, 12, 31}));
  EXPECT_EQ(Value::text("1999-12-31").toDate(), (xbase::Date{1999, 12, 31}));
  // The shape is right but the day does not exist, so it must throw, not roll over into March.
  EXPECT_THROW(Value::text("31.02.1999").toDate(), xbase::Error);
  EXPECT_FALSE(Value().toDate().has_value());
  EXPECT_FALSE(Value().toLogical().has_value());
  EXPECT_TRUE(Value::text("t").toBool());
  EXPECT_FALSE(Value::text("F").toBool());
  // Equality takes the kind into account: both are zero, yet they differ.
  EXPECT_FALSE(Value::integer(0) == Value::real(0));
  EXPECT_TRUE(Value::blob("ab") == Value::blob("ab"));
}

// Under a locale with ',' as its separator a value still reads "2.5" and prints '.'.
TEST(Value, DecimalsDoNotDependOnTheLocale) {
  testing_support::CommaDecimalLocale comma;
  // Stops here if the locale is not in force, as the checks below would then prove nothing about
  // it.
  ASSERT_TRUE(comma.ok()) << comma.failure();
  EXPECT_DOUBLE_EQ(Value::text("2.5").toFloat(), 2.5);
  EXPECT_DOUBLE_EQ(Value::text("2,5").toFloat(), 2.5);
  EXPECT_EQ(Value::real(0.25).toText(), "0.25");
}

// The date as the grids and reports show it: day and month of two digits, the year of four.
TEST(Value, DateTextIsDayMonthYear) {
  EXPECT_EQ(kdata::dateText(xbase::Date{2023, 11, 2}), "02.11.2023");
  EXPECT_EQ(kdata::dateText(xbase::Date{999, 1, 31}), "31.01.0999");
  EXPECT_EQ(kdata::dateText(std::nullopt), "");
}

TEST(Filter, ParsesBothFormsAndNothingElse) {
  auto one = kdata::parseFilter("id_klass=12");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].field, "id_klass");
  EXPECT_EQ(one[0].value, 12);
  auto two = kdata::parseFilter(" nquest = -3  AND  id_tema=0 ");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].value, -3);
  EXPECT_EQ(two[1].field, "id_tema");
  EXPECT_TRUE(kdata::parseFilter("   ").empty());
  // Among these, "andb" lacks the space after the keyword, three conditions are one too many, and
  // the twenty-digit number exceeds 64 bits.
  for (const char* bad : {"a=", "a=b", "a<1", "1=1", "a=1 andb=2", "a=1 and b=2 and c=3",
                          "a=99999999999999999999", "a = 1;"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(kdata::parseFilter(bad), xbase::Error);
  }
}

}  // namespace
