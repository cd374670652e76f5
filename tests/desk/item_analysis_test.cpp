// The item analysis ("Анализ заданий"): a small class worked out by hand with every column and
// every summary figure checked, the edge cases as a table of rows and the cells they must give,
// and the population read from a school written through the storage engine.
#include "desk/reports/item_analysis.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/desk/report_school.h"

namespace {

using desk::ItemAttempt;
using desk::ItemLine;
using desk::ItemQuestion;
using desk::ItemRows;
using desk::ReportGrid;

// A question offering answers 1 to offered, keyed key (0: none, typed only).
ItemQuestion question(int64_t nquest, int offered, int64_t key) {
  ItemQuestion q;
  q.nquest = nquest;
  q.text = "Вопрос " + std::to_string(nquest);
  for (int j = 0; j < offered; ++j) q.offered[j] = true;
  q.trueansn = key;
  return q;
}

// A line: question, right, the answer chosen (0: blank), seconds.
ItemLine line(int64_t quest, bool right, int chosen, int64_t seconds = 10) {
  ItemLine l{quest, right, std::nullopt, seconds};
  if (chosen) l.chosen = chosen;
  return l;
}

std::vector<std::string> rowOf(const ReportGrid& g, int r) { return g.row(r); }

// Six attempts at four questions: question 1 an ordinary one (four answers, key 2), question 2
// weakly discriminating (five answers, key 1), question 3 typed only, question 4 mis-keyed (the
// strong pupils choose 3, the key says 2). Scores 3, 3, 2, 1, 1, 0 in key order.
ItemRows smallClass() {
  ItemRows rows;
  rows.questions = {question(1, 4, 2), question(2, 5, 1), question(3, 0, 0), question(4, 4, 2)};
  rows.attempts = {
      {11,
       {line(1, true, 2, 10), line(2, true, 1, 20), line(3, true, 0, 30), line(4, false, 3, 40)}},
      {12,
       {line(1, true, 2, 12), line(2, true, 1, 25), line(3, true, 0, 35), line(4, false, 3, 45)}},
      {13,
       {line(1, true, 2, 8), line(2, false, 2, 15), line(3, false, 0, 40), line(4, true, 2, 50)}},
      {14,
       {line(1, false, 1, 20), line(2, true, 1, 30), line(3, false, 0, 20), line(4, false, 3, 30)}},
      {15,
       {line(1, false, 3, 15), line(2, false, 3, 10), line(3, false, 0, 25), line(4, true, 2, 20)}},
      {16,
       {line(1, false, 0, 5), line(2, false, 0, 60), line(3, false, 0, 50), line(4, false, 1, 35)}},
  };
  return rows;
}

// Worked by hand. N = 6, k = floor(0.27 * 6 + 0.5) = 2: the upper group is 11 and 12, the lower
// 15 and 16.
//   1: right 3 of 6 = 50 %; D = 2/2 - 0/2 = 1; x = 111000, rest = 221110: r = 9/sqrt(9*17)
//      = 0.728; chosen 1, 2, 3, 4: 1, 3, 1, 0 of 6 = 17, 50*, 17, 0; none 1 = 17; seconds
//      5 8 10 12 15 20: median 10.
//   2: right 3 = 50 %; D = 1; x = 110100, rest = 222010: r = 3/sqrt(9*29) = 0.186, weak;
//      chosen 3, 1, 1, 0, 0 = 50*, 17, 17, 0, 0; none 17; seconds 10 15 20 25 30 60: 20.
//   3: right 2 = 33 %; D = 1; x = 110000, rest = 222110: r = 8/sqrt(8*20) = 0.632; typed only:
//      no answer columns, none 100; seconds 20 25 30 35 40 50: 30.
//   4: right 2 = 33 %; D = 0/2 - 1/2 = -0.5; x = 001010, rest = 331100: r = -10/sqrt(8*56)
//      = -0.472, and the upper group chose 3 twice, the key never: check the key; chosen 1,
//      17, 33*, 50, 0; none 0; seconds 20 30 35 40 45 50: 35.
// Summary: mean 10/6 = 1.67; variance 7.333/6 = 1.222, σ = 1.106; Σpq = .25 + .25 + 2/9 +
// 2/9 = .944; KR-20 = 4/3 * (1 - .944/1.222) = 0.303; error 1.106 * sqrt(0.697) = 0.923.
TEST(ItemAnalysis, ASmallClassWorkedByHandInEveryColumn) {
  const desk::ItemReport report = desk::buildItemReport(smallClass());
  const std::vector<std::vector<std::string>> items = {
      {"№", "Вопрос", "Ответов", "Решили %", "D", "r", "1", "2", "3", "4", "5", "Нет ответа",
       "Время с", "Замечание"},
      {"1", "Вопрос 1", "6", "50", "1,00", "0,73", "17", "50*", "17", "0", "", "17", "10", ""},
      {"2", "Вопрос 2", "6", "50", "1,00", "0,19", "50*", "17", "17", "0", "0", "17", "20",
       "слабо различает"},
      {"3", "Вопрос 3", "6", "33", "1,00", "0,63", "", "", "", "", "", "100", "30", ""},
      {"4", "Вопрос 4", "6", "33", "-0,50", "-0,47", "17", "33*", "50", "0", "", "0", "35",
       "проверьте ключ"},
  };
  ASSERT_EQ(report.items.rowCount(), static_cast<int>(items.size()));
  for (int r = 0; r < report.items.rowCount(); ++r) EXPECT_EQ(rowOf(report.items, r), items[r]);
  const std::vector<std::vector<std::string>> summary = {
      {"Попыток", "6"},
      {"Средний балл", "1,7"},
      {"Стандартное отклонение", "1,1"},
      {"Надёжность (KR-20)", "0,30"},
      {"Ошибка измерения", "0,9"},
  };
  ASSERT_EQ(report.summary.rowCount(), 5);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(rowOf(report.summary, r), summary[r]);

  // The whole report: the items, one empty row, the summary in the first two columns.
  const ReportGrid all = desk::itemReportGrid(report);
  ASSERT_EQ(all.rowCount(), 5 + 1 + 5);
  EXPECT_EQ(all.row(5), std::vector<std::string>(14));
  EXPECT_EQ(all.cell(6, 0), "Попыток");
  EXPECT_EQ(all.cell(10, 1), "0,9");
  EXPECT_EQ(all.cell(10, 2), "");
}

// A cell of the report: r >= 0 in the item grid, r < 0 the summary row -r - 1.
struct Cell {
  int row, column;
  std::string text;
};

struct EdgeCase {
  const char* name;
  ItemRows rows;
  std::vector<Cell> cells;
  int itemRows;  // item rows expected under the titles
};

// n attempts at question 1 (four answers, key 1): the first `right` of them right with answer
// 1, the others wrong, choosing what choice(i) gives.
ItemRows oneQuestion(int n, int right, const std::function<int(int)>& choice) {
  ItemRows rows;
  rows.questions = {question(1, 4, 1)};
  for (int i = 0; i < n; ++i) {
    rows.attempts.push_back({100 + i, {line(1, i < right, i < right ? 1 : choice(i))}});
  }
  return rows;
}

std::vector<EdgeCase> edgeCases() {
  std::vector<EdgeCase> cases;
  {
    ItemRows rows;
    rows.questions = {question(1, 3, 1), question(2, 3, 2)};
    rows.attempts = {{7, {line(1, true, 1, 14), line(2, false, 3, 9)}}};
    cases.push_back({"one attempt: no D, r, σ, KR-20 or error; the percentages filled",
                     rows,
                     {{1, 3, "100"},
                      {1, 4, ""},
                      {1, 5, ""},
                      {1, 6, "100*"},
                      {1, 7, "0"},
                      {1, 11, "0"},
                      {1, 12, "14"},
                      {2, 3, "0"},
                      {2, 8, "100"},
                      {2, 13, "слишком трудный"},
                      {-1, 1, "1"},
                      {-2, 1, "1,0"},
                      {-3, 1, ""},
                      {-4, 1, ""},
                      {-5, 1, ""}},
                     2});
  }
  {
    // Question 1 right everywhere; question 2 makes the scores vary.
    ItemRows rows;
    rows.questions = {question(1, 2, 1), question(2, 2, 1)};
    rows.attempts = {{1, {line(1, true, 1), line(2, true, 1)}},
                     {2, {line(1, true, 1), line(2, false, 2)}},
                     {3, {line(1, true, 1), line(2, false, 2)}}};
    cases.push_back({"a question everyone answered right",
                     rows,
                     {{1, 3, "100"}, {1, 5, ""}, {1, 13, "слишком лёгкий"}, {1, 6, "100*"}},
                     2});
  }
  {
    // Four attempts, k = 1: only the top attempt has a line for question 2.
    ItemRows rows;
    rows.questions = {question(1, 2, 1), question(2, 2, 1)};
    rows.attempts = {{1, {line(1, true, 1), line(2, true, 1)}},
                     {2, {line(1, true, 1)}},
                     {3, {}},
                     {4, {line(1, false, 2)}}};
    cases.push_back({"no D when a group has no line for the item; an attempt without lines counts",
                     rows,
                     {{1, 2, "3"}, {1, 4, "1,00"}, {2, 2, "1"}, {2, 4, ""}, {-1, 1, "4"}},
                     2});
  }
  {
    // k = 1: the top attempt (score 2, the smallest key of three) chose 3 on question 1, keyed
    // 2; r is 0, not below it, so the upper group alone asks to check the key.
    ItemRows rows;
    rows.questions = {question(1, 4, 2), question(2, 2, 1), question(3, 2, 1)};
    rows.attempts = {{1, {line(1, false, 3), line(2, true, 1), line(3, true, 1)}},
                     {2, {line(1, true, 2), line(2, true, 1), line(3, false, 2)}},
                     {3, {line(1, true, 2), line(2, false, 2), line(3, true, 1)}},
                     {4, {line(1, false, 1), line(2, false, 2), line(3, false, 2)}}};
    cases.push_back(
        {"the upper group prefers a wrong answer",
         rows,
         {{1, 3, "50"}, {1, 4, "0,00"}, {1, 5, "0,00"}, {1, 13, "проверьте ключ; слабо различает"}},
         3});
  }
  cases.push_back({"twenty lines: too hard, and an answer nobody chooses",
                   oneQuestion(20, 4, [](int i) { return i == 19 ? 3 : 2; }),
                   {{1, 3, "20"},
                    {1, 4, "0,80"},  // k = 5: four right and one wrong above, five wrong below
                    {1, 5, ""},      // the rest of a single item's score never varies
                    {1, 6, "20*"},
                    {1, 7, "75"},
                    {1, 8, "5"},
                    {1, 9, "0"},
                    {1, 13, "слишком трудный; не выбирают вариант 4"}},
                   1});
  cases.push_back({"nineteen lines are too few to call an answer unchosen",
                   oneQuestion(19, 10, [](int) { return 2; }),
                   {{1, 3, "53"}, {1, 9, "0"}, {1, 13, ""}},
                   1});
  cases.push_back({"eight lines: halves go to the even neighbour, the median is the lower middle",
                   [] {
                     ItemRows rows = oneQuestion(8, 3, [](int i) { return i == 3 ? 2 : 0; });
                     for (int i = 0; i < 8; ++i) rows.attempts[i].lines[0].seconds = 10 * (8 - i);
                     return rows;
                   }(),
                   {{1, 3, "38"}, {1, 6, "38*"}, {1, 7, "12"}, {1, 11, "50"}, {1, 12, "40"}},
                   1});
  {
    ItemRows rows;
    rows.questions = {question(1, 4, 1)};
    cases.push_back({"no attempt: the titles alone and Попыток 0",
                     rows,
                     {{0, 0, "№"}, {-1, 1, "0"}, {-2, 1, ""}, {-3, 1, ""}},
                     0});
  }
  {
    // Lines of questions 3 and 9 that the topic no longer has count in the scores only.
    ItemRows rows = smallClass();
    rows.questions.erase(rows.questions.begin() + 2);
    rows.attempts[0].lines.push_back(line(9, true, 1));
    rows.attempts[5].lines.push_back(line(9, true, 1));
    cases.push_back({"a line of a question not in the topic gives no row",
                     rows,
                     {{3, 0, "4"}, {3, 5, "-0,60"}},
                     3});
  }
  return cases;
}

TEST(ItemAnalysis, EdgeCases) {
  for (const EdgeCase& c : edgeCases()) {
    SCOPED_TRACE(c.name);
    const desk::ItemReport report = desk::buildItemReport(c.rows);
    EXPECT_EQ(report.items.rowCount(), 1 + c.itemRows);
    for (const Cell& cell : c.cells) {
      if (cell.row >= 0) {
        EXPECT_EQ(report.items.cell(cell.row, cell.column), cell.text)
            << "item row " << cell.row << ", column " << cell.column;
      } else {
        EXPECT_EQ(report.summary.cell(-cell.row - 1, cell.column), cell.text)
            << "summary row " << -cell.row - 1;
      }
    }
  }
}

// A question deleted from the topic after the attempts: its row goes, the other rows stay as
// they were (the scores, and so D and r, still count its lines).
TEST(ItemAnalysis, ADeletedQuestionLeavesTheOtherItemsUnchanged) {
  const ReportGrid full = desk::buildItemReport(smallClass()).items;
  ItemRows rows = smallClass();
  rows.questions.erase(rows.questions.begin() + 1);  // question 2
  const ReportGrid left = desk::buildItemReport(rows).items;
  ASSERT_EQ(left.rowCount(), 4);
  EXPECT_EQ(left.row(1), full.row(1));
  EXPECT_EQ(left.row(2), full.row(3));
  EXPECT_EQ(left.row(3), full.row(4));
}

TEST(ItemAnalysis, FiguresRoundHalfAwayFromZeroWithADecimalComma) {
  const struct {
    double v;
    int decimals;
    const char* text;
  } cases[] = {
      {0.125, 2, "0,13"}, {-0.125, 2, "-0,13"}, {-0.001, 2, "0,00"}, {1.25, 1, "1,3"},
      {3, 1, "3,0"},      {-1, 2, "-1,00"},     {0.05, 2, "0,05"},   {12.349, 1, "12,3"},
  };
  for (const auto& c : cases) EXPECT_EQ(desk::decimalText(c.v, c.decimals), c.text) << c.v;
}

// The population from the tables: the first attempt of each pupil of the scope, a training
// attempt skipped, a deleted pupil's attempt left out; a parallel pools its classes.
TEST(ItemAnalysis, ThePopulationIsEachPupilsFirstAttemptInTheScope) {
  report_test::ReportSchool s;
  s.klassNamed(1, 10, "А");
  s.klassNamed(2, 10, "Б");
  s.klassNamed(3, 11, "А");
  s.pupil(1, 1, "Аверин Пётр");
  s.pupil(2, 1, "Белова Анна");
  s.pupil(3, 1, "Ушедший Ученик");
  s.pupil(4, 2, "Волков Иван");
  s.pupil(5, 3, "Громов Олег");
  s.tema(1, "Дроби");
  s.question(1, 1, "Сколько будет 1/2 + 1/2?");
  s.question(1, 2, "Сколько будет 1/3 + 1/3?");
  using report_test::Line;
  s.attempt(1, 1, 1, {Line{1, true, 1}, Line{2, true, 1}});  // training, turned to mode 2 below
  s.attempt(2, 1, 1, {Line{1, false, 2}, Line{2, true, 1}});
  s.attempt(3, 1, 1, {Line{1, true, 1}, Line{2, true, 1}});
  s.attempt(4, 1, 1, {Line{1, true, 1}, Line{2, true, 1}});
  s.attempt(5, 2, 1, {Line{1, true, 1}, Line{2, false, 3}});
  s.attempt(6, 3, 1, {Line{1, true, 1}, Line{2, true, 1}});
  s.attempt(7, 4, 1, {Line{1, false, 4}});
  s.attempt(8, 5, 1, {Line{1, true, 1}});
  s.attempt(9, 2, 2, {Line{1, true, 1}});  // another topic
  {
    auto answer = xbase::Table::open(s.dir(), "answer.dbf");
    xbase::Record r = answer->read(1);
    r.setInteger(answer->requireField("regim"), 2);
    answer->update(r);
    auto pupils = xbase::Table::open(s.dir(), "pupils.dbf");
    pupils->setDeleted(3, true);
  }
  auto keys = [](const ItemRows& rows) {
    std::vector<int64_t> k;
    for (const ItemAttempt& a : rows.attempts) k.push_back(a.idans);
    std::sort(k.begin(), k.end());
    return k;
  };
  using desk::ItemScope;
  const ItemRows klass = desk::readItemRows(s.dir(), 1, {ItemScope::Class, 1});
  EXPECT_EQ(keys(klass), (std::vector<int64_t>{2, 5}));
  ASSERT_EQ(klass.questions.size(), 2u);
  EXPECT_EQ(klass.questions[0].text, "Сколько будет 1/2 + 1/2?");
  EXPECT_EQ(klass.questions[0].offered, (std::array<bool, 5>{true, true, true, true, true}));
  EXPECT_EQ(klass.questions[0].trueansn, 1);
  const ItemAttempt& second = klass.attempts[0].idans == 2 ? klass.attempts[0] : klass.attempts[1];
  ASSERT_EQ(second.lines.size(), 2u);
  EXPECT_EQ(second.lines[0].idQuest + second.lines[1].idQuest, 3);
  for (const ItemLine& l : second.lines) {
    EXPECT_EQ(l.right, l.idQuest == 2);
    EXPECT_EQ(l.chosen, l.idQuest == 1 ? 2 : 1);
    EXPECT_EQ(l.seconds, 10);
  }

  EXPECT_EQ(keys(desk::readItemRows(s.dir(), 1, {ItemScope::Parallel, 10})),
            (std::vector<int64_t>{2, 5, 7}));
  EXPECT_EQ(keys(desk::readItemRows(s.dir(), 1, {ItemScope::Parallel, 11})),
            (std::vector<int64_t>{8}));
  // A parallel with no class: an empty grid and no attempt.
  const ItemRows none = desk::readItemRows(s.dir(), 1, {ItemScope::Parallel, 9});
  EXPECT_TRUE(none.attempts.empty());
  const desk::ItemReport empty = desk::buildItemReport(none);
  EXPECT_EQ(empty.items.rowCount(), 1);
  EXPECT_EQ(empty.summary.row(0), (std::vector<std::string>{"Попыток", "0"}));
}

}  // namespace
