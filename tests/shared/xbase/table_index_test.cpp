// The table keeps every tag of its index in step with its rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "shared/schema.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/shared/xbase/perl_xbase.h"
#include "tests/shared/xbase/tag_entries.h"
#include "tests/test_support.h"

using namespace xbase;
using testing_support::TempDir;

namespace {

using tag_entries::entries;
using tag_entries::expected;

// The record numbers of a tag in the order Perl XBase walks it.
std::vector<uint32_t> perlRecnos(const std::string& indexPath, const std::string& tag,
                                 const std::string& type = "") {
  std::vector<uint32_t> out;
  for (auto& e : perl_xbase::entries(indexPath, tag, type)) out.push_back(e.second);
  return out;
}

}  // namespace

TEST(TableIndex, AppendsUpdatesAndDeletesKeepEveryTagInStep) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  auto t = Table::open(dir.path(), "pupils.dbf");
  const char* names[] = {"Яковлев Яков", "Абрамов Антон", "Ёлкин Егор", "Иванов Иван",
                         "Иванова Анна"};
  for (int i = 0; i < 2000; ++i) {
    Record r = t->blankRecord();
    r.setInteger(0, i + 1);
    r.setInteger(1, (i * 7) % 23);
    r.setText(2, std::string(names[i % 5]) + " " + std::to_string(i % 13));
    t->append(r);
  }
  for (uint32_t n = 5; n <= 2000; n += 97) {
    Record r = t->read(n);
    r.setInteger(1, 99);
    r.setText(2, "Переведён " + std::to_string(n));
    t->update(r);
  }
  t->setDeleted(10, true);
  for (std::string tag : {"idklass_pu", "pupils_px", "pupils_fio"}) {
    int i = t->tagIndex(tag);
    ASSERT_GE(i, 0) << tag;
    EXPECT_EQ(entries(*t, i), expected(*t, i)) << tag;
    std::vector<uint32_t> want;
    for (auto& e : expected(*t, i)) want.push_back(e.second);
    EXPECT_EQ(perlRecnos(withExtension(t->path(), ".cdx"), upperCase(tag),
                         tag == "pupils_fio" ? "C" : "N"),
              want)
        << tag << " as Perl XBase reads it";
  }
  // Equal keys come in the order the rows were added.
  int byClass = t->tagIndex("IDKLASS_PU");
  auto c = t->cursor(byClass);
  ASSERT_TRUE(c->seek(t->keyForInteger(byClass, 99)));
  uint32_t previous = 0;
  int seen = 0;
  for (; c->valid() && c->key() == t->keyForInteger(byClass, 99); c->next(), ++seen) {
    EXPECT_GT(c->recno(), previous);
    previous = c->recno();
  }
  EXPECT_EQ(seen, 21);
  EXPECT_EQ(t->largestKey(0), 2000);
  t->setDeleted(2000, true);
  EXPECT_EQ(t->largestKey(0), 1999) << "the largest key skips a deleted row";
}

TEST(TableIndex, RebuildAfterDeletingATagAndAnAbsentTag) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  auto t = Table::open(dir.path(), "tema.dbf");
  for (int i = 0; i < 50; ++i) {
    Record r = t->blankRecord();
    r.setInteger(0, 50 - i);
    r.setText(1, "Тема " + std::to_string(i));
    t->append(r);
  }
  t->deleteTag("IDTEMA");
  EXPECT_EQ(t->tagIndex("idtema"), -1);
  EXPECT_THROW(t->deleteTag("idtema"), Error);
  t->addTag("idtema", "idtema");
  int tag = t->tagIndex("idtema");
  ASSERT_GE(tag, 0);
  EXPECT_EQ(entries(*t, tag), expected(*t, tag));
  EXPECT_EQ(t->read(entries(*t, tag).front().second).integer(0), 1);
}

TEST(TableIndex, TableWithUnmaintainableTagsRefusesChanges) {
  TempDir dir;
  testing_support::copyFixture("xbase/dbd-xbase/rooms.dbf", dir.path());
  testing_support::copyFixture("xbase/dbd-xbase/rooms.cdx", dir.path());
  std::string before = testing_support::readFile(dir.file("rooms.dbf"));
  auto t = Table::open(dir.path(), "ROOMS.DBF");
  Record r = t->blankRecord();
  r.setText(0, "New room");
  try {
    t->append(r);
    FAIL() << "a FOR tag would have gone stale";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("FOR"), std::string::npos) << e.what();
  }
  EXPECT_THROW(t->setDeleted(1, true), Error);
  EXPECT_EQ(testing_support::readFile(dir.file("rooms.dbf")), before) << "nothing was written";
}

// A dBase table with a production MDX: our changes keep it readable by other software.
TEST(TableIndex, DBaseTableWithMdxKeepsWorking) {
  const char* shared = std::getenv("KVESTAR_SHARED_FIXTURES");
  std::string src = std::string(shared ? shared : "") + "/xbase/jdbfdriver/";
  if (!shared || !std::filesystem::exists(src + "TEST.MDX")) GTEST_SKIP() << "no TEST.MDX";
  TempDir dir;
  // The fixture carries no licence, so it is copied only into a temporary folder.
  std::filesystem::copy_file(src + "TEST.DBF", dir.file("TEST.DBF"));
  std::filesystem::copy_file(src + "TEST.MDX", dir.file("TEST.MDX"));
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
  for (const char* f : {"TEST.DBF", "TEST.MDX"}) {
    std::filesystem::permissions(
        dir.file(f), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  auto t = Table::open(dir.path(), "test.dbf");
  ASSERT_NE(t->index(), nullptr);
  EXPECT_NE(t->index()->path().find("TEST.MDX"), std::string::npos);
  for (int i = 0; i < 300; ++i) {
    Record r = t->blankRecord();
    r.setText(0, "row " + std::to_string((i * 37) % 101));
    r.setInteger(1, (i * 13) % 50);
    t->append(r);
  }
  Record r = t->read(2);
  r.setInteger(1, -7);
  t->update(r);
  for (const char* tag : {"TEST1", "TEST2"}) {
    int i = t->tagIndex(tag);
    ASSERT_GE(i, 0);
    EXPECT_EQ(entries(*t, i), expected(*t, i)) << tag;
    std::vector<uint32_t> want;
    for (auto& e : expected(*t, i)) want.push_back(e.second);
    EXPECT_EQ(perlRecnos(dir.file("TEST.MDX"), tag), want) << tag;
  }
}

// Indexes made by other software: we read them in the order Perl XBase reads them, and after our
// appends, updates and deletions Perl still reads them in our order.
TEST(TableIndex, FixtureIndexesStayReadableAfterOurChanges) {
  struct Case {
    const char* dir;
    const char* dbf;
    const char* cdx;
    std::vector<std::pair<std::string, std::string>> tags;  // name, Perl key type
    const char* extra;                                      // a companion memo file or ""
  } cases[] = {
      {"xbase/codebase/", "BANK.DBF", "BANK.CDX", {{"ACCT_TAG", "N"}, {"BAL_TAG", "N"}}, ""},
      // Visual FoxPro: integer keys, 2-byte leaf entries, a memo file beside.
      {"xbase/infused/",
       "calls.dbf",
       "calls.CDX",
       {{"CALL_ID", "N"}, {"CONTACT_ID", "N"}},
       "calls.FPT"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing_support::copyFixture(std::string(c.dir) + c.dbf, dir.path());
    testing_support::copyFixture(std::string(c.dir) + c.cdx, dir.path());
    if (*c.extra) testing_support::copyFixture(std::string(c.dir) + c.extra, dir.path());
    auto t = Table::open(dir.path(), c.dbf);
    auto order = [&](const std::string& tag) {
      std::vector<uint32_t> out;
      for (auto& e : entries(*t, t->tagIndex(tag))) out.push_back(e.second);
      return out;
    };
    for (auto& [tag, type] : c.tags) {
      EXPECT_EQ(order(tag), perlRecnos(dir.file(c.cdx), tag, type)) << c.dbf << " " << tag;
    }
    for (int i = 0; i < 400; ++i) {
      Record r = t->blankRecord();
      r.setInteger(0, (i * 7919) % 99991);
      r.setNumber(1, (i % 37) * 10.25 - 100);
      t->append(r);
    }
    Record first = t->read(1);
    first.setInteger(0, 3);
    t->update(first);
    t->setDeleted(5, true);
    for (auto& [tag, type] : c.tags) {
      int i = t->tagIndex(tag);
      EXPECT_EQ(entries(*t, i), expected(*t, i)) << c.dbf << " " << tag;
      EXPECT_EQ(order(tag), perlRecnos(dir.file(c.cdx), tag, type)) << c.dbf << " " << tag;
    }
  }
}

// Looking up a key holds the index lock only while it reads: another program can write after.
TEST(TableIndex, EqualKeyLookupReleasesTheIndexLock) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  auto reader = Table::open(dir.path(), "koment.dbf");
  auto writer = Table::open(dir.path(), "koment.dbf");
  for (int i = 0; i < 300; ++i) {
    Record r = writer->blankRecord();
    r.setInteger(1, i % 3);
    writer->append(r);
  }
  int tag = reader->tagIndex("idkom_kom");
  std::vector<uint32_t> ones = reader->index()->recnosEqual(tag, reader->keyForInteger(tag, 1));
  ASSERT_EQ(ones.size(), 100u);
  EXPECT_TRUE(std::is_sorted(ones.begin(), ones.end()));
  reader->refresh();
  EXPECT_EQ(reader->read(ones.front()).integer(1), 1);
  Record r = writer->blankRecord();
  r.setInteger(1, 1);
  writer->append(r);  // would time out if the reader still held the lock
  EXPECT_EQ(reader->index()->recnosEqual(tag, reader->keyForInteger(tag, 1)).size(), 101u);
}

// A page of a tag's tree is damaged (a crash, a bad disk block): the rebuild routine replaces
// the tree even though the old one cannot be walked to free its pages.
TEST(TableIndex, RebuildRepairsADamagedTree) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  {
    auto t = Table::open(dir.path(), "koment.dbf");
    for (int i = 0; i < 3000; ++i) {
      Record r = t->blankRecord();
      r.setInteger(1, i / 30 + 1);
      r.setInteger(2, i % 30 + 1);
      t->append(r);
    }
  }
  std::string cdx = testing_support::readFile(dir.file("koment.cdx"));
  ASSERT_GT(cdx.size(), 8 * 512u);
  for (size_t i = cdx.size() - 512; i < cdx.size(); ++i) cdx[i] = static_cast<char>(0xA5 ^ i);
  testing_support::writeFile(dir.file("koment.cdx"), cdx);
  {
    auto t = Table::open(dir.path(), "koment.dbf");
    bool damaged = false;
    for (const char* tag : {"idkom_kom", "kom_idq"}) {
      try {
        damaged = damaged || entries(*t, t->tagIndex(tag)) != expected(*t, t->tagIndex(tag));
      } catch (const Error&) {
        damaged = true;
      }
    }
    ASSERT_TRUE(damaged) << "the damage must be visible before the repair";
  }
  schema::rebuildTags(dir.path(), [](const std::string&) {});
  auto t = Table::open(dir.path(), "koment.dbf");
  for (const char* tag : {"idkom_kom", "kom_idq"}) {
    int i = t->tagIndex(tag);
    ASSERT_GE(i, 0) << tag;
    EXPECT_EQ(entries(*t, i), expected(*t, i)) << tag;
  }
}

// A writer that died after counting its row and before indexing it leaves rows the tags lack.
// largestKey sees their keys, and the next append (or rollForward) indexes them first, so no key
// is given out twice and every tag ends equal to the rows.
TEST(TableIndex, CountedRowsMissingFromTheTagsAreRolledForward) {
  struct Case {
    const char* what;
    int behind;          // rows appended past the index
    bool oneTagOnly;     // the last indexed row lost its entry in one tag only
    bool byRollForward;  // repaired by rollForward() instead of the next append
  } cases[] = {{"one row behind", 1, false, false},
               {"three rows behind", 3, false, false},
               {"one tag behind", 0, true, false},
               {"rolled forward without an append", 2, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    schema::createMissingTables(dir.path(), [](const std::string&) {});
    auto t = Table::open(dir.path(), "koment.dbf");
    const int idkom = t->requireField("idkom"), quest = t->requireField("id_quest");
    auto add = [&](Table& table, int64_t key) {
      Record r = table.blankRecord();
      r.setInteger(idkom, key);
      r.setInteger(quest, 40 - key);
      table.append(r);
    };
    for (int64_t k = 1; k <= 5; ++k) add(*t, k);
    {
      Table::Options o;
      o.openIndex = false;  // the row and the count reach the disk, the index entry does not
      auto behind = Table::open(dir.path(), "koment.dbf", o);
      for (int i = 0; i < c.behind; ++i) add(*behind, 6 + i);
    }
    if (c.oneTagOnly) {
      IndexFile& ix = *t->index();
      const int tag = t->tagIndex("kom_idq");
      ix.beginWrite();
      ix.remove(tag, t->keyForInteger(tag, 40 - 5), 5);
      ix.endWrite();
    }
    const int64_t top = 5 + c.behind;
    EXPECT_EQ(t->largestKey(idkom), top) << "the unindexed rows' keys count";
    if (c.byRollForward) {
      EXPECT_EQ(t->rollForward(), static_cast<size_t>(2 * c.behind));
      EXPECT_EQ(t->rollForward(), 0u) << "nothing left to index";
    } else {
      auto lock = t->lockAppends();
      add(*t, t->largestKey(idkom) + 1);
    }
    for (const char* name : {"idkom_kom", "kom_idq"}) {
      const int tag = t->tagIndex(name);
      EXPECT_EQ(entries(*t, tag), expected(*t, tag)) << name;
      EXPECT_EQ(perlRecnos(t->index()->path(), upperCase(name), "N").size(), t->recordCount())
          << name;
    }
    std::vector<int64_t> keys;
    t->forEach([&](const Record& r) {
      keys.push_back(r.integer(idkom));
      return true;
    });
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "a key given twice";
  }
}

// A reindex in another object puts a new index file in place; a table opened before it goes on in
// the new file at its next change, and a cursor it made before keeps walking the old file.
TEST(TableIndex, TableOpenedBeforeAReindexWritesIntoTheNewIndex) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  auto early = Table::open(dir.path(), "koment.dbf");
  const int idkom = early->requireField("idkom");
  auto add = [&](Table& t, int64_t key) {
    Record r = t.blankRecord();
    r.setInteger(idkom, key);
    t.append(r);
  };
  for (int k = 1; k <= 3; ++k) add(*early, k);
  auto before = early->cursor(early->tagIndex("idkom_kom"));
  ASSERT_TRUE(before->first());

  Table::Rebuilt r = Table::open(dir.path(), "koment.dbf")->rebuildIndex({});
  EXPECT_EQ(baseName(r.keptAs), "koment.cdx.old");
  EXPECT_TRUE(fileExists(r.keptAs)) << "the old file is kept";

  add(*early, 4);
  auto later = Table::open(dir.path(), "koment.dbf");
  for (const char* name : {"idkom_kom", "kom_idq"}) {
    EXPECT_EQ(entries(*later, later->tagIndex(name)), expected(*later, later->tagIndex(name)))
        << name;
  }
  size_t walked = 1;
  while (before->next()) ++walked;
  EXPECT_EQ(walked, 3u) << "the old cursor reads the old file";
  EXPECT_EQ(baseName(later->rebuildIndex({}).keptAs), "koment.cdx.old") << "one generation";
}
