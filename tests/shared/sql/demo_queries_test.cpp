// Every report query text runs unchanged on a small demo database and gives the rows that the
// same text gives over the same data copied into native SQLite tables (native_copy.h), with
// parameters a teacher would use: the assignment's topic and class, attempts at topics, their
// pupils, the parallel of a class.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "desk/model/report_queries.h"
#include "shared/sql/collation.h"
#include "shared/sql/database.h"
#include "tests/shared/sql/query_results.h"
#include "tests/test_support.h"
#include "tools/kvestar-db/demo_database.h"
#include "tools/kvestar-db/native_copy.h"

namespace {

using sql_test::Cells;
using sql_test::Params;
using sql_test::Result;

// The integers of one native query's rows (one value a row when the query has one column).
std::vector<std::vector<int64_t>> nativeIntegers(sqlite3* db, const std::string& text) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db) << " in " << text;
    return {};
  }
  std::vector<std::vector<int64_t>> rows;
  while (sqlite3_step(st) == SQLITE_ROW) {
    rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(st); ++i)
      rows.back().push_back(sqlite3_column_int64(st, i));
  }
  sqlite3_finalize(st);
  return rows;
}

Cells project(const Cells& row, const std::vector<int>& columns) {
  Cells out;
  for (int c : columns) out.push_back(row.at(c));
  return out;
}

std::vector<Cells> project(const std::vector<Cells>& rows, const std::vector<int>& columns) {
  std::vector<Cells> out;
  for (const Cells& r : rows) out.push_back(project(r, columns));
  return out;
}

struct Case {
  const char* name;
  const char* text;
  std::vector<int> orderColumns;  // the result columns the ORDER BY names, in its order
  bool determined = false;        // whether those columns tell every row of the demo apart
};

class DemoQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir;
    kvestar_db::generateDemo(dir_->path(), kvestar_db::DemoSize::Small, [](const std::string&) {});
    sqlite3_open(":memory:", &native_);
    kvestar_db::copyToNative(dir_->path(), native_);
  }
  static void TearDownTestSuite() {
    sqlite3_close(native_);
    delete dir_;
  }

  // The parameters of the reports: first those of the assignment (its topic and class, the
  // latest attempt at that topic in that class, that pupil, the class's parallel), then those
  // of the first attempt and of one in the middle, each with its pupil, class and topic.
  static std::vector<Params> bindings() {
    std::vector<Params> out;
    auto assignment = nativeIntegers(native_,
                                     "SELECT z.TEMA, z.KLASS, k.NUM FROM zadacha z "
                                     "JOIN klass k ON k.IDKLASS = z.KLASS");
    if (assignment.size() != 1) {
      ADD_FAILURE() << "the demo has " << assignment.size() << " assignments";
      return out;
    }
    const auto& z = assignment[0];
    auto latest = nativeIntegers(
        native_,
        "SELECT a.IDANS, a.ID_PUPIL FROM answer a JOIN pupils p ON p.IDPUPIL = a.ID_PUPIL "
        "WHERE a.ID_TEMA = " +
            std::to_string(z[0]) + " AND p.ID_KLASS = " + std::to_string(z[1]) +
            " ORDER BY a.DATA DESC, a.IDANS DESC LIMIT 1");
    if (latest.empty()) {
      ADD_FAILURE() << "no attempt at the assigned topic in the assigned class";
      return out;
    }
    out.push_back({{"idtema", z[0]},
                   {"idklass", z[1]},
                   {"paralel", z[2]},
                   {"idans", latest[0][0]},
                   {"idpupil", latest[0][1]}});
    const int64_t attempts = nativeIntegers(native_, "SELECT COUNT(*) FROM answer")[0][0];
    for (int64_t offset : {int64_t{0}, attempts / 2}) {
      auto a = nativeIntegers(
          native_,
          "SELECT a.IDANS, a.ID_PUPIL, a.ID_TEMA, p.ID_KLASS, k.NUM FROM answer a "
          "JOIN pupils p ON p.IDPUPIL = a.ID_PUPIL JOIN klass k ON k.IDKLASS = p.ID_KLASS "
          "ORDER BY a.rowid LIMIT 1 OFFSET " +
              std::to_string(offset));
      if (a.empty()) {
        ADD_FAILURE() << "no attempt at offset " << offset;
        continue;
      }
      out.push_back({{"idans", a[0][0]},
                     {"idpupil", a[0][1]},
                     {"idtema", a[0][2]},
                     {"idklass", a[0][3]},
                     {"paralel", a[0][4]}});
    }
    return out;
  }

  static testing_support::TempDir* dir_;
  static sqlite3* native_;
};

testing_support::TempDir* DemoQueries::dir_ = nullptr;
sqlite3* DemoQueries::native_ = nullptr;

TEST_F(DemoQueries, EveryReportTextGivesTheRowsOfNativeTables) {
  namespace rq = report_queries;
  const std::vector<Case> cases = {
      {"tKlass", rq::tKlass, {1, 2}, true},   {"qOcenki", rq::qOcenki, {6}},
      {"qKom", rq::qKom, {0}, true},  // one answer line per question of the attempt
      {"qOpoTema", rq::qOpoTema, {0, 2}},     {"qPupil", rq::qPupil, {0}},
      {"qOtoPupil", rq::qOtoPupil, {5}},      {"qOcenkiQuik", rq::qOcenkiQuik, {5}},
      {"qKomQuik", rq::qKomQuik, {0}, true},  {"qKomGrup", rq::qKomGrup, {0}},
      {"tKlassO", rq::tKlassO, {1, 2}, true}, {"qOcenkiO", rq::qOcenkiO, {5}},
      {"qKomO", rq::qKomO, {0}, true},
  };
  const std::vector<Params> list = bindings();
  ASSERT_EQ(list.size(), 3u);
  sql::Database db(dir_->path());
  for (const Case& c : cases) {
    for (const Params& params : list) {
      std::string where = c.name;
      for (const auto& [n, v] : params) where += " " + n + "=" + std::to_string(v);
      SCOPED_TRACE(where);
      Result mine = sql_test::runDbf(db, c.text, params);
      Result theirs = sql_test::runNative(native_, c.text, params);
      EXPECT_EQ(mine.columns, theirs.columns);
      // The demo must make the query yield rows, or the comparison proves little.
      EXPECT_FALSE(theirs.rows.empty());

      // Both sides in the order of the ORDER BY: the sort keys come in the same sequence, and
      // where the keys tell the rows apart, so do the rows.
      std::vector<Cells> keys = project(theirs.rows, c.orderColumns);
      EXPECT_EQ(project(mine.rows, c.orderColumns), keys);
      const bool unique = std::set<Cells>(keys.begin(), keys.end()).size() == keys.size();
      if (c.determined) {
        EXPECT_TRUE(unique) << "the keys repeat";
      }
      if (unique) {
        EXPECT_EQ(mine.rows, theirs.rows);
      }

      std::sort(mine.rows.begin(), mine.rows.end());
      std::sort(theirs.rows.begin(), theirs.rows.end());
      EXPECT_EQ(mine.rows, theirs.rows);
    }
  }
}

// The copy holds every row of every table as the virtual tables read it: NULLs, blank texts,
// dates, logical values and pictures alike.
TEST_F(DemoQueries, NativeCopyHoldsTheRowsOfTheVirtualTables) {
  sql::Database db(dir_->path());
  for (const char* table :
       {"klass", "pupils", "tema", "questions", "answer", "koment", "zadacha"}) {
    SCOPED_TRACE(table);
    const std::string text = std::string("SELECT * FROM \"") + table + ".DBF\"";
    Result mine = sql_test::runDbf(db, text.c_str(), {});
    Result theirs = sql_test::runNative(native_, text.c_str(), {});
    EXPECT_EQ(mine.columns, theirs.columns);
    EXPECT_FALSE(theirs.rows.empty());
    std::sort(mine.rows.begin(), mine.rows.end());
    std::sort(theirs.rows.begin(), theirs.rows.end());
    EXPECT_EQ(mine.rows, theirs.rows);
  }
}

// Text compares in Russian order on the native side too: Ё sits beside Е, not before А as
// SQLite's byte order would have it.
TEST_F(DemoQueries, NativeTextColumnsCompareInRussianOrder) {
  const std::string probe = "Ёжиков";
  Result names = sql_test::runNative(native_, "SELECT FIO FROM \"pupils.dbf\"", {});
  ASSERT_FALSE(names.rows.empty());
  int64_t after = 0;
  for (const Cells& row : names.rows) {
    const std::string fio = row[0].substr(2, row[0].size() - 3);  // t'...'
    if (sql::compareRussian(fio, probe) > 0) ++after;
  }
  ASSERT_LT(after, static_cast<int64_t>(names.rows.size())) << "no name sorts before the probe";
  auto counted =
      nativeIntegers(native_, "SELECT COUNT(*) FROM \"pupils.dbf\" WHERE FIO > '" + probe + "'");
  ASSERT_EQ(counted.size(), 1u);
  EXPECT_EQ(counted[0][0], after);
}

}  // namespace
