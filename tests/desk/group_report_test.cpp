// The report by question groups: the grid laid out from rows (tables of cases over the edge
// cases of the report), the copy into the book, and the rows read through the data module.
#include "desk/reports/group_report.h"

#include <gtest/gtest.h>

#include "desk/model/tdata.h"
#include "tests/desk/report_school.h"

namespace {

using desk::GroupAttempt;
using desk::GroupLine;
using desk::ReportGrid;

// Builds an attempt's lines from {group, answered right} pairs, keeping their order, because the
// grid makes its columns from runs of equal groups.
std::vector<GroupLine> lines(std::initializer_list<std::pair<int, bool>> l) {
  std::vector<GroupLine> out;
  for (auto [g, ok] : l) out.push_back({g, ok});
  return out;
}

// The non-empty cells of a grid as "row,column=text".
std::vector<std::string> cellsOf(const ReportGrid& g) {
  // Goes row by row, left to right, with indices from 0. Since every filled cell is listed, a
  // comparison with this list also catches text in a cell that should be empty.
  std::vector<std::string> out;
  for (int r = 0; r < g.rowCount(); ++r) {
    for (int c = 0; c < g.columnCount(); ++c) {
      if (!g.cell(r, c).empty()) {
        out.push_back(std::to_string(r) + "," + std::to_string(c) + "=" + g.cell(r, c));
      }
    }
  }
  return out;
}

// These two labels stand in every grid, even one without attempts.
const std::vector<std::string> kLabels = {"0,1=Номер группы", "1,1=к-во вопросов"};

// Adds the labels to a case's cells and sorts them into the order cellsOf produces, so the cases
// needn't repeat the labels.
std::vector<std::string> labelsAnd(std::vector<std::string> cells) {
  std::vector<std::string> out = kLabels;
  out.insert(out.begin() + 1, cells.begin(), cells.end());
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    // Compares row and column as numbers; as text, "2,10" would come before "2,2". The second
    // piece may run on past the '=', but stoi stops at the first non-digit, so "2,1=Аверин" gives
    // (2, 1).
    auto key = [](const std::string& s) {
      const size_t comma = s.find(','), eq = s.find('=');
      return std::pair(std::stoi(s.substr(0, comma)), std::stoi(s.substr(comma + 1, eq)));
    };
    return key(a) < key(b);
  });
  return out;
}

TEST(GroupReport, RunsOfGroupsPercentagesAndTheTotal) {
  // Row 0 holds group numbers, row 1 question counts, and attempts start at row 2 with ordinal,
  // name, a percentage per group and then the total. In the first case group 1 has 1 right of 2
  // (50), group 2 has 2 of 3 (67), and the total is 3 of 5 (60). Halves go to the even number:
  // 12.5 gives 12 and 37.5 gives 38. Where attempts differ in length, the heading rows keep the
  // last value written per column: Жуков sets column 2 to 4 questions, while columns 3 and 4 keep
  // Дьяков's 1.
  const struct {
    const char* name;
    std::vector<GroupAttempt> attempts;
    std::vector<std::string> cells;  // besides the two row labels
  } cases[] = {
      {"groups 1, 1, 2, 2, 2 answered right, wrong, right, right, wrong",
       {{"Аверин", lines({{1, true}, {1, false}, {2, true}, {2, true}, {2, false}})}},
       {"0,2=1", "0,3=2", "1,2=2", "1,3=3", "2,0=1", "2,1=Аверин", "2,2=50", "2,3=67", "2,4=60"}},
      {"no group numbers: one column headed 1, the total equal to it",
       {{"Белова", lines({{0, true}, {0, false}, {0, true}})}},
       {"0,2=1", "1,2=3", "2,0=1", "2,1=Белова", "2,2=67", "2,3=67"}},
      {"one right of eight gives 12, three of eight 38 (halves to the even neighbour)",
       {{"Волков", lines({{1, true},
                          {1, false},
                          {1, false},
                          {1, false},
                          {1, false},
                          {1, false},
                          {1, false},
                          {1, false},
                          {2, true},
                          {2, true},
                          {2, true},
                          {2, false},
                          {2, false},
                          {2, false},
                          {2, false},
                          {2, false}})}},
       {"0,2=1", "0,3=2", "1,2=8", "1,3=8", "2,0=1", "2,1=Волков", "2,2=12", "2,3=38", "2,4=25"}},
      {"the total is over all lines, not the mean of the groups",
       {{"Гусев", lines({{1, true}, {2, true}, {2, false}, {2, false}, {2, false}})}},
       {"0,2=1", "0,3=2", "1,2=1", "1,3=4", "2,0=1", "2,1=Гусев", "2,2=100", "2,3=25", "2,4=40"}},
      {"an attempt without group lines gets its ordinal and name only; rows 0 and 1 show the "
       "last attempt reaching a column",
       {{"Дьяков", lines({{1, true}, {2, false}, {3, true}})},
        {"Ежов", {}},
        {"Жуков", lines({{1, false}, {1, true}, {1, true}, {1, true}})}},
       {"0,2=1", "0,3=2", "0,4=3", "1,2=4", "1,3=1", "1,4=1", "2,0=1", "2,1=Дьяков", "2,2=100",
        "2,3=0", "2,4=100", "2,5=67", "3,0=2", "3,1=Ежов", "4,0=3", "4,1=Жуков", "4,2=75",
        "4,3=75"}},
      {"no attempt: only the two row labels", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportGrid grid = desk::buildGroupGrid(c.attempts);
    EXPECT_EQ(cellsOf(grid), labelsAnd(c.cells));
    // The size is the fixed one even with no attempts; small reports do not shrink the grid.
    EXPECT_EQ(grid.rowCount(), desk::kGroupGridRows);
    EXPECT_EQ(grid.columnCount(), desk::kGroupGridColumns);
  }
}

TEST(GroupReport, AClassOf49AttemptsReachesTheBookWholeAndNothingOfAnEarlierReportStays) {
  std::vector<GroupAttempt> attempts;
  for (int p = 1; p <= 49; ++p) {
    std::vector<GroupLine> l;
    // An answer is right when attempt and group number add up to an even number, so neighbouring
    // cells differ and a shift by one row or column would show.
    for (int g = 1; g <= 60; ++g) l.push_back({g, (p + g) % 2 == 0});  // 60 groups: 63 columns
    attempts.push_back({QStringLiteral("Ученик %1").arg(p, 2, 10, QChar(u'0')), l});
  }
  const ReportGrid grid = desk::buildGroupGrid(attempts);
  // Two heading rows and 49 attempts make 51 rows.
  EXPECT_EQ(grid.rowCount(), 51);
  EXPECT_EQ(grid.columnCount(), 63);
  book::CellBook b;
  // This cell lies outside the 51 by 63 report, so overwriting alone would leave it; the copy has
  // to clear the book first, which also brings its size down to the grid's.
  b.setText(180, 90, "cell of an earlier topic report");
  desk::copyGridToBook(grid, b);
  EXPECT_EQ(b.text(180, 90), "");
  EXPECT_EQ(b.rowCount(), 51);
  EXPECT_EQ(b.columnCount(), 63);
  // The book counts from 1 and the grid from 0, so grid cell (0, 1) is book cell (1, 2).
  EXPECT_EQ(b.text(1, 2), "Номер группы");
  EXPECT_EQ(b.text(2, 2), "к-во вопросов");
  EXPECT_EQ(b.text(3, 2), "Ученик 01");
  EXPECT_EQ(b.text(51, 1), "49");
  EXPECT_EQ(b.text(51, 2), "Ученик 49");
  EXPECT_EQ(b.text(51, 61), "100");  // group 59 of attempt 49 was right: 49 + 59 is even
  EXPECT_EQ(b.text(51, 62), "0");    // group 60 wrong
  // Attempt 49 is right in the odd groups only: 30 of 60, which is 50 percent.
  EXPECT_EQ(b.text(51, 63), "50");   // the total
  for (int i = 0; i < grid.rowCount(); ++i) {
    for (int j = 0; j < grid.columnCount(); ++j) {
      // ASSERT stops at the first difference; a shifted copy could otherwise report up to 51 × 63
      // = 3213 failures.
      ASSERT_EQ(b.text(i + 1, j + 1), QString::fromStdString(grid.cell(i, j))) << i << "," << j;
    }
  }
  // Running twice gives the same grid.
  EXPECT_EQ(cellsOf(desk::buildGroupGrid(attempts)), cellsOf(grid));
}

TEST(GroupReport, RowsOfTheAssignmentWithGroupsFromTheQuestions) {
  report_test::ReportSchool school;
  school.klassNamed(1, 5, "А");
  school.klassNamed(2, 5, "Б");
  school.pupil(1, 1, "Яковлева Мария");
  school.pupil(2, 1, "Абрамов Илья");
  // Pupil 3, of the other class, and the attempt at topic 2 further down must both stay out of the
  // result for class 1 and topic 1.
  school.pupil(3, 2, "Другого класса");
  school.tema(1, "Дроби");
  school.tema(2, "Другая тема");
  school.groupedQuestion(1, 1, 2);
  school.groupedQuestion(1, 2, 1);
  school.groupedQuestion(1, 3, std::nullopt);  // no group: reads 0, sorts first
  school.groupedQuestion(1, 4, 1);
  school.groupedQuestion(2, 1, 5);
  school.attempt(1, 1, {{1, true}, {2, false}, {3, true}, {4, true}});
  // The answer to question 9 has no question to take a group from, so its line is dropped. The
  // other two sort by group: question 2 (group 1, right), then question 1 (group 2, wrong).
  school.attempt(2, 1, {{1, false}, {2, true}, {9, true}});  // question 9 no longer exists
  school.attempt(3, 1, {{1, true}});
  school.attempt(1, 2, {{1, true}});
  desk::Tdata data;
  // Before the data module is opened there is nothing to read.
  EXPECT_TRUE(desk::readGroupAttempts(data).empty());
  data.openAll(school.dir());
  EXPECT_TRUE(desk::readGroupAttempts(data).empty());  // no assignment row
  school.zadacha(1, 1);
  // The assignment row was written to the file after openAll, so the open dataset has to be
  // refreshed before the report reads it.
  data.tZadacha.refresh();
  const auto attempts = desk::readGroupAttempts(data);
  // ASSERT, because the lines below index both attempts.
  ASSERT_EQ(attempts.size(), 2u);
  // Attempts come in name order: Абрамов is first although his pupil key and his attempt come
  // second.
  EXPECT_EQ(attempts[0].fio, "Абрамов Илья");
  EXPECT_EQ(attempts[1].fio, "Яковлева Мария");
  // Turns the lines into standard pairs, which compare with == and print readably when a check
  // fails.
  auto pairs = [](const GroupAttempt& a) {
    std::vector<std::pair<int64_t, bool>> out;
    for (const GroupLine& l : a.lines) out.push_back({l.grupa, l.correct});
    return out;
  };
  EXPECT_EQ(pairs(attempts[0]), (std::vector<std::pair<int64_t, bool>>{{1, true}, {2, false}}));
  // Questions 1 to 4 have groups 2, 1, none and 1, so the sorted groups are 0, 1, 1, 2.
  auto second = pairs(attempts[1]);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[0], (std::pair<int64_t, bool>{0, true}));
  EXPECT_EQ(second[3], (std::pair<int64_t, bool>{2, true}));
  // The two middle lines share group 1, one right and one wrong. Counting them leaves their order
  // open, so the test does not depend on how equal groups are arranged.
  EXPECT_EQ(std::count(second.begin(), second.end(), std::pair<int64_t, bool>{1, false}) +
                std::count(second.begin(), second.end(), std::pair<int64_t, bool>{1, true}),
            2);
}

}  // namespace
