#include "shared/data/table_dataset.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "shared/xbase/error.h"
#include "tests/shared/data/data_test_support.h"

namespace {

using data_test::SchoolDb;
using kdata::Dataset;
using kdata::DatasetEvent;
using kdata::DatasetState;
using kdata::TableDataset;
using kdata::Value;

// The visible rows' values of one field, read through the grid access.
std::vector<int64_t> visible(const Dataset& ds, const char* field) {
  std::vector<int64_t> out;
  int f = ds.requireField(field);
  for (int i = 0; i < ds.recordCount(); ++i) out.push_back(ds.row(i).asInteger(f));
  return out;
}

// The same field, read by walking with first/next until eof.
std::vector<int64_t> walk(Dataset& ds, const char* field) {
  std::vector<int64_t> out;
  for (ds.first(); !ds.eof(); ds.next()) out.push_back(ds.asInteger(field));
  return out;
}

void openTable(TableDataset& ds, const SchoolDb& db, const char* file, const char* tag = "") {
  ds.setDirectory(db.dir());
  ds.setTableName(file);
  ds.setOrderTag(tag);
  ds.open();
}

// --- Detail link ---

struct LinkTest : ::testing::Test {
  SchoolDb db;
  TableDataset klass{"tKlass"}, pupils{"tPupils"};
  void SetUp() override {
    db.klass(1, 5, "А");
    db.klass(2, 6, "Б");
    db.klass(3, 7, "В");
    db.pupil(1, 2, "Петров");
    db.pupil(9, 1, "Иванов");
    db.pupil(2, 2, "Сидоров");
    db.pupil(4, 3, "Орлова");
    openTable(klass, db, "KLASS.DBF");
    openPupilsOfClass(pupils);
  }
  // Opens ds on the pupils of the current class of klass.
  void openPupilsOfClass(TableDataset& ds) {
    ds.setDirectory(db.dir());
    ds.setTableName("pupils.dbf");
    ds.setOrderTag("IDKLASS_PU");
    ds.setMasterSource(&klass);
    ds.setMasterField("IDKLASS");
    ds.open();
  }
};

TEST_F(LinkTest, DetailFollowsTheMastersCurrentRow) {
  // Class 1 first: only its pupil.
  EXPECT_EQ(visible(pupils, "idpupil"), (std::vector<int64_t>{9}));
  klass.next();  // class 2: its two pupils in the order they were added
  EXPECT_EQ(visible(pupils, "idpupil"), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(walk(pupils, "idpupil"), (std::vector<int64_t>{1, 2}));
  klass.last();
  EXPECT_EQ(visible(pupils, "idpupil"), (std::vector<int64_t>{4}));
  klass.moveTo(1);
  EXPECT_EQ(pupils.currentIndex(), 0);
  EXPECT_EQ(pupils.asText("FIO"), "Петров");
}

TEST_F(LinkTest, ClearingTheMasterFieldLiftsTheLinkAndSettingItRestoresIt) {
  klass.moveTo(1);
  pupils.setMasterField("");
  EXPECT_FALSE(pupils.linked());
  // All pupils, in the order of the tag: class 1, then class 2 (file order within), then 3.
  EXPECT_EQ(visible(pupils, "idpupil"), (std::vector<int64_t>{9, 1, 2, 4}));
  klass.next();  // an unlinked detail does not follow
  EXPECT_EQ(pupils.recordCount(), 4);
  pupils.setMasterField("idklass");  // any case
  EXPECT_EQ(visible(pupils, "idpupil"), (std::vector<int64_t>{4}));
}

TEST_F(LinkTest, NewPupilTakesTheCurrentClassAndTheLargestKeyOfAllClassesPlusOne) {
  // The data module's rule: scan every pupil with the link lifted, then restore it.
  int64_t largest = 0;
  pupils.beforeInsert = [&](Dataset& ds) {
    auto& t = static_cast<TableDataset&>(ds);
    std::string field = t.masterField();
    t.setMasterField("");
    largest = 0;
    for (t.first(); !t.eof(); t.next()) largest = std::max(largest, t.asInteger("idpupil"));
    t.setMasterField(field);
  };
  pupils.afterInsert = [&](Dataset& ds) { ds.setInteger("idpupil", largest + 1); };

  klass.moveTo(1);  // class 2, whose pupils hold keys 1 and 2; class 1 holds key 9
  pupils.insert();
  EXPECT_EQ(pupils.state(), DatasetState::Insert);
  EXPECT_EQ(pupils.asInteger("id_klass"), 2);
  pupils.setText("fio", "Новикова");
  pupils.post();

  EXPECT_EQ(pupils.asInteger("idpupil"), 10);
  EXPECT_EQ(visible(pupils, "idpupil"), (std::vector<int64_t>{1, 2, 10}));
  // In the file: the new row carries the class and the key.
  auto rows = db.rows("pupils.dbf");
  ASSERT_EQ(rows.size(), 5u);
  const auto& last = rows.back();
  EXPECT_EQ(last.integer(last.fieldList().indexOf("id_klass")), 2);
  EXPECT_EQ(last.integer(last.fieldList().indexOf("idpupil")), 10);
  EXPECT_EQ(last.text(last.fieldList().indexOf("fio")), "Новикова");
}

TEST_F(LinkTest, RowsAppendedToALinkedViewShowAsAFreshViewShowsThem) {
  // A fresh cursor on the same link, for what a rebuild from the file gives.
  auto fresh = [&] {
    TableDataset other;
    openPupilsOfClass(other);
    return visible(other, "idpupil");
  };
  klass.moveTo(1);  // class 2: pupils 1 and 2
  struct Added {
    int key, klass;
    std::vector<int64_t> shown;
  } added[] = {{20, 2, {1, 2, 20}},
               {21, 3, {1, 2, 20}},  // the new row's class changed: it leaves the view
               {22, 2, {1, 2, 20, 22}}};
  for (const Added& a : added) {
    SCOPED_TRACE(a.key);
    pupils.append();
    pupils.setInteger("idpupil", a.key);
    pupils.setInteger("id_klass", a.klass);
    pupils.post();
    EXPECT_EQ(visible(pupils, "idpupil"), a.shown);
    EXPECT_EQ(fresh(), a.shown);
    if (a.klass == 2) EXPECT_EQ(pupils.asInteger("idpupil"), a.key) << "the posted row is current";
  }
  pupils.first();
  EXPECT_EQ(walk(pupils, "idpupil"), (std::vector<int64_t>{1, 2, 20, 22}));
}

TEST_F(LinkTest, ClosedOrEmptyMasterShowsNoRows) {
  klass.close();
  EXPECT_EQ(pupils.recordCount(), 0);
  EXPECT_TRUE(pupils.eof());
  klass.open();
  EXPECT_EQ(visible(pupils, "idpupil"), (std::vector<int64_t>{9}));
  klass.setFilter("idklass=77");
  klass.setFiltered(true);
  EXPECT_EQ(pupils.recordCount(), 0);
}

TEST_F(LinkTest, LinkWithoutAnIndexOrderUsesTheNamedDetailField) {
  TableDataset plain;
  plain.setDirectory(db.dir());
  plain.setTableName("pupils.dbf");
  plain.setMasterSource(&klass);
  plain.setMasterField("idklass");
  EXPECT_THROW(plain.open(), xbase::Error);  // no tag and no detail field to link on
  EXPECT_FALSE(plain.isOpen());
  plain.setDetailField("ID_KLASS");
  plain.open();
  klass.moveTo(1);
  EXPECT_EQ(visible(plain, "idpupil"), (std::vector<int64_t>{1, 2}));
}

// --- Filter ---

struct FilterTest : ::testing::Test {
  SchoolDb db;
  TableDataset q{"tQuestionQuik"};
  void SetUp() override {
    db.question(1, 1, "a");
    db.question(2, 1, "b");
    db.question(1, 2, "c");
    db.question(2, 2, "d");
    db.question(2, 3, "e");
    db.add("questions.dbf", [](xbase::Record& r, xbase::Table& t) {  // id_tema blank
      r.setText(t.requireField("question"), "blank topic");
    });
    openTable(q, db, "questions.dbf", "ntest_qust");
  }
};

TEST_F(FilterTest, OneAndTwoConditionsMoveToTheFirstMatch) {
  q.last();
  q.setFilter("id_tema=2");
  q.setFiltered(true);
  EXPECT_EQ(q.currentIndex(), 0);
  EXPECT_TRUE(q.bof());
  EXPECT_EQ(walk(q, "nquest"), (std::vector<int64_t>{1, 2, 3}));
  struct Case {
    const char* text;
    std::vector<int64_t> nquest;
  };
  for (const Case& c :
       {Case{"nquest=2 and id_tema=2", {2}}, Case{"  NQUEST = 3 AND Id_Tema=2 ", {3}},
        Case{"id_tema=1", {1, 2}}, Case{"nquest=3 and id_tema=1", {}}, Case{"id_tema=0", {}},
        Case{"id_tema=-4", {}}}) {
    SCOPED_TRACE(c.text);
    q.setFilter(c.text);
    EXPECT_EQ(visible(q, "nquest"), c.nquest);
    EXPECT_EQ(q.currentIndex(), c.nquest.empty() ? -1 : 0);
  }
  q.setFiltered(false);
  EXPECT_EQ(q.recordCount(), 6);
}

TEST_F(FilterTest, BadTextIsAnErrorAndLeavesTheFilterAsItWas) {
  q.setFilter("id_tema=1");
  q.setFiltered(true);
  for (const char* bad :
       {"id_tema", "id_tema=", "id_tema=x", "=5", "id_tema=1.5", "id_tema=1 or nquest=2",
        "id_tema=1 and", "id_tema=1 and nquest=2 and id=3", "id_tema==1", "id_tema=1nquest=2"}) {
    SCOPED_TRACE(bad);
    try {
      q.setFilter(bad);
      ADD_FAILURE() << "accepted";
    } catch (const xbase::Error& e) {
      EXPECT_NE(std::string(e.what()).find("bad filter '" + std::string(bad) + "'"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(q.filter(), "id_tema=1");
    EXPECT_EQ(visible(q, "nquest"), (std::vector<int64_t>{1, 2}));
  }
}

TEST_F(FilterTest, UnknownOrTextFieldIsRefusedWhenApplied) {
  for (const char* bad : {"nosuch=1", "question=1"}) {
    SCOPED_TRACE(bad);
    q.setFiltered(false);
    q.setFilter(bad);  // the form is right; the table decides
    EXPECT_THROW(q.setFiltered(true), xbase::Error);
    EXPECT_FALSE(q.filtered());
    EXPECT_EQ(q.recordCount(), 6);
  }
  // Set before opening: the open fails and the dataset stays closed.
  TableDataset other;
  other.setDirectory(db.dir());
  other.setTableName("questions.dbf");
  other.setFilter("nosuch=2");
  other.setFiltered(true);
  EXPECT_THROW(other.open(), xbase::Error);
  EXPECT_FALSE(other.isOpen());
}

TEST_F(FilterTest, FilterInFileOrderOnAFieldWithoutTag) {
  TableDataset p;
  db.pupil(1, 3, "x");
  db.pupil(2, 4, "y");
  db.pupil(3, 3, "z");
  openTable(p, db, "pupils.dbf");
  p.setFilter("id_klass=3");
  p.setFiltered(true);
  EXPECT_EQ(visible(p, "idpupil"), (std::vector<int64_t>{1, 3}));
  // Two terms, one of them on a tagged field, in file order.
  p.setFilter("id_klass=3 and idpupil=3");
  EXPECT_EQ(visible(p, "idpupil"), (std::vector<int64_t>{3}));
}

// --- Order and key search ---

TEST(TableDatasetOrder, TagOrderFieldOrderAndKeySearch) {
  SchoolDb db;
  for (int idkom : {3, 1, 2, 1, 3, 3}) db.koment(idkom, 10 + idkom);
  TableDataset kom{"tKom"};
  openTable(kom, db, "koment.dbf");
  EXPECT_THROW(kom.findKey(Value::integer(1)), xbase::Error);  // file order has no key
  kom.setOrderField("IDKOM");
  EXPECT_EQ(kom.orderTag(), "IDKOM_KOM");
  EXPECT_EQ(visible(kom, "idkom"), (std::vector<int64_t>{1, 1, 2, 3, 3, 3}));
  EXPECT_THROW(kom.setOrderTag("nosuch"), xbase::Error);
  EXPECT_EQ(kom.orderTag(), "IDKOM_KOM");

  ASSERT_TRUE(kom.findKey(Value::integer(3)));
  EXPECT_EQ(kom.currentIndex(), 3);
  EXPECT_EQ(kom.recno(), 1u);  // the first of equal keys is the first stored
  kom.first();
  EXPECT_FALSE(kom.findKey(Value::integer(7)));
  EXPECT_EQ(kom.currentIndex(), 0);  // a failed search stays
  ASSERT_TRUE(kom.findKey(Value::real(2.0)));
  EXPECT_EQ(kom.asInteger("id_quest"), 12);

  // Delete every line of attempt 3 the way the results page does.
  ASSERT_TRUE(kom.findKey(Value::integer(3)));
  while (!kom.isEmpty() && kom.asInteger("idkom") == 3 && !kom.eof()) kom.remove();
  EXPECT_EQ(db.column("koment.dbf", "idkom"), (std::vector<int64_t>{1, 2, 1}));
  EXPECT_FALSE(kom.findKey(Value::integer(3)));
}

TEST(TableDatasetOrder, KeySearchOnTextTagAndWithinAFilter) {
  SchoolDb db;
  db.pupil(1, 1, "Яковлев");
  db.pupil(2, 2, "Антонов");
  db.pupil(3, 1, "Антонов");
  TableDataset p;
  openTable(p, db, "pupils.dbf", "pupils_fio");
  ASSERT_TRUE(p.findKey(Value::text("Антонов")));
  EXPECT_EQ(p.asInteger("idpupil"), 2);
  p.setFilter("id_klass=1");
  p.setFiltered(true);
  ASSERT_TRUE(p.findKey(Value::text("Антонов")));
  EXPECT_EQ(p.asInteger("idpupil"), 3);  // the first visible one
  EXPECT_FALSE(p.findKey(Value::text("Антон")));
}

// --- Changes and hooks ---

struct HookTest : ::testing::Test {
  SchoolDb db;
  TableDataset t{"tKlass1"};
  std::vector<std::string> log;
  void SetUp() override {
    openTable(t, db, "klass.dbf");
    auto rec = [this](const char* name) { return [this, name](Dataset&) { log.push_back(name); }; };
    t.beforeInsert = rec("beforeInsert");
    t.afterInsert = rec("afterInsert");
    t.beforeEdit = rec("beforeEdit");
    t.afterEdit = rec("afterEdit");
    t.beforePost = rec("beforePost");
    t.afterPost = rec("afterPost");
    t.afterCancel = rec("afterCancel");
    t.beforeDelete = rec("beforeDelete");
    t.afterDelete = rec("afterDelete");
  }
};

TEST_F(HookTest, EditingAnEmptyTableStartsAnInsert) {
  ASSERT_TRUE(t.isEmpty());
  EXPECT_TRUE(t.bof() && t.eof());
  t.edit();
  EXPECT_EQ(t.state(), DatasetState::Insert);
  EXPECT_EQ(t.recordCount(), 1);  // the new row is shown
  t.setInteger("idklass", 1);
  t.setInteger("num", 7);
  t.post();
  EXPECT_EQ(log,
            (std::vector<std::string>{"beforeInsert", "afterInsert", "beforePost", "afterPost"}));
  EXPECT_EQ(db.column("klass.dbf", "num"), (std::vector<int64_t>{7}));
}

TEST_F(HookTest, OrderOfHooksAndTheRowsTheyLeave) {
  t.append();
  t.setInteger("idklass", 1);
  t.append();  // a modified new row is posted before the next one starts
  t.setInteger("idklass", 2);
  t.post();
  EXPECT_EQ(log,
            (std::vector<std::string>{"beforeInsert", "afterInsert", "beforePost", "afterPost",
                                      "beforeInsert", "afterInsert", "beforePost", "afterPost"}));
  log.clear();
  t.first();
  t.edit();
  t.setInteger("num", 9);
  t.next();  // leaving a modified row posts it
  EXPECT_EQ(log, (std::vector<std::string>{"beforeEdit", "afterEdit", "beforePost", "afterPost"}));
  EXPECT_EQ(t.currentIndex(), 1);
  log.clear();
  t.edit();
  t.cancel();
  t.insert();  // an unmodified new row is dropped when leaving it
  t.first();
  EXPECT_EQ(log, (std::vector<std::string>{"beforeEdit", "afterEdit", "afterCancel", "beforeInsert",
                                           "afterInsert", "afterCancel"}));
  log.clear();
  t.remove();
  EXPECT_EQ(log, (std::vector<std::string>{"beforeDelete", "afterDelete"}));
  EXPECT_EQ(db.column("klass.dbf", "idklass"), (std::vector<int64_t>{2}));
  EXPECT_EQ(db.column("klass.dbf", "num"), (std::vector<int64_t>{0}));
}

TEST_F(HookTest, AThrowingHookAbortsItsOperation) {
  t.append();
  t.setInteger("idklass", 1);
  t.post();

  t.beforePost = [](Dataset&) { throw xbase::Error("refused"); };
  t.edit();
  t.setInteger("num", 5);
  EXPECT_THROW(t.post(), xbase::Error);
  EXPECT_EQ(t.state(), DatasetState::Edit);  // still editing, nothing written
  EXPECT_EQ(db.column("klass.dbf", "num"), (std::vector<int64_t>{0}));
  t.cancel();
  EXPECT_EQ(t.asInteger("num"), 0);

  t.beforeDelete = [](Dataset&) { throw xbase::Error("refused"); };
  EXPECT_THROW(t.remove(), xbase::Error);
  EXPECT_EQ(t.recordCount(), 1);

  t.beforeInsert = [](Dataset&) { throw xbase::Error("refused"); };
  EXPECT_THROW(t.append(), xbase::Error);
  EXPECT_EQ(t.state(), DatasetState::Browse);
  EXPECT_EQ(t.recordCount(), 1);
  EXPECT_EQ(db.rows("klass.dbf").size(), 1u);
}

TEST_F(HookTest, RefusalsOfTheDataset) {
  EXPECT_THROW(t.setInteger("num", 1), xbase::Error);  // not editing
  EXPECT_THROW(t.remove(), xbase::Error);              // empty
  EXPECT_THROW(t.post(), xbase::Error);
  try {
    t.remove();
  } catch (const xbase::Error& e) {
    EXPECT_STREQ(e.what(), "tKlass1: Cannot perform this operation on an empty dataset");
  }
  t.append();
  EXPECT_THROW(t.setInteger("num", 123456789012LL), xbase::Error);  // wider than the field
  EXPECT_THROW(t.setText("num", "abc"), xbase::Error);
  EXPECT_THROW(t.value("nosuch"), xbase::Error);
  EXPECT_THROW(t.value(99), xbase::Error);
  t.cancel();
  t.close();
  EXPECT_THROW(t.first(), xbase::Error);
  EXPECT_THROW(t.asInteger("num"), xbase::Error);
  EXPECT_NO_THROW(t.close());
}

// --- Deleted rows, fields ---

TEST(TableDatasetRows, DeletedRowsAreInvisibleAndDeletingMovesToTheFollowingRow) {
  SchoolDb db;
  for (int i = 1; i <= 5; ++i) db.pupil(i, 1, "p" + std::to_string(i));
  {
    auto t = xbase::Table::open(db.dir(), "pupils.dbf");
    t->setDeleted(2, true);
  }
  TableDataset p;
  openTable(p, db, "pupils.dbf");
  EXPECT_EQ(visible(p, "idpupil"), (std::vector<int64_t>{1, 3, 4, 5}));
  p.setOrderTag("pupils_px");  // the tag still lists the deleted row; it stays hidden
  EXPECT_EQ(visible(p, "idpupil"), (std::vector<int64_t>{1, 3, 4, 5}));
  p.moveTo(1);
  p.remove();
  EXPECT_EQ(p.asInteger("idpupil"), 4);
  EXPECT_FALSE(p.eof());
  p.last();
  p.remove();  // the last row: the previous one becomes current and nothing follows
  EXPECT_EQ(p.asInteger("idpupil"), 4);
  EXPECT_TRUE(p.eof());
  EXPECT_EQ(db.column("pupils.dbf", "idpupil"), (std::vector<int64_t>{1, 4}));
  p.close();
  p.open();
  EXPECT_EQ(walk(p, "idpupil"), (std::vector<int64_t>{1, 4}));
}

// A view in file order without conditions reads its rows when they are first asked for. What it
// shows is the same as if they had been read at opening: the first row current, no row at all
// when every one is deleted, a row posted or deleted before they were read shown once or not.
TEST(TableDatasetRows, AFileOrderViewShowsTheSameRowsWhenItReadsThemLater) {
  struct Case {
    const char* what;
    std::vector<uint32_t> deleted;  // rows deleted before opening
    bool post, remove;              // before the rows are read
    int64_t current;                // at opening, 0 for none
    std::vector<int64_t> shown;
  } cases[] = {
      {"the first row deleted", {1}, false, false, 2, {2, 3}},
      {"every row deleted", {1, 2, 3}, false, false, 0, {}},
      {"a row posted", {2}, true, false, 1, {1, 3, 9}},
      {"every row deleted, then one posted", {1, 2, 3}, true, false, 0, {9}},
      {"the current row deleted", {}, false, true, 1, {2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SchoolDb db;
    for (int i = 1; i <= 3; ++i) db.pupil(i, 1, "p" + std::to_string(i));
    {
      auto t = xbase::Table::open(db.dir(), "pupils.dbf");
      for (uint32_t recno : c.deleted) t->setDeleted(recno, true);
    }
    TableDataset p;
    openTable(p, db, "pupils.dbf");
    EXPECT_EQ(p.eof(), c.current == 0);  // nothing read yet but whether there is a row
    if (c.post) {
      p.append();
      p.setInteger("idpupil", 9);
      p.post();
    } else if (c.remove) {
      p.remove();
    } else {
      EXPECT_EQ(p.isEmpty(), c.current == 0);
      if (c.current != 0) EXPECT_EQ(p.asInteger("idpupil"), c.current);
    }
    EXPECT_EQ(visible(p, "idpupil"), c.shown);
    EXPECT_EQ(walk(p, "idpupil"), c.shown);
  }
}

TEST(TableDatasetRows, FieldsByNameAndPositionAndTheirValues) {
  SchoolDb db;
  TableDataset q, copy;
  openTable(q, db, "questions.dbf");
  q.append();
  q.setInteger("ID_TEMA", 4);
  q.setText(5, "Первый ответ");                    // ans1 is the sixth field
  q.setText("trueanss", "слишком длинный ответ");  // cut to 15 characters
  std::string picture("BM\x00\x01\x02\xff", 6);
  q.setBlob("questole", picture);
  q.post();
  EXPECT_EQ(q.asText("ans1"), "Первый ответ");
  EXPECT_EQ(q.asText("TrueAnsS"), "слишком длинный");
  EXPECT_TRUE(q.isNull("nquest"));  // blank N: null, reads 0
  EXPECT_EQ(q.asInteger("nquest"), 0);
  EXPECT_EQ(q.blob("QUESTOLE"), picture);
  EXPECT_EQ(q.fieldIndex("Ssilka"), 12);
  EXPECT_EQ(q.fields()[0].kind, Value::Kind::Integer);
  EXPECT_EQ(q.fields()[4].kind, Value::Kind::Blob);

  // Copy a question field by field into the export copy, picture included.
  copy.setDirectory(db.dir() + "export");
  copy.setTableName("questions.dbf");
  copy.open();
  copy.append();
  for (int i = 0; i < q.fieldCount(); ++i) copy.assignField(i, q, i);
  copy.post();
  copy.close();
  copy.open();
  EXPECT_EQ(copy.asInteger("id_tema"), 4);
  EXPECT_TRUE(copy.isNull("nquest"));
  EXPECT_EQ(copy.asText(5), "Первый ответ");
  EXPECT_EQ(copy.blob(4), picture);

  // Dates and logicals.
  TableDataset kom, ans;
  openTable(ans, db, "answer.dbf");
  ans.append();
  ans.setDate("data", xbase::Date{2024, 2, 29});
  ans.post();
  EXPECT_EQ(ans.asDate("data"), (xbase::Date{2024, 2, 29}));
  EXPECT_EQ(ans.asText("data"), "2024-02-29");
  openTable(kom, db, "koment.dbf");
  kom.append();
  EXPECT_TRUE(kom.isNull("answtrue"));
  kom.setBool("answtrue", true);
  kom.post();
  EXPECT_TRUE(kom.asBool("answtrue"));
  EXPECT_EQ(kom.asText("answtrue"), "True");
}

// --- Other programs ---

TEST(TableDatasetRows, RowPostedByAnotherProcessIsSeenAfterRefresh) {
  SchoolDb db;
  db.pupil(1, 1, "first");
  TableDataset p;
  openTable(p, db, "pupils.dbf", "idklass_pu");
  ASSERT_EQ(p.recordCount(), 1);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    try {
      auto t = xbase::Table::open(db.dir(), "PUPILS.DBF");
      xbase::Record r = t->blankRecord();
      r.setInteger(t->requireField("idpupil"), 2);
      r.setInteger(t->requireField("id_klass"), 1);
      r.setText(t->requireField("fio"), "second");
      t->append(r);
    } catch (...) {
      code = 1;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(p.recordCount(), 1);  // a snapshot until refreshed
  p.refresh();
  EXPECT_EQ(visible(p, "idpupil"), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(p.currentIndex(), 0);  // the current row stays where it was
}

// --- Listeners ---

TEST(TableDatasetListeners, ViewsHearMovesEditsPostsAndLinkChanges) {
  SchoolDb db;
  db.klass(1, 5, "А");
  db.klass(2, 6, "Б");
  db.pupil(1, 2, "x");
  // Declared before the datasets: they tell their listeners "destroyed" as they die, and the
  // listeners write here.
  std::vector<std::string> heard;
  TableDataset klass, pupils;
  auto describe = [](const DatasetEvent& e) {
    switch (e.kind) {
      case DatasetEvent::Kind::RowsChanged:
        return std::string("rows");
      case DatasetEvent::Kind::CurrentChanged:
        return "current " + std::to_string(e.row);
      case DatasetEvent::Kind::FieldChanged:
        return "field " + std::to_string(e.row) + ":" + std::to_string(e.field);
      case DatasetEvent::Kind::StateChanged:
        return std::string("state");
      case DatasetEvent::Kind::Destroyed:
        return std::string("destroyed");
    }
    return std::string();
  };
  int id =
      klass.addListener([&](const DatasetEvent& e) { heard.push_back("klass " + describe(e)); });
  pupils.addListener([&](const DatasetEvent& e) { heard.push_back("pupils " + describe(e)); });
  openTable(klass, db, "klass.dbf");
  EXPECT_EQ(heard, (std::vector<std::string>{"klass state", "klass rows", "klass current 0"}));

  pupils.setDirectory(db.dir());
  pupils.setTableName("pupils.dbf");
  pupils.setOrderTag("idklass_pu");
  pupils.setMasterSource(&klass);
  pupils.setMasterField("idklass");
  pupils.open();
  heard.clear();

  klass.next();  // the master moves: its views and the detail's views hear it
  EXPECT_EQ(heard,
            (std::vector<std::string>{"klass current 1", "pupils rows", "pupils current 0"}));
  heard.clear();
  klass.next();  // at the end: no move, nothing to hear
  EXPECT_TRUE(heard.empty());

  klass.edit();
  klass.setInteger("num", 11);
  klass.post();
  EXPECT_EQ(heard,
            (std::vector<std::string>{"klass state", "klass field 1:1", "klass state", "klass rows",
                                      "klass current 1", "pupils rows", "pupils current 0"}));
  heard.clear();
  klass.removeListener(id);
  klass.first();
  EXPECT_EQ(heard, (std::vector<std::string>{"pupils rows", "pupils current -1"}));
}

// --- Navigation flags ---

TEST(TableDatasetNavigation, BofEofAndRowIndex) {
  SchoolDb db;
  for (int i = 1; i <= 3; ++i) db.klass(i, i, "А");
  TableDataset k;
  openTable(k, db, "klass.dbf");
  EXPECT_TRUE(k.bof());
  EXPECT_FALSE(k.eof());
  k.prior();
  EXPECT_TRUE(k.bof());
  EXPECT_EQ(k.currentIndex(), 0);
  k.next();
  EXPECT_FALSE(k.bof() || k.eof());
  k.last();
  EXPECT_TRUE(k.eof());
  EXPECT_EQ(k.asInteger("idklass"), 3);
  k.next();
  EXPECT_EQ(k.currentIndex(), 2);
  EXPECT_FALSE(k.moveTo(3));
  EXPECT_TRUE(k.moveTo(1));
  EXPECT_FALSE(k.bof() || k.eof());
  EXPECT_EQ(k.asInteger("idklass"), 2);
  // Inserting shows the new row at the current position; the rows after it shift.
  k.insert();
  EXPECT_EQ(k.recordCount(), 4);
  EXPECT_EQ(k.currentIndex(), 1);
  EXPECT_TRUE(k.row(1).value("idklass").isNull());
  EXPECT_EQ(k.row(2).asInteger(0), 2);
  k.cancel();
  EXPECT_EQ(visible(k, "idklass"), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(k.currentIndex(), 1);
}

}  // namespace
