// The numeric codecs of a row: the text of N and F fields read as numbers, and numbers written.
#include "shared/xbase/record.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "shared/xbase/c_numbers.h"
#include "shared/xbase/error.h"
#include "shared/xbase/key_expression.h"
#include "tests/test_support.h"

using namespace xbase;

namespace {

// One N field of the given width and decimals.
std::shared_ptr<const FieldList> numericField(int width, int decimals = 0, char type = 'N') {
  FieldDef f;
  f.name = "V";
  f.type = type;
  f.length = width;
  f.decimals = decimals;
  return std::make_shared<FieldList>(std::vector<FieldDef>{f}, CodePage::Cp866, 0);
}

// A row whose field holds text exactly (cut or blank-padded on the right to the width).
Record rowHolding(const std::shared_ptr<const FieldList>& fields, std::string_view text) {
  std::string bytes(fields->recordLength(), ' ');
  std::memcpy(&bytes[1], text.data(), std::min<size_t>(text.size(), bytes.size() - 1));
  return Record(fields, bytes);
}

// The reading by strtod: trimmed of blanks and NULs, ',' taken for '.', blank or '*' as 0, no
// number at all as 0; integers by llround, a value that is not finite as 0.
double strtodNumber(std::string_view raw) {
  while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\0')) raw.remove_prefix(1);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.remove_suffix(1);
  if (raw.empty() || raw.front() == '*') return 0;
  std::string s(raw);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  return end == s.c_str() ? 0 : v;
}

int64_t strtodInteger(std::string_view raw) {
  double v = strtodNumber(raw);
  return std::isfinite(v) ? static_cast<int64_t>(std::llround(v)) : 0;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compares both readings of a field holding text with the strtod reading; true when all agree.
::testing::AssertionResult readsAsStrtod(const std::shared_ptr<const FieldList>& fields,
                                         std::string_view text) {
  Record r = rowHolding(fields, text);
  std::string_view raw = r.rawField(0);
  const double number = r.number(0), expectedNumber = strtodNumber(raw);
  const int64_t integer = r.integer(0), expectedInteger = strtodInteger(raw);
  if (sameBits(number, expectedNumber) && integer == expectedInteger) {
    return ::testing::AssertionSuccess();
  }
  std::string shown;
  for (char c : raw) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return ::testing::AssertionFailure()
         << "field \"" << shown << "\": number " << number << " (strtod " << expectedNumber
         << "), integer " << integer << " (llround " << expectedInteger << ")";
}

}  // namespace

// The forms a numeric field is met in, each with the value it must read as, and both readings
// the same as strtod and llround give.
TEST(RecordNumbers, FieldTextReadsAsItsNumber) {
  struct Case {
    std::string text;
    int width, decimals;
    double number;
    int64_t integer;
  };
  const std::string nuls("\0\0\0", 3);
  const Case cases[] = {
      {"         42", 11, 0, 42, 42},
      {"42         ", 11, 0, 42, 42},
      {"-17", 11, 0, -17, -17},
      {"12345678", 8, 0, 12345678, 12345678},
      {"   87654321", 11, 0, 87654321, 87654321},
      {"  123456789", 11, 0, 123456789, 123456789},
      {"00000042", 8, 0, 42, 42},
      {"   1 345678", 11, 0, 1, 1},
      {"   1234567 ", 11, 0, 1234567, 1234567},
      {"   12:4567", 10, 0, 12, 12},
      {"        ", 8, 0, 0, 0},
      {"        12345678", 16, 0, 12345678, 12345678},
      {"         12345678", 17, 0, 12345678, 12345678},
      {"x       12345678", 16, 0, 0, 0},
      {"       x12345678", 16, 0, 0, 0},
      {"  -     12345678", 16, 0, 0, 0},
      {"     \xB9", 6, 0, 0, 0},
      {"   \xB12345678", 12, 0, 0, 0},
      {"+5", 11, 0, 5, 5},
      {"", 11, 0, 0, 0},
      {nuls + "7" + nuls, 11, 0, 7, 7},
      {nuls, 11, 0, 0, 0},
      {"***********", 11, 0, 0, 0},  // FoxPro's fill of a value too wide for the field
      {"   12.50", 8, 2, 12.5, 13},  // halves round away from zero
      {"  -12.50", 8, 2, -12.5, -13},
      {"    2.49", 8, 2, 2.49, 2},
      {"    0.50", 8, 2, 0.5, 1},
      {"   -0.49", 8, 2, -0.49, 0},
      {"1,5", 11, 0, 1.5, 2},
      {".5", 11, 0, 0.5, 1},
      {"5.", 11, 0, 5, 5},
      {"-", 11, 0, 0, 0},
      {".", 11, 0, 0, 0},
      {"- 5", 11, 0, 0, 0},
      {"12 34", 11, 0, 12, 12},
      {"1e3", 11, 0, 1000, 1000},
      {"12abc", 11, 0, 12, 12},
      {"1.2.3", 11, 0, 1.2, 1},
      {"\t7", 11, 0, 7, 7},
      {"inf", 11, 0, INFINITY, 0},
      {"nan", 11, 0, NAN, 0},
      {"123456789012345", 20, 0, 123456789012345.0, 123456789012345},
      {"-999999999999999", 20, 0, -999999999999999.0, -999999999999999},
      // Past 2^53 the value is the nearest double, as it always was.
      {"9007199254740993", 20, 0, 9007199254740992.0, 9007199254740992},
      {"0.1234567890123456789", 21, 19, 0.1234567890123456789, 0},
  };
  for (const Case& c : cases) {
    auto fields = numericField(c.width, c.decimals);
    EXPECT_TRUE(readsAsStrtod(fields, c.text));
    Record r = rowHolding(fields, c.text);
    if (std::isnan(c.number)) {
      EXPECT_TRUE(std::isnan(r.number(0))) << c.text;
    } else {
      EXPECT_EQ(r.number(0), c.number) << c.text;
    }
    EXPECT_EQ(r.integer(0), c.integer) << c.text;
  }
  // A negative zero stays negative as a number and is 0 as an integer.
  auto fields = numericField(5, 1);
  Record z = rowHolding(fields, " -0.0");
  EXPECT_TRUE(std::signbit(z.number(0)));
  EXPECT_EQ(z.integer(0), 0);
}

// Every width of plain values up to the widest field, and fields of any bytes at all: both
// readings agree with strtod and llround bit for bit.
TEST(RecordNumbers, AnyFieldReadsAsStrtodReadsIt) {
  std::mt19937_64 rng(20261220);
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  // Plain values: blanks, a sign, up to 20 digits with a separator anywhere, blanks.
  for (int i = 0; i < 200000; ++i) {
    const int width = 1 + pick(20);
    std::string t;
    if (pick(3) == 0) t += pick(2) ? '-' : '+';
    const int digits = 1 + pick(width);
    const int separator = pick(3) == 0 ? -1 : pick(digits + 1);
    for (int d = 0; d < digits; ++d) {
      if (d == separator) t += pick(4) ? '.' : ',';
      // Long runs of nines and zeros put values next to a rounding boundary.
      const int kind = pick(4);
      t += kind == 0 ? '9' : kind == 1 ? '0' : static_cast<char>('0' + pick(10));
    }
    if (separator == digits) t += '.';
    if (static_cast<int>(t.size()) > width) t.resize(width);
    std::string padded = pick(2) ? std::string(width - t.size(), ' ') + t : t;
    ASSERT_TRUE(readsAsStrtod(numericField(width), padded));
  }
  // Bytes of every kind a damaged or foreign file may hold.
  // Blanks and digits most often; the bytes next to '0' and '9', and the same with the high bit.
  const std::string alphabet = std::string("     0123456789-+.,*eExX\t", 25) + '\0' +
                               "ni/:" + "\xB0\xB9\xBA\xAF\xA0\xFF\x7F";
  for (int i = 0; i < 200000; ++i) {
    const int width = 1 + pick(20);
    std::string t;
    for (int k = 0; k < width; ++k) t += alphabet[pick(static_cast<int>(alphabet.size()))];
    ASSERT_TRUE(readsAsStrtod(numericField(width), t));
  }
  // Integers of every magnitude, written by the engine and read back.
  for (int i = 0; i < 50000; ++i) {
    const int64_t magnitude = static_cast<int64_t>(rng() >> (1 + pick(63)));
    const int64_t v = pick(2) ? magnitude : -magnitude;
    auto fields = numericField(20);
    Record r(fields);
    r.setInteger(0, v);
    ASSERT_TRUE(readsAsStrtod(fields, r.rawField(0)));
  }
}

// A process that runs in a locale whose decimal separator is ',' (as a Qt program takes the
// user's) reads and writes the same decimal text as any other.
TEST(RecordNumbers, DecimalsDoNotDependOnTheLocale) {
  auto fields = numericField(8, 2);
  Record r = rowHolding(fields, "   12.75");
  Record w(fields), t(fields);
  std::string textError, strKey;
  {
    testing_support::CommaDecimalLocale comma;
    ASSERT_TRUE(comma.ok()) << comma.failure();
    EXPECT_EQ(r.number(0), 12.75);
    EXPECT_EQ(r.integer(0), 13);
    w.setNumber(0, 3.25);
    try {
      t.setText(0, "7.5");
    } catch (const Error& e) {
      textError = e.what();
    }
    // A key built with STR and a decimal literal: the bytes another program builds.
    strKey = KeyExpression("STR(V + 0.5, 8, 2)", *fields).key(r);
    EXPECT_EQ(formatGeneral(0.1), "0.1");
    EXPECT_EQ(strtodC("2.5", nullptr), 2.5);
  }
  EXPECT_EQ(std::string(w.rawField(0)), "    3.25");
  EXPECT_EQ(textError, "");
  EXPECT_EQ(std::string(t.rawField(0)), "    7.50");
  EXPECT_EQ(strKey, "   13.25");
}

// Load replaces a row's bytes and number in place; the row then reads as one built from them.
TEST(RecordNumbers, LoadMakesTheRowOfTheBytes) {
  FieldDef n{"N", 'N', 6, 0, 0}, m{"M", 'M', 10, 0, 0};
  auto fields = std::make_shared<FieldList>(std::vector<FieldDef>{n, m}, CodePage::Cp866, 'F');
  Record r(fields);
  r.setInteger(0, 5);
  r.setBlob(1, "waiting");
  const std::string other = "*  -321" + std::string(10, ' ');
  r.load(other, 9);
  EXPECT_EQ(r.bytes(), other);
  EXPECT_EQ(r.recno(), 9u);
  EXPECT_TRUE(r.deleted());
  EXPECT_EQ(r.integer(0), -321);
  EXPECT_TRUE(r.pendingBlobs().empty()) << "a pending value belongs to the row it was set on";
  r.load(" 77", 10);  // short bytes are padded with blanks, as the constructor pads them
  EXPECT_EQ(r.bytes(), Record(fields, " 77").bytes());
  EXPECT_EQ(r.integer(0), 77);
}
