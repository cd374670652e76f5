/*
 * Checks how tables are printed as CSV or tab-separated text, how rows are looked up through an
 * index tag, and which code page turns stored bytes into text. The tests build small tables in a
 * temporary folder, call dumpTable or seekRows on that folder and compare the whole output. Most
 * tables are written through xbase::Table; for code pages markedTable then edits the file's bytes
 * directly, because the mark and the text must be able to disagree. The last test runs the built
 * program to cover its command-line option.
 */
#include "tools/kvestar-db/table_dump.h"

#include <gtest/gtest.h>

#include <sstream>

#include "shared/schema.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"
#include "tools/kvestar-db/csv_writer.h"

using testing_support::TempDir;

namespace {

// Quotes are added for a comma, a quote, a line break, a carriage return, or a blank at either
// end; a blank inside the text needs none. An inner quote is doubled.
TEST(CsvWriter, QuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"Иванов Пётр", "Иванов Пётр"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {" lead", "\" lead\""},
      {"trail ", "\"trail \""},
      {"in side", "in side"},
  };
  for (const Case& c : cases) EXPECT_EQ(kvestar_db::CsvWriter::quote(c.in), c.out) << c.in;
  std::ostringstream out;
  // The empty last cell still gets its comma, so a reader counts three cells, and the row ends in
  // CR LF.
  kvestar_db::CsvWriter(out).writeRow({"1", "a,b", ""});
  EXPECT_EQ(out.str(), "1,\"a,b\",\r\n");
}

// A table of every field kind the dump formats, with one deleted row.
std::string makeKnownTable(const TempDir& dir) {
  std::string path = dir.file("known.dbf");
  // The setters below address fields by their position in this list, from 0 for id to 5 for photo,
  // so a reordering must be carried through to them and to the expected headers.
  xbase::Table::create(path,
                       {{"id", 'N', 0, 0},
                        {"name", 'C', 20, 0},
                        {"born", 'D', 8, 0},
                        {"ok", 'L', 1, 0},
                        {"price", 'N', 8, 2},
                        {"photo", 'G', 10, 0}},
                       {{"name", "name"}});
  auto t = xbase::Table::open(dir.path(), "known.dbf");
  xbase::Record r = t->blankRecord();
  r.setInteger(0, 1);
  r.setText(1, "Иванов, Пётр");
  r.setDate(2, xbase::Date{2011, 3, 15});
  r.setLogical(3, true);
  r.setNumber(4, 12.5);
  // The explicit length covers nine characters and the \x01 byte; the dump shows only the size, as
  // [10 bytes].
  r.setBlob(5, std::string("BM0123456\x01", 10));
  t->append(r);
  // A new blank record drops the previous row's values: this row never sets id, so its first cell
  // prints empty.
  r = t->blankRecord();
  r.setText(1, "Say \"hi\"");
  r.setLogical(3, false);
  t->append(r);
  r = t->blankRecord();
  r.setInteger(0, 99);
  r.setText(1, "удалённая");
  t->append(r);
  // Must follow append, since it uses the record number r has once it is in the table.
  t->setDeleted(r.recno(), true);
  r = t->blankRecord();
  r.setInteger(0, 3);
  r.setText(1, " Антонов");
  // The logical field stays unset here, and prints as an empty cell where false prints F.
  r.setDate(2, xbase::Date{2000, 1, 1});
  r.setNumber(4, -3);
  t->append(r);
  return path;
}

TEST(TableDump, CsvOfKnownTable) {
  TempDir dir;
  makeKnownTable(dir);
  std::ostringstream out;
  kvestar_db::DumpOptions o;
  o.csv = true;
  // Four rows were added and one is deleted, so the count is 3. The table is found by a name in
  // another case and without its extension.
  EXPECT_EQ(kvestar_db::dumpTable(dir.path(), "KNOWN", o, out), 3u);
  EXPECT_EQ(out.str(),
            "ID,NAME,BORN,OK,PRICE,PHOTO\r\n"
            "1,\"Иванов, Пётр\",2011-03-15,T,12.50,[10 bytes]\r\n"
            ",\"Say \"\"hi\"\"\",,F,,\r\n"
            "3,\" Антонов\",2000-01-01,,-3.00,\r\n");
}

TEST(TableDump, PlainTextAndTagOrder) {
  TempDir dir;
  makeKnownTable(dir);
  std::ostringstream plain;
  // Default options give tabs and bare line feeds with no quoting, so the comma, quotes and
  // leading blank appear as stored.
  kvestar_db::dumpTable(dir.path(), "known.dbf", {}, plain);
  EXPECT_EQ(plain.str(),
            "ID\tNAME\tBORN\tOK\tPRICE\tPHOTO\n"
            "1\tИванов, Пётр\t2011-03-15\tT\t12.50\t[10 bytes]\n"
            "\tSay \"hi\"\t\tF\t\t\n"
            "3\t Антонов\t2000-01-01\t\t-3.00\t\n");
  // By name: the leading blank sorts first, then Latin before Cyrillic in CP866; the deleted
  // row stays in the tag but is not shown.
  std::ostringstream byName;
  kvestar_db::DumpOptions o;
  o.csv = true;
  // The keys' first bytes in CP866 are 20 for the blank, 53 for S and 88 for И, which gives rows
  // 3, the one without an id, then 1.
  o.tag = "NAME";
  kvestar_db::dumpTable(dir.path(), "known", o, byName);
  EXPECT_EQ(byName.str(),
            "ID,NAME,BORN,OK,PRICE,PHOTO\r\n"
            "3,\" Антонов\",2000-01-01,,-3.00,\r\n"
            ",\"Say \"\"hi\"\"\",,F,,\r\n"
            "1,\"Иванов, Пётр\",2011-03-15,T,12.50,[10 bytes]\r\n");
}

TEST(TableDump, SeekGivesRowsOfEqualKeyInAddedOrder) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  {
    auto t = xbase::Table::open(dir.path(), "pupils.dbf");
    // Class 2 belongs to pupils 1, 3 and 6; class 12 is there to show that the key is compared as
    // a whole number, not as a piece of text.
    const int classes[] = {2, 1, 2, 12, 1, 2};
    for (int i = 0; i < 6; ++i) {
      xbase::Record r = t->blankRecord();
      r.setInteger(0, i + 1);
      r.setInteger(1, classes[i]);
      r.setText(2, "Ученик " + std::to_string(i + 1));
      t->append(r);
    }
  }
  std::ostringstream out;
  EXPECT_EQ(kvestar_db::seekRows(dir.path(), "pupils", "IDKLASS_PU", "2", false, out), 3u);
  EXPECT_EQ(out.str(),
            "IDPUPIL\tID_KLASS\tFIO\n"
            "1\t2\tУченик 1\n"
            "3\t2\tУченик 3\n"
            "6\t2\tУченик 6\n");
  std::ostringstream none;
  // A key that no row has is not an error: the count is simply 0.
  EXPECT_EQ(kvestar_db::seekRows(dir.path(), "pupils", "idklass_pu", "3", false, none), 0u);
  std::ostringstream byName;
  // On a character tag the key is text; the true argument selects CSV output.
  EXPECT_EQ(kvestar_db::seekRows(dir.path(), "pupils", "pupils_fio", "Ученик 4", true, byName), 1u);
  EXPECT_EQ(byName.str(), "IDPUPIL,ID_KLASS,FIO\r\n4,12,Ученик 4\r\n");
  std::ostringstream sink;
  // A numeric tag refuses a key that is not a number, and an unknown tag is refused below; both
  // throw instead of returning 0.
  EXPECT_THROW(kvestar_db::seekRows(dir.path(), "pupils", "idklass_pu", "два", false, sink),
               xbase::Error);
  EXPECT_THROW(kvestar_db::seekRows(dir.path(), "pupils", "no_tag", "2", false, sink),
               xbase::Error);
}

TEST(TableDump, TablesOfTheExchangeCopies) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  {
    // The same table name can exist in the main folder and in export, so the row is put only in
    // the copy; the dump must follow the folder given before the slash.
    auto t = xbase::Table::open(dir.path() + "export", "tema.dbf");
    xbase::Record r = t->blankRecord();
    r.setInteger(0, 7);
    r.setText(1, "Дроби");
    t->append(r);
  }
  std::ostringstream out;
  kvestar_db::dumpTable(dir.path(), "export/TEMA", {}, out);
  EXPECT_EQ(out.str(), "IDTEMA\tNAME\n7\tДроби\n");
  EXPECT_THROW(kvestar_db::dumpTable(dir.path(), "nosuch", {}, out), xbase::Error);
}

}  // namespace

namespace {

// A one-field table holding the bytes given, its header marked with the code page mark given.
void markedTable(const std::string& path, char mark, const std::string& textBytes) {
  xbase::Table::create(path, {{"name", 'C', 8, 0}}, {});
  {
    // The inner block ends the table's use before the file is read back as raw bytes, so the edits
    // below start from the finished record.
    auto t = xbase::Table::openPath(path, {});
    xbase::Record r = t->blankRecord();
    r.setText(0, "x");
    t->append(r);
  }
  std::string bytes = testing_support::readFile(path);
  // Byte 29 of a DBF header holds the code page mark.
  bytes[29] = mark;
  // The name starts at byte 66: a 32-byte header, one 32-byte field descriptor, the terminator and
  // the record's deletion flag. Replacing as many bytes as are inserted keeps the file's length;
  // the text must fit the 8-byte field.
  bytes.replace(32 + 32 + 1 + 1, textBytes.size(), textBytes);
  testing_support::writeFile(path, bytes);
}

}  // namespace

// The database's tables are CP866 whatever their mark; another file is read by its mark unless
// a code page is chosen.
TEST(TableDump, CodePageOfTheDatabaseByTheMarkOrChosen) {
  TempDir dir;
  markedTable(dir.file("klass.dbf"), '\x03', "\x8A\xAB\xA0\xE1\xE1");   // "Класс" in CP866
  markedTable(dir.file("orders.dbf"), '\xC9', "\xCA\xEB\xE0\xF1\xF1");  // "Класс" in 1251
  // Byte 8A shows the choice: klass prints it as К by default, ignoring its mark, but as Š when
  // ByMark obeys the mark. For orders the default already follows the mark, and Cp866 overrides
  // it.
  struct Case {
    const char* table;
    kvestar_db::DumpCoding coding;
    const char* shown;
  } cases[] = {
      {"klass", kvestar_db::DumpCoding::Default, "Класс"},
      {"orders", kvestar_db::DumpCoding::Default, "Класс"},
      {"klass", kvestar_db::DumpCoding::ByMark, "Š«\u00A0áá"},  // the same bytes as 1252
      {"orders", kvestar_db::DumpCoding::Cp866, "╩ырёё"},
      {"orders", kvestar_db::DumpCoding::Cp1251, "Класс"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    kvestar_db::DumpOptions o;
    o.coding = c.coding;
    kvestar_db::dumpTable(dir.path(), c.table, o, out);
    EXPECT_EQ(out.str(), std::string("NAME\n") + c.shown + "\n") << c.table;
  }
}

// The word after --codepage must reach the dump as a coding; an unknown one ends with code 2 and a
// message listing the accepted values.
TEST(TableDump, CodePageOptionOfTheProgram) {
  TempDir dir;
  markedTable(dir.file("orders.dbf"), '\xC9', "\xCA\xEB\xE0\xF1\xF1");
  auto r = testing_support::run(
      {testing_support::dbTool(), "dump", dir.path(), "orders", "--codepage", "1251"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "NAME\nКласс\n");
  r = testing_support::run(
      {testing_support::dbTool(), "dump", dir.path(), "orders", "--codepage", "utf8"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--codepage takes mark, 866"), std::string::npos) << r.err;
}
