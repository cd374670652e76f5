/*
 * Runs SELECT statements over scratch school tables and checks the rows, fields and errors that a
 * read-only query dataset gives back. Each test sets the directory and the SQL before opening; the
 * result then stays fixed until a refresh or a reopening runs the statement again. The last test
 * makes the query the master of a table dataset, so that moving in one changes the rows of the
 * other.
 */
#include "shared/data/query_dataset.h"

#include <gtest/gtest.h>

#include "shared/data/table_dataset.h"
#include "shared/xbase/error.h"
#include "tests/shared/data/data_test_support.h"

namespace {

using data_test::SchoolDb;
using kdata::FieldInfo;
using kdata::QueryDataset;
using kdata::TableDataset;
using kdata::Value;

const char* kClassList = "SELECT IDKLASS, NUM, BUKVA, NAME FROM \"klass.DBF\" ORDER BY NUM, BUKVA";

// Walks the dataset itself, so the cursor is left at the end and a caller that wants a certain row
// has to move there again.
std::vector<std::string> column(QueryDataset& q, const char* field) {
  std::vector<std::string> out;
  for (q.first(); !q.eof(); q.next()) out.push_back(q.asText(field));
  return out;
}

TEST(QueryDataset, ClassListRowsFieldsAndRefresh) {
  SchoolDb db;
  db.klass(1, 10, "Б");
  db.klass(2, 7, "В");
  db.klass(3, 7, "А");
  QueryDataset q("tKlass");
  q.setDirectory(db.dir());
  q.setSql(kClassList);
  q.open();
  EXPECT_EQ(q.recordCount(), 3);
  // NUM sorts as a number: 7 А, 7 В, 10 Б gives keys 3, 2, 1. Sorted as text, 10 would come first.
  EXPECT_EQ(column(q, "idklass"), (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(q.fieldIndex("Bukva"), 2);
  EXPECT_EQ(q.fields()[0].kind, Value::Kind::Integer);
  q.first();
  EXPECT_EQ(q.asText("NAME"), "");  // never posted through the class page: blank
  EXPECT_FALSE(q.canModify());
  EXPECT_THROW(q.edit(), xbase::Error);
  EXPECT_THROW(q.append(), xbase::Error);
  EXPECT_THROW(q.remove(), xbase::Error);

  db.klass(4, 1, "А");
  EXPECT_EQ(q.recordCount(), 3);  // a snapshot
  q.refresh();
  EXPECT_EQ(column(q, "idklass"), (std::vector<std::string>{"4", "3", "2", "1"}));
}

TEST(QueryDataset, UnsetParameterCountsAsNull) {
  SchoolDb db;
  db.klass(1, 5, "А");
  db.klass(2, 6, "А");
  db.klass(3, 5, "Б");
  QueryDataset q("tKlassO");
  q.setDirectory(db.dir());
  // The table is named in another letter case than elsewhere, under an alias, and the statement
  // ends in a semicolon; all of these must be accepted. With :paralel unset the comparison with
  // null holds for no row.
  q.setSql("SELECT IDKLASS FROM \"KLASS.dbf\" Klass WHERE Klass.NUM = :paralel ORDER BY BUKVA;");
  q.open();
  EXPECT_TRUE(q.isEmpty());
  EXPECT_TRUE(q.bof() && q.eof());
  EXPECT_EQ(q.asInteger("idklass"), 0);  // no row: null
  q.setParam("PARALEL", 5);
  EXPECT_TRUE(q.isEmpty());  // a parameter takes effect at the next open
  q.close();
  q.open();
  EXPECT_EQ(column(q, "idklass"), (std::vector<std::string>{"1", "3"}));
  q.clearParam("paralel");
  // A refresh is enough to run the statement with the parameter null again; no close is needed.
  q.refresh();
  EXPECT_TRUE(q.isEmpty());
}

TEST(QueryDataset, DeclaredFieldsExistWhileClosedAndReadAsDeclared) {
  SchoolDb db;
  QueryDataset q("qOcenki");
  q.setDirectory(db.dir());
  q.setSql("SELECT IDKLASS AS IDANS, BUKVA AS FIO FROM \"klass.dbf\"");
  // The declared list decides the fields, not the result: the query yields two columns, yet there
  // are three fields, matched by name.
  q.setFieldDefs({{"IDANS", Value::Kind::Float},
                  {"FIO", Value::Kind::Text, 0, 60},
                  {"OCENKA", Value::Kind::Float}});
  EXPECT_EQ(q.fieldCount(), 3);
  EXPECT_EQ(q.fieldIndex("fio"), 1);
  db.klass(7, 5, "А");
  q.open();
  ASSERT_EQ(q.recordCount(), 1);
  // The column holds an integer, but the value comes back in the declared kind.
  EXPECT_EQ(q.value("IDANS"), Value::real(7));
  EXPECT_EQ(q.asText("FIO"), "А");
  EXPECT_TRUE(q.isNull("OCENKA"));  // not in the result
  q.close();
  EXPECT_EQ(q.fieldCount(), 3);
}

TEST(QueryDataset, BadSqlIsAnErrorAndTheDatasetStaysClosed) {
  SchoolDb db;
  // In turn: a syntax error, a missing table and a missing column.
  for (const char* bad :
       {"SELEKT 1", "SELECT * FROM \"nosuch.dbf\"", "SELECT nosuch FROM \"klass.dbf\""}) {
    SCOPED_TRACE(bad);
    QueryDataset q;
    q.setDirectory(db.dir());
    q.setSql(bad);
    EXPECT_THROW(q.open(), xbase::Error);
    EXPECT_FALSE(q.isOpen());
  }
}

TEST(QueryDataset, MasterOfATableDetail) {
  // The console's set-up: pupils follow the shared class list, a query.
  SchoolDb db;
  db.klass(1, 9, "А");
  db.klass(2, 8, "А");
  db.pupil(1, 1, "x");
  db.pupil(2, 2, "y");
  QueryDataset klass("tKlass");
  klass.setDirectory(db.dir());
  klass.setSql(kClassList);
  TableDataset pupils("tPupils");
  pupils.setDirectory(db.dir());
  pupils.setTableName("pupils.dbf");
  pupils.setOrderTag("IDKLASS_PU");
  pupils.setMasterSource(&klass);
  pupils.setMasterField("IDKLASS");
  klass.open();
  pupils.open();
  EXPECT_EQ(pupils.asText("fio"), "y");  // class 2 sorts first (parallel 8)
  klass.next();
  EXPECT_EQ(pupils.asText("fio"), "x");
  // The new row takes its class from the master's current row, here class 1.
  pupils.append();
  EXPECT_EQ(pupils.asInteger("id_klass"), 1);
  pupils.setText("fio", "z");
  pupils.post();
  // The detail shows only class 1, "x" and "z", while the file holds all three pupils in the order
  // they were added.
  EXPECT_EQ(pupils.recordCount(), 2);
  EXPECT_EQ(db.column("pupils.dbf", "id_klass"), (std::vector<int64_t>{1, 2, 1}));
}

}  // namespace
