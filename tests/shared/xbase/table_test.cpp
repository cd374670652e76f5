/*
 * Tables are made in a temporary directory of each test's own, filled through Table and Record,
 * and then checked both through the same classes and as raw bytes on disk. A row goes from
 * blankRecord through the setters to append or update, and comes back through read. Picture bytes
 * are the exception: the record yields only a block number, so the table has to fetch them with
 * blob. Several tests close the writing table before they reopen or patch the file, so that what
 * is checked comes from the disk and not from an open object. Other tests damage or extend the
 * bytes directly to stand for files left by other programs.
 */
#include "shared/xbase/table.h"

#include <gtest/gtest.h>

#include <set>

#include "shared/schema.h"
#include "shared/xbase/error.h"
#include "shared/xbase/platform_file.h"
#include "tests/test_support.h"

using namespace xbase;
using testing_support::TempDir;

namespace {

// The tests address these fields by position, from 0 for id to 5 for price, so a new field belongs
// at the end. The header test also depends on the count of six and on the widths. The width 0 of
// id leaves the choice to create, which makes it 11.
std::vector<FieldDecl> sampleFields() {
  return {{"id", 'N', 0, 0}, {"name", 'C', 20, 0},  {"born", 'D', 8, 0},
          {"ok", 'L', 1, 0}, {"photo", 'G', 10, 0}, {"price", 'N', 8, 2}};
}

std::string makeSample(const TempDir& dir, const std::string& name = "sample.dbf") {
  std::string path = dir.file(name);
  Table::create(path, sampleFields(), {});
  return path;
}

// Where char is signed, a byte such as 0xF5 would compare as -11 and not as 245, so it goes
// through uint8_t first.
uint8_t byteAt(const std::string& bytes, size_t i) { return static_cast<uint8_t>(bytes[i]); }

}  // namespace

TEST(Table, CreatesFoxProHeaderWithFieldsInOrder) {
  TempDir dir;
  std::string path = makeSample(dir);
  std::string bytes = testing_support::readFile(path);
  EXPECT_EQ(byteAt(bytes, 0), 0xF5) << "a table with a picture field has an FPT";
  EXPECT_EQ(byteAt(bytes, 29), 0x65) << "code page mark of CP866";
  EXPECT_EQ(bytes.size(), 32u + 32 * 6 + 1 + 1) << "header, terminator and end marker";
  // Names are declared in lower case and stored in upper case. Descriptors are 32 bytes each and
  // follow the 32-byte header, so the second one begins at 64.
  EXPECT_EQ(bytes.substr(32, 2), "ID");
  EXPECT_EQ(bytes[32 + 11], 'N');
  // The longest 32-bit value, -2147483648, takes 11 characters with its sign.
  EXPECT_EQ(byteAt(bytes, 32 + 16), 11) << "N holds any 32-bit value";
  EXPECT_EQ(byteAt(bytes, 32 + 12), 1) << "FoxPro stores the field offset";
  EXPECT_EQ(bytes.substr(64, 4), "NAME");
  // Offset 0 of a row is the deletion mark and id fills 1 to 11, so name starts at 12.
  EXPECT_EQ(byteAt(bytes, 64 + 12), 12);
  EXPECT_EQ(bytes[32 + 32 * 6], 0x0D);
  std::string fpt = testing_support::readFile(withExtension(path, ".fpt"));
  ASSERT_EQ(fpt.size(), 512u);
  // Both numbers are big-endian. Block 8 of 64 bytes begins at byte 512, just past the memo
  // header. The explicit length 8 is needed because the literal contains zero bytes, at which a
  // plain C string would end.
  EXPECT_EQ(fpt.substr(0, 8), std::string("\0\0\0\x08\0\0\0\x40", 8)) << "next free 8, block 64";
}

TEST(Table, FieldValuesRoundTrip) {
  TempDir dir;
  makeSample(dir);
  // The picture has zero bytes inside and as its last byte, so handling it as a C string or
  // trimming its end would change it.
  std::string bmp =
      std::string("BM\x10\0\0\0", 6) + std::string(200, '\x7f') + std::string(1, '\0');
  {
    auto t = Table::open(dir.path(), "SAMPLE.DBF");
    Record r = t->blankRecord();
    r.setInteger(0, 2147483647);
    r.setText(1, "Иванов Пётр  ");
    r.setDate(2, Date{2011, 3, 15});
    r.setLogical(3, true);
    r.setBlob(4, bmp);
    r.setNumber(5, -3.5);
    t->append(r);
    Record blank = t->blankRecord();
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    blank.setInteger(0, -2147483647 - 1);
    t->append(blank);
  }
  auto t = Table::open(dir.path(), "sample.dbf");
  ASSERT_EQ(t->recordCount(), 2u);
  Record r = t->read(1);
  EXPECT_EQ(r.integer(0), 2147483647);
  EXPECT_EQ(r.text(1), "Иванов Пётр") << "trailing blanks are dropped";
  EXPECT_EQ(r.date(2), (Date{2011, 3, 15}));
  EXPECT_EQ(r.logical(3), true);
  EXPECT_EQ(t->blob(r, 4), bmp);
  EXPECT_DOUBLE_EQ(r.number(5), -3.5);
  // The number is right-aligned in its 8 characters with two decimals: three blanks, then the five
  // characters of -3.50.
  EXPECT_EQ(std::string(r.rawField(5)), "   -3.50");
  // In CP866 each of the 11 characters is one byte, while the UTF-8 source text needs 21.
  EXPECT_EQ(std::string(r.rawField(1)).substr(0, 11), "\x88\xA2\xA0\xAD\xAE\xA2 \x8F\xF1\xE2\xE0");

  // Fields never set in a blank record must stay distinguishable from real values: dates and
  // logicals come back without a value, and isBlank tells an empty number from a stored 0.
  Record b = t->read(2);
  EXPECT_EQ(b.integer(0), -2147483648LL);
  EXPECT_EQ(b.text(1), "");
  EXPECT_FALSE(b.date(2).has_value());
  EXPECT_FALSE(b.logical(3).has_value());
  EXPECT_TRUE(b.isBlank(5));
  EXPECT_EQ(b.integer(5), 0) << "a blank N field reads as 0";
  EXPECT_EQ(t->blob(b, 4), "");
}

TEST(Table, TextIsCutToTheWidthInCharacters) {
  TempDir dir;
  std::string path = dir.file("t.dbf");
  Table::create(path, {{"s", 'C', 15, 0}}, {});
  auto t = Table::openPath(path, {});
  Record r = t->blankRecord();
  // The 18 characters are cut to 15. They take 35 bytes in UTF-8, so a cut by source bytes would
  // lose more text and could split a letter.
  r.setText(0, "Абракадабра-Шмабра");
  EXPECT_EQ(r.text(0), "Абракадабра-Шма");
  // Unlike text, a number that does not fit is refused, since dropping a digit would change its
  // value: 1000 needs four characters and the field has three. The record is built on a bare field
  // list, so no table file is involved.
  EXPECT_THROW(
      [&] {
        Record n(std::make_shared<FieldList>(std::vector<FieldDef>{{"N", 'N', 3, 0, 0}},
                                             CodePage::Cp866, 0));
        n.setInteger(0, 1000);
      }(),
      Error);
}

TEST(Table, PictureWithClipboardPrefixIsReadWithoutIt) {
  TempDir dir;
  makeSample(dir);
  std::string bmp = "BM-picture-bytes";
  // The prefix is 8 bytes: four fixed ones, then the picture's length copied in the machine's own
  // byte order. Here 24 bytes are stored and the 16 after the prefix must come back.
  std::string prefixed = std::string("\x01\x00\x00\x01", 4);
  uint32_t len = static_cast<uint32_t>(bmp.size());
  prefixed += std::string(reinterpret_cast<const char*>(&len), 4) + bmp;
  auto t = Table::open(dir.path(), "sample.dbf");
  Record r = t->blankRecord();
  r.setBlob(4, prefixed);
  t->append(r);
  EXPECT_EQ(t->blob(t->read(1), 4), bmp);
}

TEST(Table, MemoRewrittenInPlaceWhenItFits) {
  TempDir dir;
  makeSample(dir);
  auto t = Table::open(dir.path(), "sample.dbf");
  Record r = t->blankRecord();
  r.setBlob(4, std::string(100, 'a'));
  t->append(r);
  uint32_t first = t->read(1).memoBlock(4);
  // The row is read again before each update so that the record carries the memo block it now
  // points to.
  Record again = t->read(1);
  again.setBlob(4, std::string(50, 'b'));
  t->update(again);
  EXPECT_EQ(t->read(1).memoBlock(4), first);
  // With the 8-byte memo block header, 100 bytes take two blocks of 64, so the 50 bytes fit where
  // they were. 1000 bytes need 16 blocks and must move to a later place in the file.
  Record bigger = t->read(1);
  bigger.setBlob(4, std::string(1000, 'c'));
  t->update(bigger);
  EXPECT_GT(t->read(1).memoBlock(4), first);
  EXPECT_EQ(t->blob(t->read(1), 4), std::string(1000, 'c'));
}

TEST(Table, DeletedRowsAreMarkedNotRemoved) {
  TempDir dir;
  makeSample(dir);
  auto t = Table::open(dir.path(), "sample.dbf");
  for (int i = 1; i <= 3; ++i) {
    Record r = t->blankRecord();
    r.setInteger(0, i);
    t->append(r);
  }
  t->setDeleted(2, true);
  EXPECT_EQ(t->recordCount(), 3u);
  EXPECT_TRUE(t->read(2).deleted());
  // Row 2 starts one record length after the header, and its first byte is the deletion mark.
  EXPECT_EQ(testing_support::readFile(t->path())[t->headerLength() + t->fields().recordLength()],
            '*');
  EXPECT_EQ(t->largestKey(0), 3);
  t->setDeleted(3, true);
  EXPECT_EQ(t->largestKey(0), 1) << "a deleted row does not count";
}

TEST(Table, FirstKeyOfAnEmptyTableIsOne) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  for (const char* name : {"klass.dbf", "pupils.dbf", "tema.dbf", "koment.dbf"}) {
    auto t = Table::open(dir.path(), name);
    // The koment table is checked on idkom and not on its first field; the other tables use their
    // first field.
    int key = t->fieldIndex(std::string(name) == "koment.dbf" ? "idkom" : t->fields()[0].name);
    EXPECT_EQ(t->largestKey(key) + 1, 1) << name;
  }
  auto t = Table::open(dir.path(), "klass.dbf");
  Record r = t->blankRecord();
  r.setInteger(0, -5);
  t->append(r);
  EXPECT_EQ(t->largestKey(0), 0) << "values below 1 count as 0";
}

TEST(Table, LargestKeyWithinAGroupThroughTheTagsOrAScan) {
  // Questions of several topics: (topic, number, deleted).
  struct Row {
    int topic, number;
    bool deleted;
  };
  // In topic 1 the largest number, 5, is not in the last row, so taking the last row of the group
  // would give 4. In topic 3 the deleted 50 must give way to 4.
  const Row rows[] = {{1, 1, false}, {2, 30, false}, {1, 2, false}, {3, 50, true},  {1, 5, false},
                      {2, 3, false}, {3, 4, false},  {4, 9, true},  {5, -3, false}, {1, 4, false}};
  // (topic, largest number): another topic holding larger numbers, a deleted largest row, a
  // topic of deleted rows only, values below 1, a topic without rows.
  const std::pair<int, int64_t> expected[] = {{1, 5}, {2, 30}, {3, 4}, {4, 0}, {5, 0}, {6, 0}};

  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  Table::create(dir.file("plain.dbf"), {{"nquest", 'N'}, {"id_tema", 'N'}}, {});
  for (const char* name : {"questions.dbf", "plain.dbf"}) {
    SCOPED_TRACE(name);
    auto t = Table::open(dir.path(), name);
    const int number = t->requireField("nquest"), topic = t->requireField("id_tema");
    // This makes sure that both ways are exercised: questions.dbf has a tag on the topic and
    // plain.dbf has none, yet the results must be equal.
    ASSERT_EQ(t->tagOfField(topic) >= 0, std::string(name) == "questions.dbf");
    for (const Row& row : rows) {
      Record r = t->blankRecord();
      r.setInteger(number, row.number);
      r.setInteger(topic, row.topic);
      t->append(r);
      // append gives the record its row number, which is why recno can be used right after it.
      if (row.deleted) t->setDeleted(r.recno(), true);
    }
    for (auto [group, largest] : expected) {
      EXPECT_EQ(t->largestKeyWhere(number, topic, group), largest) << "topic " << group;
    }
  }
}

TEST(Table, RefreshSeesARowAppendedElsewhere) {
  TempDir dir;
  makeSample(dir);
  auto reader = Table::open(dir.path(), "sample.dbf");
  auto writer = Table::open(dir.path(), "Sample.DBF");
  Record r = writer->blankRecord();
  r.setInteger(0, 7);
  writer->append(r);
  // An open table keeps the row count it last read, so the new row stays unseen until refresh.
  EXPECT_EQ(reader->recordCount(), 0u);
  reader->refresh();
  ASSERT_EQ(reader->recordCount(), 1u);
  EXPECT_EQ(reader->read(1).integer(0), 7);
}

// Another program may write the count before the row it counts: the reader sees only the rows
// the file holds, however often it refreshes, and the row once it is there.
TEST(Table, RefreshCountsNoRowPastTheEndOfTheFile) {
  TempDir dir;
  const std::string path = makeSample(dir);
  auto writer = Table::open(dir.path(), "sample.dbf");
  Record r = writer->blankRecord();
  r.setInteger(0, 1);
  writer->append(r);
  auto reader = Table::open(dir.path(), "sample.dbf");
  ASSERT_EQ(reader->recordCount(), 1u);
  r.setInteger(0, 2);
  writer->append(r);
  r.setInteger(0, 3);
  // The third row is only taken as bytes and not appended, so that its count and its content can
  // be written separately below.
  const std::string third = r.bytes();
  writer.reset();

  File raw = File::open(path, File::Mode::ReadWrite);
  // The header keeps the row count at offset 4 as four bytes, lowest first. It now says 3 while
  // the file holds two rows.
  const uint8_t three[4] = {3, 0, 0, 0};
  raw.writeAt(4, three, sizeof three);
  for (int i = 0; i < 2; ++i) {
    reader->refresh();
    EXPECT_EQ(reader->recordCount(), 2u) << "refresh " << i + 1;
  }
  // The third row begins where the end marker stood, at 225 + 2 * 59 = 343, so it overwrites the
  // marker and a new one is written after it.
  const uint64_t end = reader->headerLength() + 2 * uint64_t(third.size());
  raw.writeAt(end, (third + '\x1A').data(), third.size() + 1);
  reader->refresh();
  ASSERT_EQ(reader->recordCount(), 3u);
  EXPECT_EQ(reader->read(3).integer(0), 3);
}

TEST(Table, FileNamesMatchRegardlessOfCase) {
  TempDir dir;
  makeSample(dir, "Questions.DBF");
  for (const char* name : {"questions.dbf", "QUESTIONS.DBF", "Questions.dbf", "questions.DBF"}) {
    EXPECT_NO_THROW(Table::open(dir.path(), name)) << name;
  }
  EXPECT_THROW(Table::open(dir.path(), "answers.dbf"), Error);
}

TEST(Table, ReadOnlyTableRefusesChanges) {
  TempDir dir;
  makeSample(dir);
  Table::Options o;
  o.writable = false;
  auto t = Table::open(dir.path(), "sample.dbf", o);
  Record r = t->blankRecord();
  EXPECT_THROW(t->append(r), Error);
}

// Damaged files: a clear error naming the file, and nothing written.
TEST(Table, DamagedFilesGiveAnErrorNamingTheFile) {
  TempDir dir;
  std::string good = makeSample(dir, "good.dbf");
  {
    auto t = Table::openPath(good, {});
    Record r = t->blankRecord();
    r.setInteger(0, 1);
    r.setBlob(4, "picture");
    t->append(r);
  }
  std::string bytes = testing_support::readFile(good);
  std::string memo = testing_support::readFile(withExtension(good, ".fpt"));
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string wrongHeader = bytes;
  wrongHeader[8] = 65;  // header length inside the field descriptors
  // The header now claims 50 rows although the file holds one.
  std::string tooMany = bytes;
  tooMany[4] = 50;
  std::string badLength = bytes;
  badLength[10] = 3;
  std::vector<Case> cases = {{"truncated header", bytes.substr(0, 20)},
                             {"wrong header length", wrongHeader},
                             {"record count larger than the file", tooMany},
                             {"record length", badLength},
                             {"empty file", ""}};
  for (const auto& c : cases) {
    std::string path = dir.file(std::string("bad") + ".dbf");
    // Each case overwrites the same file, so the message must name bad.dbf every time.
    testing_support::writeFile(path, c.bytes);
    try {
      Table::openPath(path, {});
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("bad.dbf"), std::string::npos) << e.what();
    }
    EXPECT_EQ(testing_support::readFile(path), c.bytes) << c.what << ": file changed";
  }

  // A memo pointer past the end of the memo file.
  std::string path = dir.file("memo.dbf");
  std::string pointing = bytes;
  Table::openPath(good, {});  // the good table still opens
  testing_support::writeFile(path, pointing);
  // Only the 512-byte memo header is kept, so the block that row 1 points to lies past the end.
  // The table still opens and the row still reads; the error comes only when the picture is
  // fetched.
  testing_support::writeFile(withExtension(path, ".fpt"), memo.substr(0, 512));
  auto t = Table::openPath(path, {});
  Record r = t->read(1);
  try {
    t->blob(r, 4);
    ADD_FAILURE() << "no error for a memo pointer past the end";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("memo.fpt"), std::string::npos) << e.what();
  }
}

TEST(Table, ReadsDBaseAndVisualFoxProFiles) {
  TempDir dir;
  auto dbt3 = Table::openPath(testing_support::fixture("xbase/infused/dbase_83.dbf"), {false});
  EXPECT_EQ(dbt3->recordCount(), 67u);
  int desc = dbt3->fieldIndex("desc");
  // An absent field would give a negative index, so the test stops here before using it.
  ASSERT_GE(desc, 0);
  EXPECT_EQ(dbt3->blob(dbt3->read(1), desc).substr(0, 24), "Our Original assortment.");

  auto dbt4 = Table::openPath(testing_support::fixture("xbase/infused/dbase_8b.dbf"), {false});
  EXPECT_EQ(dbt4->blob(dbt4->read(1), dbt4->fieldIndex("memo")), "First memo\r\n");
  EXPECT_EQ(dbt4->read(1).logical(dbt4->fieldIndex("logical")), true);

  Table::Options ro;
  ro.writable = false;
  ro.codePage = std::nullopt;  // a file outside a database, read by its mark
  auto vfp = Table::openPath(testing_support::fixture("xbase/infused/cp1251.dbf"), ro);
  EXPECT_EQ(vfp->read(1).text(1), "амбулаторно-поликлиническое");
  Record r = vfp->read(1);
  EXPECT_THROW(vfp->append(r), Error) << "read-only, and its structural index is missing";
}

// A table made by other xBase software may carry any code page mark; the database's text is
// CP866 whatever it says. Here the table is marked 1252 (0x03): Cyrillic is written as CP866
// bytes, not as "?", and read back as written; only a caller asking for the mark gets 1252.
TEST(Table, TextIsCp866WhateverTheCodePageMark) {
  TempDir dir;
  std::string path = dir.file("klass.dbf");
  Table::create(path, {{"name", 'C', 12, 0}}, {});
  std::string bytes = testing_support::readFile(path);
  bytes[29] = '\x03';
  testing_support::writeFile(path, bytes);
  {
    auto t = Table::open(dir.path(), "klass.dbf");
    Record r = t->blankRecord();
    r.setText(0, "Ёж «7А»");
    t->append(r);
  }
  bytes = testing_support::readFile(path);
  const size_t row = 32 + 32 + 1 + 1;  // header, one descriptor, terminator, deletion mark
  EXPECT_EQ(bytes.substr(row, 7), "\xF0\xA6 \"7\x80\"") << "CP866 bytes, the nearest form of «»";
  // The angle quotes became plain ones when written, so reading cannot bring them back.
  EXPECT_EQ(Table::open(dir.path(), "klass.dbf")->read(1).text(0), "Ёж \"7А\"");
  Table::Options byMark;
  byMark.codePage = std::nullopt;
  // The same bytes read as 1252 give other characters: 0xF0 is ð and 0x80 is the euro sign.
  EXPECT_EQ(Table::openPath(path, byMark)->read(1).text(0), "ð¦ \"7€\"");
}
