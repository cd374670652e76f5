// The data module's rules: keys of new rows, class names, the cascade in the exchange copies,
// open all and close all. Every expectation is read back from the files through the engine.
#include "desk/model/tdata.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "shared/xbase/error.h"
#include "shared/xbase/lock_scheme.h"
#include "shared/xbase/platform_file.h"
#include "tests/shared/data/data_test_support.h"

namespace {

using data_test::SchoolDb;
using desk::Tdata;

// Rows not deleted of a table in any directory.
int liveRows(const std::string& dir, const std::string& file) {
  auto t = xbase::Table::open(dir, file);
  int n = 0;
  t->forEach([&](const xbase::Record& r) {
    if (!r.deleted()) ++n;
    return true;
  });
  return n;
}

void addTema(SchoolDb&, const std::string& dir, int id, const std::string& name) {
  auto t = xbase::Table::open(dir, "tema.dbf");
  xbase::Record r = t->blankRecord();
  r.setInteger(t->requireField("idtema"), id);
  r.setText(t->requireField("name"), name);
  t->append(r);
}

void addQuestion(const std::string& dir, int tema, int nquest) {
  auto t = xbase::Table::open(dir, "questions.dbf");
  xbase::Record r = t->blankRecord();
  r.setInteger(t->requireField("id_tema"), tema);
  r.setInteger(t->requireField("nquest"), nquest);
  t->append(r);
}

TEST(TdataKeys, FirstRowsOfEveryTableGetKeyOne) {
  SchoolDb db;
  Tdata data;
  data.openAll(db.dir());

  data.tKlass1.append();
  data.tKlass1.setInteger("num", 5);
  data.tKlass1.setText("bukva", "А");
  data.tKlass1.post();
  // The shared class list was reopened and shows the new class, so a pupil can join it.
  ASSERT_EQ(data.tKlass.recordCount(), 1);
  data.tPupils.append();
  data.tPupils.setText("fio", "Иванов");
  data.tPupils.post();

  data.tTema.append();
  data.tTema.setText("name", "Дроби");
  data.tTema.post();
  ASSERT_EQ(data.tTema1.recordCount(), 1);  // refreshed after the post
  data.tQestions.append();
  data.tQestions.post();

  EXPECT_EQ(db.column("klass.dbf", "idklass"), std::vector<int64_t>{1});
  EXPECT_EQ(db.column("pupils.dbf", "idpupil"), std::vector<int64_t>{1});
  EXPECT_EQ(db.column("pupils.dbf", "id_klass"), std::vector<int64_t>{1});
  EXPECT_EQ(db.column("tema.dbf", "idtema"), std::vector<int64_t>{1});
  EXPECT_EQ(db.column("questions.dbf", "nquest"), std::vector<int64_t>{1});
  EXPECT_EQ(db.column("questions.dbf", "id_tema"), std::vector<int64_t>{1});
}

TEST(TdataKeys, NewPupilTakesOneMoreThanTheLargestKeyOfAnyClass) {
  SchoolDb db;
  db.klass(1, 5, "А");
  db.klass(2, 6, "Б");
  db.pupil(1, 1, "Первый");
  db.pupil(2, 1, "Второй");
  db.pupil(9, 2, "Девятый");
  Tdata data;
  data.openAll(db.dir());
  ASSERT_EQ(data.tKlass.asInteger("IDKLASS"), 1);
  ASSERT_EQ(data.tPupils.recordCount(), 2);

  data.tPupils.append();
  EXPECT_EQ(data.tPupils.asInteger("idpupil"), 10);
  data.tPupils.setText("fio", "Новый");
  data.tPupils.post();

  EXPECT_EQ(db.column("pupils.dbf", "idpupil"), (std::vector<int64_t>{1, 2, 9, 10}));
  EXPECT_EQ(db.column("pupils.dbf", "id_klass"), (std::vector<int64_t>{1, 1, 2, 1}));
  // The link is in force again: the current class shows its three pupils.
  EXPECT_EQ(data.tPupils.recordCount(), 3);
}

TEST(TdataKeys, QuestionNumbersCountWithinTheirTopic) {
  SchoolDb db;
  addTema(db, db.dir(), 1, "Первая");
  addTema(db, db.dir(), 2, "Вторая");
  for (int n : {1, 2, 5}) addQuestion(db.dir(), 1, n);
  addQuestion(db.dir(), 2, 7);
  Tdata data;
  data.openAll(db.dir());
  ASSERT_EQ(data.tTema1.asInteger("idtema"), 1);

  data.tQestions.append();
  EXPECT_EQ(data.tQestions.asInteger("nquest"), 6);
  data.tQestions.post();
  data.tTema1.next();
  data.tQestions.append();
  EXPECT_EQ(data.tQestions.asInteger("nquest"), 8);
  data.tQestions.post();

  EXPECT_EQ(db.column("questions.dbf", "nquest"), (std::vector<int64_t>{1, 2, 5, 7, 6, 8}));
  EXPECT_EQ(db.column("questions.dbf", "id_tema"), (std::vector<int64_t>{1, 1, 1, 2, 1, 2}));
}

TEST(TdataKeys, EveryTopicNumbersItsFirstQuestionOne) {
  SchoolDb db;
  Tdata data;
  data.openAll(db.dir());
  for (const char* name : {"Первая", "Вторая"}) {
    data.tTema.append();
    data.tTema.setText("name", name);
    data.tTema.post();
  }
  ASSERT_EQ(data.tTema1.recordCount(), 2);
  for (int topic = 0; topic < 2; ++topic) {
    data.tTema1.moveTo(topic);
    data.tQestions.append();
    data.tQestions.post();
  }
  EXPECT_EQ(db.column("tema.dbf", "idtema"), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(db.column("questions.dbf", "nquest"), (std::vector<int64_t>{1, 1}));
  EXPECT_EQ(db.column("questions.dbf", "id_tema"), (std::vector<int64_t>{1, 2}));
}

TEST(TdataKeys, NewTopicReopensTheQuestionEditorsTopicList) {
  SchoolDb db;
  addTema(db, db.dir(), 4, "Старая");
  Tdata data;
  data.openAll(db.dir());
  int opens = 0;
  data.tTema1.afterOpen = [&](kdata::Dataset&) { ++opens; };
  data.tTema.append();
  EXPECT_EQ(data.tTema.asInteger("idtema"), 5);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(data.tTema1.recordCount(), 1);  // the new topic is not posted yet
  data.tTema.post();
  EXPECT_EQ(data.tTema1.recordCount(), 2);
}

// A new row left open holds no lock: another program may lock the header (to append) at
// once, while the row is being typed, and after it is posted or dropped.
TEST(TdataKeys, APendingNewRowHoldsNoLock) {
  SchoolDb db;
  Tdata data;
  data.openAll(db.dir());
  const std::string path = data.tKlass1.table()->path();
  xbase::ByteRange header =
      xbase::LockScheme(xbase::LockScheme::Family::FoxPro, data.tKlass1.table()->headerLength(), 0)
          .header();
  auto otherCanLock = [&] {
    xbase::File f = xbase::File::open(path, xbase::File::Mode::ReadWrite);
    bool ok = f.tryLock(header.offset, header.length);
    if (ok) f.unlock(header.offset, header.length);
    return ok;
  };
  data.tKlass1.append();
  EXPECT_TRUE(otherCanLock());
  data.tKlass1.post();
  EXPECT_TRUE(otherCanLock());
  data.tKlass1.append();
  data.tKlass1.cancel();
  EXPECT_TRUE(otherCanLock());
}

// Two cursors of one table: while one holds a new topic open, the other appends at once (it
// used to wait 10 s for the first one's lock and fail). The topic posted last is given a key
// past the one the other cursor took meanwhile, not the key it showed.
TEST(TdataKeys, AnotherCursorAppendsWhileANewRowIsOpen) {
  SchoolDb db;
  addTema(db, db.dir(), 4, "Дроби");
  Tdata data;
  data.openAll(db.dir());
  data.tTema.append();
  EXPECT_EQ(data.tTema.asInteger("idtema"), 5);  // shown while the teacher types
  data.tTema.setText("name", "Проценты");

  data.tTemaO.append();
  data.tTemaO.setInteger("idtema", 5);
  data.tTemaO.setText("name", "Уравнения");
  data.tTemaO.post();  // at once: no lock is in the way

  data.tTema.post();
  EXPECT_EQ(data.tTema.asInteger("idtema"), 6);
  EXPECT_EQ(db.column("tema.dbf", "idtema"), (std::vector<int64_t>{4, 5, 6}));
}

// The same for rows another program appends to the table between insert and post, and for the
// question number, which is unique within its topic only.
TEST(TdataKeys, KeyIsCheckedAgainAtPost) {
  SchoolDb db;
  db.klass(1, 5, "А");
  addTema(db, db.dir(), 1, "Дроби");
  addTema(db, db.dir(), 2, "Проценты");
  addQuestion(db.dir(), 1, 1);
  addQuestion(db.dir(), 2, 7);
  Tdata data;
  data.openAll(db.dir());

  data.tPupils.append();
  EXPECT_EQ(data.tPupils.asInteger("idpupil"), 1);
  db.pupil(1, 1, "Петров");  // another console, meanwhile
  data.tPupils.setText("fio", "Иванов");
  data.tPupils.post();
  EXPECT_EQ(db.column("pupils.dbf", "idpupil"), (std::vector<int64_t>{1, 2}));

  data.tTema1.first();
  data.tQestions.append();
  EXPECT_EQ(data.tQestions.asInteger("nquest"), 2);
  addQuestion(db.dir(), 1, 2);  // another console numbers its question of topic 1 first
  addQuestion(db.dir(), 2, 9);  // a question of another topic does not count
  data.tQestions.post();
  EXPECT_EQ(data.tQestions.asInteger("nquest"), 3);
  EXPECT_EQ(db.column("questions.dbf", "nquest"), (std::vector<int64_t>{1, 7, 2, 9, 3}));
}

TEST(TdataKeys, KeyCountsRowsAnotherProgramAppendedAfterTheOpen) {
  SchoolDb db;
  db.klass(3, 1, "А");
  Tdata data;
  data.openAll(db.dir());
  db.klass(8, 2, "Б");  // appended behind the cursor's back
  data.tKlass1.append();
  EXPECT_EQ(data.tKlass1.asInteger("idklass"), 9);
}

struct ClassNameCase {
  std::optional<int> num;
  std::string bukva;
  std::string name;
};

TEST(TdataClassName, PostSetsBlankParallelAndLetter) {
  const ClassNameCase cases[] = {
      {7, "А", " 7А"},
      {std::nullopt, "Б", " 0Б"},
      {11, "В", " 11В"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SchoolDb db;
    Tdata data;
    data.openAll(db.dir());
    data.tKlass1.append();
    if (c.num) data.tKlass1.setInteger("num", *c.num);
    data.tKlass1.setText("bukva", c.bukva);
    data.tKlass1.post();
    auto rows = db.rows("klass.dbf");
    ASSERT_EQ(rows.size(), 1u);
    auto t = xbase::Table::open(db.dir(), "klass.dbf");
    EXPECT_EQ(rows[0].text(t->requireField("name")), c.name);
  }
}

TEST(TdataClassName, PostReopensTheSharedClassListInParallelOrder) {
  SchoolDb db;
  db.klass(1, 9, "А");
  db.klass(2, 3, "Б");
  Tdata data;
  data.openAll(db.dir());
  data.tKlass.last();
  int reopened = 0;
  data.tKlass.afterOpen = [&](kdata::Dataset&) { ++reopened; };
  data.tKlass1.append();
  data.tKlass1.setInteger("num", 5);
  data.tKlass1.setText("bukva", "В");
  data.tKlass1.post();
  EXPECT_EQ(reopened, 1);
  ASSERT_EQ(data.tKlass.recordCount(), 3);
  EXPECT_EQ(data.tKlass.currentIndex(), 0);
  std::vector<int64_t> nums;
  for (int i = 0; i < 3; ++i) nums.push_back(data.tKlass.row(i).asInteger(1));
  EXPECT_EQ(nums, (std::vector<int64_t>{3, 5, 9}));
  EXPECT_EQ(data.tKlass.row(1).asText(3), " 5В");
}

TEST(TdataExchange, DeletingAnExportTopicDeletesOnlyItsExportQuestions) {
  SchoolDb db;
  const std::string exp = db.dir() + "export";
  addTema(db, exp, 1, "Первая");
  addTema(db, exp, 2, "Вторая");
  for (int n : {1, 2, 3}) addQuestion(exp, 1, n);
  addQuestion(exp, 2, 1);
  addTema(db, db.dir(), 1, "Первая");
  addQuestion(db.dir(), 1, 1);
  addQuestion(db.dir(), 1, 2);
  Tdata data;
  data.openAll(db.dir());
  ASSERT_EQ(data.tTemaExport.asInteger("idtema"), 1);
  ASSERT_EQ(data.tQestionExport.recordCount(), 3);

  data.tTemaExport.remove();

  auto exportTopics = xbase::Table::open(exp, "tema.dbf");
  int live = 0;
  exportTopics->forEach([&](const xbase::Record& r) {
    if (!r.deleted()) {
      ++live;
      EXPECT_EQ(r.integer(exportTopics->requireField("idtema")), 2);
    }
    return true;
  });
  EXPECT_EQ(live, 1);
  auto q = xbase::Table::open(exp, "questions.dbf");
  std::vector<int64_t> left;
  q->forEach([&](const xbase::Record& r) {
    if (!r.deleted()) left.push_back(r.integer(q->requireField("id_tema")));
    return true;
  });
  EXPECT_EQ(left, std::vector<int64_t>{2});
  EXPECT_EQ(db.column("tema.dbf", "idtema"), std::vector<int64_t>{1});
  EXPECT_EQ(db.column("questions.dbf", "nquest"), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(data.tQestionExport.recordCount(), 1);  // now following topic 2
}

TEST(TdataExchange, DeletingAnImportTopicAndAMainTopic) {
  SchoolDb db;
  const std::string imp = db.dir() + "import";
  addTema(db, imp, 3, "Импорт");
  addQuestion(imp, 3, 1);
  addTema(db, db.dir(), 3, "Главная");
  addQuestion(db.dir(), 3, 1);
  Tdata data;
  data.openAll(db.dir());
  data.tTemaImport.remove();
  EXPECT_EQ(data.tQestionImport.recordCount(), 0);
  EXPECT_EQ(liveRows(imp, "questions.dbf"), 0);
  EXPECT_EQ(liveRows(imp, "tema.dbf"), 0);
  // The main tables have no such rule: the questions of a deleted topic stay.
  data.tTema.remove();
  EXPECT_TRUE(db.rows("tema.dbf").empty());
  EXPECT_EQ(db.column("questions.dbf", "nquest"), std::vector<int64_t>{1});
}

TEST(TdataOpenAll, SecondRunChangesNothing) {
  SchoolDb db;
  db.klass(1, 5, "А");
  db.klass(2, 6, "Б");
  Tdata data;
  data.openAll(db.dir());
  for (kdata::Dataset* ds : data.openOrder()) EXPECT_TRUE(ds->isOpen()) << ds->name();
  EXPECT_FALSE(data.qOcenki.isOpen());
  EXPECT_EQ(data.qOcenki.directory(), db.dir());
  EXPECT_EQ(data.tTemaImport.directory(), db.dir() + "import");
  EXPECT_EQ(data.tQestionExport.directory(), db.dir() + "export");
  data.tKlass.next();
  int opens = 0;
  for (kdata::Dataset* ds : data.openOrder()) ds->afterOpen = [&](kdata::Dataset&) { ++opens; };

  EXPECT_NO_THROW(data.openAll(db.dir()));
  EXPECT_EQ(opens, 0);
  EXPECT_EQ(data.tKlass.currentIndex(), 1);

  // After close all, open all opens everything again.
  data.closeAll();
  for (kdata::Dataset* ds : data.closeOrder()) EXPECT_FALSE(ds->isOpen()) << ds->name();
  data.openAll(db.dir());
  EXPECT_EQ(opens, static_cast<int>(data.openOrder().size()));
}

// The export copy in a folder "EXPORT" is the one the exchange cursors show and change.
TEST(TdataOpenAll, ExchangeCopiesInAFolderOfAnyCase) {
  SchoolDb db;
  std::filesystem::rename(db.dir() + "export", db.dir() + "EXPORT");
  addTema(db, db.dir() + "EXPORT", 3, "Дроби");
  Tdata data;
  data.openAll(db.dir());
  ASSERT_TRUE(data.tTemaExport.isOpen());
  EXPECT_EQ(data.tTemaExport.recordCount(), 1);
  EXPECT_EQ(data.tTemaExport.asText("name"), "Дроби");
  EXPECT_FALSE(std::filesystem::exists(db.dir() + "export"));
}

TEST(TdataOpenAll, ClassListOfAParallelStartsEmpty) {
  SchoolDb db;
  db.klass(1, 7, "А");
  db.klass(2, 7, "Б");
  db.klass(3, 8, "А");
  Tdata data;
  data.openAll(db.dir());
  ASSERT_TRUE(data.tKlassO.isOpen());
  EXPECT_EQ(data.tKlassO.recordCount(), 0);
  data.tKlassO.setParam("paralel", 7);
  data.tKlassO.refresh();
  EXPECT_EQ(data.tKlassO.recordCount(), 2);
}

TEST(TdataOpenAll, StopsAtTheFirstDatasetThatCannotOpen) {
  SchoolDb db;
  std::remove((db.dir() + "export/tema.dbf").c_str());
  Tdata data;
  EXPECT_THROW(data.openAll(db.dir()), xbase::Error);
  EXPECT_TRUE(data.tKlassO.isOpen());
  EXPECT_TRUE(data.tTemaImport.isOpen());
  EXPECT_FALSE(data.tTemaExport.isOpen());
  EXPECT_FALSE(data.tQestionImport.isOpen());
  EXPECT_FALSE(data.tQestionExport.isOpen());
  EXPECT_TRUE(data.qOcenki.directory().empty());
}

TEST(TdataCloseAll, ClosesReportQueriesAndDropsPendingEdits) {
  SchoolDb db;
  Tdata data;
  data.openAll(db.dir());
  data.qPupil.setSql("SELECT IDPUPIL FROM \"pupils.DBF\"");
  data.qPupil.open();
  data.tKlass1.append();
  data.tKlass1.setInteger("num", 1);
  data.closeAll();
  EXPECT_FALSE(data.qPupil.isOpen());
  EXPECT_FALSE(data.tKlass1.isOpen());
  EXPECT_TRUE(db.rows("klass.dbf").empty());
  EXPECT_NO_THROW(data.closeAll());
}

}  // namespace
