// "kvestar-db report": the console's report grids printed as CSV, and the arguments refused.
#include "tools/kvestar-db/report_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/desk/report_school.h"
#include "tests/test_support.h"
#include "tools/kvestar-db/command_line.h"

namespace {

using report_test::ReportSchool;

// Dates print in the system's short format; these tests run as a Russian school machine does
// (the child processes inherit it).
const bool kRussianLocale = [] { return setenv("LC_ALL", "ru_RU.UTF-8", 1) == 0; }();

struct Outcome {
  int code;
  std::string out, err;
};

// Runs the command inside the test process. The word "report" goes before args, as on a command
// line, and separate streams keep output and messages apart, so a test can require one of them to
// be empty.
Outcome report(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  std::vector<std::string> all = {"report"};
  all.insert(all.end(), args.begin(), args.end());
  int code = kvestar_db::run(all, out, err);
  return {code, out.str(), err.str()};
}

// The keys run against the alphabet: Яковлева is 1 and Абрамов is 2, so a grid with Абрамов first
// shows that rows are ordered by name, not by key.
class ReportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    s.namedKlass(1, 7, "А");
    s.pupil(1, 1, "Яковлева Мария");
    s.pupil(2, 1, "Абрамов Олег");
    s.tema(1, "Дроби");
    // The comma and the quotes force the CSV writer to quote this field and double its inner
    // quotes.
    s.question(1, 1, "Сколько будет 2+2, если \"2\" - это два?");
    s.question(1, 2, "Второй");
    s.zadacha(1, 1);
    // Question 2 has no chosen number, only typed text, which gives the blank Ответ1 beside пять.
    s.attempt(1, 1, 1, {{1, true, 1, "", 10}, {2, false, std::nullopt, "пять", 21}}, {2024, 3, 7},
              3);
    // Question 2 is left out, so Абрамов has an empty cell for it in the matrix.
    s.attempt(2, 2, 1, {{1, false, 3, "", 30}}, {2024, 11, 25}, 1);
  }
  ReportSchool s;
};

// The by-questions figures come from both attempts: question 1 was right once in two, 50%, and
// took (10 + 30) / 2 = 20; question 2 was answered once, wrongly, in 21. In the matrix a wrong
// answer shows the chosen number in brackets, so Абрамов's choice of 3 reads 0 (3), while a typed
// answer reads 0 (0).
TEST_F(ReportCommand, EveryReportPrintsItsGridAsTheTabShowsIt) {
  ASSERT_TRUE(kRussianLocale);
  const std::string q1 = "\"Сколько будет 2+2, если \"\"2\"\" - это два?\"";
  struct Case {
    std::vector<std::string> args;
    std::string csv;
  } cases[] = {
      {{"by-class", s.dir()},
       "ФИО,Оценка,Дата,КП,КН,КП\r\n"
       "Абрамов Олег,1,25.11.2024,0,1,2\r\n"
       "Яковлева Мария,3,07.03.2024,1,1,3\r\n"},
      {{"attempt", s.dir(), "--param", "idans=1"},
       "№,Верность,Ответ1,Ответ2,Время\r\n"
       "1,True,1,,10\r\n"
       "2,False,,пять,21\r\n"},
      {{"by-questions", s.dir(), "--param", "idtema=1", "--param=idklass=1"},
       ",,,\r\n"
       "1," +
           q1 +
           ",50%,20c\r\n"
           "2,Второй,0%,21c\r\n"},
      {{"by-pupil", s.dir(), "--param", "idpupil=1", "--param", "idtema=1"},
       "1," + q1 +
           ",True,1,,10\r\n"
           "2,Второй,False,,пять,21\r\n"},
      {{"matrix", s.dir()},
       ",,1,2\r\n"
       "1,Абрамов Олег,0 (3),\r\n"
       "2,Яковлева Мария,1,0 (0)\r\n"},
  };
  for (const Case& c : cases) {
    Outcome r = report(c.args);
    EXPECT_EQ(r.code, kvestar_db::kExitOk) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, c.csv) << c.args[0];
    EXPECT_EQ(r.err, "");
  }
}

// Each case must end as a usage error with nothing on the output stream. The values "one" and "1;
// DROP" show that a parameter has to be a number as a whole.
TEST_F(ReportCommand, RefusesWhatMakesNoReport) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"grades", s.dir()}, "unknown report \"grades\""},
      {{"attempt", s.dir()}, "attempt needs --param idans=N"},
      {{"by-questions", s.dir(), "--param", "idtema=1"}, "by-questions needs --param idklass=N"},
      {{"attempt", s.dir(), "--param", "idans=one"}, "--param needs NAME=VALUE"},
      {{"attempt", s.dir(), "--param", "idans=1; DROP"}, "--param needs NAME=VALUE"},
      {{"attempt", s.dir(), "--param"}, "--param needs a value"},
      {{"matrix", s.dir(), "--param", "idans=1"}, "matrix takes no parameter idans"},
      {{"matrix", s.dir(), "--csv"}, "unknown option --csv"},
      {{"matrix"}, "1 arguments given"},
      {{}, "0 arguments given"},
  };
  for (const Case& c : cases) {
    Outcome r = report(c.args);
    EXPECT_EQ(r.code, kvestar_db::kExitUsage) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: kvestar-db report NAME DIR"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("by-pupil --param idpupil=N --param idtema=N"), std::string::npos);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(ReportCommand, TheProgramReportsAndFailsWithTheEngineMessage) {
  // The directory loses its last character, the separator that the concatenations below rely on,
  // so the program must take a path without it.
  auto ok = testing_support::run(
      {testing_support::dbTool(), "report", "matrix", s.dir().substr(0, s.dir().size() - 1)});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, ",,1,2\r\n1,Абрамов Олег,0 (3),\r\n2,Яковлева Мария,1,0 (0)\r\n");

  auto missing =
      testing_support::run({testing_support::dbTool(), "report", "by-class", s.dir() + "nowhere"});
  EXPECT_EQ(missing.exitCode, kvestar_db::kExitFailed);
  EXPECT_NE(missing.err.find("nowhere"), std::string::npos) << missing.err;

  // Done last because it damages the database that the matrix run above reads.
  std::remove((s.dir() + "koment.dbf").c_str());
  auto broken = testing_support::run(
      {testing_support::dbTool(), "report", "attempt", s.dir(), "--param", "idans=1"});
  EXPECT_EQ(broken.exitCode, kvestar_db::kExitFailed);
  EXPECT_NE(broken.err.find("koment"), std::string::npos) << broken.err;
  EXPECT_EQ(broken.out, "");
}

}  // namespace
