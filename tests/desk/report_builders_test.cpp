// The report builders of the console: from the rows of their queries to the grids of texts the
// tabs show and "kvestar-db report" prints. The arithmetic is driven with plain rows, tables of
// cases; the query-fed builders run over a small school written through the storage engine.
#include <gtest/gtest.h>

#include <cstdlib>

#include "desk/reports/class_results.h"
#include "desk/reports/matrix_report.h"
#include "desk/reports/pupil_report.h"
#include "desk/reports/question_report.h"
#include "desk/reports/report_connection.h"
#include "shared/data/table_dataset.h"
#include "tests/desk/report_school.h"

namespace {

using desk::ReportGrid;
using report_test::Line;
using report_test::ReportSchool;
using Cells = std::vector<std::string>;

// The dates of the grids follow the system's regional settings; these tests run as a Russian
// school machine does.
const bool kRussianLocale = [] { return setenv("LC_ALL", "ru_RU.UTF-8", 1) == 0; }();

// Flattens a grid, row 0 included, into plain vectors, so that one EXPECT_EQ compares the whole
// grid and a failure prints its cells. Expectations built on it must therefore list the title row
// too, where the grid has one.
std::vector<Cells> rowsOf(const ReportGrid& g) {
  std::vector<Cells> rows;
  for (int r = 0; r < g.rowCount(); ++r) rows.push_back(g.row(r));
  return rows;
}

// --- The grid type ---

TEST(ReportGrid, GrowsToHoldWhatIsWrittenAndReadsEmptyOutside) {
  // The grid starts with 1 row and 2 columns. Writing to row 2, column 4 stretches it to 3 rows
  // and 5 columns, because indexes count from 0. Reading outside, even at row -1, gives an empty
  // text and must not fail.
  ReportGrid g(1, 2);
  g.setCell(2, 4, "x");
  EXPECT_EQ(g.rowCount(), 3);
  EXPECT_EQ(g.columnCount(), 5);
  EXPECT_EQ(g.cell(2, 4), "x");
  EXPECT_EQ(g.cell(0, 0), "");
  EXPECT_EQ(g.cell(7, 1), "");
  EXPECT_EQ(g.cell(-1, 0), "");
  EXPECT_EQ(g.row(1), Cells(5));
  // A row wider than the grid widens the rows already there: six cells against five columns give
  // row 2 a sixth, empty cell after its "x". So the rows of a grid keep one common length.
  g.appendRow({"a", "b", "c", "d", "e", "f"});
  EXPECT_EQ(g.columnCount(), 6);
  EXPECT_EQ(g.row(2), Cells({"", "", "", "", "x", ""}));
  EXPECT_EQ(g.row(3), Cells({"a", "b", "c", "d", "e", "f"}));
}

// --- By questions ---

desk::QuestionFigures fig(int nquest, const std::string& text, bool correct, int lines,
                          int seconds) {
  return {nquest, text, correct, lines, seconds};
}

// The input has the shape of the query's result: at most one row for the right answers of a
// question and one for the wrong ones, with neighbouring rows of the same nquest merged into one
// grid row.
struct QuestionCase {
  const char* what;
  std::vector<desk::QuestionFigures> rows;
  std::vector<Cells> grid;  // rows 1.. of the grid
};

TEST(QuestionReport, SharesAndAverageTimes) {
  const QuestionCase cases[] = {
      {"3 right of 10, 20, 30 s and 1 wrong of 41 s",
       {fig(1, "Q1", true, 3, 60), fig(1, "Q1", false, 1, 41)},
       {{"1", "Q1", "75%", "25c"}}},
      {"the wrong row first",
       {fig(1, "Q1", false, 1, 41), fig(1, "Q1", true, 3, 60)},
       {{"1", "Q1", "75%", "25c"}}},
      {"only right, then only wrong",
       {fig(1, "A", true, 2, 30), fig(2, "B", false, 4, 8)},
       {{"1", "A", "100%", "15c"}, {"2", "B", "0%", "2c"}}},
      {"1 of 8 and 3 of 8: halves to the even neighbour",
       {fig(1, "A", true, 1, 8), fig(1, "A", false, 7, 12), fig(2, "B", true, 3, 4),
        fig(2, "B", false, 5, 16)},
       {{"1", "A", "12%", "2c"}, {"2", "B", "38%", "2c"}}},
      {"1 of 40 is 2.5 exactly and gives 2; 7 s over 2 lines is 3.5 and gives 4",
       {fig(1, "A", true, 1, 5), fig(1, "A", false, 39, 95), fig(2, "B", true, 2, 7)},
       {{"1", "A", "2%", "2c"}, {"2", "B", "100%", "4c"}}},
      {"the last question alone, only wrong: its own average",
       {fig(1, "A", true, 1, 10), fig(1, "A", false, 1, 20), fig(2, "B", false, 3, 31)},
       {{"1", "A", "50%", "15c"}, {"2", "B", "0%", "10c"}}},
      {"questions never answered are missing, the ordinals run on",
       {fig(2, "B", true, 1, 5), fig(5, "E", true, 1, 6), fig(9, "I", false, 1, 7)},
       {{"1", "B", "100%", "5c"}, {"2", "E", "100%", "6c"}, {"3", "I", "0%", "7c"}}},
      {"two questions of the same text stay apart",
       {fig(3, "Сколько будет 2+2?", true, 2, 20), fig(4, "Сколько будет 2+2?", false, 2, 40),
        fig(4, "Сколько будет 2+2?", true, 2, 20)},
       {{"1", "Сколько будет 2+2?", "100%", "10c"}, {"2", "Сколько будет 2+2?", "50%", "15c"}}},
      {"an empty class", {}, {}},
  };
  for (const QuestionCase& c : cases) {
    ReportGrid g = desk::questionGrid(c.rows);
    // The builder leaves row 0 as four empty cells, and it does so for an empty class as well. The
    // tables above list just the rows after it.
    std::vector<Cells> expected = {Cells(4)};
    expected.insert(expected.end(), c.grid.begin(), c.grid.end());
    EXPECT_EQ(rowsOf(g), expected) << c.what;
  }
}

// The whole road through qOpoTema: a class's answer lines per question, merged by number.
TEST(QuestionReport, RunsTheQueryForTopicAndClass) {
  // Questions 1 and 2 share one text on purpose, so merging by text instead of by number would
  // lose a row. Question 3 takes 41 + 30 = 71 s over two lines, and 35.5 rounds to the even 36. If
  // the 99 s line of the other class slipped in, question 1 would show 67% and 43 s instead of
  // 100% and 15 s.
  ReportSchool s;
  s.klassNamed(1, 7, "А");
  s.klassNamed(2, 7, "Б");
  s.pupil(1, 1, "Иванов Иван");
  s.pupil(2, 1, "Петрова Анна");
  s.pupil(3, 2, "Сидоров Пётр");
  s.tema(1, "Дроби");
  s.question(1, 1, "Сколько будет 2+2?");
  s.question(1, 2, "Сколько будет 2+2?");
  s.question(1, 3, "Третий");
  s.zadacha(1, 1);
  s.attempt(1, 1, 1, {{1, true, 1, "", 10}, {2, true, 2, "", 20}, {3, false, 4, "", 41}});
  s.attempt(2, 2, 1, {{1, true, 1, "", 20}, {2, false, 1, "", 30}, {3, true, 1, "", 30}});
  s.attempt(3, 3, 1, {{1, false, 3, "", 99}});  // another class
  kdata::QueryDataset q;
  desk::setUpQuestionReport(q);
  q.setDirectory(s.dir());
  ReportGrid g = desk::runQuestionReport(q, 1, 1);
  // The run leaves the query open on its result. The second run below reuses the same dataset with
  // another class, so old parameters and rows must not survive into it.
  EXPECT_TRUE(q.isOpen());
  EXPECT_EQ(rowsOf(g), (std::vector<Cells>{Cells(4),
                                           {"1", "Сколько будет 2+2?", "100%", "15c"},
                                           {"2", "Сколько будет 2+2?", "50%", "25c"},
                                           {"3", "Третий", "50%", "36c"}}));
  // A class without attempts: the header row alone, whatever the grid held before.
  EXPECT_EQ(rowsOf(desk::runQuestionReport(q, 1, 5)), std::vector<Cells>{Cells(4)});
}

// --- By class ---

// Class 5А with two pupils and three attempts at the assigned topic 1, beside attempts at
// another topic and by another class; attempt 5's lines are the last rows of koment.
void classSchool(ReportSchool& s) {
  // The keys run against the name order: pupil 1 sorts after pupil 2, which tells a list sorted by
  // name from one sorted by key. Attempt 1 has two lines and the others one, so koment holds the
  // keys 1, 1, 2, 3, 4, 5. The deletion cases rely on exactly these rows.
  s.klassNamed(1, 5, "А");
  s.klassNamed(2, 5, "Б");
  s.pupil(1, 1, "Яковлева Мария");
  s.pupil(2, 1, "Абрамов Олег");
  s.pupil(3, 2, "Другой Класс");
  s.tema(1, "Дроби");
  s.tema(2, "Проценты");
  s.zadacha(1, 1);
  // The lines are written with question 2 before question 1, so the tests can see that the reader
  // sorts them. The missing answer number must show as an empty cell beside the typed text. The
  // line given without a time gets 10 seconds, which the expected grid relies on.
  s.attempt(1, 1, 1, {{2, true, 1}, {1, false, std::nullopt, "четыре", 30}}, {2024, 3, 7}, 3);
  s.attempt(2, 2, 1, {{1, true, 2, "", 5}}, {2024, 11, 25}, 5);
  s.attempt(3, 2, 1, {{1, false, 4, "", 7}}, {2025, 1, 2}, 2);
  s.attempt(4, 2, 2, {{1, true, 1}});  // another topic
  s.attempt(5, 3, 1, {{1, true, 1}});  // another class
}

// The datasets of the tab over a school.
struct ClassDatasets {
  // The two queries form a pair: qKom holds the lines of the row on which qOcenki stands. The two
  // tables are separate datasets over the same files, used for deleting. Nothing is opened here,
  // so each test chooses when the rows are first read.
  kdata::QueryDataset qOcenki, qKom;
  kdata::TableDataset tAnswer, tKom;
  explicit ClassDatasets(const std::string& dir) {
    desk::setUpClassResults(qOcenki, qKom);
    qOcenki.setDirectory(dir);
    qKom.setDirectory(dir);
    for (auto* t : {&tAnswer, &tKom}) t->setDirectory(dir);
    tAnswer.setTableName("answer.dbf");
    tKom.setTableName("koment.dbf");
  }
};

// Members are built in the order of their declaration. The school must come first because the
// datasets take its directory, and d must come before the references bound to its parts. SetUp
// then writes the rows, still before any test opens a dataset.
class ClassResults : public ::testing::Test {
 protected:
  void SetUp() override { classSchool(s); }
  ReportSchool s;
  ClassDatasets d{s.dir()};
  kdata::QueryDataset& qOcenki = d.qOcenki;
  kdata::QueryDataset& qKom = d.qKom;
  kdata::TableDataset& tAnswer = d.tAnswer;
  kdata::TableDataset& tKom = d.tKom;
};

TEST_F(ClassResults, AttemptsOfTheAssignmentInNameOrderEachWithItsLines) {
  // The dates are expected as 25.11.2024, so the test stops here if LC_ALL could not be set,
  // rather than reporting a confusing difference in the grids.
  ASSERT_TRUE(kRussianLocale);
  qOcenki.open();
  EXPECT_EQ(rowsOf(desk::attemptGrid(qOcenki)),
            (std::vector<Cells>{{"ФИО", "Оценка", "Дата", "КП", "КН", "КП"},
                                {"Абрамов Олег", "5", "25.11.2024", "1", "0", "2"},
                                {"Абрамов Олег", "2", "02.01.2025", "0", "1", "2"},
                                {"Яковлева Мария", "3", "07.03.2024", "1", "1", "3"}}));
  const Cells titles = {"№", "Верность", "Ответ1", "Ответ2", "Время"};
  // The answer lines follow the current attempt at every move.
  const std::vector<std::vector<Cells>> lines = {
      {titles, {"1", "True", "2", "", "5"}},
      {titles, {"1", "False", "4", "", "7"}},
      {titles, {"1", "False", "", "четыре", "30"}, {"2", "True", "1", "", "10"}},
  };
  // The test moves qOcenki and doesn't touch qKom, so the lines read here can come only from the
  // link between the two. Row 2 is attempt 1, whose lines appear in question order although they
  // were written the other way round.
  for (int r = 0; r < 3; ++r) {
    qOcenki.moveTo(r);
    EXPECT_EQ(rowsOf(desk::answerLineGrid(qKom)), lines[r]) << "attempt row " << r;
  }
  // Steps back from row 2 to row 1, to show that a backward move refreshes the lines just as
  // moveTo does.
  qOcenki.prior();
  EXPECT_EQ(rowsOf(desk::answerLineGrid(qKom)), lines[1]);
}

// An attempt whose recording stopped part way (fewer lines than nt + nf, none at all, or its
// lines deleted) shows "не дописана" in place of its grade, so that the teacher does not take its
// few lines for the whole; a whole attempt, and one with more lines than that, show the grade.
TEST_F(ClassResults, AttemptsShortOfTheirLinesAreMarkedUnfinished) {
  // Writes an attempt whose answer row claims a chosen number of questions. It adjusts nf so that
  // nt + nf equals that number: attempt 20 has one right line, so nt is 1 and nf becomes 3 - 1 =
  // 2. Reading the last record finds the right row because the new attempt has just been appended
  // to the table.
  auto claiming = [&](int idans, int pupil, int questions, const std::vector<Line>& lines) {
    s.attempt(idans, pupil, 1, lines, {2025, 1, 3}, 4);
    auto answer = xbase::Table::open(s.dir(), "answer.dbf");
    xbase::Record r = answer->read(answer->recordCount());
    r.setInteger(answer->requireField("nf"), questions - r.integer(answer->requireField("nt")));
    answer->update(r);
  };
  claiming(20, 1, 3, {{1, true, 1}});                 // one line of three
  claiming(21, 2, 2, {});                             // no line of two
  claiming(22, 2, 1, {{1, true, 1}, {2, false, 1}});  // two lines of one question
  auto shown = [&] {
    // The queries must run again to see rows changed since the last call. Row r of the grid
    // belongs to record r - 1 of the dataset, since row 0 holds the titles. Keying the result by
    // IDANS keeps the check independent of the list's order.
    desk::reopenAttempts(qOcenki, qKom);
    const ReportGrid grid = desk::attemptGrid(qOcenki);
    std::map<int64_t, std::vector<std::string>> byKey;
    for (int r = 1; r < grid.rowCount(); ++r) {
      qOcenki.moveTo(r - 1);
      byKey[qOcenki.asInteger("IDANS")] = {grid.cell(r, 1), grid.cell(r, 3), grid.cell(r, 4)};
    }
    return byKey;
  };
  using Shown = std::map<int64_t, std::vector<std::string>>;
  EXPECT_EQ(shown(), (Shown{{1, {"3", "1", "1"}},
                            {2, {"5", "1", "0"}},
                            {3, {"2", "0", "1"}},
                            {20, {"не дописана", "1", "2"}},
                            {21, {"не дописана", "0", "2"}},
                            {22, {"4", "1", "0"}}}));

  // Lines deleted (by hand, or by another program) leave their attempt unfinished too.
  auto koment = xbase::Table::open(s.dir(), "koment.dbf");
  // Marks both lines of attempt 1 as deleted and leaves its answer row alone. That row still
  // claims 1 + 1 = 2 questions against no remaining line, so the grade gives way to the mark.
  // Returning true carries the walk on to the next record.
  koment->forEach([&](const xbase::Record& r) {
    if (r.integer(koment->requireField("idkom")) == 1) koment->setDeleted(r.recno(), true);
    return true;
  });
  EXPECT_EQ(shown()[1][0], "не дописана");
}

TEST_F(ClassResults, NoAttemptGivesTwoEmptyGrids) {
  {
    // Points the assignment at topic 9, for which the school has no attempts. The inner block
    // closes the table before the query opens the same files.
    auto z = xbase::Table::open(s.dir(), "zadacha.dbf");
    xbase::Record r = z->read(1);
    r.setInteger(z->requireField("tema"), 9);
    z->update(r);
  }
  qOcenki.open();
  EXPECT_EQ(desk::attemptGrid(qOcenki).rowCount(), 1);
  EXPECT_TRUE(qKom.isOpen());
  // With no current attempt the line query stays open with idans set to 0. No line in this school
  // has that key, so its grid is the title row alone.
  EXPECT_EQ(qKom.param("idans"), 0);
  EXPECT_EQ(desk::answerLineGrid(qKom).rowCount(), 1);
}

// The expected keys are listed in table order, with repeats: komentLeft names an attempt once for
// each of its remaining lines, so attempt 1 appears twice while it is untouched.
struct DeleteCase {
  const char* what;
  std::vector<int> answerBefore;  // idans of the answer rows to remove first
  int64_t k;
  desk::DeletedRows expected;
  std::vector<int64_t> answerLeft, komentLeft;
};

TEST(ClassResultsDelete, DeletingAnAttemptTouchesOnlyItsRows) {
  // Attempt 5 checks the end of koment, where a walk over matching lines has no further row to
  // stop at. In the third case the answer row is removed beforehand, yet its two lines must still
  // go, giving {0, 2}. An unknown key changes nothing and counts as {0, 0}.
  const DeleteCase cases[] = {
      {"lines in the middle", {}, 3, {1, 1}, {1, 2, 4, 5}, {1, 1, 2, 4, 5}},
      {"lines at the end of the table", {}, 5, {1, 1}, {1, 2, 3, 4}, {1, 1, 2, 3, 4}},
      {"answer row already gone", {1}, 1, {0, 2}, {2, 3, 4, 5}, {2, 3, 4, 5}},
      {"no such attempt", {}, 42, {0, 0}, {1, 2, 3, 4, 5}, {1, 1, 2, 3, 4, 5}},
  };
  for (const DeleteCase& c : cases) {
    // A fresh school for each case, because the deletions change the files and the expected keys
    // assume the complete set of rows.
    ReportSchool s;
    classSchool(s);
    ClassDatasets d(s.dir());
    kdata::TableDataset& tAnswer = d.tAnswer;
    kdata::TableDataset& tKom = d.tKom;
    for (int id : c.answerBefore) {
      tAnswer.open();
      // The order must be set before findKey, which looks the value up in the chosen field. The
      // dataset is closed again so that deleteAttempt starts from closed tables, as in the other
      // cases. It must leave them closed too.
      tAnswer.setOrderField("idans");
      ASSERT_TRUE(tAnswer.findKey(kdata::Value::integer(id)));
      tAnswer.remove();
      tAnswer.close();
    }
    desk::DeletedRows done = desk::deleteAttempt(tAnswer, tKom, c.k);
    EXPECT_EQ(done.attempts, c.expected.attempts) << c.what;
    EXPECT_EQ(done.answerLines, c.expected.answerLines) << c.what;
    EXPECT_EQ(s.column("answer.dbf", "idans"), c.answerLeft) << c.what;
    EXPECT_EQ(s.column("koment.dbf", "idkom"), c.komentLeft) << c.what;
    EXPECT_FALSE(tAnswer.isOpen());
    EXPECT_FALSE(tKom.isOpen());
  }
}

TEST_F(ClassResults, DeletingTheOnlyAttemptEmptiesBothGridsAndAnEmptyListDeletesNothing) {
  {
    auto z = xbase::Table::open(s.dir(), "zadacha.dbf");
    xbase::Record r = z->read(1);
    r.setInteger(z->requireField("tema"), 2);  // topic 2: attempt 4 alone
    z->update(r);
  }
  // While the list is closed there is no current attempt, so the call must return zero counts
  // without opening the list itself.
  desk::DeletedRows closed = desk::deleteCurrentAttempt(qOcenki, qKom, tAnswer, tKom);
  EXPECT_EQ(closed.attempts + closed.answerLines, 0) << "the list is closed";
  qOcenki.open();
  ASSERT_EQ(qOcenki.recordCount(), 1);
  desk::DeletedRows done = desk::deleteCurrentAttempt(qOcenki, qKom, tAnswer, tKom);
  EXPECT_EQ(done.attempts, 1);
  EXPECT_EQ(done.answerLines, 1);
  // After the deletion the list is open again, now without rows, and both grids fall back to their
  // title rows. The pair is thus ready for the next call without help from the caller.
  EXPECT_TRUE(qOcenki.isOpen());
  EXPECT_EQ(desk::attemptGrid(qOcenki).rowCount(), 1);
  EXPECT_EQ(desk::answerLineGrid(qKom).rowCount(), 1);
  // Deleting again from the empty list must find no attempt to act on. Comparing the keys of
  // koment before and after checks the file itself, not just the counts returned.
  const auto before = s.column("koment.dbf", "idkom");
  done = desk::deleteCurrentAttempt(qOcenki, qKom, tAnswer, tKom);
  EXPECT_EQ(done.attempts + done.answerLines, 0);
  EXPECT_EQ(s.column("koment.dbf", "idkom"), before);
}

// The queries of one fill share a connection, and each run still sees the rows appended before
// it; afterwards they run on their own connections again.
TEST_F(ClassResults, ASharedConnectionSeesRowsAppendedBetweenRuns) {
  {
    // The connection is shared for the lifetime of this object. Attempt 6 is written while it is
    // held, and reopening must show 4 rows rather than the 3 read first. Attempt 7 comes after the
    // block ends, so the fifth row is read without the shared connection.
    desk::ReportConnection shared({&qOcenki, &qKom});
    qOcenki.open();
    EXPECT_EQ(qOcenki.recordCount(), 3);
    s.attempt(6, 1, 1, {{1, true, 1}});
    desk::reopenAttempts(qOcenki, qKom);
    EXPECT_EQ(qOcenki.recordCount(), 4);
  }
  s.attempt(7, 2, 1, {{1, true, 1}});
  desk::reopenAttempts(qOcenki, qKom);
  EXPECT_EQ(qOcenki.recordCount(), 5);
  qOcenki.last();
  // The last name has two attempts, 1 and 6, and the test doesn't fix which of them comes last.
  // Attempt 1 has two lines and attempt 6 one, so with the title row the grid has 3 or 2 rows.
  EXPECT_EQ(desk::answerLineGrid(qKom).rowCount(), 1 + (qOcenki.asInteger("IDANS") == 1 ? 2 : 1));
}

// --- By pupil ---

TEST(PupilReport, AllAttemptsOfThePupilMergedByQuestionNumber) {
  ReportSchool s;
  s.klassNamed(1, 5, "А");
  s.pupil(1, 1, "Иванов Иван");
  s.pupil(2, 1, "Петров Пётр");
  s.tema(1, "Дроби");
  s.question(1, 1, "Первый");
  s.question(1, 2, "Второй");
  // Both attempts of pupil 1 answer the same two questions, in opposite orders and with opposite
  // results. Grouping by attempt would therefore give a different row order. The attempt of pupil
  // 2 takes 1 second, a time that must not appear in the result.
  s.attempt(1, 1, 1, {{2, true, 3, "", 12}, {1, false, std::nullopt, "пять", 40}});
  s.attempt(2, 1, 1, {{1, true, 1, "", 9}, {2, false, 2, "", 15}});
  s.attempt(3, 2, 1, {{1, true, 1, "", 1}});
  kdata::QueryDataset qPupil, qOtoPupil;
  desk::setUpPupilReport(qPupil, qOtoPupil);
  qPupil.setDirectory(s.dir());
  qOtoPupil.setDirectory(s.dir());
  desk::runPupilReport(qPupil, qOtoPupil, {1, 1, 1});
  ASSERT_EQ(qPupil.recordCount(), 2);
  EXPECT_EQ(qPupil.asText("FIO"), "Иванов Иван");
  std::vector<Cells> rows = rowsOf(desk::pupilGrid(qOtoPupil));
  ASSERT_EQ(rows.size(), 4u) << "no title row; each question twice";
  // The order of the two rows within a question is left open, so each pair is sorted by itself.
  // Sorting all four together would hide a wrong order of the questions, which this test does
  // check.
  std::sort(rows.begin(), rows.begin() + 2);
  std::sort(rows.begin() + 2, rows.end());
  EXPECT_EQ(rows, (std::vector<Cells>{{"1", "Первый", "False", "", "пять", "40"},
                                      {"1", "Первый", "True", "1", "", "9"},
                                      {"2", "Второй", "False", "2", "", "15"},
                                      {"2", "Второй", "True", "3", "", "12"}}));
  // A pupil without attempts, a class without pupils: empty grids.
  desk::runPupilReport(qPupil, qOtoPupil, {1, 2, 2});
  EXPECT_EQ(desk::pupilGrid(qOtoPupil).rowCount(), 0);
  desk::runPupilReport(qPupil, qOtoPupil, {7, 0, 1});
  EXPECT_EQ(qPupil.recordCount(), 0);
  EXPECT_EQ(desk::pupilGrid(qOtoPupil).rowCount(), 0);
}

// --- The matrix ---

TEST(MatrixReport, CellsOfEveryKindOfAnswer) {
  // Answers fill the columns by their place in the attempt, not by their question number. The
  // third attempt's second line is question 7, so it lands in the second answer column and leaves
  // "7" as the heading over the earlier question 2. A right answer shows "1", a wrong one "0" with
  // the chosen answer in brackets, where 0 means that no number was given.
  const std::vector<desk::MatrixAttempt> attempts = {
      {"Абрамов Олег", {{1, true, 2}, {2, false, 3}, {3, false, 0}}},
      {"Абрамов Олег", {{1, false, 5}, {2, true, 2}, {3, true, 1}, {4, true, 4}}},
      {"Яковлева Мария", {{1, true, 1}, {7, false, 0}}},
  };
  EXPECT_EQ(rowsOf(desk::matrixGrid(attempts)),
            (std::vector<Cells>{{"", "", "1", "7", "3", "4"},
                                {"1", "Абрамов Олег", "1", "0 (3)", "0 (0)", ""},
                                {"2", "Абрамов Олег", "0 (5)", "1", "1", "1"},
                                {"3", "Яковлева Мария", "1", "0 (0)", "", ""}}))
      << "row 0 of a column holds the question number of the last attempt reaching it";
  EXPECT_EQ(rowsOf(desk::matrixGrid({})), std::vector<Cells>{Cells(2)});
  // The first argument is lowered by one: 5 gives nquest=4 and 2 gives nquest=1. This fits a grid
  // whose first two columns hold the ordinal and the name.
  EXPECT_EQ(desk::questionFilter(5, 7), "nquest=4 and id_tema=7");
  EXPECT_EQ(desk::questionFilter(2, 12345678), "nquest=1 and id_tema=12345678");
}

TEST(MatrixReport, WalksTheAssignmentAttemptsWithTheirLinesAndGroupLines) {
  ReportSchool s;
  s.klassNamed(1, 5, "А");
  s.pupil(1, 1, "Яковлева Мария");
  s.pupil(2, 1, "Абрамов Олег");
  s.tema(1, "Дроби");
  for (int q = 1; q <= 3; ++q) s.question(1, q, "Вопрос " + std::to_string(q));
  s.zadacha(1, 1);
  s.attempt(1, 1, 1, {{1, true, 1}, {2, false, std::nullopt}, {3, false, 3}});
  s.attempt(2, 2, 1, {{1, true, 1}, {2, true, 2}});
  s.attempt(3, 2, 1, {{2, false, 4}, {1, true, 1}});

  kdata::TableDataset tZadacha;
  tZadacha.setDirectory(s.dir());
  tZadacha.setTableName("zadacha.dbf");
  tZadacha.open();
  kdata::QueryDataset qOcenkiQuik, qKomQuik, qKomGrup;
  // The bundle refers to the three datasets rather than owning them, so the directories set below,
  // after the set-up, still reach it. The datasets and tZadacha must outlive its use.
  const desk::AssignmentQueries queries{qOcenkiQuik, qKomQuik, qKomGrup};
  desk::setUpAssignmentAttempts(queries, tZadacha);
  for (auto* q : {&qOcenkiQuik, &qKomQuik, &qKomGrup}) q->setDirectory(s.dir());
  std::vector<int> groupLines;
  // The callback runs once for each attempt, after the group lines have moved to it. The counts 2,
  // 2, 3 follow the name order: the two attempts of pupil 2 come before the three lines of pupil
  // 1.
  desk::forEachAssignmentAttempt(queries, [&] { groupLines.push_back(qKomGrup.recordCount()); });
  EXPECT_EQ(groupLines, (std::vector<int>{2, 2, 3}));

  std::vector<desk::MatrixAttempt> first;
  desk::readMatrixAttempts(queries, first);
  const std::vector<Cells> full = {{"", "", "1", "2", "3"},
                                   {"1", "Абрамов Олег", "1", "1", ""},
                                   {"2", "Абрамов Олег", "1", "0 (4)", ""},
                                   {"3", "Яковлева Мария", "1", "0 (0)", "0 (3)"}};
  EXPECT_EQ(rowsOf(desk::matrixGrid(first)), full);

  // A second fill after an attempt is gone holds nothing of the first.
  {
    kdata::TableDataset tAnswer, tKom;
    for (auto* t : {&tAnswer, &tKom}) t->setDirectory(s.dir());
    tAnswer.setTableName("answer.dbf");
    tKom.setTableName("koment.dbf");
    // Attempt 1 was the one attempt with a third line. Once it is gone the third answer column
    // must vanish as well, which would not happen if anything of the first fill were kept.
    desk::deleteAttempt(tAnswer, tKom, 1);
  }
  std::vector<desk::MatrixAttempt> second;
  desk::readMatrixAttempts(queries, second);
  EXPECT_EQ(rowsOf(desk::matrixGrid(second)),
            (std::vector<Cells>{{"", "", "1", "2"},
                                {"1", "Абрамов Олег", "1", "1"},
                                {"2", "Абрамов Олег", "1", "0 (4)"}}));

  // No assignment row: no attempts.
  tZadacha.first();
  tZadacha.remove();
  std::vector<desk::MatrixAttempt> none;
  // The same queries are run again without being set up anew, so the class and topic must be taken
  // from the assignment table at each fill. With its row removed, the topic reads as 0.
  desk::readMatrixAttempts(queries, none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(desk::assignmentOf(tZadacha).idtema, 0);
}

}  // namespace
