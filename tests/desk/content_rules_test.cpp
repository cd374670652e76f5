// The rules of the content pages that do not draw: deleting a class with its pupils, and setting
// the assignment, on the data module's own datasets over a school database of its own. Every
// expectation is read back from the files through the engine.
#include <gtest/gtest.h>

#include "desk/content/assignment.h"
#include "desk/content/class_deletion.h"
#include "desk/model/tdata.h"
#include "shared/xbase/error.h"
#include "tests/shared/data/data_test_support.h"

namespace {

using data_test::SchoolDb;
using desk::Tdata;

// The stored name comes from schema::className, so it agrees with num and bukva; the tests below
// expect it with a leading space, as in " 7А" and " 10Б".
void klass(SchoolDb& db, int id, int num, const std::string& bukva) {
  db.add("klass.dbf", [&](xbase::Record& r, xbase::Table& t) {
    r.setInteger(t.requireField("idklass"), id);
    r.setInteger(t.requireField("num"), num);
    r.setText(t.requireField("bukva"), bukva);
    r.setText(t.requireField("name"), schema::className(num, bukva));
  });
}

// Classes 1 " 5А" (pupils 1, 2), 2 " 7А" (pupil 3), 3 " 5Б" (none).
void school(SchoolDb& db) {
  klass(db, 1, 5, "А");
  klass(db, 2, 7, "А");
  klass(db, 3, 5, "Б");
  db.pupil(1, 1, "Первый");
  db.pupil(2, 1, "Второй");
  db.pupil(3, 2, "Третий");
}

// Makes the class of key current in the shared class list.
void choose(Tdata& data, int64_t key) {
  // The list runs in parallel and letter order, so neither key nor file position gives the index:
  // in school() key 3 (" 5Б") is at index 1 and key 2 (" 7А") at index 2. Hence the search by key.
  for (int i = 0; i < data.tKlass.recordCount(); ++i) {
    if (data.tKlass.row(i).asInteger(data.tKlass.requireField("IDKLASS")) == key) {
      data.tKlass.moveTo(i);
      return;
    }
  }
  // FAIL() returns from choose only: the test is marked failed, but its body goes on with
  // whichever class was current before.
  FAIL() << "no class " << key;
}

TEST(ClassDeletion, DeletesTheClassAndItsPupilsOnly) {
  // Each case names the class to delete and the keys that must remain: deleting 1 takes pupils 1
  // and 2 and leaves pupil 3. Class 3 has no pupils, so it shows that a count of 0 still goes with
  // deleted == true.
  struct Case {
    int key;
    std::vector<int64_t> classesLeft, pupilsLeft;
    int pupilsDeleted;
  } cases[] = {
      {1, {2, 3}, {3}, 2},
      {2, {1, 3}, {1, 2}, 1},
      {3, {1, 2}, {1, 2, 3}, 0},
  };
  for (const Case& c : cases) {
    // A deletion changes the files, so each case needs a fresh database and data module.
    SchoolDb db;
    school(db);
    Tdata data;
    data.openAll(db.dir());
    choose(data, c.key);
    desk::ClassDeletion done = desk::deleteCurrentClass(data);
    EXPECT_TRUE(done.deleted) << c.key;
    EXPECT_EQ(done.key, c.key);
    EXPECT_EQ(done.pupilsDeleted, c.pupilsDeleted) << c.key;
    EXPECT_EQ(db.column("klass.dbf", "idklass"), c.classesLeft) << c.key;
    EXPECT_EQ(db.column("pupils.dbf", "idpupil"), c.pupilsLeft) << c.key;
    // The class list starts again at its first class in parallel and letter order.
    EXPECT_EQ(data.tKlass.currentIndex(), 0);
    EXPECT_EQ(data.tKlass.recordCount(), 2);
  }
}

TEST(ClassDeletion, PupilsAddedElsewhereGoWithTheClass) {
  SchoolDb db;
  school(db);
  Tdata data;
  data.openAll(db.dir());
  choose(data, 1);
  // Pupil 4 goes straight into the file after openAll, so the deletion must find pupils in the
  // file as it stands now. Only pupil 3, of class 2, may remain.
  db.pupil(4, 1, "Добавлен другой консолью");
  desk::deleteCurrentClass(data);
  EXPECT_EQ(db.column("pupils.dbf", "idpupil"), (std::vector<int64_t>{3}));
}

// A class being typed on "Классы" is posted first; that reopens the class list at its first
// class, which must not become the class deleted.
TEST(ClassDeletion, PendingClassEditIsPostedAndTheChosenClassStillGoes) {
  SchoolDb db;
  school(db);
  Tdata data;
  data.openAll(db.dir());
  // The new class stays unposted in tKlass1, while the class to delete is chosen in tKlass.
  data.tKlass1.append();
  data.tKlass1.setInteger("num", 11);
  data.tKlass1.setText("bukva", "В");
  // Key 2 is last in the list. If the key were read only after the post had reopened the list,
  // class 1 would be deleted instead.
  choose(data, 2);
  desk::ClassDeletion done = desk::deleteCurrentClass(data);
  EXPECT_TRUE(done.deleted);
  EXPECT_EQ(done.key, 2);
  // The posted class got key 4, the next after 1 to 3, and is kept; only class 2 is gone.
  EXPECT_EQ(db.column("klass.dbf", "idklass"), (std::vector<int64_t>{1, 3, 4}));
  EXPECT_EQ(db.column("pupils.dbf", "idpupil"), (std::vector<int64_t>{1, 2}));
}

TEST(ClassDeletion, ClassRemovedElsewhereDeletesNothing) {
  SchoolDb db;
  school(db);
  Tdata data;
  data.openAll(db.dir());
  choose(data, 2);
  // Marks record 2, which holds class 2, as deleted through a separate table, while tKlass still
  // has that class as its current row.
  xbase::Table::open(db.dir(), "klass.dbf")->setDeleted(2, true);
  desk::ClassDeletion done = desk::deleteCurrentClass(data);
  EXPECT_FALSE(done.deleted);
  // The name is filled in even though nothing was deleted, so a caller can still say which class
  // was meant.
  EXPECT_EQ(done.name, " 7А");
  EXPECT_EQ(db.column("pupils.dbf", "idpupil"), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(db.column("klass.dbf", "idklass"), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(data.tKlass.recordCount(), 2);  // reopened: the class is no longer listed
}

TEST(ClassDeletion, NoClassAtAllFailsAndDeletesNothing) {
  SchoolDb db;
  // The pupil has class key 0, the same value that stands for "no class" in an assignment.
  // Deleting by a zero key would take this pupil, so the call must throw before it touches
  // pupils.dbf.
  db.pupil(1, 0, "Без класса");
  Tdata data;
  data.openAll(db.dir());
  try {
    desk::deleteCurrentClass(data);
    FAIL() << "deleted without a class";
  } catch (const xbase::Error& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation on an empty dataset");
  }
  EXPECT_EQ(db.column("pupils.dbf", "idpupil"), (std::vector<int64_t>{1}));
}

TEST(ClassDeletion, ClassRowDeletedAloneLeavesEveryClassList) {
  SchoolDb db;
  school(db);
  Tdata data;
  data.openAll(db.dir());
  data.tKlass1.first();
  data.tKlass1.remove();  // as Ctrl+Del on "Классы" does
  // The row was removed through tKlass1, yet tKlass must already show two classes without a
  // refresh by the test. Unlike deleteCurrentClass, this path leaves all three pupils in place.
  EXPECT_EQ(data.tKlass.recordCount(), 2);
  EXPECT_EQ(db.column("pupils.dbf", "idpupil"), (std::vector<int64_t>{1, 2, 3}));
}

TEST(Assignment, OneRowMadeThenOverwritten) {
  SchoolDb db;
  klass(db, 1, 7, "А");
  klass(db, 2, 10, "Б");
  db.add("tema.dbf", [](xbase::Record& r, xbase::Table& t) {
    r.setInteger(t.requireField("idtema"), 4);
    r.setText(t.requireField("name"), "Дроби");
  });
  Tdata data;
  data.openAll(db.dir());
  // klassRow is a position in the list and klass the key expected in the file; parallels sort as
  // numbers, so 7 comes before 10. mode counts from 0 and regim from 1: mode 2 is stored as 3. The
  // third step goes back to the first class, so values left from the second would show.
  struct Step {
    int klassRow, mode;
    int64_t klass, regim;
    std::string klassName;
  } steps[] = {{0, 0, 1, 1, " 7А"}, {1, 2, 2, 3, " 10Б"}, {0, 1, 1, 2, " 7А"}};
  for (const Step& s : steps) {
    data.tKlass.moveTo(s.klassRow);
    desk::setAssignment(data.tZadacha, data.tTema, data.tKlass, s.mode);
    auto rows = db.rows("zadacha.dbf");
    // Still one row after every step: later calls overwrite the assignment instead of adding
    // another.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(db.column("zadacha.dbf", "klass"), std::vector<int64_t>{s.klass});
    EXPECT_EQ(db.column("zadacha.dbf", "regim"), std::vector<int64_t>{s.regim});
    EXPECT_EQ(db.column("zadacha.dbf", "tema"), std::vector<int64_t>{4});
    EXPECT_EQ(data.tZadacha.asText("klassname"), s.klassName);
    EXPECT_EQ(data.tZadacha.asText("name"), "Дроби");
    EXPECT_FALSE(data.tZadacha.isEditing());
  }
}

TEST(Assignment, TopicStillBeingTypedIsPostedFirst) {
  SchoolDb db;
  klass(db, 1, 7, "А");
  Tdata data;
  data.openAll(db.dir());
  // The topic has no row in the file yet. setAssignment must post it first, so that it has a key
  // (1, the first in an empty file) to store in the assignment.
  data.tTema.append();
  data.tTema.setText("name", "Новая тема");
  desk::setAssignment(data.tZadacha, data.tTema, data.tKlass, 0);
  EXPECT_EQ(db.column("tema.dbf", "idtema"), std::vector<int64_t>{1});
  EXPECT_EQ(db.column("zadacha.dbf", "tema"), std::vector<int64_t>{1});
  EXPECT_EQ(data.tZadacha.asText("name"), "Новая тема");
  EXPECT_FALSE(data.tTema.isEditing());
}

TEST(Assignment, NoTopicAndNoClassGiveEmptyTextsAndZeroKeys) {
  SchoolDb db;
  Tdata data;
  data.openAll(db.dir());
  // With both lists empty the call still writes an assignment row, with zero keys, whereas
  // deleteCurrentClass throws on an empty list.
  desk::setAssignment(data.tZadacha, data.tTema, data.tKlass, 0);
  EXPECT_EQ(db.column("zadacha.dbf", "tema"), std::vector<int64_t>{0});
  EXPECT_EQ(db.column("zadacha.dbf", "klass"), std::vector<int64_t>{0});
  EXPECT_EQ(data.tZadacha.asText("name"), "");
  EXPECT_EQ(data.tZadacha.asText("klassname"), "");
}

}  // namespace
