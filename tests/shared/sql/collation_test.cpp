#include "shared/sql/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "shared/sql/database.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"

namespace {

// In the order a Russian dictionary gives: Ё with Е (ёлка before ель), small before capital
// of the same letter, digits and Latin before Cyrillic, a prefix before its extensions.
const std::vector<std::string> kSorted = {
    "",        " ",       "-",       "1",       "12",       "2",     "apple",  "Apple",
    "Zebra",   "Абрамов", "абрикос", "Ева",     "еж",       "Еж",    "ёж",     "Ёж",
    "Ежов",    "ёлка",    "Ёлкин",   "Елкин б", "ель",      "Жуков", "иванов", "Иванов",
    "Иванова", "Щукина",  "Ъ",       "Эмин",    "Яковлева", "яма",
};

int sign(int v) { return (v > 0) - (v < 0); }

TEST(RussianCollation, SortsAsADictionary) {
  std::vector<std::string> v = kSorted;
  std::shuffle(v.begin(), v.end(), std::mt19937(3));
  std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
    return sql::compareRussian(a, b) < 0;
  });
  EXPECT_EQ(v, kSorted);
}

TEST(RussianCollation, EqualOnlyWhenIdenticalAndAntisymmetric) {
  std::vector<std::string> all = kSorted;
  all.push_back(std::string("\xFF\xFE", 2));  // not UTF-8: still ordered, still unequal
  all.push_back(std::string("\xD0", 1));      // a sequence cut short
  for (const auto& a : all) {
    for (const auto& b : all) {
      int ab = sql::compareRussian(a, b);
      EXPECT_EQ(ab == 0, a == b) << a << " / " << b;
      EXPECT_EQ(sign(ab), -sign(sql::compareRussian(b, a))) << a << " / " << b;
    }
  }
}

// Through a real table: ORDER BY uses the collation; DISTINCT and GROUP BY keep texts that
// differ only in case or in Ё.
TEST(RussianCollation, TextColumnsUseItInQueries) {
  testing_support::TempDir dir;
  xbase::Table::create(dir.file("pupils.dbf"), {{"idpupil", 'N'}, {"fio", 'C', 20}}, {});
  auto t = xbase::Table::open(dir.path(), "pupils.dbf");
  const std::vector<std::string> names = {"Ёлкин", "елкин", "Елкин", "Абрамов",
                                          "елкин", "Яна",   "ёлкин", "Жуков"};
  int id = 0;
  for (const auto& n : names) {
    xbase::Record r = t->blankRecord();
    r.setInteger(0, ++id);
    r.setText(1, n);
    t->append(r);
  }
  sql::Database db(dir.path());
  auto column = [&](const char* text) {
    sql::Query q(db, text);
    std::vector<std::string> out;
    while (q.next()) out.push_back(q.text(0) + (q.columnCount() > 1 ? ":" + q.text(1) : ""));
    return out;
  };
  EXPECT_EQ(column(R"(SELECT FIO FROM "pupils.dbf" ORDER BY FIO)"),
            (std::vector<std::string>{"Абрамов", "елкин", "елкин", "Елкин", "ёлкин", "Ёлкин",
                                      "Жуков", "Яна"}));
  EXPECT_EQ(
      column(R"(SELECT DISTINCT FIO FROM "pupils.dbf" ORDER BY FIO)"),
      (std::vector<std::string>{"Абрамов", "елкин", "Елкин", "ёлкин", "Ёлкин", "Жуков", "Яна"}));
  EXPECT_EQ(column(R"(SELECT FIO, COUNT(*) FROM "pupils.dbf" GROUP BY FIO ORDER BY FIO)"),
            (std::vector<std::string>{"Абрамов:1", "елкин:2", "Елкин:1", "ёлкин:1", "Ёлкин:1",
                                      "Жуков:1", "Яна:1"}));
  EXPECT_EQ(column(R"(SELECT COUNT(*) FROM "pupils.dbf" WHERE FIO = 'елкин')"),
            (std::vector<std::string>{"2"}));
}

}  // namespace
