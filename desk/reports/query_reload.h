// The two steps the spreadsheet reports take on a query as they walk their rows: giving it its
// text, and reopening it with a new parameter value. Header only.
#pragma once

#include <cstdint>

#include "shared/data/query_dataset.h"

namespace desk {

// Sets text on ds unless it holds it already (closing ds first, as a change of text needs).
inline void giveText(kdata::QueryDataset& ds, const char* text) {
  if (ds.sql() == text) return;
  ds.close();
  ds.setSql(text);
}

// Closes ds, sets its parameter and opens it again, so its rows are those of the value.
inline void reopenWith(kdata::QueryDataset& ds, const char* param, int64_t value) {
  ds.close();
  ds.setParam(param, value);
  ds.open();
}

}  // namespace desk
