// Appending rows in one batch: the rows, the count and the index written once per run, and what
// a batch that fails (or is killed) part way leaves for the next append to mend.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "shared/schema.h"
#include "shared/xbase/cdx_index.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/shared/xbase/killed_writes.h"
#include "tests/shared/xbase/perl_xbase.h"
#include "tests/shared/xbase/tag_entries.h"
#include "tests/test_support.h"

using namespace xbase;
using testing_support::TempDir;

namespace {

// The record numbers of each tag against what they must be: every row once.
void expectEveryRowInEveryTag(Table& t) {
  std::vector<uint32_t> rows(t.recordCount());
  for (uint32_t n = 1; n <= t.recordCount(); ++n) rows[n - 1] = n;
  for (size_t tag = 0; tag < t.index()->tags().size(); ++tag) {
    std::vector<uint32_t> recnos;
    auto c = t.cursor(static_cast<int>(tag));
    for (bool ok = c->first(); ok; ok = c->next()) recnos.push_back(c->recno());
    std::sort(recnos.begin(), recnos.end());
    EXPECT_EQ(recnos, rows) << t.index()->tags()[tag].name;
  }
}

using tag_entries::entries;
using tag_entries::expected;

struct Koment {
  TempDir dir;
  std::unique_ptr<Table> t;
  int idkom = 0, quest = 0;
  Koment() {
    schema::createMissingTables(dir.path(), [](const std::string&) {});
    t = Table::open(dir.path(), "koment.dbf");
    idkom = t->requireField("idkom");
    quest = t->requireField("id_quest");
  }
  // Rows keyed `key`, with questions counting down so that they scatter over the quest tag.
  std::vector<Record> batch(int64_t key, size_t n) const {
    std::vector<Record> rows;
    for (size_t i = 0; i < n; ++i) {
      rows.push_back(t->blankRecord());
      rows.back().setInteger(idkom, key);
      rows.back().setInteger(quest, static_cast<int64_t>((key * 37 + i * 11) % 500));
    }
    return rows;
  }
  void add(Table& table, int64_t key, size_t n) {
    auto rows = batch(key, n);
    table.appendBulk(rows);
  }
};

}  // namespace

// Batches of every size the runs cut differently, into an empty table and one with rows: every
// tag ends equal to the rows, in order, as Perl XBase reads it too.
TEST(TableBatch, BatchesOfEverySizeKeepEveryTagInStep) {
  const uint32_t run = Table::kAppendRun;
  struct Case {
    const char* what;
    size_t first;  // the batch into the empty table
    size_t second;
  } cases[] = {{"one row, then thirty", 1, 30},
               {"thirty, then a run and one", 30, run + 1},
               {"a bulk build of an empty table, then three runs", run, 3 * run - 5},
               {"two rows, then one", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Koment k;
    k.add(*k.t, 1, c.first);
    auto rows = k.batch(2, c.second);
    k.t->appendBulk(rows);
    ASSERT_EQ(k.t->recordCount(), c.first + c.second);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].recno(), c.first + 1 + i);
    for (const char* name : {"idkom_kom", "kom_idq"}) {
      const int tag = k.t->tagIndex(name);
      EXPECT_EQ(entries(*k.t, tag), expected(*k.t, tag)) << name;
      EXPECT_EQ(perl_xbase::entries(k.t->index()->path(), upperCase(name), "N").size(),
                k.t->recordCount())
          << name;
    }
  }
}

// A row of another table fails the batch before anything is written: no row, no count, no
// record number given.
TEST(TableBatch, ARowOfAnotherTableFailsTheBatchBeforeAnyWrite) {
  Koment k;
  k.add(*k.t, 1, 3);
  auto other = Table::open(k.dir.path(), "answer.dbf");
  auto rows = k.batch(2, 2);
  rows.push_back(other->blankRecord());
  EXPECT_THROW(k.t->appendBulk(rows), Error);
  k.t->refresh();
  EXPECT_EQ(k.t->recordCount(), 3u);
  EXPECT_EQ(rows[0].recno(), 0u);
  expectEveryRowInEveryTag(*k.t);
}

// A batch that fails after its rows are written (before the count) or after the count (before
// the index), as a killed writer leaves it: rows never counted are written over, rows counted
// are indexed by the next append before its own, and their keys count for largestKey meanwhile.
TEST(TableBatch, ABatchFailedPartWayIsMendedByTheNextAppend) {
  struct Case {
    Table::AppendStep step;
    size_t batch;
    bool counted;
  } cases[] = {{Table::AppendStep::RowsWritten, 30, false},
               {Table::AppendStep::Counted, 30, true},
               {Table::AppendStep::Counted, 1, true},
               {Table::AppendStep::Counted, Table::kAppendRun, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.batch << (c.counted ? " counted" : " not counted"));
    Koment k;
    k.add(*k.t, 1, Table::kAppendRun + 7);  // the window looks past the rows below
    {
      auto failing = Table::open(k.dir.path(), "koment.dbf");
      failing->appendHook = [&](Table::AppendStep s) {
        if (s == c.step) throw Error("koment.dbf", "killed");
      };
      auto rows = k.batch(2, c.batch);
      EXPECT_THROW(failing->appendBulk(rows), Error);
    }
    const uint32_t before = Table::kAppendRun + 7;
    k.t->refresh();
    EXPECT_EQ(k.t->recordCount(), c.counted ? before + c.batch : before);
    EXPECT_EQ(k.t->largestKey(k.idkom), c.counted ? 2 : 1);
    k.add(*k.t, 3, 4);
    EXPECT_EQ(k.t->recordCount(), (c.counted ? before + c.batch : before) + 4);
    expectEveryRowInEveryTag(*k.t);
  }
}

// What an index write killed part way leaves: entries of the run missing here and there, the
// last row missing from the tag (it is indexed on its own, last). The next append looks at every
// row of the last run, not only down to the first row the tag holds.
TEST(TableBatch, GapsBelowTheFirstHeldRowAreFoundWhenTheLastRowIsMissing) {
  Koment k;
  k.add(*k.t, 1, 40);
  k.add(*k.t, 2, 30);
  {
    IndexFile& ix = *k.t->index();
    ix.beginWrite();
    for (uint32_t recno : {70u, 66u, 52u, 41u}) {  // 69, 67..53, 51..42 stay
      Record r = k.t->read(recno);
      for (int tag = 0; tag < static_cast<int>(ix.tags().size()); ++tag) {
        ix.remove(tag, ix.keyOf(tag, r), recno);
      }
    }
    ix.endWrite();
  }
  EXPECT_EQ(k.t->rollForward(), 8u) << "four rows in two tags";
  expectEveryRowInEveryTag(*k.t);
  EXPECT_EQ(k.t->rollForward(), 0u) << "the last row held: one lookup, nothing missing";
}

// A deleted row keeps its mark through a batch.
TEST(TableBatch, DeletedRowsOfABatchStayMarked) {
  Koment k;
  auto rows = k.batch(1, 3);
  rows[1].setDeleted(true);
  k.t->appendBulk(rows);
  EXPECT_FALSE(k.t->read(1).deleted());
  EXPECT_TRUE(k.t->read(2).deleted());
  EXPECT_FALSE(k.t->read(3).deleted());
  expectEveryRowInEveryTag(*k.t);
}

// Two objects on one table appending in turn, first each taking the header lock around a
// largestKey and its append as the recorder does, then appending alone: each sees the other's
// rows (a count read under a lock is trusted only while that lock stays held), so no row is
// written over.
TEST(TableBatch, AppendsInTurnUnderTheHeaderLockSeeEachOther) {
  Koment k;
  auto other = Table::open(k.dir.path(), "koment.dbf");
  std::vector<int64_t> written;
  for (int64_t key = 1; key <= 6; ++key) {
    Table& t = key % 2 ? *k.t : *other;
    std::optional<Table::Lock> lock;
    if (key <= 2) {
      lock.emplace(t.lockAppends());
      EXPECT_EQ(t.largestKey(k.idkom), key - 1);
    }
    auto rows = k.batch(key, key % 3 + 1);
    t.appendBulk(rows);
    written.insert(written.end(), rows.size(), key);
  }
  std::vector<int64_t> keys;
  k.t->refresh();
  k.t->forEach([&](const Record& r) {
    keys.push_back(r.integer(k.idkom));
    return true;
  });
  EXPECT_EQ(keys, written);
  expectEveryRowInEveryTag(*k.t);
}

// A table without an index takes a batch longer than a run in one write, in order.
TEST(TableBatch, ATableWithoutIndexTakesALongBatchWhole) {
  TempDir dir;
  const std::string path = dir.path() + "plain.dbf";
  Table::create(path, {{"n", 'N', 8, 0}}, {});
  auto t = Table::openPath(path, Table::Options{});
  ASSERT_EQ(t->index(), nullptr);
  std::vector<Record> rows;
  for (uint32_t i = 0; i < 2 * Table::kAppendRun + 3; ++i) {
    rows.push_back(t->blankRecord());
    rows.back().setInteger(0, i * 7);
  }
  t->appendBulk(rows);
  auto again = Table::openPath(path, Table::Options{});
  ASSERT_EQ(again->recordCount(), rows.size());
  for (uint32_t n = 1; n <= again->recordCount(); ++n) {
    EXPECT_EQ(again->read(n).integer(0), (n - 1) * 7);
    EXPECT_EQ(rows[n - 1].recno(), n);
  }
}

// An index write killed between any two of its page writes leaves the file marked unfinished:
// whichever writer comes next (a key lookup before an append, a change of a row, an append)
// rebuilds the tags from the rows first. Keys, rows and pages come out whole.
TEST(TableBatch, AnIndexWriteKilledPartWayIsRebuiltByTheNextWriter) {
  enum class Next { LargestKey, Update, Append };
  Koment k;
  k.add(*k.t, 1, 200);
  for (int64_t key = 2; key <= 40; ++key) k.add(*k.t, key, 1 + key % 3);
  // The files as they are, to start each case from.
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name : {"koment.dbf", "koment.cdx", "koment.fpt"}) {
    const std::string path = k.dir.file(name);
    if (fileExists(path)) files.emplace_back(path, testing_support::readFile(path));
  }
  auto restore = [&] {
    for (const auto& [path, bytes] : files) testing_support::writeFile(path, bytes);
  };
  auto killedAppend = [&](int stopAfter) {
    testing_support::KilledWrites killed(stopAfter);
    auto failing = Table::open(k.dir.path(), "koment.dbf");
    auto rows = k.batch(50, 30);
    try {
      failing->appendBulk(rows);
    } catch (const Error&) {
    }
    return testing_support::KilledWrites::seen;
  };
  const int writes = killedAppend(-1);
  ASSERT_GT(writes, 3);
  for (Next next : {Next::LargestKey, Next::Update, Next::Append}) {
    for (int stopAfter = 1; stopAfter < writes; ++stopAfter) {
      SCOPED_TRACE(testing::Message() << "next " << static_cast<int>(next)
                                      << ", killed after write " << stopAfter << " of " << writes);
      restore();
      killedAppend(stopAfter);
      auto t = Table::open(k.dir.path(), "koment.dbf");
      switch (next) {
        case Next::LargestKey: {  // as the recorder takes its keys
          Table::Lock header = t->lockAppends();
          EXPECT_EQ(t->largestKey(k.idkom), 50);
          k.add(*t, 51, 3);
          break;
        }
        case Next::Update: {  // then the roll forward a recorder makes at its start
          Record r = t->read(5);
          r.setInteger(k.quest, 777);
          t->update(r);
          t->rollForward();
          const int tag = t->tagOfField(k.quest);
          EXPECT_EQ(t->index()->recnosEqual(tag, t->keyForInteger(tag, 777)),
                    std::vector<uint32_t>{5});
          break;
        }
        case Next::Append:
          k.add(*t, 51, 3);
          break;
      }
      expectEveryRowInEveryTag(*t);
      auto* cdx = dynamic_cast<CdxIndex*>(t->index());
      ASSERT_NE(cdx, nullptr);
      EXPECT_EQ(cdx->verifyPages(), std::vector<std::string>{});
      for (int tag = 0; tag < static_cast<int>(cdx->tags().size()); ++tag) {
        EXPECT_NO_THROW(cdx->verifyTag(tag));
      }
    }
  }
}
