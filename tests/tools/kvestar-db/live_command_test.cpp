// kvestar-db live: the grid of "Класс сейчас" as CSV, and its arguments.
#include "tools/kvestar-db/live_command.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <sstream>

#include "shared/progress_file.h"
#include "tests/test_support.h"
#include "tools/kvestar-db/command_line.h"

namespace {

// Saves one run's progress in an empty folder and expects live to print a header and exactly one
// row for it.
TEST(LiveCommand, PrintsTheRunningTestsAsCsv) {
  testing_support::TempDir db;
  progress::RunProgress r;
  r.pupilId = 7;
  // The comma makes the name a quoted cell; no class is set on r, so the cell after it is empty.
  r.fio = QStringLiteral("Петров, Пётр");
  r.temaId = 2;
  r.temaName = QStringLiteral("Дроби");
  r.machine = QStringLiteral("PC-1");
  r.runId = QStringLiteral("x");
  // Starts five seconds back, so the elapsed cell reads about 0:05; the prefix checked below stops
  // at 0:0 and accepts up to 0:09.
  r.startedMs = QDateTime::currentMSecsSinceEpoch() - 5000;
  r.writtenMs = QDateTime::currentMSecsSinceEpoch();
  r.positions.resize(4);
  r.pos = 2;
  r.correctCount = 1;
  ASSERT_TRUE(progress::ProgressFolder(QString::fromStdString(db.path())).save(r, nullptr));
  std::ostringstream out, err;
  ASSERT_EQ(kvestar_db::run({"live", db.path()}, out, err), kvestar_db::kExitOk) << err.str();
  std::istringstream lines(out.str());
  std::string header, row, more;
  std::getline(lines, header);
  std::getline(lines, row);
  EXPECT_EQ(header, "Компьютер,Ученик,Класс,Тема,Вопрос,Верно,Прошло,Последний ответ,Состояние\r");
  // Прошло is 0:05 or a little more on a busy machine; no answer yet, so the next cell is empty.
  const std::string start = "PC-1,\"Петров, Пётр\",,Дроби,2 из 4,1,0:0", end = ",,идёт\r";
  EXPECT_EQ(row.rfind(start, 0), 0u) << row;
  EXPECT_EQ(row.size() - row.rfind(end), end.size()) << row;
  EXPECT_FALSE(std::getline(lines, more));
}

// Usage errors are told from failures: a missing folder argument or an unknown option gives
// kExitUsage, while a well-formed command on a folder that does not exist gives kExitFailed.
TEST(LiveCommand, Arguments) {
  std::ostringstream out, err;
  EXPECT_EQ(kvestar_db::run({"live"}, out, err), kvestar_db::kExitUsage);
  EXPECT_EQ(kvestar_db::run({"live", "/tmp", "--fast"}, out, err), kvestar_db::kExitUsage);
  EXPECT_EQ(kvestar_db::run({"live", "/no/such/folder/"}, out, err), kvestar_db::kExitFailed);
}

}  // namespace
