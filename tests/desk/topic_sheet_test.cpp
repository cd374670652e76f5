// The topic report of a parallel: the book laid out from rows (tables of cases over the edge
// cases of the report), and the rows read from a database through the data module's queries.
#include "desk/reports/topic_sheet.h"

#include <gtest/gtest.h>

#include "desk/model/tdata.h"
#include "tests/desk/report_school.h"

namespace {

using book::CellBook;
using desk::AnswerMark;
using desk::SheetAttempt;
using desk::SheetClass;

// The book's cells as "row,column=text" in row order, for comparing whole books.
std::vector<std::string> cellsOf(const CellBook& b) {
  // The expected lists are compared element by element, so they rely on forEach visiting cells by
  // row and then by column. An unlisted cell must not be reported at all, which is how a case
  // checks gaps such as 1,2 in a heading row.
  std::vector<std::string> out;
  b.forEach([&](int r, int c, const QString& t) {
    out.push_back(std::to_string(r) + "," + std::to_string(c) + "=" + t.toStdString());
  });
  return out;
}

std::vector<AnswerMark> marks(std::initializer_list<std::pair<int, bool>> lines) {
  std::vector<AnswerMark> out;
  for (auto [q, ok] : lines) out.push_back({q, ok});
  return out;
}

TEST(TopicSheet, BlocksOfClassesAttemptsAndAnswerLines) {
  const struct {
    const char* name;
    std::vector<SheetClass> classes;
    std::vector<std::string> cells;
    const char* proposed;
  } cases[] = {
      {"parallel 10: А with two attempts, Б with one, a topic of three questions",
       {{" 10А",
         {{"Аверин Пётр", marks({{1, true}, {2, false}, {3, true}})},
          {"Белова Анна", marks({{1, false}, {2, false}, {3, true}})}}},
        {" 10Б", {{"Волков Иван", marks({{1, true}, {2, true}, {3, true}})}}}},
       {"1,1= 10А", "1,3=1",           "1,4=2", "1,5=3",           //
        "2,1=1",    "2,2=Аверин Пётр", "2,3=1", "2,4=0", "2,5=1",  //
        "3,1=2",    "3,2=Белова Анна", "3,3=0", "3,4=0", "3,5=1",  //
        "5,1= 10Б", "5,3=1",           "5,4=2", "5,5=3",           //
        "6,1=1",    "6,2=Волков Иван", "6,3=1", "6,4=1", "6,5=1"},
       "Годовая (отчет)  10А"},
      {"a pupil who took the topic twice fills two rows",
       {{" 7В",
         {{"Жуков Олег", marks({{1, true}, {2, true}})},
          {"Жуков Олег", marks({{1, false}, {2, true}})}}}},
       {"1,1= 7В", "1,3=1", "1,4=2", "2,1=1", "2,2=Жуков Олег", "2,3=1", "2,4=1", "3,1=2",
        "3,2=Жуков Олег", "3,3=0", "3,4=1"},
       "Годовая (отчет)  7В"},
      {"a class without attempts keeps its heading and its empty row",
       {{" 5А", {}}, {" 5Б", {{"Ёлкина Алёна", marks({{4, true}})}}}},
       {"1,1= 5А", "3,1= 5Б", "3,3=4", "4,1=1", "4,2=Ёлкина Алёна", "4,3=1"},
       "Годовая (отчет)  5А"},
      {"the heading shows the question numbers of the class's last attempt, filled by position",
       {{" 9А",
         {{"Орлов", marks({{1, true}, {2, true}, {3, false}})},
          {"Петров", marks({{2, false}, {5, true}})}}}},
       {"1,1= 9А", "1,3=2", "1,4=5", "1,5=3", "2,1=1", "2,2=Орлов", "2,3=1", "2,4=1", "2,5=0",
        "3,1=2", "3,2=Петров", "3,3=0", "3,4=1"},
       "Годовая (отчет)  9А"},
      {"a parallel without classes leaves the book empty", {}, {}, "Годовая (отчет) "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CellBook b;
    b.setText(250, 120, "a cell of an earlier, larger report");
    b.setText(1, 1, "earlier");
    desk::fillTopicSheet(c.classes, b);
    EXPECT_EQ(cellsOf(b), c.cells);
    EXPECT_EQ(desk::proposedTopicFileName(b), QString::fromUtf8(c.proposed));
    CellBook again = b;
    desk::fillTopicSheet(c.classes, again);
    EXPECT_EQ(again, b);  // running twice gives the same book
  }
}

TEST(TopicSheet, ParallelEntriesAreOneToEleven) {
  EXPECT_EQ(desk::parallelEntries(),
            QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
}

// Parallel 10 and parallel 11, two topics; attempts at both topics.
struct TopicSchool : report_test::ReportSchool {
  // The two extra attempts are there to be filtered out: pupil 4 took topic 1 but sits in parallel
  // 11, and pupil 2 is in parallel 10 but has this attempt at topic 2. A query that dropped either
  // condition would return an extra row.
  TopicSchool() {
    parallelTen();
    klassNamed(3, 11, "А");
    pupil(4, 3, "Гусев Олег");
    tema(2, "Проценты");
    attempt(4, 1, {{1, true}});   // parallel 11
    attempt(2, 2, {{1, false}});  // the other topic
  }
};

TEST(TopicSheet, RowsComeFromTheClassesOfTheParallelAndTheTopicOfItsOwnGrid) {
  TopicSchool school;
  desk::Tdata data;
  data.openAll(school.dir());
  // Right after open all the class list of a parallel is empty: no rows.
  EXPECT_TRUE(desk::readTopicClasses(data).empty());

  desk::chooseParallel(data, "10");
  data.tTemaO.first();  // "Дроби"
  data.tTema.last();    // the shared topic list elsewhere: not this report's topic
  const auto classes = desk::readTopicClasses(data);
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].name, " 10А");
  EXPECT_EQ(classes[1].name, " 10Б");
  ASSERT_EQ(classes[0].attempts.size(), 2u);
  EXPECT_EQ(classes[0].attempts[0].fio, "Аверин Пётр");
  EXPECT_EQ(classes[0].attempts[1].fio, "Белова Анна");
  std::vector<std::pair<int64_t, bool>> lines;
  for (const AnswerMark& m : classes[0].attempts[0].lines) lines.push_back({m.idQuest, m.correct});
  EXPECT_EQ(lines, (std::vector<std::pair<int64_t, bool>>{{1, true}, {2, false}, {3, true}}));
  ASSERT_EQ(classes[1].attempts.size(), 1u);
  EXPECT_EQ(classes[1].attempts[0].fio, "Волков Иван");

  data.tTemaO.last();  // "Проценты"
  const auto other = desk::readTopicClasses(data);
  ASSERT_EQ(other.size(), 2u);
  ASSERT_EQ(other[0].attempts.size(), 1u);
  EXPECT_EQ(other[0].attempts[0].lines.size(), 1u);
  EXPECT_TRUE(other[1].attempts.empty());

  desk::chooseParallel(data, "");  // nothing chosen: the list stays on parallel 10
  EXPECT_EQ(data.tKlassO.recordCount(), 2);
  desk::chooseParallel(data, "11");
  EXPECT_EQ(desk::readTopicClasses(data).size(), 1u);
}

}  // namespace
