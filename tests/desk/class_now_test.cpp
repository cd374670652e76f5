// ClassNow, the grid of "Класс сейчас": the runs of the progress folder with their states, runs
// that ended shown with their grade for ten minutes, bad files skipped, and "Сбросить".
#include "desk/content/class_now.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "desk/reports/report_grid.h"
#include "tests/shared/data/data_test_support.h"

namespace {

using desk::ClassNow;
using desk::RunLook;
using progress::RunProgress;

constexpr int64_t kNow = 1710504000000;  // the test's "now"
const xbase::Date kToday{2024, 3, 15};

struct Room : ::testing::Test {
  data_test::SchoolDb db;
  progress::ProgressFolder folder{QString::fromStdString(db.dir())};
  Room() {
    db.klassNamed(3, 10, "А");
    db.klassNamed(4, 9, "Б");
  }
  // A run of pupil at question pos of count, written agoS seconds before kNow.
  RunProgress run(int64_t pupil, const QString& fio, const QString& machine, int64_t agoS) {
    RunProgress r;
    r.pupilId = pupil;
    r.fio = fio;
    r.temaId = 1;
    r.temaName = QStringLiteral("Дроби");
    r.regim = 1;
    r.klassId = 3;
    r.machine = machine;
    r.runId = QStringLiteral("run-%1").arg(pupil);
    r.startedMs = kNow - 65000;
    r.writtenMs = kNow - agoS * 1000;
    r.lastAnswerMs = kNow - 12000;
    r.positions.resize(5);
    for (int i = 0; i < 5; ++i) r.positions[i].questNo = i + 1;
    r.pos = 3;
    r.correctCount = 2;
    return r;
  }
  void save(const RunProgress& r) { ASSERT_TRUE(folder.save(r, nullptr)); }
  void attempt(int64_t pupil, int grade, xbase::Date day) {
    db.add("answer.dbf", [&](xbase::Record& rec, xbase::Table& t) {
      rec.setInteger(t.requireField("idans"), pupil * 10);
      rec.setInteger(t.requireField("id_pupil"), pupil);
      rec.setInteger(t.requireField("id_tema"), 1);
      rec.setInteger(t.requireField("ocenka"), grade);
      rec.setDate(t.requireField("data"), day);
    });
  }
  static std::vector<std::string> row(const desk::ReportGrid& g, int r) {
    std::vector<std::string> out;
    for (int c = 0; c < g.columnCount(); ++c) out.push_back(g.cell(r, c));
    return out;
  }
};

TEST_F(Room, EachRunWithItsState) {
  save(run(7, QStringLiteral("Петров Пётр"), QStringLiteral("PC-1"), 3));
  save(run(8, QStringLiteral("Иванова Анна"), QStringLiteral("PC-2"), 121));  // silent 2 min
  RunProgress both = run(9, QStringLiteral("Сидоров Иван"), QStringLiteral("PC-3"), 1);
  both.otherMachine = QStringLiteral("PC-4");
  both.otherWrittenMs = kNow - 30000;
  save(both);
  RunProgress fresh = run(10, QStringLiteral("Юдина Яна"), QStringLiteral("PC-5"), 0);
  fresh.lastAnswerMs = 0;  // no answer yet
  fresh.klassId = 99;      // a class that is not in the table
  save(fresh);
  ClassNow live(db.dir());
  live.refresh(kNow, kToday);
  const desk::ReportGrid g = live.grid();
  ASSERT_EQ(g.rowCount(), 5);
  EXPECT_EQ(row(g, 0),
            (std::vector<std::string>{"Компьютер", "Ученик", "Класс", "Тема", "Вопрос", "Верно",
                                      "Прошло", "Последний ответ", "Состояние"}));
  EXPECT_EQ(row(g, 1), (std::vector<std::string>{"PC-1", "Петров Пётр", " 10А", "Дроби", "3 из 5",
                                                 "2", "1:05", "12", "идёт"}));
  EXPECT_EQ(g.cell(2, 8), "нет связи");
  EXPECT_EQ(g.cell(3, 8), "на двух компьютерах");
  EXPECT_EQ(g.cell(4, 2), "");
  EXPECT_EQ(g.cell(4, 7), "") << "no answer yet";
  EXPECT_EQ(g.cell(4, 8), "идёт");
  // Two minutes after the other machine's last write the run is one machine's again.
  live.refresh(kNow + 91000, kToday);
  EXPECT_EQ(live.rows()[2].look, RunLook::Going);
}

TEST_F(Room, AFinishedRunShowsItsGradeForTenMinutes) {
  save(run(7, QStringLiteral("Петров Пётр"), QStringLiteral("PC-1"), 1));
  save(run(8, QStringLiteral("Иванова Анна"), QStringLiteral("PC-2"), 1));
  ClassNow live(db.dir());
  live.refresh(kNow, kToday);
  ASSERT_EQ(live.rows().size(), 2u);
  // Pupil 7 finished: the file is gone and today's attempt is there (after an older one).
  attempt(7, 2, {2024, 3, 14});
  attempt(7, 4, kToday);
  ASSERT_TRUE(folder.remove(7, 1, nullptr));
  // Pupil 8's file went without an attempt ("Сбросить" at another console): the row goes.
  ASSERT_TRUE(folder.remove(8, 1, nullptr));
  live.refresh(kNow + 2000, kToday);
  ASSERT_EQ(live.rows().size(), 1u);
  EXPECT_EQ(live.rows()[0].pupilId, 7);
  EXPECT_EQ(desk::lookText(live.rows()[0]), QStringLiteral("завершён, оценка 4"));
  EXPECT_EQ(live.grid().cell(1, 4), "5 из 5");
  live.refresh(kNow + 2000 + desk::kFinishedMs - 1000, kToday);
  EXPECT_EQ(live.rows().size(), 1u);
  live.refresh(kNow + 2000 + desk::kFinishedMs, kToday);
  EXPECT_TRUE(live.rows().empty());
  // A new run of the pupil replaces the finished row at once.
  ClassNow again(db.dir());
  save(run(7, QStringLiteral("Петров Пётр"), QStringLiteral("PC-1"), 1));
  again.refresh(kNow, kToday);
  ASSERT_TRUE(folder.remove(7, 1, nullptr));
  again.refresh(kNow + 2000, kToday);
  ASSERT_EQ(again.rows().size(), 1u);
  save(run(7, QStringLiteral("Петров Пётр"), QStringLiteral("PC-9"), 0));
  again.refresh(kNow + 4000, kToday);
  ASSERT_EQ(again.rows().size(), 1u);
  EXPECT_EQ(again.rows()[0].look, RunLook::Going);
  EXPECT_EQ(again.rows()[0].machine, QStringLiteral("PC-9"));
}

TEST_F(Room, BadFilesAreSkippedAndResetRemovesTheFile) {
  save(run(7, QStringLiteral("Петров Пётр"), QStringLiteral("PC-1"), 1));
  QFile half(folder.path() + "/8-1.json");
  ASSERT_TRUE(half.open(QIODevice::WriteOnly));
  half.write(progress::encode(run(8, "x", "PC-2", 1)).left(40));
  half.close();
  QFile foreign(folder.path() + "/readme.txt");
  ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
  foreign.write("not ours");
  foreign.close();
  ClassNow live(db.dir());
  live.refresh(kNow, kToday);
  ASSERT_EQ(live.rows().size(), 1u);
  EXPECT_EQ(live.skipped().size(), 2);
  QString error;
  ASSERT_TRUE(live.reset(live.rows()[0], &error)) << error.toStdString();
  EXPECT_TRUE(live.rows().empty());
  EXPECT_FALSE(QFile::exists(folder.filePath(7, 1)));
  live.refresh(kNow + 2000, kToday);
  EXPECT_TRUE(live.rows().empty()) << "a reset run is not taken for a finished one";
}

TEST_F(Room, NoFolderIsAnEmptyRoom) {
  ClassNow live(db.dir());
  live.refresh(kNow, kToday);
  EXPECT_TRUE(live.rows().empty());
  EXPECT_EQ(live.grid().rowCount(), 1);
  EXPECT_EQ(desk::minutesSeconds(0), QStringLiteral("0:00"));
  EXPECT_EQ(desk::minutesSeconds(3725), QStringLiteral("62:05"));
}

}  // namespace
