// The virtual tables over the DBF files: names, values, deleted rows, parameters, snapshots,
// the use of the tags, and the errors.
#include "shared/sql/dbf_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desk/model/report_queries.h"
#include "shared/schema.h"
#include "shared/sql/database.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/shared/sql/query_results.h"
#include "tests/shared/sql/sql_test_support.h"
#include "tests/test_support.h"

namespace {

using testing_support::TempDir;

std::vector<std::string> column(sql::Database& db, const std::string& text) {
  sql::Query q(db, text);
  std::vector<std::string> out;
  while (q.next()) out.push_back(q.isNull(0) ? "NULL" : q.text(0));
  return out;
}

std::string errorOf(sql::Database& db, const std::string& text) {
  try {
    sql::Query q(db, text);
    while (q.next()) {
    }
  } catch (const xbase::Error& e) {
    return e.what();
  }
  return "no error";
}

void appendKoment(const std::string& dir, int idkom, int idQuest, bool deleted = false) {
  auto t = xbase::Table::open(dir, "koment.dbf");
  xbase::Record r = t->blankRecord();
  r.setInteger(t->requireField("idkom"), idkom);
  r.setInteger(t->requireField("id_quest"), idQuest);
  r.setLogical(t->requireField("answtrue"), true);
  t->append(r);
  if (deleted) t->setDeleted(r.recno(), true);
}

struct Db {
  TempDir tmp;
  Db() {
    schema::createMissingTables(tmp.path(), [](const std::string&) {});
  }
  std::string dir() const { return tmp.path(); }
};

TEST(DbfModule, TablesAreNamedByFileNameInAnyCase) {
  Db d;
  appendKoment(d.dir(), 1, 1);
  sql::Database db(d.dir());
  // The file on disk is "Questions.dbf"; the texts spell it otherwise.
  for (const char* text :
       {R"(SELECT COUNT(*) FROM "questions.DBF")", R"(SELECT COUNT(*) FROM "QUESTIONS.dbf" q)",
        R"(SELECT COUNT(*) FROM [Koment.DBF] AS k)", "SELECT COUNT(*) FROM `koment.dbf`"}) {
    EXPECT_EQ(column(db, text).size(), 1u) << text;
  }
  EXPECT_EQ(column(db, R"(SELECT koment.IdKom FROM "Koment.Dbf" koment WHERE KOMENT.idkom = 1)"),
            std::vector<std::string>{"1"});
  // A name in a string literal or a comment is no table name and opens nothing.
  EXPECT_EQ(column(db, R"(SELECT 'answer.dbf' -- "tema.dbf"
                          /* "klass.dbf" */)"),
            std::vector<std::string>{"answer.dbf"});
}

TEST(DbfModule, NamesOutsideTheDirectoryAreNoTables) {
  TempDir root;
  std::filesystem::create_directory(root.file("db"));
  std::filesystem::create_directory(root.file("db/sub"));
  schema::createMissingTables(root.path(), [](const std::string&) {});
  schema::createMissingTables(root.file("db/sub/"), [](const std::string&) {});
  sql::Database db(root.file("db/"));
  for (const char* name : {"nosuch.dbf", "../klass.dbf", "sub/klass.dbf", "sub\\klass.dbf", "..",
                           "klass", "/etc/passwd.dbf"}) {
    std::string text = std::string("SELECT * FROM \"") + name + "\"";
    EXPECT_EQ(errorOf(db, text), std::string("no such table: ") + name);
  }
  // A quote inside the name stays part of the name.
  EXPECT_EQ(errorOf(db, R"(SELECT * FROM "a"" USING x; --.dbf")"),
            "no such table: a\" USING x; --.dbf");
}

TEST(DbfModule, FieldValuesAsSqlValues) {
  TempDir dir;
  xbase::Table::create(
      dir.file("t.dbf"),
      {{"n", 'N'}, {"f", 'N', 8, 2}, {"c", 'C', 10}, {"l", 'L', 1}, {"d", 'D', 8}, {"g", 'G', 10}},
      {});
  {
    auto t = xbase::Table::open(dir.path(), "t.dbf");
    xbase::Record a = t->blankRecord();  // every field blank
    t->append(a);
    xbase::Record b = t->blankRecord();
    b.setInteger(0, -42);
    b.setNumber(1, 2.5);
    b.setText(2, "Ёж  ");
    b.setLogical(3, false);
    b.setDate(4, xbase::Date{2023, 9, 1});
    b.setBlob(5, std::string("BM\0\1", 4));
    t->append(b);
    xbase::Record c = t->blankRecord();
    c.setInteger(0, 0);
    c.setLogical(3, true);
    t->append(c);
  }
  sql::Database db(dir.path());
  sql::Query q(db, R"(SELECT n, f, c, l, d, g, typeof(n), typeof(f) FROM "T.DBF")");
  std::vector<std::string> rows;
  while (q.next()) {
    std::string row;
    for (int i = 0; i < 6; ++i) {
      switch (q.type(i)) {
        case sql::Query::Type::Null:
          row += "null";
          break;
        case sql::Query::Type::Blob:
          row += "blob" + std::to_string(q.text(i).size());
          break;
        default:
          row += q.text(i);
      }
      row += "|";
    }
    rows.push_back(row + q.text(6) + "," + q.text(7));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "null|null||null|null|null|null,null",
                      "-42|2.5|Ёж|0|2023-09-01|blob4|integer,real",
                      "0|null||1|null|null|integer,null",
                  }));
}

TEST(DbfModule, DeletedRowsAreInvisibleToScansAndTags) {
  Db d;
  appendKoment(d.dir(), 5, 1);
  appendKoment(d.dir(), 5, 2, /*deleted=*/true);
  appendKoment(d.dir(), 6, 3, /*deleted=*/true);
  appendKoment(d.dir(), 5, 4);
  sql::Database db(d.dir());
  EXPECT_EQ(column(db, R"(SELECT ID_QUEST FROM "koment.dbf")"),
            (std::vector<std::string>{"1", "4"}));
  EXPECT_EQ(column(db, R"(SELECT ID_QUEST FROM "koment.dbf" WHERE IDKOM = 5)"),
            (std::vector<std::string>{"1", "4"}));
  EXPECT_TRUE(column(db, R"(SELECT ID_QUEST FROM "koment.dbf" WHERE IDKOM = 6)").empty());
}

TEST(DbfModule, ParametersByNameInAnyCaseUnsetIsNull) {
  Db d;
  for (int i = 1; i <= 3; ++i) appendKoment(d.dir(), i, i);
  sql::Database db(d.dir());
  sql::Query q(db, R"(SELECT COUNT(*), :idKom IS NULL FROM "koment.dbf" WHERE IDKOM = :IDKOM)");
  EXPECT_EQ(q.paramNames(), (std::vector<std::string>{"idKom", "IDKOM"}));
  ASSERT_TRUE(q.next());  // unset: null, so no row matches
  EXPECT_EQ(q.integer(0), 0);
  EXPECT_EQ(q.integer(1), 1);
  EXPECT_FALSE(q.next());

  q.reset();
  q.setParam("idkom", int64_t{2});  // binds both spellings
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.integer(0), 1);
  EXPECT_EQ(q.integer(1), 0);

  q.reset();
  q.clearParam("IdKom");
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.integer(0), 0);
  q.reset();
  q.setParam("other", int64_t{1});  // a name the text does not use is ignored
  ASSERT_TRUE(q.next());
  EXPECT_EQ(q.integer(1), 1);
}

// Rows appended while a statement runs are not part of its run; the next run sees them.
TEST(DbfModule, AStatementSeesTheTablesAsTheyWereWhenItStarted) {
  Db d;
  for (int i = 1; i <= 3; ++i) appendKoment(d.dir(), 7, i);
  sql::Database db(d.dir());
  int total = 3;
  for (const char* text : {R"(SELECT ID_QUEST FROM "koment.dbf")",
                           R"(SELECT ID_QUEST FROM "koment.dbf" WHERE IDKOM = 7)",
                           R"(SELECT k.ID_QUEST FROM "koment.dbf" k, "koment.dbf" k2
                              WHERE k2.IDKOM = k.IDKOM AND k2.ID_QUEST = 1)"}) {
    SCOPED_TRACE(text);
    sql::Query q(db, text);
    ASSERT_TRUE(q.next());
    appendKoment(d.dir(), 7, 100);
    ++total;
    // A statement started now, on the same connection, sees the new row...
    EXPECT_EQ(column(db, R"(SELECT COUNT(*) FROM "koment.dbf")"),
              std::vector<std::string>{std::to_string(total)});
    // ...the running one does not.
    int seen = 1;
    while (q.next()) ++seen;
    EXPECT_EQ(seen, total - 1);
    q.reset();
    int again = 0;
    while (q.next()) ++again;
    EXPECT_EQ(again, total);
  }
}

// On a koment of thousands of lines, the answer lines of one attempt are found through the
// tags: the plan says so, and only the rows of that attempt are read.
TEST(DbfModule, JoinsOnIndexedFieldsSeekTheTagsInsteadOfScanning) {
  TempDir dir;
  sql_test::School s = sql_test::School::make(4, 10, 5, 30, 5);  // 40 pupils, 6000 lines
  s.writeDbf(dir.path());
  sql::Database db(dir.path());

  sql::Query plan(db, std::string("EXPLAIN QUERY PLAN ") + report_queries::qKom);
  std::string details;
  while (plan.next()) details += plan.text("detail") + "\n";
  EXPECT_NE(details.find("tag IDKOM_KOM"), std::string::npos) << details;
  EXPECT_NE(details.find("tag ANSVWER_PX"), std::string::npos) << details;
  EXPECT_EQ(details.find("scan"), std::string::npos) << details;

  // An attempt of the data and its pupil, class and topic.
  const auto& attempt = s.rows.at("answer").at(76).cells;  // idans 77, not deleted
  const int64_t idpupil = *attempt[1].number, idtema = *attempt[2].number;
  const int64_t idklass = *s.rows.at("pupils").at(idpupil - 1).cells[1].number;

  struct Probe {
    const char* name;
    const char* text;
    std::vector<std::pair<const char*, int64_t>> params;
    uint64_t maxRows;
  };
  const std::vector<Probe> probes = {
      // 30 lines and their attempt.
      {"qKom", report_queries::qKom, {{"idans", 77}}, 40},
      {"qKomGrup", report_queries::qKomGrup, {{"idans", 77}}, 31 + 30 * 31},
      // 10 pupils of the class, their 50 attempts.
      {"qOcenkiQuik", report_queries::qOcenkiQuik, {{"idklass", idklass}, {"idtema", idtema}}, 100},
      // One pupil's 5 attempts, their lines, and the questions of the topic for each line.
      {"qOtoPupil",
       report_queries::qOtoPupil,
       {{"idpupil", idpupil}, {"idtema", idtema}},
       6 + 150 + 150 * 30},
      // The class's pupils, their attempts, the topic's lines: far below the 6000 lines.
      {"qOpoTema", report_queries::qOpoTema, {{"idTEMA", idtema}, {"idklass", idklass}}, 2500},
  };
  for (const Probe& p : probes) {
    sql::Query q(db, p.text);
    for (const auto& [n, v] : p.params) q.setParam(n, v);
    uint64_t before = db.rowsRead();
    int rows = 0;
    while (q.next()) ++rows;
    EXPECT_GT(rows, 0) << p.name;
    EXPECT_LE(db.rowsRead() - before, p.maxRows) << p.name;
  }
}

// When the equalities of one table name two tagged fields, the rows of the first tag are
// narrowed to those the second holds (a class's pupils, each with attempts at many topics, and
// one topic), or, while the first key stays, to the kept rows whose field holds the second value.
// The rows found are those of the same text with the tags out of reach ("+field"), whichever key
// moves within the statement; and fewer rows are read.
TEST(DbfModule, RowsOfOneTagNarrowedByAnotherAreTheRowsOfTheConstraints) {
  TempDir dir;
  const int pupils = 8, attempts = 12;
  sql_test::School s = sql_test::School::make(3, pupils, 6, 2, attempts);
  s.writeDbf(dir.path());
  sql::Database db(dir.path());
  auto sorted = [](sql_test::Result r) {
    std::sort(r.rows.begin(), r.rows.end());
    return r.rows;
  };
  struct Case {
    const char* withTags;
    const char* withoutTags;
  };
  const Case cases[] = {
      // The topic stays while the pupils move, topic after topic.
      {R"(SELECT z.t, p.IDPUPIL, a.IDANS FROM (SELECT DISTINCT ID_TEMA t FROM "answer.dbf") z
          CROSS JOIN "pupils.dbf" p CROSS JOIN "answer.dbf" a
          ON a.ID_PUPIL = p.IDPUPIL AND a.ID_TEMA = z.t)",
       R"(SELECT z.t, p.IDPUPIL, a.IDANS FROM (SELECT DISTINCT ID_TEMA t FROM "answer.dbf") z
          CROSS JOIN "pupils.dbf" p CROSS JOIN "answer.dbf" a
          ON +a.ID_PUPIL = p.IDPUPIL AND +a.ID_TEMA = z.t)"},
      // The pupil stays while the topics move: the pupil's attempts are kept and narrowed by
      // their topic field.
      {R"(SELECT p.IDPUPIL, z.t, a.IDANS FROM "pupils.dbf" p
          CROSS JOIN (SELECT DISTINCT ID_TEMA t FROM "answer.dbf") z CROSS JOIN "answer.dbf" a
          ON a.ID_PUPIL = p.IDPUPIL AND a.ID_TEMA = z.t)",
       R"(SELECT p.IDPUPIL, z.t, a.IDANS FROM "pupils.dbf" p
          CROSS JOIN (SELECT DISTINCT ID_TEMA t FROM "answer.dbf") z CROSS JOIN "answer.dbf" a
          ON +a.ID_PUPIL = p.IDPUPIL AND +a.ID_TEMA = z.t)"},
      // Both keys move from row to row.
      {R"(SELECT a1.IDANS, a2.IDANS FROM "answer.dbf" a1 CROSS JOIN "answer.dbf" a2
          ON a2.ID_PUPIL = a1.ID_PUPIL AND a2.ID_TEMA = a1.ID_TEMA)",
       R"(SELECT a1.IDANS, a2.IDANS FROM "answer.dbf" a1 CROSS JOIN "answer.dbf" a2
          ON +a2.ID_PUPIL = a1.ID_PUPIL AND +a2.ID_TEMA = a1.ID_TEMA)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.withTags);
    sql::Query plan(db, std::string("EXPLAIN QUERY PLAN ") + c.withTags);
    std::string details;
    while (plan.next()) details += plan.text("detail") + "\n";
    EXPECT_NE(details.find("within ANSW_IDT"), std::string::npos) << details;
    const auto expected = sorted(sql_test::runDbf(db, c.withoutTags, {}));
    EXPECT_GT(expected.size(), 0u);
    EXPECT_EQ(sorted(sql_test::runDbf(db, c.withTags, {})), expected);
  }

  // The attempt list of a class at one topic reads the class's pupils, the attempts of the
  // first ones, then only the attempts at the topic.
  const auto& attempt = s.rows.at("answer").at(40).cells;
  const int64_t idpupil = *attempt[1].number, idtema = *attempt[2].number;
  const int64_t idklass = *s.rows.at("pupils").at(idpupil - 1).cells[1].number;
  const uint64_t before = db.rowsRead();
  const size_t found =
      sql_test::runDbf(db, report_queries::qOcenkiQuik, {{"idklass", idklass}, {"idtema", idtema}})
          .rows.size();
  EXPECT_GT(found, 0u);
  EXPECT_LE(db.rowsRead() - before, pupils + 2 * attempts + found);
}

// The console opens a new connection for every query: the planner's estimates sampled by one
// connection serve the next ones, until the table has doubled.
TEST(DbfModule, NewConnectionsReuseTheEstimatesUntilTheTableDoubles) {
  TempDir dir;
  sql_test::School s = sql_test::School::make(2, 5, 3, 10, 2);
  s.writeDbf(dir.path());
  auto runKom = [&](uint64_t* sampled) {
    sql::Database db(dir.path());
    sql::Query plan(db, std::string("EXPLAIN QUERY PLAN ") + report_queries::qKom);
    std::string details;
    while (plan.next()) details += plan.text("detail") + "\n";
    EXPECT_NE(details.find("tag IDKOM_KOM"), std::string::npos) << details;
    *sampled = db.tagsSampled();
  };
  uint64_t first = 0, second = 0, afterGrowth = 0;
  runKom(&first);
  runKom(&second);
  EXPECT_GT(first, 0u);
  EXPECT_EQ(second, 0u);

  // koment grows to well over twice its rows: the next connection samples again.
  {
    auto koment = xbase::Table::open(dir.path(), "koment.dbf");
    const uint32_t n = koment->recordCount();
    xbase::Record r = koment->read(1);
    for (uint32_t i = 0; i < 2 * n + 20; ++i) koment->append(r);
  }
  runKom(&afterGrowth);
  EXPECT_GT(afterGrowth, 0u);
}

// The archive operations copy and replace the table files while the console runs: once a
// connection has ended, none of the files its queries read is held open (the next connection
// may take its SQLite connection again, but not its tables).
TEST(DbfModule, AnEndedConnectionHoldsNoTableFileOpen) {
  Db d;
  appendKoment(d.dir(), 1, 1);
  const std::vector<std::string> files = {"koment.dbf", "koment.cdx", "answer.dbf", "answer.cdx"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      sql::Database db(d.dir());
      EXPECT_EQ(column(db, report_queries::qKomGrup).size(), 0u);
      EXPECT_EQ(column(db, R"(SELECT COUNT(*) FROM "KOMENT.DBF")"), std::vector<std::string>{"1"});
      for (const std::string& f : files) {
        EXPECT_TRUE(xbase::Table::isOpenElsewhere(d.tmp.file(f))) << f << " is read";
      }
    }
    for (const std::string& f : files) {
      EXPECT_FALSE(xbase::Table::isOpenElsewhere(d.tmp.file(f))) << f << " is closed";
    }
  }
}

// What a connection keeps (the SQLite connection of an ended Database, the paths of the files)
// never hides a change: rows another Table object appended, and an index a rebuild put in
// place of the old one, show in the next query, on a new connection and on a kept one.
TEST(DbfModule, TheNextQuerySeesAppendedRowsAndARebuiltIndex) {
  Db d;
  appendKoment(d.dir(), 1, 1);
  const std::string lines = R"(SELECT ID_QUEST FROM "koment.DBF" WHERE IDKOM = 1 ORDER BY 1)";
  sql::Database kept(d.dir());
  auto expectLines = [&](const std::vector<std::string>& expected) {
    sql::Database fresh(d.dir());
    EXPECT_EQ(column(fresh, lines), expected) << "a new connection";
    EXPECT_EQ(column(kept, lines), expected) << "the kept connection";
  };
  expectLines({"1"});
  appendKoment(d.dir(), 1, 2);
  appendKoment(d.dir(), 2, 9);
  expectLines({"1", "2"});
  {
    xbase::Table::Options writable;
    auto t = xbase::Table::open(d.dir(), "koment.dbf", writable);
    xbase::Table::Rebuilt r = t->rebuildIndex({});
    ASSERT_FALSE(r.keptAs.empty()) << "the old index file was replaced";
  }
  appendKoment(d.dir(), 1, 3);
  expectLines({"1", "2", "3"});
  sql::Database fresh(d.dir());
  sql::Query plan(fresh, "EXPLAIN QUERY PLAN " + lines);
  ASSERT_TRUE(plan.next());
  EXPECT_NE(plan.text("detail").find("tag IDKOM_KOM"), std::string::npos) << plan.text("detail");
}

// A Query takes the prepared statement an ended Query of its text left: queries of one text
// open at once run apart, and each run has its own parameters and sees the rows of its start.
TEST(DbfModule, QueriesOfOneTextRunApartAndOneAfterAnother) {
  Db d;
  appendKoment(d.dir(), 1, 1);
  appendKoment(d.dir(), 1, 2);
  appendKoment(d.dir(), 2, 3);
  sql::Database db(d.dir());
  const std::string text = R"(SELECT ID_QUEST FROM "koment.dbf" WHERE IDKOM = :id ORDER BY 1)";
  auto run = [&](std::optional<int64_t> id) {
    sql::Query q(db, text);
    if (id) q.setParam("id", *id);
    std::vector<std::string> out;
    while (q.next()) out.push_back(q.text(0));
    return out;
  };
  {
    sql::Query outer(db, text);
    outer.setParam("id", int64_t{1});
    ASSERT_TRUE(outer.next());
    EXPECT_EQ(outer.text(0), "1");
    EXPECT_EQ(run(2), std::vector<std::string>{"3"});
    ASSERT_TRUE(outer.next());
    EXPECT_EQ(outer.text(0), "2");
    EXPECT_FALSE(outer.next());
  }
  EXPECT_EQ(run(std::nullopt), std::vector<std::string>{}) << "no value left from the last run";
  EXPECT_EQ(run(1), (std::vector<std::string>{"1", "2"}));
  appendKoment(d.dir(), 1, 4);
  EXPECT_EQ(run(1), (std::vector<std::string>{"1", "2", "4"}));
}

// A connection taken again behaves as a new one: a pragma prepared on one is not seen by the
// next, whether it ran or not.
TEST(DbfModule, PragmasOfOneConnectionDoNotReachTheNext) {
  Db d;
  appendKoment(d.dir(), 1, 1);
  const std::string like = R"(SELECT COUNT(*) FROM "koment.dbf" WHERE 'abc' LIKE 'ABC')";
  struct Case {
    const char* pragma;
    bool run;
  };
  for (const Case& c :
       {Case{"PRAGMA case_sensitive_like = 1", true}, Case{"PRAGMA case_sensitive_like = 1", false},
        Case{"SELECT 1; PRAGMA case_sensitive_like = 1", false}}) {
    SCOPED_TRACE(c.pragma);
    {
      sql::Database db(d.dir());
      EXPECT_EQ(column(db, like), std::vector<std::string>{"1"});
      try {
        sql::Query q(db, c.pragma);
        if (c.run) {
          while (q.next()) {
          }
          EXPECT_EQ(column(db, like), std::vector<std::string>{"0"}) << "the pragma took effect";
        }
      } catch (const sql::Error&) {
        EXPECT_FALSE(c.run) << "only the two-statement text is refused";
      }
    }
    sql::Database next(d.dir());
    EXPECT_EQ(column(next, like), std::vector<std::string>{"1"});
  }
}

// The path of a table file is remembered for the next connections; a file that another
// program replaced under another letter case is found again.
TEST(DbfModule, ATableFileRenamedInAnotherCaseIsFoundAgain) {
  Db d;
  appendKoment(d.dir(), 1, 1);
  const std::string count = R"(SELECT COUNT(*) FROM "Koment.DBF")";
  {
    sql::Database db(d.dir());
    EXPECT_EQ(column(db, count), std::vector<std::string>{"1"});
  }
  for (const char* ext : {".dbf", ".cdx"}) {
    std::filesystem::rename(d.tmp.file(std::string("koment") + ext),
                            d.tmp.file(std::string("KOMENT") + ext));
  }
  appendKoment(d.dir(), 2, 1);
  sql::Database db(d.dir());
  EXPECT_EQ(column(db, count), std::vector<std::string>{"2"});
  // Gone altogether: no such table, as for a name never seen.
  for (const char* ext : {".dbf", ".cdx"}) {
    std::filesystem::remove(d.tmp.file(std::string("KOMENT") + ext));
  }
  sql::Database after(d.dir());
  EXPECT_NE(errorOf(after, count).find("no such table"), std::string::npos);
}

TEST(DbfModule, ErrorsCarrySqliteOrEngineMessages) {
  Db d;
  sql::Database db(d.dir());
  EXPECT_EQ(errorOf(db, R"(SELEC * FROM "koment.dbf")"), "near \"SELEC\": syntax error");
  EXPECT_EQ(errorOf(db, R"(SELECT NOSUCH FROM "koment.dbf")"), "no such column: NOSUCH");
  EXPECT_EQ(errorOf(db, R"(SELECT 1; SELECT 2)"), "a query must be a single statement");
  EXPECT_EQ(errorOf(db, R"(DELETE FROM "koment.dbf")"), "table koment.dbf may not be modified");
  EXPECT_EQ(errorOf(db, R"(CREATE TABLE x(a))"), "a query must not change anything");
  EXPECT_EQ(errorOf(db, R"(ATTACH 'x.db' AS x)"), "too many attached databases - max 0");
  EXPECT_EQ(errorOf(db, R"(SELECT 1;  ;)"), "no error");

  // A damaged table file: the engine's message, naming the file.
  testing_support::writeFile(d.tmp.file("bad.dbf"), "short");
  std::string msg = errorOf(db, R"(SELECT * FROM "bad.dbf")");
  EXPECT_NE(msg.find("bad.dbf"), std::string::npos) << msg;
  EXPECT_NE(msg.find("truncated"), std::string::npos) << msg;
  // The error is thrown as sql::Error.
  EXPECT_THROW(sql::Query(db, "SELECT FROM"), sql::Error);
}

}  // namespace
