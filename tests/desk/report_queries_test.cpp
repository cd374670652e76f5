// The report query texts run unchanged over the DBF files and give the rows that the same text
// gives over the same data in native SQLite tables.
#include "desk/model/report_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shared/sql/database.h"
#include "tests/shared/sql/query_results.h"
#include "tests/shared/sql/sql_test_support.h"
#include "tests/test_support.h"

namespace {

using sql_test::Params;
using sql_test::Result;
using sql_test::runDbf;
using sql_test::runNative;
using sql_test::School;

struct Case {
  const char* name;
  const char* text;
  std::vector<std::string> params;  // each takes every value of its set below
  bool someRows = true;             // whether some binding must give rows
};

// The school is made once for the suite and written twice, as DBF files and as native SQLite
// tables, so differences in the results come from the way of reading. The tests share it and must
// not change it.
class ReportQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir;
    school_ = new School(School::make(5, 6, 3, 6, 3));
    school_->writeDbf(dir_->path());
    native_ = sql_test::openNative();
    school_->loadNative(native_, false);
  }
  static void TearDownTestSuite() {
    sqlite3_close(native_);
    delete school_;
    delete dir_;
  }

  // The values each parameter takes: real keys, a deleted row's key, a key no row has.
  static std::vector<int64_t> values(const std::string& param) {
    if (param == "idans") return {1, 2, 11, 12, 3 * 30, 500};
    if (param == "idtema" || param == "idTEMA") return {1, 2, 3, 9};
    if (param == "idklass") return {1, 2, 5, 7};       // class 5 is deleted
    if (param == "idpupil") return {1, 5, 6, 29, 99};  // pupil 5 is deleted
    if (param == "paralel") return {1, 3, 11};
    // A parameter name not listed above gets no values, so a query using it would not run at all.
    // The count of non-empty results then stays 0 and fails the case, unless its someRows is
    // false.
    return {};
  }

  // Walks through the combinations of values by recursion, one parameter per level. With idklass
  // and idtema this makes 4 x 4 = 16 calls, and with no parameters a single call with p empty. The
  // levels share p, each overwriting its own entry, so the callback must use the values before it
  // returns.
  static void forEachBinding(const std::vector<std::string>& names, size_t i, Params& p,
                             const std::function<void(const Params&)>& f) {
    if (i == names.size()) return f(p);
    for (int64_t v : values(names[i])) {
      p[names[i]] = v;
      forEachBinding(names, i + 1, p, f);
    }
  }

  static testing_support::TempDir* dir_;
  static School* school_;
  static sqlite3* native_;
};

testing_support::TempDir* ReportQueries::dir_ = nullptr;
School* ReportQueries::school_ = nullptr;
sqlite3* ReportQueries::native_ = nullptr;

TEST_F(ReportQueries, EveryTextGivesTheRowsOfNativeTables) {
  namespace rq = report_queries;
  // The first twelve entries are the report texts themselves. In the key cases after them, '7' and
  // 7.0 must match the integer 7 by SQLite's comparison rules. The wide key doesn't fit in 32 bits
  // and must match nothing, not a row reached by a cut-off value, hence its someRows of false.
  const std::vector<Case> cases = {
      {"tKlass", rq::tKlass, {}},
      {"qOcenki", rq::qOcenki, {}},
      {"qKom", rq::qKom, {"idans"}},
      {"qOpoTema", rq::qOpoTema, {"idTEMA", "idklass"}},
      {"qPupil", rq::qPupil, {"idklass"}},
      {"qOtoPupil", rq::qOtoPupil, {"idpupil", "idtema"}},
      {"qOcenkiQuik", rq::qOcenkiQuik, {"idklass", "idtema"}},
      {"qKomQuik", rq::qKomQuik, {"idans"}},
      {"qKomGrup", rq::qKomGrup, {"idans"}},
      {"tKlassO", rq::tKlassO, {"paralel"}},
      {"qOcenkiO", rq::qOcenkiO, {"idklass", "idtema"}},
      {"qKomO", rq::qKomO, {"idans"}},
      // Constraints the tags answer only partly: SQLite's own comparison must still decide.
      {"text key", R"(SELECT IDKOM FROM "koment.dbf" WHERE IDKOM = '7')", {}},
      {"real key", R"(SELECT IDKOM FROM "koment.dbf" WHERE IDKOM = 7.0)", {}},
      {"wide key", R"(SELECT IDKOM FROM "koment.dbf" WHERE IDKOM = 123456789012345)", {}, false},
      {"list", R"(SELECT IDKOM, ID_QUEST FROM "koment.dbf" WHERE IDKOM IN (4, 8, 11))", {}},
      {"text",
       R"(SELECT IDPUPIL FROM "pupils.dbf" WHERE FIO = (SELECT FIO FROM "pupils.dbf" WHERE IDPUPIL = 3))",
       {}},
      {"blank text", R"(SELECT COUNT(*) FROM "koment.dbf" WHERE STRANSW = '')", {}},
      {"nocase",
       R"(SELECT IDPUPIL FROM "pupils.dbf" WHERE FIO = (SELECT upper(FIO) FROM "pupils.dbf" WHERE FIO LIKE 'smith%' LIMIT 1) COLLATE NOCASE)",
       {}},
      {"blob", R"(SELECT NQUEST, QUESTOLE, GRUPA FROM "questions.dbf" ORDER BY 1)", {}},
  };
  for (const Case& c : cases) {
    size_t nonEmpty = 0;
    // One database serves the bindings of a case in turn, so a query also runs after others on the
    // same connection.
    sql::Database db(dir_->path());
    Params p;
    forEachBinding(c.params, 0, p, [&](const Params& params) {
      // Names the failing binding in the test output, for example "qKom idans=11".
      std::string where = std::string(c.name);
      for (const auto& [n, v] : params) where += " " + n + "=" + std::to_string(v);
      SCOPED_TRACE(where);
      Result mine = runDbf(db, c.text, params);
      Result theirs = runNative(native_, c.text, params);
      EXPECT_EQ(mine.columns, theirs.columns);
      // Both sides are sorted because SQL fixes no order among rows that tie or have no ORDER BY.
      // This test therefore says nothing about row order; the name order of the attempt list has
      // its own test below.
      std::sort(mine.rows.begin(), mine.rows.end());
      std::sort(theirs.rows.begin(), theirs.rows.end());
      EXPECT_EQ(mine.rows, theirs.rows);
      // Counts bindings by the native side, the reference. If the DBF side alone came back empty,
      // the comparison above would already have failed.
      if (!theirs.rows.empty()) ++nonEmpty;
    });
    // The data must make the query yield rows, or the comparison proves little.
    EXPECT_EQ(nonEmpty > 0, c.someRows) << c.name;
  }
}

TEST_F(ReportQueries, ResultColumnsAreNamedAsTheReportsReadThem) {
  sql::Database db(dir_->path());
  sql::Query q(db, report_queries::qKom);
  std::vector<std::string> names;
  for (int i = 0; i < q.columnCount(); ++i) names.push_back(q.columnName(i));
  EXPECT_EQ(names,
            (std::vector<std::string>{"ID_QUEST", "ANSWTRUE", "NOMANSW", "STRANSW", "TIME"}));
  // Columns are found by name without regard to case: "time" finds TIME, at index 4 counting from
  // 0.
  EXPECT_EQ(q.columnIndex("time"), 4);
  EXPECT_EQ(q.declaredType(1), "BOOLEAN");

  sql::Query o(db, report_queries::qOcenki);
  EXPECT_EQ(o.columnIndex("fio"), 6);
  EXPECT_EQ(o.declaredType(o.columnIndex("DATA")), "DATE");
  EXPECT_EQ(o.declaredType(o.columnIndex("IDANS")), "INTEGER");
  EXPECT_EQ(o.declaredType(o.columnIndex("FIO")), "TEXT");

  sql::Query t(db, report_queries::qOpoTema);
  // In SQLite a declared type belongs to a plain table column, and a computed one has none. The
  // column n therefore reports an empty type, which readers of this query must allow for.
  EXPECT_EQ(t.columnIndex("SUMT"), 8);
  EXPECT_EQ(t.declaredType(t.columnIndex("n")), "");
}

// The attempt list of the assignment, in pupil name order, as a reader of Russian expects.
TEST_F(ReportQueries, AttemptListIsInRussianNameOrder) {
  sql::Database db(dir_->path());
  sql::Query q(db, report_queries::qOcenki);
  std::vector<std::string> names;
  while (q.next()) names.push_back(q.text("FIO"));
  // Stops a nearly empty list from passing as sorted. Since the comparison is strict, equal
  // neighbours are accepted, so several attempts by one pupil don't break the order.
  ASSERT_GT(names.size(), 3u);
  EXPECT_TRUE(std::is_sorted(
      names.begin(), names.end(),
      [](const std::string& a, const std::string& b) { return sql::compareRussian(a, b) < 0; }));
}

}  // namespace
