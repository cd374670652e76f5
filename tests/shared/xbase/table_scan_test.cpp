// Scans and index rebuilds read the rows in blocks: every row once, in order, across the block
// boundaries, and the rebuilt index is the file the rows give.
#include <gtest/gtest.h>

#include <algorithm>

#include "shared/schema.h"
#include "shared/xbase/table.h"
#include "tests/shared/xbase/perl_xbase.h"
#include "tests/test_support.h"

using namespace xbase;
using testing_support::TempDir;

namespace {

// Enough rows of the answer-line table (83 bytes a row) for more than two blocks of reading.
constexpr int kRows = 7000;

// The answer-line table of a fresh database holding kRows rows: answer lines of attempts in no
// key order, with equal keys, every 13th row deleted.
std::unique_ptr<Table> filledKoment(const TempDir& dir) {
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  auto t = Table::open(dir.path(), "koment.dbf");
  const int idkom = t->requireField("idkom"), quest = t->requireField("id_quest");
  std::vector<Record> rows;
  for (int i = 0; i < kRows; ++i) {
    Record r = t->blankRecord();
    r.setInteger(0, i + 1);
    r.setInteger(idkom, (i * 7919) % 500 + 1);
    r.setInteger(quest, i % 30 + 1);
    r.setText(t->requireField("stransw"), "ответ " + std::to_string(i));
    rows.push_back(std::move(r));
  }
  t->appendBulk(rows);
  for (int recno = 13; recno <= kRows; recno += 13) t->setDeleted(recno, true);
  return t;
}

}  // namespace

// A scan meets every row once in file order with the bytes a read of that row gives, deleted
// rows included, and stops where the visitor says.
TEST(TableScan, EveryRowOnceInOrderAcrossTheBlocks) {
  TempDir dir;
  auto t = filledKoment(dir);
  ASSERT_EQ(t->recordCount(), static_cast<uint32_t>(kRows));
  uint32_t expected = 1;
  size_t deleted = 0;
  t->forEach([&](const Record& r) {
    EXPECT_EQ(r.recno(), expected);
    EXPECT_EQ(r.bytes(), t->read(expected).bytes()) << "row " << expected;
    EXPECT_EQ(r.integer(0), static_cast<int64_t>(expected));
    deleted += r.deleted();
    ++expected;
    return true;
  });
  EXPECT_EQ(expected, static_cast<uint32_t>(kRows) + 1);
  EXPECT_EQ(deleted, static_cast<size_t>(kRows / 13));

  // The first row, the rows about the ends of the first two blocks of 3,158 rows, the last.
  for (uint32_t stop : {1u, 3158u, 3159u, 6316u, 6317u, static_cast<uint32_t>(kRows)}) {
    uint32_t visited = 0;
    t->forEach([&](const Record& r) {
      ++visited;
      return r.recno() < stop;
    });
    EXPECT_EQ(visited, stop);
  }

  TempDir empty;
  schema::createMissingTables(empty.path(), [](const std::string&) {});
  size_t none = 0;
  Table::open(empty.path(), "koment.dbf")->forEach([&](const Record&) {
    ++none;
    return true;
  });
  EXPECT_EQ(none, 0u);
}

// A reader pulls the rows from any row on, across the blocks, and goes on to rows appended
// while it reads; past the last row it gives none.
TEST(TableScan, ReaderPullsTheRowsFromAnyRowOn) {
  TempDir dir;
  auto t = filledKoment(dir);
  for (uint32_t from : {1u, 3000u, 3159u, static_cast<uint32_t>(kRows)}) {
    Table::RowReader rows(*t, from);
    Record r;
    uint32_t expected = from;
    while (rows.next(r)) {
      ASSERT_EQ(r.recno(), expected);
      ASSERT_EQ(r.bytes(), t->read(expected).bytes()) << "row " << expected;
      ++expected;
    }
    EXPECT_EQ(expected, static_cast<uint32_t>(kRows) + 1) << "from " << from;
    EXPECT_FALSE(rows.next(r));
  }
  Table::RowReader rows(*t, kRows - 1);
  Record r;
  ASSERT_TRUE(rows.next(r));
  ASSERT_TRUE(rows.next(r));
  ASSERT_FALSE(rows.next(r));
  Record added = t->blankRecord();
  added.setInteger(0, 424242);
  t->append(added);
  ASSERT_TRUE(rows.next(r));
  EXPECT_EQ(r.recno(), static_cast<uint32_t>(kRows) + 1);
  EXPECT_EQ(r.integer(0), 424242);
  EXPECT_FALSE(Table::RowReader(*t, kRows + 2).next(r));
}

// The rebuild writes, byte for byte, the file that the same tags built from the rows read one
// at a time make; and Perl's XBase reader walks each rebuilt tag in the order of the values.
TEST(TableScan, RebuiltIndexIsTheFileTheRowsGive) {
  TempDir dir;
  auto t = filledKoment(dir);
  const std::string expectedPath = dir.file("expected.cdx");
  {
    auto built = createCdx(expectedPath, t->fieldListPtr());
    built->beginWrite();
    for (const TagInfo& tag : t->index()->tags()) {
      built->addTag(tag.name, tag.keyField, t->fields(), [](Record&) { return false; });
    }
    uint32_t next = 1;
    built->rebuild(t->fields(), [&](Record& out) {
      if (next > t->recordCount()) return false;
      out = t->read(next++);
      return true;
    });
    built->endWrite();
  }
  Table::Rebuilt r = t->rebuildIndex(schema::table("koment").tags);
  EXPECT_FALSE(r.keptAs.empty());
  const std::string rebuilt = testing_support::readFile(r.indexPath);
  EXPECT_EQ(rebuilt.size(), testing_support::readFile(expectedPath).size());
  EXPECT_TRUE(rebuilt == testing_support::readFile(expectedPath));

  for (const char* field : {"idkom", "id_quest"}) {
    const int f = t->requireField(field);
    std::vector<std::pair<int64_t, uint32_t>> byValue;
    t->forEach([&](const Record& row) {
      byValue.emplace_back(row.integer(f), row.recno());
      return true;
    });
    std::sort(byValue.begin(), byValue.end());
    std::vector<uint32_t> order;
    for (const auto& v : byValue) order.push_back(v.second);
    std::vector<uint32_t> walked;
    const std::string tag = t->index()->tags()[t->tagOfField(f)].name;
    for (const auto& e : perl_xbase::entries(r.indexPath, tag, "N")) walked.push_back(e.second);
    EXPECT_EQ(walked, order) << tag;
  }
}
