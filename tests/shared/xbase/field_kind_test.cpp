// What each field type holds, as every layer reads it: one table of every type letter and the
// widths that change its meaning.
#include "shared/xbase/field_kind.h"

#include <gtest/gtest.h>

namespace {

using xbase::FieldKind;

struct Case {
  char type;
  int length, decimals;
  FieldKind kind;
};

// The letter alone does not settle the kind: N and F are Integer with no decimals and Real with
// some, and B is Real at width 8 but Blob at width 10. M stays Memo at both widths, and letters
// without a meaning here give Other.
TEST(FieldKind, EveryTypeLetter) {
  const Case cases[] = {
      {'C', 30, 0, FieldKind::Text},  {'N', 10, 0, FieldKind::Integer},
      {'N', 10, 2, FieldKind::Real},  {'F', 20, 0, FieldKind::Integer},
      {'F', 20, 18, FieldKind::Real}, {'I', 4, 0, FieldKind::Integer},
      {'Y', 8, 4, FieldKind::Real},   {'B', 8, 0, FieldKind::Real},
      {'B', 10, 0, FieldKind::Blob},  {'L', 1, 0, FieldKind::Logical},
      {'D', 8, 0, FieldKind::Date},   {'T', 8, 0, FieldKind::Date},
      {'M', 10, 0, FieldKind::Memo},  {'M', 4, 0, FieldKind::Memo},
      {'G', 10, 0, FieldKind::Blob},  {'P', 10, 0, FieldKind::Blob},
      {'W', 4, 0, FieldKind::Blob},   {'V', 10, 0, FieldKind::Other},
      {'Q', 10, 0, FieldKind::Other}, {'0', 2, 0, FieldKind::Other},
      {'Z', 5, 0, FieldKind::Other},
  };
  for (const Case& c : cases) {
    xbase::FieldDef f;
    f.name = "F";
    f.type = c.type;
    f.length = c.length;
    f.decimals = c.decimals;
    SCOPED_TRACE(std::string(1, c.type) + std::to_string(c.length) + "." +
                 std::to_string(c.decimals));
    EXPECT_EQ(xbase::fieldKind(f), c.kind);
    // Both predicates are checked against the expected kind, so they cannot drift from fieldKind:
    // a B of width 8 holds a number, while a B of width 10 lies in the memo file.
    EXPECT_EQ(xbase::inMemoFile(f), c.kind == FieldKind::Memo || c.kind == FieldKind::Blob);
    EXPECT_EQ(xbase::holdsNumber(f), c.kind == FieldKind::Integer || c.kind == FieldKind::Real);
  }
}

}  // namespace
