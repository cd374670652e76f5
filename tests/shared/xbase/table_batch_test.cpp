// Appending rows in one batch: the rows, the count and the index written once per run, and what
// a batch that fails (or is killed) part way leaves for the next append to mend.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include "shared/schema.h"
#include "shared/xbase/cdx_index.h"
#include "shared/xbase/error.h"
#include "shared/xbase/notice.h"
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
  // Appends n rows keyed `key` through an object of its own, its index writes stopped after the
  // first stopAfter (-1: none stopped), as a program killed there leaves them; returns the index
  // writes it made.
  int killedAppend(int64_t key, size_t n, int stopAfter) const {
    testing_support::KilledWrites killed(stopAfter);
    auto failing = Table::open(dir.path(), "koment.dbf");
    auto rows = batch(key, n);
    try {
      failing->appendBulk(rows);
    } catch (const Error&) {
    }
    return testing_support::KilledWrites::seen;
  }
  // The table's files as they are now, to start each case of a test from.
  struct Saved {
    std::vector<std::pair<std::string, std::string>> files;
    void restore() const {
      for (const auto& [path, bytes] : files) testing_support::writeFile(path, bytes);
    }
    std::vector<std::string> paths() const {
      std::vector<std::string> out;
      for (const auto& f : files) out.push_back(f.first);
      return out;
    }
  };
  Saved save() const {
    Saved s;
    for (const char* name : {"koment.dbf", "koment.cdx", "koment.fpt"}) {
      const std::string path = dir.file(name);
      if (fileExists(path)) s.files.emplace_back(path, testing_support::readFile(path));
    }
    return s;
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
  const Koment::Saved files = k.save();
  auto restore = [&] { files.restore(); };
  auto killedAppend = [&](int stopAfter) { return k.killedAppend(50, 30, stopAfter); };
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

namespace {

// Rows per key of a field, counted by a scan of every row, and as a read through the tag finds
// them (by recnosEqual and by a cursor's seek and walk), for the keys 1..keys.
struct KeyCounts {
  std::vector<size_t> scanned, looked, walked;
};

KeyCounts countKeys(Table& t, int field, int64_t keys) {
  KeyCounts c;
  c.scanned.assign(keys + 1, 0);
  t.forEach([&](const Record& r) {
    const int64_t k = r.integer(field);
    if (k >= 1 && k <= keys) ++c.scanned[k];
    return true;
  });
  const int tag = t.tagOfField(field);
  for (int64_t k = 0; k <= keys; ++k) {
    const std::string key = t.keyForInteger(tag, k);
    c.looked.push_back(t.recnosEqual(tag, key).size());
    size_t n = 0;
    auto cur = t.cursor(tag);
    for (bool ok = cur->seek(key); ok && t.index()->compare(tag, cur->key(), key) == 0;
         ok = cur->next()) {
      ++n;
    }
    c.walked.push_back(n);
  }
  c.looked[0] = c.walked[0] = 0;  // blank keys are no attempt's
  return c;
}

#ifndef _WIN32
// Runs the reader in a child process that cannot write the files (not root, the files read
// only): its exit status is the reader's answer. (Not on Windows: no fork, and no account to
// drop to.)
bool readsAsReaderWithoutWriteAccess(const std::vector<std::string>& files, const std::string& dir,
                                     const std::function<bool()>& reader) {
  ::chmod(dir.c_str(), 0755);
  for (const auto& f : files) ::chmod(f.c_str(), 0444);
  const pid_t child = fork();
  if (child == 0) {
    bool ok = false;
    if (getuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0)) {
      try {
        ok = reader();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "reader failed: %s\n", e.what());
      }
    }
    _exit(ok ? 0 : 1);
  }
  int status = 1;
  waitpid(child, &status, 0);
  for (const auto& f : files) ::chmod(f.c_str(), 0644);
  return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

}  // namespace

// A reader right after an index write killed part way (the file marked half written) never finds
// fewer rows of a key than the table holds: one that may write mends the file first, whether the
// table was opened for writing or for reading only; one that cannot reads tags built by a scan,
// and the file stays marked for a writer to mend. Each says so through a notice.
TEST(TableBatch, AReaderAfterAKilledIndexWriteFindsEveryRow) {
  Koment k;
  k.add(*k.t, 1, 200);
  for (int64_t key = 2; key <= 40; ++key) k.add(*k.t, key, 1 + key % 3);
  const Koment::Saved files = k.save();
  const std::vector<std::string> paths = files.paths();
  auto killedAppend = [&](int stopAfter) {
    files.restore();
    return k.killedAppend(41, 300, stopAfter);  // two runs: the second finds a tree half changed
  };
  const int writes = killedAppend(-1);
  ASSERT_GT(writes, 3);
  std::vector<std::string> notices;
  setNoticeSink([&](const std::string& line) { notices.push_back(line); });
  auto marked = [&] {
    auto t = Table::open(k.dir.path(), "koment.dbf", {.writable = false});
    return t->index()->halfWritten();
  };
  for (int stopAfter = 1; stopAfter < writes; stopAfter += std::max(1, writes / 12)) {
    for (const bool writable : {true, false}) {
      SCOPED_TRACE(testing::Message() << "killed after write " << stopAfter << " of " << writes
                                      << (writable ? ", writable reader" : ", read-only reader"));
      killedAppend(stopAfter);
      const bool wasMarked = marked();  // not between the batch's two sessions
      notices.clear();
      auto t = Table::open(k.dir.path(), "koment.dbf", {.writable = writable});
      for (int field : {k.idkom, k.quest}) {
        KeyCounts c = countKeys(*t, field, 41);
        c.scanned[0] = 0;
        EXPECT_EQ(c.looked, c.scanned);
        EXPECT_EQ(c.walked, c.scanned);
      }
      EXPECT_FALSE(marked()) << "the reader mended the file";
      ASSERT_EQ(notices.size(), wasMarked ? 1u : 0u);
      if (wasMarked) {
        EXPECT_NE(notices[0].find("koment.cdx: a program stopped part way"), std::string::npos);
      }
    }
#ifndef _WIN32
    SCOPED_TRACE(testing::Message() << "killed after write " << stopAfter << ", reader without "
                                    << "write access");
    killedAppend(stopAfter);
    if (!marked()) continue;
    const bool ok = readsAsReaderWithoutWriteAccess(paths, k.dir.path(), [&] {
      notices.clear();
      auto t = Table::open(k.dir.path(), "koment.dbf", {.writable = false});
      for (int field : {k.idkom, k.quest}) {
        KeyCounts c = countKeys(*t, field, 41);
        c.scanned[0] = 0;
        if (c.looked != c.scanned || c.walked != c.scanned) return false;
      }
      return marked() && notices.size() == 1 &&
             notices[0].find("read by a scan of its rows") != std::string::npos;
    });
    EXPECT_TRUE(ok) << "a reader that cannot mend reads every row by a scan";
#endif
  }
  setNoticeSink(nullptr);
}

// A tag added, a tag deleted or the tags rebuilt in place, killed between any two writes of the
// index: the next writer mends the file (its directory and every tree), and the tags it lists
// hold every row; the one added or deleted is there whole or not at all.
TEST(TableBatch, TagChangesAndAReindexKilledPartWayLeaveWholeTags) {
  enum class Change { AddTag, DeleteTag, Reindex };
  Koment k;
  k.add(*k.t, 1, 200);
  for (int64_t key = 2; key <= 60; ++key) k.add(*k.t, key, 1 + key % 4);
  k.t.reset();
  const Koment::Saved files = k.save();
  auto change = [&](Change c) {
    auto t = Table::open(k.dir.path(), "koment.dbf");
    switch (c) {
      case Change::AddTag:
        t->addTag("kp_tag", "kp");
        break;
      case Change::DeleteTag:
        t->deleteTag("kom_idq");
        break;
      case Change::Reindex:
        t->reindex();
        break;
    }
  };
  for (Change c : {Change::AddTag, Change::DeleteTag, Change::Reindex}) {
    int writes = 0;
    {
      files.restore();
      testing_support::KilledWrites counting(-1);
      change(c);
      writes = testing_support::KilledWrites::seen;
    }
    ASSERT_GT(writes, 1);
    for (int stopAfter = 1; stopAfter < writes; ++stopAfter) {
      SCOPED_TRACE(testing::Message() << "change " << static_cast<int>(c) << ", killed after write "
                                      << stopAfter << " of " << writes);
      files.restore();
      {
        testing_support::KilledWrites killed(stopAfter);
        EXPECT_THROW(change(c), Error);
      }
      auto t = Table::open(k.dir.path(), "koment.dbf");
      t->rollForward();  // the next writer
      const auto& tags = t->index()->tags();
      EXPECT_GE(t->tagIndex("idkom_kom"), 0);
      if (c != Change::DeleteTag) EXPECT_GE(t->tagIndex("kom_idq"), 0);
      for (const TagInfo& info : tags) {
        EXPECT_TRUE(info.name == "IDKOM_KOM" || info.name == "KOM_IDQ" || info.name == "KP_TAG")
            << info.name;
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

// A table at the format's 2 GB (a sparse file: the rows are zeros that take no disk) refuses
// an append that would pass it, whole and before writing anything, with an error of its own
// kind; what still fits goes in.
TEST(TableBatch, ATableAtTheFormatsSizeRefusesTheAppendAndLosesNothing) {
  TempDir dir;
  const std::string path = dir.file("wide.dbf");
  std::vector<FieldDecl> fields = {{"f0", 'C', 10, 0}};  // wide rows: few of them fill 2 GB
  for (int i = 1; i <= 15; ++i) fields.push_back({"f" + std::to_string(i), 'C', 254, 0});
  {
    // With a structural index, FoxPro's rule: the rows, the end mark and a lock byte per row
    // (at 0x7FFFFFFE - n) within 2^31 bytes.
    const std::string indexed = dir.file("indexed.dbf");
    Table::create(indexed, fields, {{"f0", "f0"}});
    auto t = Table::openPath(indexed, Table::Options{});
    const uint64_t max = t->maxRows(), hl = t->headerLength(), len = t->fields().recordLength();
    EXPECT_EQ(max, ((1u << 31) - hl - 2) / (len + 1));
    EXPECT_LE(hl + max * len + 1, 0x7FFFFFFEu - max);
    EXPECT_GT(hl + (max + 1) * len + 1, 0x7FFFFFFEu - (max + 1));
  }
  // Without an index (so that no row of zeros waits to be indexed), the file itself within 2 GB.
  Table::create(path, fields, {});
  uint32_t max = 0, headerLength = 0, recordLength = 0;
  {
    auto t = Table::openPath(path, Table::Options{});
    max = t->maxRows();
    headerLength = t->headerLength();
    recordLength = static_cast<uint32_t>(t->fields().recordLength());
  }
  EXPECT_LE(uint64_t(headerLength) + uint64_t(max) * recordLength + 1, 0x7FFFFFFFu);
  EXPECT_GT(uint64_t(headerLength) + uint64_t(max + 1) * recordLength + 1, 0x7FFFFFFFu);
  std::string b = testing_support::readFile(path);
  const uint32_t start = max - 1;
  std::memcpy(b.data() + 4, &start, 4);
  testing_support::writeFile(path, b);
  std::filesystem::resize_file(path, headerLength + uint64_t(start) * recordLength);

  auto t = Table::openPath(path, Table::Options{});
  auto row = [&](const char* text) {
    Record r = t->blankRecord();
    r.setText(0, text);
    return r;
  };
  const uint64_t sizeBefore = std::filesystem::file_size(path);
  std::vector<Record> two = {row("a"), row("b")};
  try {
    t->appendBulk(two);
    ADD_FAILURE() << "two rows appended past the limit";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Full);
    EXPECT_EQ(e.file(), path);
    EXPECT_NE(std::string(e.what()).find("nothing was written"), std::string::npos) << e.what();
  }
  EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);
  Record last = row("the last");
  EXPECT_EQ(t->append(last), max);
  Record more = row("one more");
  EXPECT_THROW(t->append(more), Error);
  auto again = Table::openPath(path, {.writable = false});
  EXPECT_EQ(again->recordCount(), max);
  EXPECT_EQ(again->read(max).text(0), "the last");
}
