// "kvestar-db report": the console's report grids printed as CSV, the workbooks --xls and --xlsx
// write (read back by python3-xlrd and python3-openpyxl), and the arguments refused.
#include "tools/kvestar-db/report_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "desk/model/tdata.h"
#include "desk/reports/book/cell_book.h"
#include "desk/reports/group_report.h"
#include "desk/reports/topic_sheet.h"
#include "tests/desk/report_school.h"
#include "tests/test_support.h"
#include "tools/kvestar-db/command_line.h"
#include "tools/kvestar-db/csv_writer.h"

namespace {

using report_test::ReportSchool;
using testing_support::TempDir;

const char* kPython = "/usr/bin/python3";

// These tests run as a Russian school machine does (the child processes inherit it); dates print
// as DD.MM.YYYY under any locale (ByClassUnderTheCLocale).
const bool kRussianLocale = [] { return setenv("LC_ALL", "ru_RU.UTF-8", 1) == 0; }();

struct Outcome {
  int code;
  std::string out, err;
};

Outcome report(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  std::vector<std::string> all = {"report"};
  all.insert(all.end(), args.begin(), args.end());
  int code = kvestar_db::run(all, out, err);
  return {code, out.str(), err.str()};
}

class ReportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    s.klassNamed(1, 7, "А");
    s.pupil(1, 1, "Яковлева Мария");
    s.pupil(2, 1, "Абрамов Олег");
    s.tema(1, "Дроби");
    s.question(1, 1, "Сколько будет 2+2, если \"2\" - это два?");
    s.question(1, 2, "Второй");
    s.zadacha(1, 1);
    s.attempt(1, 1, 1, {{1, true, 1, "", 10}, {2, false, std::nullopt, "пять", 21}}, {2024, 3, 7},
              3);
    s.attempt(2, 2, 1, {{1, false, 3, "", 30}}, {2024, 11, 25}, 1);
  }
  ReportSchool s;
};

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

// The tool as an administrator runs it on a server whose locale is C: the same dates.
TEST_F(ReportCommand, ByClassUnderTheCLocale) {
  auto r = testing_support::run({"/usr/bin/env", "LANG=C", "LC_ALL=C", "LC_TIME=C",
                                 testing_support::dbTool(), "report", "by-class", s.dir()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "ФИО,Оценка,Дата,КП,КН,КП\r\n"
            "Абрамов Олег,1,25.11.2024,0,1,2\r\n"
            "Яковлева Мария,3,07.03.2024,1,1,3\r\n");
}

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
  auto ok = testing_support::run(
      {testing_support::dbTool(), "report", "matrix", s.dir().substr(0, s.dir().size() - 1)});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out, ",,1,2\r\n1,Абрамов Олег,0 (3),\r\n2,Яковлева Мария,1,0 (0)\r\n");

  auto missing =
      testing_support::run({testing_support::dbTool(), "report", "by-class", s.dir() + "nowhere"});
  EXPECT_EQ(missing.exitCode, kvestar_db::kExitFailed);
  EXPECT_NE(missing.err.find("nowhere"), std::string::npos) << missing.err;

  std::remove((s.dir() + "koment.dbf").c_str());
  auto broken = testing_support::run(
      {testing_support::dbTool(), "report", "attempt", s.dir(), "--param", "idans=1"});
  EXPECT_EQ(broken.exitCode, kvestar_db::kExitFailed);
  EXPECT_NE(broken.err.find("koment"), std::string::npos) << broken.err;
  EXPECT_EQ(broken.out, "");
}

bool pythonHas(const char* module) {
  return QFileInfo(QString::fromUtf8(kPython)).isExecutable() &&
         testing_support::run({kPython, "-c", std::string("import ") + module}).exitCode == 0;
}

// The book's used range as CSV, row 1 first, as the console's book holds it.
std::string bookCsv(const book::CellBook& b) {
  std::ostringstream out;
  kvestar_db::CsvWriter w(out);
  for (int r = 1; r <= b.rowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 1; c <= b.columnCount(); ++c) row.push_back(b.text(r, c).toStdString());
    w.writeRow(row);
  }
  return out.str();
}

// The lines read_book.py prints for a book holding grid (cell (i, j) at row i + 1, column j + 1):
// whole numbers as numbers, other texts as texts, empty cells left out.
std::vector<std::string> expectedCells(const desk::ReportGrid& grid) {
  std::vector<std::string> out;
  for (int r = 0; r < grid.rowCount(); ++r) {
    for (int c = 0; c < grid.columnCount(); ++c) {
      const std::string& text = grid.cell(r, c);
      if (text.empty()) continue;
      const QString cell = QString::fromStdString(text);
      const bool number = book::wholeNumber(cell) || book::decimalNumber(cell);
      std::string value = text;
      if (book::decimalNumber(cell)) {
        // As the reader prints a number: a point, no trailing zeros, a whole one as digits.
        value = QString(cell).replace(',', '.').toStdString();
        value.erase(value.find_last_not_of('0') + 1);
        if (value.back() == '.') value.pop_back();
        if (value == "-0") value = "0";
      }
      out.push_back(std::to_string(r + 1) + "\t" + std::to_string(c + 1) + "\t" +
                    (number ? "n" : "s") + "\t" + value);
    }
  }
  return out;
}

std::vector<std::string> readBack(const std::string& how, const std::string& file) {
  auto r = testing_support::run({kPython, KVESTAR_READ_BOOK, how, file});
  EXPECT_EQ(r.exitCode, 0) << how << " could not read " << file << ":\n" << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#sheet\t", 0) != 0) lines.push_back(line);
  }
  return lines;
}

// Parallel 10 (classes " 10А" with two attempts and " 10Б" with one) at topic 1 of three
// questions in groups 1, 1 and 2; the assignment is topic 1 for " 10А".
class ReportBook : public ::testing::Test {
 protected:
  void SetUp() override {
    s.parallelTen();
    s.zadacha(1, 2);
  }
  report_test::ReportSchool s;
};

TEST_F(ReportBook, GroupsAndTopicPrintWhatTheConsoleBuilds) {
  desk::Tdata data;
  data.openAll(s.dir());
  std::ostringstream groups;
  kvestar_db::writeReportCsv(desk::buildGroupGrid(desk::readGroupAttempts(data)), groups);
  book::CellBook sheet;
  desk::chooseParallel(data, "10");
  data.tTemaO.first();
  desk::fillTopicSheet(desk::readTopicClasses(data), sheet);
  ASSERT_FALSE(sheet.isEmpty());

  struct Case {
    std::vector<std::string> args;
    std::string csv;
    std::string pupilRow;  // the first pupil's row, as a teacher checks it by hand
  } cases[] = {
      // Аверин: group 1 one of two right, group 2 right, two of three in all.
      {{"groups", s.dir()}, groups.str(), "1,Аверин Пётр,50,100,67,"},
      // Аверин's lines in question order: 1 right, 2 wrong, 3 right.
      {{"topic", s.dir(), "--param", "idtema=1", "--param", "paralel=10"},
       bookCsv(sheet),
       "1,Аверин Пётр,1,0,1\r\n"},
  };
  for (const Case& c : cases) {
    Outcome r = report(c.args);
    EXPECT_EQ(r.code, kvestar_db::kExitOk) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, c.csv) << c.args[0];
    EXPECT_NE(r.out.find("\r\n" + c.pupilRow), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // The item analysis of the parallel, worked by hand: scores 1, 2, 3; k = 1; question 1 right
  // in 2 of 3 (D = 1 - 0, r = 1/2), question 2 in 1 of 3 (D = 1, r = 1/2), question 3 by all;
  // no answers offered, none chosen, no seconds recorded. Mean 2, σ = sqrt(2/3), KR-20 =
  // 3/2 * (1 - (4/9) / (2/3)) = 0.5, error sqrt(2/3) * sqrt(0.5) = 0.58.
  Outcome items = report({"items", s.dir(), "--param", "idtema=1", "--param", "paralel=10"});
  EXPECT_EQ(items.code, kvestar_db::kExitOk) << items.err;
  EXPECT_EQ(items.out,
            "№,Вопрос,Ответов,Решили %,D,r,1,2,3,4,5,Нет ответа,Время с,Замечание\r\n"
            "1,Вопрос 1,3,67,\"1,00\",\"0,50\",,,,,,100,0,\r\n"
            "2,Вопрос 2,3,33,\"1,00\",\"0,50\",,,,,,100,0,\r\n"
            "3,Вопрос 3,3,100,\"0,00\",,,,,,,100,0,слишком лёгкий\r\n"
            "\r\n"
            "Попыток,3\r\n"
            "Средний балл,\"2,0\"\r\n"
            "Стандартное отклонение,\"0,8\"\r\n"
            "Надёжность (KR-20),\"0,50\"\r\n"
            "Ошибка измерения,\"0,6\"\r\n");
  // Without a class or a parallel: the assignment's class " 10А", two attempts.
  Outcome assigned = report({"items", s.dir(), "--param", "idtema=1"});
  EXPECT_NE(assigned.out.find("\r\nПопыток,2\r\n"), std::string::npos) << assigned.out;
  Outcome klass = report({"items", s.dir(), "--param", "idtema=1", "--param", "idklass=1"});
  EXPECT_NE(klass.out.find("\r\nПопыток,1\r\n"), std::string::npos) << klass.out;

  // A parallel without classes gives an empty book: nothing printed.
  Outcome none = report({"topic", s.dir(), "--param", "idtema=1", "--param", "paralel=3"});
  EXPECT_EQ(none.code, kvestar_db::kExitOk) << none.err;
  EXPECT_EQ(none.out, "");
}

// Every report's --xls and --xlsx file holds the cells of the grid it prints, numbers as numbers.
TEST_F(ReportBook, EveryReportWritesTheFileTheConsoleSaves) {
  const bool xlrd = pythonHas("xlrd"), openpyxl = pythonHas("openpyxl");
  if (!xlrd && !openpyxl) GTEST_SKIP() << "neither python3-xlrd nor python3-openpyxl is installed";
  TempDir out;
  const std::vector<std::vector<std::string>> reports = {
      {"by-class", s.dir()},
      {"attempt", s.dir(), "--param", "idans=1"},
      {"by-questions", s.dir(), "--param", "idtema=1", "--param", "idklass=2"},
      {"by-pupil", s.dir(), "--param", "idpupil=2", "--param", "idtema=1"},
      {"matrix", s.dir()},
      {"groups", s.dir()},
      {"topic", s.dir(), "--param", "idtema=1", "--param", "paralel=10"},
      {"items", s.dir(), "--param", "idtema=1", "--param", "paralel=10"},
  };
  for (const auto& args : reports) {
    Outcome shown = report(args);
    ASSERT_EQ(shown.code, kvestar_db::kExitOk) << args[0] << ": " << shown.err;
    // The grid again, through the console's builders, to know which cells the file must hold.
    desk::ReportGrid grid;
    for (const kvestar_db::ReportKind& k : kvestar_db::reportKinds()) {
      if (k.name != args[0]) continue;
      kvestar_db::ReportRequest request{s.dir(), {}};
      for (size_t i = 2; i + 1 < args.size(); i += 2) {
        const std::string& p = args[i + 1];
        request.params[p.substr(0, p.find('='))] = std::stoll(p.substr(p.find('=') + 1));
      }
      grid = k.build(request);
    }
    ASSERT_GT(grid.rowCount(), 0) << args[0];
    std::ostringstream csv;
    for (const kvestar_db::ReportKind& k : kvestar_db::reportKinds()) {
      if (k.name == args[0]) (k.csv ? k.csv : kvestar_db::writeReportCsv)(grid, csv);
    }
    ASSERT_EQ(csv.str(), shown.out) << args[0];
    const auto cells = expectedCells(grid);
    for (const auto& [option, reader, present] :
         {std::tuple{"--xls", "xlrd", xlrd}, std::tuple{"--xlsx", "openpyxl", openpyxl}}) {
      if (!present) continue;
      const std::string file = out.file(args[0] + "." + std::string(option).substr(2));
      auto withFile = args;
      withFile.insert(withFile.end(), {option, file});
      Outcome r = report(withFile);
      EXPECT_EQ(r.code, kvestar_db::kExitOk) << args[0] << option << ": " << r.err;
      EXPECT_EQ(r.out, "") << "a file output prints nothing";
      EXPECT_EQ(readBack(reader, file), cells) << args[0] << " " << option;
    }
  }
  if (xlrd) {
    // The group report's headings and a percentage, by cell, as a teacher opens the file.
    const auto lines = readBack("xlrd", out.file("groups.xls"));
    for (const char* cell : {"1\t2\ts\tНомер группы", "2\t2\ts\tк-во вопросов",
                             "3\t2\ts\tАверин Пётр", "3\t5\tn\t67"}) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), cell), lines.end()) << cell;
    }
  }
}

TEST_F(ReportBook, MissingParametersAndUnwritableFilesAreRefused) {
  struct Usage {
    std::vector<std::string> args;
    const char* says;
  } usages[] = {
      {{"topic", s.dir(), "--param", "idtema=1"}, "topic needs --param paralel=N"},
      {{"topic", s.dir(), "--param", "paralel=10"}, "topic needs --param idtema=N"},
      {{"groups", s.dir(), "--param", "idtema=1"}, "groups takes no parameter idtema"},
      {{"groups", s.dir(), "--xls"}, "the option --xls needs a value"},
      {{"items", s.dir()}, "items needs --param idtema=N"},
      {{"items", s.dir(), "--param", "idtema=1", "--param", "idklass=2", "--param", "paralel=10"},
       "items takes one of idklass or paralel, not both"},
  };
  for (const Usage& c : usages) {
    Outcome r = report(c.args);
    EXPECT_EQ(r.code, kvestar_db::kExitUsage) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("topic --param idtema=N --param paralel=N"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--xlsx FILE"), std::string::npos) << r.err;
  }
  TempDir out;
  const std::string noFolder = out.file("нет такой папки/отчет.xls");
  const std::string aFolder = out.path();  // a folder where the file should be
  // Not regular files: never replaced (as root the book once took the place of /dev/full).
  const std::string pipe = out.file("pipe.xls"), device = out.file("device.xls");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/full", device);
  struct Failure {
    std::vector<std::string> args;
    std::string file;
  } failures[] = {
      {{"groups", s.dir(), "--xls", noFolder}, noFolder},
      {{"matrix", s.dir(), "--xlsx=" + noFolder + "x"}, noFolder + "x"},
      {{"topic", s.dir(), "--param", "idtema=1", "--param", "paralel=10", "--xls", aFolder},
       aFolder},
      {{"groups", s.dir(), "--xls", pipe}, pipe},
      {{"matrix", s.dir(), "--xlsx", device}, device},
  };
  for (const Failure& c : failures) {
    auto r = testing_support::run([&] {
      std::vector<std::string> all = {testing_support::dbTool(), "report"};
      all.insert(all.end(), c.args.begin(), c.args.end());
      return all;
    }());
    EXPECT_EQ(r.exitCode, kvestar_db::kExitFailed) << c.file << ": " << r.err;
    EXPECT_NE(r.err.find(c.file.substr(0, c.file.find_last_not_of('/') + 1)), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(noFolder)));
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_TRUE(std::filesystem::is_symlink(device));
}

}  // namespace
