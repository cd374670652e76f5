// Filter texts of table datasets: "field=N" or "field=N and field=M".
//
// Field names match in any case; blanks around the names, the "=" and the "and" are
// tolerated; N is a whole number with an optional minus sign. Anything else is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kdata {

struct FilterTerm {
  std::string field;  // as written
  int64_t value = 0;
};

// An empty list for an empty (or all-blank) text: no condition.
using FilterExpr = std::vector<FilterTerm>;

// Throws xbase::Error "bad filter '<text>': <reason>" for text of another form.
FilterExpr parseFilter(std::string_view text);

}  // namespace kdata
