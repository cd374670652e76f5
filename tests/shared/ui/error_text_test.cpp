// What the user reads of the engine's failures: a Russian first line from the failure's kind,
// the file's full path, what to do, and the engine's own words last. Each failure is a real one
// of the engine on a small database, not a hand-made exception.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "shared/sql/database.h"
#include "shared/ui/message_box.h"
#include "shared/xbase/error.h"
#include "shared/xbase/lock_scheme.h"
#include "shared/xbase/platform_file.h"
#include "shared/xbase/table.h"
#include "tests/shared/data/data_test_support.h"

namespace {

using data_test::SchoolDb;

QString plain(const QString& shown) { return QString(shown).remove(QChar(0x200B)); }

// The failure f throws, as the error box would show it (separators' wrap marks removed).
QString shownFailure(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return plain(kui::errorText(e));
  }
  ADD_FAILURE() << "no failure";
}

struct FailureCase {
  const char* name;
  const char* file;  // the file of the database directory the failure concerns
  // Makes the failure happen in the database directory.
  std::function<void(SchoolDb&)> make;
  const char* firstLine;
  const char* todo;    // a part of the third line
  const char* engine;  // a part of the last line: the engine's own words
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ErrorText : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ErrorText, SaysWhatHappenedToWhichFileAndWhatToDo) {
  SchoolDb db;
  const FailureCase& c = GetParam();
  const std::string file = db.dir() + c.file;
  QString text = shownFailure([&] { c.make(db); });
  QStringList lines = text.split('\n');
  ASSERT_EQ(lines.size(), 4) << text.toStdString();
  EXPECT_EQ(lines[0], QString(c.firstLine));
  EXPECT_EQ(lines[1], QString::fromStdString(file));
  EXPECT_TRUE(lines[2].contains(QString(c.todo))) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].contains(QString(c.engine))) << lines[3].toStdString();
  // The path is not repeated in the engine's line.
  EXPECT_FALSE(lines[3].contains(QString::fromStdString(file)));
}

void lockedByAnother(SchoolDb& db) {
  // Another program holds the table's header lock (an append of its own): ours waits, here
  // briefly rather than the engine's 10 s, and gives up.
  const std::string path = db.dir() + "klass.dbf";
  const xbase::ByteRange header =
      xbase::LockScheme(xbase::LockScheme::Family::FoxPro,
                        xbase::Table::open(db.dir(), "klass.dbf")->headerLength(), 0)
          .header();
  xbase::File other = xbase::File::open(path, xbase::File::Mode::ReadWrite);
  ASSERT_TRUE(other.tryLock(header.offset, header.length));
  xbase::File ours = xbase::File::open(path, xbase::File::Mode::ReadWrite);
  ours.lock(header.offset, header.length, true, std::chrono::milliseconds(50));
}

void missing(SchoolDb& db) {
  std::string path = db.dir() + "klass.dbf";
  std::remove(path.c_str());
  xbase::Table::open(db.dir(), "klass.dbf");
}

void damagedTable(SchoolDb& db) {
  std::string path = db.dir() + "klass.dbf";
  testing_support::writeFile(path, testing_support::readFile(path).substr(0, 20));
  xbase::Table::open(db.dir(), "klass.dbf");
}

void damagedIndex(SchoolDb& db) {
  std::string path = db.dir() + "klass.cdx";
  testing_support::writeFile(path, std::string(300, 'x'));
  xbase::Table::open(db.dir(), "klass.dbf");
}

void readOnly(SchoolDb& db) {
  xbase::Table::Options options;
  options.writable = false;
  auto t = xbase::Table::open(db.dir(), "klass.dbf", options);
  xbase::Record r = t->blankRecord();
  t->append(r);
}

// A field description no writer can trust: the table opens for reading only.
void damagedField(SchoolDb& db) {
  std::string path = db.dir() + "klass.dbf";
  std::string b = testing_support::readFile(path);
  b[32 + 11] = 'Z';  // the first field's type
  testing_support::writeFile(path, b);
  xbase::Table::open(db.dir(), "klass.dbf");
}

// A table at the format's 2 GB (a sparse file of zeros) refuses the next row.
void full(SchoolDb& db) {
  const std::string path = db.dir() + "klass.dbf";
  uint32_t max = 0, end = 0;
  {
    auto t = xbase::Table::open(db.dir(), "klass.dbf");
    max = t->maxRows();
    end = t->headerLength() + max * static_cast<uint32_t>(t->fields().recordLength());
  }
  std::string b = testing_support::readFile(path);
  std::memcpy(b.data() + 4, &max, 4);
  testing_support::writeFile(path, b);
  std::filesystem::resize_file(path, end);
  auto t = xbase::Table::open(db.dir(), "klass.dbf");
  xbase::Record r = t->blankRecord();
  t->append(r);
}

void missingInQuery(SchoolDb& db) {
  std::remove((db.dir() + "pupils.dbf").c_str());
  sql::Database sqlDb(db.dir());
  sql::Query q(sqlDb, "SELECT * FROM \"pupils.dbf\" P");
  q.next();
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ErrorText,
    ::testing::Values(
        FailureCase{"locked", "klass.dbf", lockedByAnother, "Файл занят другой программой:",
                    "Закройте программу", "locked by another program"},
        FailureCase{"missing", "klass.dbf", missing,
                    "Не найден файл или каталог:", "выберите другой каталог", "table not found"},
        FailureCase{"damaged", "klass.dbf", damagedTable, "Файл повреждён:", "из архива", "header"},
        FailureCase{"damagedIndex", "klass.cdx", damagedIndex,
                    "Индексный файл повреждён:", "«Переиндексация»", "not a compound index"},
        FailureCase{"readOnly", "klass.dbf", readOnly,
                    "Файл доступен только для чтения:", "запрет записи", "open for reading only"},
        FailureCase{"damagedField", "klass.dbf", damagedField, "Файл повреждён:", "из архива",
                    "which is no xBase field type"},
        FailureCase{"full", "klass.dbf", full,
                    "Таблица достигла предельного размера формата (2 ГБ):",
                    "удалите из таблицы старые результаты", "nothing was written"},
        FailureCase{"missingInQuery", "pupils.dbf", missingInQuery, "Не найден файл или каталог:",
                    "выберите другой каталог", "no such table: pupils.dbf"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A long path has a break opportunity after every separator, so that the box wraps it.
TEST(ErrorTextPath, EverySeparatorMayEndALine) {
  const QString path = "/srv/школа/кабинет-информатики/базы-данных/2026/klass.dbf";
  const QString shown = kui::shownPath(path);
  EXPECT_EQ(plain(shown), path);
  EXPECT_EQ(shown.count(QChar(0x200B)), path.count('/'));
  EXPECT_TRUE(shown.contains(QString("/") + QChar(0x200B) + "klass.dbf"));
}

TEST(ErrorTextOther, OwnRussianTextStandsAndEnglishGetsAFirstLine) {
  EXPECT_EQ(kui::errorText(xbase::Error("Класс 7А уже есть")), QString("Класс 7А уже есть"));
  EXPECT_EQ(kui::errorText(std::runtime_error("bad filter")),
            QString("Произошла ошибка.\nbad filter"));
}

}  // namespace
