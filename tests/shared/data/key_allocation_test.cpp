#include "shared/data/key_allocation.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "shared/xbase/lock_scheme.h"
#include "shared/xbase/platform_file.h"
#include "tests/shared/data/data_test_support.h"

namespace {

using data_test::SchoolDb;
using kdata::KeyAllocation;
using xbase::Table;

// Whether a program of its own could take the table's append lock now.
bool othersCanAppend(const Table& t) {
  xbase::ByteRange header =
      xbase::LockScheme(xbase::LockScheme::Family::FoxPro, t.headerLength(), 0).header();
  xbase::File f = xbase::File::open(t.path(), xbase::File::Mode::ReadWrite);
  const bool ok = f.tryLock(header.offset, header.length);
  if (ok) f.unlock(header.offset, header.length);
  return ok;
}

void addAttempt(SchoolDb& db, int idans) {
  db.add("answer.dbf",
         [&](xbase::Record& r, Table& t) { r.setInteger(t.requireField("idans"), idans); });
}

// The next key lies past every field named and past the key given as above; numbered within a
// group, only the group's rows count.
TEST(KeyAllocation, TheNextKeyIsPastEveryFieldAndTheKeyAbove) {
  struct Case {
    const char* what;
    std::vector<int> lines, attempts;
    int64_t above;
    int64_t next;
  } cases[] = {
      {"empty tables", {}, {}, 0, 1},
      {"the lines hold the largest", {3, 3, 7}, {5}, 0, 8},
      {"an attempt without lines holds the largest", {3}, {4, 9}, 0, 10},
      {"a withdrawn key above both", {3}, {4}, 12, 13},
      {"a withdrawn key below", {30}, {4}, 12, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SchoolDb db;
    for (int k : c.lines) db.koment(k, 1);
    for (int k : c.attempts) addAttempt(db, k);
    auto lines = Table::open(db.dir(), "koment.DBF");
    auto attempts = Table::open(db.dir(), "answer.dbf");
    KeyAllocation keys({{lines.get(), lines->requireField("idkom")},
                        {attempts.get(), attempts->requireField("idans")}});
    EXPECT_EQ(keys.next(c.above), c.next);
  }

  SchoolDb db;
  for (int n : {1, 2, 9}) db.question(1, n, "первая тема");
  for (int n : {1, 4}) db.question(2, n, "вторая тема");
  auto q = Table::open(db.dir(), "questions.dbf");
  const int nquest = q->requireField("nquest"), tema = q->requireField("id_tema");
  for (auto [group, next] : {std::pair{1, 10}, {2, 5}, {3, 1}}) {
    KeyAllocation keys({{q.get(), nquest, tema, group}});
    EXPECT_EQ(keys.next(), next) << "topic " << group;
  }
}

// From the allocation to its end no other program appends to any of its tables; a table named
// by two fields is locked once and freed with the rest.
TEST(KeyAllocation, HoldsTheAppendLocksUntilItEnds) {
  SchoolDb db;
  auto lines = Table::open(db.dir(), "koment.DBF");
  auto attempts = Table::open(db.dir(), "answer.dbf");
  {
    KeyAllocation keys({{lines.get(), lines->requireField("idkom")},
                        {lines.get(), lines->requireField("id_quest")},
                        {attempts.get(), attempts->requireField("idans")}});
    EXPECT_FALSE(othersCanAppend(*lines));
    EXPECT_FALSE(othersCanAppend(*attempts));
    xbase::Record r = lines->blankRecord();
    r.setInteger(lines->requireField("idkom"), keys.next());
    lines->append(r);  // the holder itself appends under its lock
  }
  EXPECT_TRUE(othersCanAppend(*lines));
  EXPECT_TRUE(othersCanAppend(*attempts));
  EXPECT_EQ(lines->recordCount(), 1u);
}

// A writer killed after counting its row, before indexing it: the row's key is not given again,
// and rollForward indexes the row in every tag of every table.
TEST(KeyAllocation, RowsCountedButNeverIndexedKeepTheirKeysAndAreRolledForward) {
  SchoolDb db;
  for (int k = 1; k <= 3; ++k) db.koment(k, 10 + k);
  {
    Table::Options o;
    o.openIndex = false;  // the row and the count reach the disk, the index entries do not
    auto killed = Table::open(db.dir(), "koment.DBF", o);
    xbase::Record r = killed->blankRecord();
    r.setInteger(killed->requireField("idkom"), 4);
    r.setInteger(killed->requireField("id_quest"), 20);
    killed->append(r);
  }
  auto lines = Table::open(db.dir(), "koment.DBF");
  auto attempts = Table::open(db.dir(), "answer.dbf");
  KeyAllocation keys({{lines.get(), lines->requireField("idkom")},
                      {attempts.get(), attempts->requireField("idans")}});
  EXPECT_EQ(keys.next(), 5);
  EXPECT_EQ(keys.rollForward(), 2u) << "one row in the lines' two tags";
  EXPECT_EQ(keys.rollForward(), 0u);
  const int byQuestion = lines->tagIndex("kom_idq");
  EXPECT_EQ(lines->recnosEqual(byQuestion, lines->keyForInteger(byQuestion, 20)),
            std::vector<uint32_t>{4});
}

}  // namespace
