// What the source files of Table (table.cpp, table_write.cpp, table_index.cpp,
// table_rebuild.cpp, table_create.cpp) share and no other file uses.
#pragma once

#include <ctime>

namespace xbase::table_parts {

struct Today {
  int year, month, day;
};

// The local date, for the header's date of last change.
inline Today today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace xbase::table_parts
