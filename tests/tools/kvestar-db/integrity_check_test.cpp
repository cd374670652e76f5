/*
 * Builds small databases in a temporary directory, breaks them in one known way and compares what
 * the integrity check then reports. Rows go in through the table engine, so table and index agree
 * at first. The break comes afterwards, either through a table opened without its index or by
 * patching the bytes of a file. Each table has to be closed before its files are patched or
 * checked, which is why many tests edit inside an inner block. Problems make a check unclean,
 * notes do not, and most expectations match parts of the message text, so rewording a message
 * breaks tests here.
 */
#include "tools/kvestar-db/integrity_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "shared/schema.h"
#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"

using testing_support::TempDir;

namespace {

// Stands in for the callback that takes the messages of the schema functions, to keep them out of
// the test output.
void quiet(const std::string&) {}

// A created database with answer lines (idkom, id_quest) appended through the engine.
void makeDatabase(const TempDir& dir, const std::vector<std::pair<int, int>>& lines) {
  schema::createMissingTables(dir.path(), quiet);
  // Opened with the default options, so the index is open too and each append also adds the
  // entries of the row. The tests rely on this for a clean starting point.
  auto t = xbase::Table::open(dir.path(), "koment.dbf");
  for (const auto& [idkom, quest] : lines) {
    xbase::Record r = t->blankRecord();
    r.setInteger(t->requireField("idkom"), idkom);
    r.setInteger(t->requireField("id_quest"), quest);
    r.setLogical(t->requireField("answtrue"), true);
    t->append(r);
  }
}

// Opens a table without its index, so that changes bypass the tags.
std::unique_ptr<xbase::Table> openBehindIndex(const std::string& dir, const std::string& name) {
  xbase::Table::Options o;
  // Only the index is left out. The table stays writable by default, as the callers append and
  // update through it.
  o.openIndex = false;
  return xbase::Table::open(dir, name, o);
}

kvestar_db::IntegrityCheck checkDir(const TempDir& dir) {
  // A new object for each call, so that the findings before and after a change in one test stay
  // apart.
  kvestar_db::IntegrityCheck c;
  c.checkDirectory(dir.path());
  return c;
}

// Keeps the lines that contain both texts, in either order; without b only a counts. Callers
// mostly compare the size with 1, which also catches a problem reported twice.
std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& a,
                                   const std::string& b = "") {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) out.push_back(l);
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Patches the row count in the DBF header, four bytes at offset 4 with the lowest byte first. Rows
// and index entries stay as they were, so the header then disagrees with both. The file must
// already hold its header.
void setRecordCount(const std::string& path, uint32_t count) {
  std::string bytes = testing_support::readFile(path);
  xbase::writeLE32(bytes.data() + 4, count);
  testing_support::writeFile(path, bytes);
}

TEST(IntegrityCheck, FreshAndFilledDatabasesAreClean) {
  TempDir dir;
  makeDatabase(dir, {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 5}});
  {
    auto t = xbase::Table::open(dir.path(), "koment.dbf");
    t->setDeleted(2, true);  // a deleted row keeps its entries
    // Row 5 was (3, 5). Its IDKOM_KOM entry has to move from key 3 to key 1, beside those of rows
    // 1 and 2; an entry left under 3 would make the check unclean.
    xbase::Record r = t->read(5);
    r.setInteger(t->requireField("idkom"), 1);  // an update moves its entry
    t->update(r);
  }
  auto c = checkDir(dir);
  EXPECT_TRUE(c.clean()) << joined(c.problems());
  // 7 + 2 * 2 = 11. Later tests expect the same number, so a table added to the schema changes
  // them as well.
  EXPECT_EQ(c.summary().tables, 11u) << "seven tables and two copies in export and import";
  EXPECT_EQ(c.summary().rows, 5u);
  EXPECT_EQ(c.summary().tagsChecked, 17u);
  // Five rows times the two tags of koment.dbf, the deleted row included. The other tables are
  // empty and add no entries.
  EXPECT_EQ(c.summary().entries, 10u);
  EXPECT_NE(c.summaryLine().find("no problems"), std::string::npos);
}

TEST(IntegrityCheck, ReportsTheStaleFixtureIndex) {
  TempDir dir;
  testing_support::copyFixture("xbase/php-xbase/issue115.dbf", dir.path());
  testing_support::copyFixture("xbase/php-xbase/issue115.cdx", dir.path());
  kvestar_db::IntegrityCheck c;
  c.checkTable(dir.file("issue115.dbf"));
  EXPECT_FALSE(c.clean());
  // Each tag holds row 1 only, of nine rows. DENUMIRE has no FOR clause: rows 2 to 9 lack
  // their entries. COD is FOR .NOT.DELETED(): the rows not deleted lack theirs.
  for (int row = 2; row <= 9; ++row) {
    // The blank after the number ends it, so that a search for row 1 could not match row 10 as
    // well.
    EXPECT_EQ(
        linesWith(c.problems(), "tag DENUMIRE: row " + std::to_string(row) + " ", "has no entry")
            .size(),
        1u)
        << joined(c.problems());
  }
  xbase::Table::Options o;
  o.writable = false;
  auto t = xbase::Table::open(dir.path(), "issue115.dbf", o);
  size_t liveAfterFirst = 0;
  // Counts from row 2 because row 1 has its entry. The expected number is taken from the deletion
  // marks of the table itself.
  for (uint32_t r = 2; r <= t->recordCount(); ++r) liveAfterFirst += t->read(r).deleted() ? 0 : 1;
  EXPECT_EQ(linesWith(c.problems(), "tag COD:", "has no entry").size(), liveAfterFirst);
  EXPECT_TRUE(linesWith(c.problems(), "row 1 ").empty()) << "row 1 is indexed right";
  // The rows are right and the index is behind, so each message has to name the index file.
  for (const auto& l : c.problems()) EXPECT_NE(l.find("issue115.cdx"), std::string::npos) << l;
}

TEST(IntegrityCheck, RowAppendedBehindTheIndexIsMissingUntilReindexed) {
  TempDir dir;
  makeDatabase(dir, {{1, 1}, {1, 2}, {2, 1}});
  {
    auto t = openBehindIndex(dir.path(), "koment.dbf");
    xbase::Record r = t->blankRecord();
    r.setInteger(t->requireField("idkom"), 3);
    r.setInteger(t->requireField("id_quest"), 7);
    t->append(r);
  }
  auto c = checkDir(dir);
  // One problem for each of the two tags, since the new row 4 is in neither. The values in
  // brackets below are the keys it should have: idkom 3 and id_quest 7.
  ASSERT_EQ(c.problems().size(), 2u) << joined(c.problems());
  EXPECT_EQ(linesWith(c.problems(), "koment.cdx: tag IDKOM_KOM: row 4 (3) has no entry").size(), 1u)
      << joined(c.problems());
  EXPECT_EQ(linesWith(c.problems(), "koment.cdx: tag KOM_IDQ: row 4 (7) has no entry").size(), 1u)
      << joined(c.problems());

  // Rebuilding makes the entries anew from the rows, so the row added behind the index gets its
  // two.
  schema::rebuildTags(dir.path(), quiet);
  auto after = checkDir(dir);
  EXPECT_TRUE(after.clean()) << joined(after.problems());
}

TEST(IntegrityCheck, KeyChangedBehindTheIndexIsAStaleEntry) {
  TempDir dir;
  makeDatabase(dir, {{4, 1}, {5, 2}, {6, 3}});
  {
    auto t = openBehindIndex(dir.path(), "koment.dbf");
    xbase::Record r = t->read(2);
    // id_quest keeps its value 2, so KOM_IDQ still agrees. The changed key counts as one problem,
    // not as a stale entry plus a missing one.
    r.setInteger(t->requireField("idkom"), 9);
    t->update(r);
  }
  auto c = checkDir(dir);
  ASSERT_EQ(c.problems().size(), 1u) << joined(c.problems());
  EXPECT_NE(c.problems()[0].find("tag IDKOM_KOM: the entry of row 2 holds 5, the row gives 9"),
            std::string::npos)
      << c.problems()[0];
}

TEST(IntegrityCheck, EntriesOfRowsPastTheCountAreStale) {
  TempDir dir;
  makeDatabase(dir, {{1, 1}, {2, 1}, {3, 1}});
  // Row 3 stays in the file and in both tags, but the header now ends at row 2. Each tag therefore
  // has one entry for a row that no longer counts.
  setRecordCount(dir.file("koment.dbf"), 2);
  auto c = checkDir(dir);
  EXPECT_EQ(linesWith(c.problems(), "tag IDKOM_KOM: an entry (3) names row 3, past the last row 2")
                .size(),
            1u)
      << joined(c.problems());
  EXPECT_EQ(linesWith(c.problems(), "tag KOM_IDQ:", "names row 3").size(), 1u);
  EXPECT_EQ(linesWith(c.notes(), "koment.dbf", "after the last counted row").size(), 1u)
      << "the uncounted row itself is a note";
}

TEST(IntegrityCheck, UncountedRowAfterTheEndIsOnlyANote) {
  TempDir dir;
  makeDatabase(dir, {{1, 1}});
  std::string path = dir.file("koment.dbf");
  std::string bytes = testing_support::readFile(path);
  auto t = openBehindIndex(dir.path(), "koment.dbf");
  // The raw bytes of row 1 are one whole record. Added at the end they make a second row in the
  // file while the header still counts one. The table is closed before its file is written.
  std::string row = t->read(1).bytes();
  t.reset();
  bytes.pop_back();  // the end-of-file mark
  testing_support::writeFile(path, bytes + row);
  auto c = checkDir(dir);
  // A database with notes still counts as clean; only problems change that.
  EXPECT_TRUE(c.clean()) << joined(c.problems());
  ASSERT_EQ(c.notes().size(), 1u);
  EXPECT_NE(c.notes()[0].find("1 whole rows after the last counted row"), std::string::npos)
      << c.notes()[0];
}

TEST(IntegrityCheck, DamagedIndexFileIsReportedWithoutStoppingTheCheck) {
  TempDir dir;
  makeDatabase(dir, {{1, 1}, {2, 2}});
  std::string cdx = dir.file("koment.cdx");
  std::string bytes = testing_support::readFile(cdx);
  // Without this a short file would pass through the loop below unchanged and the test would
  // damage nothing.
  ASSERT_GT(bytes.size(), 1024u);
  // The first 1024 bytes, the header of the index file, stay intact, so the damage is met only
  // when the tags are read. The pattern is fixed and gives the same bytes on each run: 0xA5 at
  // 1024, 0xA2 at 1025.
  for (size_t i = 1024; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
  testing_support::writeFile(cdx, bytes);
  auto c = checkDir(dir);
  EXPECT_FALSE(c.clean());
  EXPECT_FALSE(linesWith(c.problems(), "koment.cdx").empty()) << joined(c.problems());
  EXPECT_EQ(c.summary().tables, 11u);
  EXPECT_TRUE(linesWith(c.problems(), "pupils").empty()) << "other tables are sound";
}

TEST(IntegrityCheck, MissingIndexFile) {
  TempDir dir;
  makeDatabase(dir, {{1, 1}});
  ASSERT_TRUE(std::filesystem::remove(dir.file("koment.cdx")));
  auto c = checkDir(dir);
  // The lost index is one problem for the table, not one for each tag or row.
  ASSERT_EQ(c.problems().size(), 1u) << joined(c.problems());
  EXPECT_NE(c.problems()[0].find("koment.dbf: the header names a structural index"),
            std::string::npos);
}

TEST(IntegrityCheck, MemoPointerPastTheEndOfTheMemoFile) {
  TempDir dir;
  schema::createMissingTables(dir.path(), quiet);
  {
    auto t = xbase::Table::open(dir.path(), "questions.dbf");
    xbase::Record r = t->blankRecord();
    r.setInteger(t->requireField("nquest"), 1);
    r.setBlob(t->requireField("questole"), std::string("BM") + std::string(100, 'x'));
    t->append(r);
    xbase::Record bad = t->blankRecord();
    bad.setInteger(t->requireField("nquest"), 2);
    // Sets only the block number and stores no content. Row 1 put 102 bytes into the memo file,
    // which therefore ends long before block 5000. Row 1 is the sound pointer that must not be
    // reported.
    bad.setMemoBlock(t->requireField("questole"), 5000);
    t->append(bad);
  }
  auto c = checkDir(dir);
  ASSERT_EQ(c.problems().size(), 1u) << joined(c.problems());
  EXPECT_NE(c.problems()[0].find("row 2, field QUESTOLE"), std::string::npos) << c.problems()[0];
}

TEST(IntegrityCheck, RecordCountLargerThanTheFile) {
  TempDir dir;
  makeDatabase(dir, {{1, 1}});
  // klass.dbf is empty, so a count of 3 promises rows that the file does not hold. The table is
  // still counted among the 11.
  setRecordCount(dir.file("klass.dbf"), 3);
  auto c = checkDir(dir);
  ASSERT_EQ(c.problems().size(), 1u) << joined(c.problems());
  EXPECT_NE(c.problems()[0].find("klass.dbf"), std::string::npos);
  EXPECT_NE(c.problems()[0].find("record count"), std::string::npos) << c.problems()[0];
  EXPECT_EQ(c.summary().tables, 11u);
}

TEST(IntegrityCheck, ForClauseTagsOfAnotherProgram) {
  // rooms.cdx: FACILITY keyed on facility, FILM and MAIN on roomname FOR the facility named.
  TempDir dir;
  testing_support::copyFixture("xbase/dbd-xbase/rooms.dbf", dir.path());
  testing_support::copyFixture("xbase/dbd-xbase/rooms.cdx", dir.path());
  auto before = checkDir(dir);
  EXPECT_TRUE(before.clean()) << joined(before.problems());
  EXPECT_EQ(before.summary().tagsChecked, 5u);
  EXPECT_EQ(before.summary().tagsNotChecked, 0u);
  EXPECT_TRUE(before.notes().empty()) << joined(before.notes());
  {
    auto t = openBehindIndex(dir.path(), "rooms.dbf");
    xbase::Record r = t->read(2);
    // Makes sure that field 1 of row 2 is the facility, as the three expected messages depend on
    // the step from Main to Film.
    ASSERT_EQ(r.text(1), "Main");
    r.setText(1, "Film");
    t->update(r);
  }
  auto c = checkDir(dir);
  EXPECT_EQ(linesWith(c.problems(),
                      "tag FACILITY: the entry of row 2 holds \"Main\", the row "
                      "gives \"Film\"")
                .size(),
            1u)
      << joined(c.problems());
  EXPECT_EQ(linesWith(c.problems(),
                      "tag MAIN: row 2 has an entry, but the FOR clause leaves it "
                      "out")
                .size(),
            1u);
  EXPECT_EQ(linesWith(c.problems(), "tag FILM: row 2 (\"Bay  1\") has no entry").size(), 1u);
  // One edit, three tags: the FACILITY key is out of date, the MAIN entry should be gone and the
  // FILM entry should be there. The room name is unchanged, and the remaining tags must stay
  // silent.
  EXPECT_EQ(c.problems().size(), 3u) << joined(c.problems());
}

TEST(IntegrityCheck, TagsTheEvaluatorCannotComputeAreNotChecked) {
  // orders.cdx has a tag on a long field name that the table keeps cut to ten letters.
  TempDir dir;
  testing_support::copyFixture("xbase/xsharp-northwind/orders.dbf", dir.path());
  testing_support::copyFixture("xbase/xsharp-northwind/orders.cdx", dir.path());
  auto c = checkDir(dir);
  EXPECT_TRUE(c.clean()) << joined(c.problems());
  // A tag whose key cannot be computed is counted apart and gives a note, so it does not make the
  // database unclean.
  EXPECT_EQ(c.summary().tagsNotChecked, 1u);
  ASSERT_EQ(linesWith(c.notes(), "tag SHIPPEDDAT: not checked against the rows").size(), 1u)
      << joined(c.notes());
  EXPECT_GE(c.summary().tagsChecked, 4u);
}

TEST(IntegrityCheck, ProductionMdxOfDBase) {
  // TEST.MDX states no licence: it is read from the shared fixtures, never copied in.
  const char* shared = std::getenv("KVESTAR_SHARED_FIXTURES");
  std::string from = shared ? std::string(shared) + "/xbase/jdbfdriver/" : "";
  if (from.empty() || !std::filesystem::exists(from + "TEST.MDX")) {
    GTEST_SKIP() << "the shared fixture jdbfdriver/TEST.MDX is not there";
  }
  TempDir dir;
  // The update further down works on these copies and leaves the shared files as they are.
  for (const char* f : {"TEST.DBF", "TEST.MDX"}) {
    std::filesystem::copy_file(from + f, dir.file(f));
  }
  auto before = checkDir(dir);
  EXPECT_TRUE(before.clean()) << joined(before.problems());
  EXPECT_EQ(before.summary().tagsChecked, 2u) << joined(before.notes());
  EXPECT_EQ(before.summary().entries, 6u);
  {
    auto t = openBehindIndex(dir.path(), "test.dbf");
    xbase::Record r = t->read(1);
    r.setInteger(1, 11);  // TEST2 was 10
    t->update(r);
  }
  auto c = checkDir(dir);
  ASSERT_EQ(c.problems().size(), 1u) << joined(c.problems());
  EXPECT_NE(c.problems()[0].find("TEST.MDX: tag TEST2: the entry of row 1 holds"),
            std::string::npos)
      << c.problems()[0];
}

TEST(IntegrityCheck, NotADirectory) {
  kvestar_db::IntegrityCheck c;
  // A path that cannot be read as a directory throws, while damage inside a database is collected
  // as problems.
  EXPECT_THROW(c.checkDirectory("/nonexistent/kvestar/"), xbase::Error);
}

}  // namespace

// Faults a reindex cannot mend, which check must still name: two attempts with one key, answer
// lines whose attempt is gone, an attempt with fewer lines than the questions it answered, and a
// memo field too narrow for the block numbers to come.
TEST(IntegrityCheck, AttemptKeysLinesWithoutAttemptAndNarrowMemoFields) {
  // One way to break a database. apply runs on a new directory that already holds the answer
  // lines, and reported must occur in exactly one problem; other problems are not ruled out.
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> apply;
    const char* reported;
  };
  // Adds a row to answer.dbf. With nt and nf left at 0 the attempt claims no questions, so it
  // cannot have too few lines.
  auto attempt = [](const TempDir& dir, int64_t key, int64_t nt = 0, int64_t nf = 0) {
    auto t = xbase::Table::open(dir.path(), "answer.dbf");
    xbase::Record r = t->blankRecord();
    r.setInteger(t->requireField("idans"), key);
    r.setInteger(t->requireField("nt"), nt);
    r.setInteger(t->requireField("nf"), nf);
    t->append(r);
  };
  // The lines made below name attempt 1 once and attempt 2 twice, so a case adds both attempts
  // unless a missing one is its point. The two lines of a missing attempt 2 make one report
  // together.
  const std::vector<Case> cases = {
      {"one key for two attempts",
       [&](const TempDir& dir) {
         attempt(dir, 1);
         attempt(dir, 2);
         attempt(dir, 1);
       },
       "hold the same attempt key 1"},
      {"lines of a missing attempt", [&](const TempDir& dir) { attempt(dir, 1); },
       "name the attempt 2, which answer.dbf does not hold"},
      // Attempt 1 has one line, attempt 2 two: the first stopped after its first line of two.
      {"an attempt with fewer lines than nt + nf",
       [&](const TempDir& dir) {
         attempt(dir, 1, 1, 1);
         attempt(dir, 2, 1, 1);
       },
       "the attempt 1 (row 1) has 1 answer lines in koment.dbf of its 2 questions"},
      {"memo field too narrow",
       [&](const TempDir& dir) {
         attempt(dir, 1);
         attempt(dir, 2);
         // tema.dbf gets a one-character picture field in place of ten characters of its name.
         const std::string path = dir.file("pic.dbf");
         xbase::Table::create(path, {{"name", 'C', 10}, {"pic", 'G', 10}}, {});
         std::string b = testing_support::readFile(path);
         // Field descriptors are 32 bytes each and start at offset 32, with the length at byte 16
         // and the offset at byte 12. After the deletion mark and 19 characters of NAME, PIC
         // starts at 1 + 19 = 20, and 19 + 1 fills the same space as 10 + 10.
         b[32 + 16] = 19;  // NAME C(19), PIC G(1): the same record length
         b[64 + 16] = 1;
         b[64 + 12] = 20;  // the field's offset
         testing_support::writeFile(path, b);
         std::string memo = testing_support::readFile(dir.file("pic.fpt"));
         // The memo header keeps the next free block in its first four bytes, highest byte first,
         // so byte 3 is the lowest. The 512-byte header takes 8 blocks of 64, blocks 8 and 9 count
         // as used, and 10 * 64 gives the 640 bytes below.
         memo[3] = 10;  // next free block 10: two blocks of 64 bytes stored
         memo.resize(640, '\0');
         testing_support::writeFile(dir.file("pic.fpt"), memo);
         auto t = xbase::Table::open(dir.path(), "pic.dbf");
         xbase::Record r = t->blankRecord();
         r.setBlob(1, "a picture");
         EXPECT_THROW(t->append(r), xbase::Error) << "block 10 does not fit one character";
       },
       "cannot hold block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    makeDatabase(dir, {{1, 1}, {2, 1}, {2, 2}});
    c.apply(dir);
    auto found = checkDir(dir);
    EXPECT_EQ(linesWith(found.problems(), c.reported).size(), 1u) << joined(found.problems());
  }
}

// A date key damaged into a double no date has (-2.7e154, found by the fuzzer) is shown as what
// it is, never converted to a day number (which no integer holds).
TEST(IntegrityCheck, ADamagedDateKeyIsShownAsNotADate) {
  TempDir dir;
  const std::string path = dir.file("days.dbf");
  xbase::Table::create(path, {{"d", 'D', 8}}, {{"d", "d"}});
  std::string key;
  {
    auto t = xbase::Table::openPath(path, xbase::Table::Options{});
    xbase::Record r = t->blankRecord();
    r.setDate(0, xbase::Date{2024, 3, 15});
    t->append(r);
    key = t->index()->keyOf(0, r);
  }
  while (!key.empty() && key.back() == '\0') key.pop_back();  // as the leaf stores it
  std::string cdx = testing_support::readFile(dir.file("days.cdx"));
  // One row only, so its key stands whole in the leaf; with more entries, leading bytes shared
  // with the one before would be left out.
  const size_t at = cdx.find(key);
  ASSERT_NE(at, std::string::npos);
  // A positive number is stored with its top bit set, so that keys sort as plain bytes. 0x20 has
  // that bit clear, which turns the key into a negative number.
  cdx[at] = 0x20;  // the sign bit's side of a large negative number
  testing_support::writeFile(dir.file("days.cdx"), cdx);
  auto found = checkDir(dir);
  EXPECT_EQ(linesWith(found.problems(), "(not a date: -").size(), 1u) << joined(found.problems());
}
