// Helpers of the SQL tests that run one query text over the DBF files (sql::Query) and over
// native SQLite tables, and give the results in one form that can be compared: each value
// rendered with its kind, so that 1 and "1" differ.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shared/sql/database.h"

namespace sql_test {

// Parameter values by name; a query's parameter takes the value whose name matches in any case.
using Params = std::map<std::string, int64_t>;

using Cells = std::vector<std::string>;  // one row, a rendered value per column

struct Result {
  std::vector<std::string> columns;
  std::vector<Cells> rows;
};

inline std::string renderInteger(int64_t v) { return "i" + std::to_string(v); }
inline std::string renderReal(double v) { return "r" + std::to_string(v); }
inline std::string renderText(const std::string& v) { return "t'" + v + "'"; }
inline std::string renderBlob(size_t bytes) { return "b" + std::to_string(bytes); }

inline Cells render(sql::Query& q) {
  Cells out;
  for (int i = 0; i < q.columnCount(); ++i) {
    switch (q.type(i)) {
      case sql::Query::Type::Null:
        out.push_back("null");
        break;
      case sql::Query::Type::Integer:
        out.push_back(renderInteger(q.integer(i)));
        break;
      case sql::Query::Type::Real:
        out.push_back(renderReal(q.real(i)));
        break;
      case sql::Query::Type::Text:
        out.push_back(renderText(q.text(i)));
        break;
      case sql::Query::Type::Blob:
        out.push_back(renderBlob(q.text(i).size()));
        break;
    }
  }
  return out;
}

inline Cells renderNative(sqlite3_stmt* st) {
  Cells out;
  for (int i = 0; i < sqlite3_column_count(st); ++i) {
    switch (sqlite3_column_type(st, i)) {
      case SQLITE_NULL:
        out.push_back("null");
        break;
      case SQLITE_INTEGER:
        out.push_back(renderInteger(sqlite3_column_int64(st, i)));
        break;
      case SQLITE_FLOAT:
        out.push_back(renderReal(sqlite3_column_double(st, i)));
        break;
      case SQLITE_TEXT:
        out.push_back(renderText(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
        break;
      default:
        out.push_back(renderBlob(static_cast<size_t>(sqlite3_column_bytes(st, i))));
        break;
    }
  }
  return out;
}

// The value params holds for the parameter name, matched in any case; a failure when none.
inline int64_t paramValue(const Params& params, const std::string& name) {
  for (const auto& [n, v] : params) {
    if (sqlite3_stricmp(n.c_str(), name.c_str()) == 0) return v;
  }
  ADD_FAILURE() << "no value for the parameter " << name;
  return 0;
}

inline Result runDbf(sql::Database& db, const char* text, const Params& params) {
  sql::Query q(db, text);
  for (const std::string& name : q.paramNames()) q.setParam(name, paramValue(params, name));
  Result r;
  for (int i = 0; i < q.columnCount(); ++i) r.columns.push_back(q.columnName(i));
  while (q.next()) r.rows.push_back(render(q));
  return r;
}

inline Result runNative(sqlite3* db, const char* text, const Params& params) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, text, -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "native: " << sqlite3_errmsg(db);
    return {};
  }
  for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) {
    sqlite3_bind_int64(st, i, paramValue(params, sqlite3_bind_parameter_name(st, i) + 1));
  }
  Result r;
  for (int i = 0; i < sqlite3_column_count(st); ++i)
    r.columns.push_back(sqlite3_column_name(st, i));
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) r.rows.push_back(renderNative(st));
  EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(st);
  return r;
}

}  // namespace sql_test
