// The pupil's client on the demo database: recording one attempt of 30 questions (the key found
// under the lock from the index, one attempt row, 30 answer lines), which must not grow with
// the answer lines already stored, and the time from "Да" in the result window to a shown pupil
// list (tables closed and reopened, the assignment re-read, the class's pupils listed). The
// SQLite baseline does the same rows in native tables.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <chrono>
#include <filesystem>

#include "bench/bench_database.h"
#include "pupil/logic/attempt_recorder.h"
#include "pupil/windows/pupil_app.h"
#include "pupil/windows/tmain.h"
#include "pupil/windows/trezult.h"
#include "shared/settings.h"
#include "shared/xbase/table.h"

namespace {

using bench::Clock;
using bench::prepare;
namespace fs = std::filesystem;

// The attempt and answer-line tables of the demo database copied, so the shared one stays.
const std::string& attemptCopy() {
  static const std::string dir = [] {
    std::string d = bench::scratchDir("pupil-record");
    for (const auto& e : fs::directory_iterator(bench::demoDir())) {
      std::string stem = e.path().stem().string();
      for (char& ch : stem) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      if (stem == "answer" || stem == "koment")
        fs::copy_file(e.path(), d + e.path().filename().string());
    }
    return d;
  }();
  return dir;
}

pupil::Attempt thirty() {
  pupil::Attempt a;
  a.pupilId = 12;
  a.temaId = 3;
  a.grade = 4;
  a.date = xbase::Date{2024, 5, 20};
  a.nt = 24;
  a.nf = 6;
  a.kp = 31;
  a.regim = 1;
  for (int i = 1; i <= 30; ++i) a.lines.push_back({i, i % 5 != 0, i % 4 + 1, "", 20 + i, 1});
  return a;
}

void BM_RecordAttempt_SQLite(benchmark::State& state) {
  sqlite3* db = bench::demoSqlite();
  sqlite3_stmt* top = prepare(db, "SELECT max(rowid) FROM koment");
  sqlite3_step(top);
  const int64_t lastLine = sqlite3_column_int64(top, 0);
  sqlite3_finalize(top);
  top = prepare(db, "SELECT max(rowid) FROM answer");
  sqlite3_step(top);
  const int64_t lastAttempt = sqlite3_column_int64(top, 0);
  sqlite3_finalize(top);
  sqlite3_stmt* key = prepare(db, "SELECT max(idkom) FROM koment");
  sqlite3_stmt* attempt =
      prepare(db,
              "INSERT INTO answer (idans, id_pupil, id_tema, ocenka, data, nt, nf, kp, regim) "
              "VALUES (?, 12, 3, 4, '2024-05-20', 24, 6, 31, 1)");
  sqlite3_stmt* line =
      prepare(db,
              "INSERT INTO koment (idkom, id_quest, answtrue, nomansw, stransw, \"TIME\", kp) "
              "VALUES (?, ?, 1, 2, '', 21, 1)");
  auto start = Clock::now();
  for (auto _ : state) {
    bench::exec(db, "BEGIN IMMEDIATE");
    sqlite3_step(key);
    const int64_t k = sqlite3_column_int64(key, 0) + 1;
    sqlite3_reset(key);
    sqlite3_bind_int64(attempt, 1, k);
    sqlite3_step(attempt);
    sqlite3_reset(attempt);
    for (int i = 1; i <= 30; ++i) {
      sqlite3_bind_int64(line, 1, k);
      sqlite3_bind_int64(line, 2, i);
      sqlite3_step(line);
      sqlite3_reset(line);
    }
    bench::exec(db, "COMMIT");
  }
  bench::setBaseline("record attempt", bench::secondsSince(start) / state.iterations());
  sqlite3_finalize(key);
  sqlite3_finalize(attempt);
  sqlite3_finalize(line);
  bench::exec(db, "DELETE FROM koment WHERE rowid > " + std::to_string(lastLine));
  bench::exec(db, "DELETE FROM answer WHERE rowid > " + std::to_string(lastAttempt));
}

void BM_RecordAttempt_Xbase(benchmark::State& state) {
  const std::string& dir = attemptCopy();
  pupil::AttemptRecorder rec;
  rec.open(dir);
  const pupil::Attempt a = thirty();
  auto start = Clock::now();
  for (auto _ : state) {
    rec.begin(a);
    benchmark::DoNotOptimize(rec.write());
  }
  const double perOp = bench::secondsSince(start) / state.iterations();
  bench::reportRatio(state, "record attempt", perOp);
  state.counters["stored_lines"] =
      static_cast<double>(xbase::Table::open(dir, "koment.dbf")->recordCount());
}

// One application for the run, offscreen unless a display is there.
QApplication& application() {
  static int argc = 1;
  static char name[] = "kvestar-bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return a;
  }();
  return *app;
}

void BM_PupilListAfterDa_SQLite(benchmark::State& state) {
  sqlite3* db = bench::demoSqlite();
  sqlite3_stmt* assignment = prepare(db, "SELECT tema, klass, name, regim FROM zadacha LIMIT 1");
  sqlite3_stmt* pupils = prepare(db, "SELECT idpupil, fio FROM pupils WHERE id_klass = ?");
  int64_t rows = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    sqlite3_step(assignment);
    const int64_t klass = sqlite3_column_int64(assignment, 1);
    sqlite3_reset(assignment);
    sqlite3_bind_int64(pupils, 1, klass);
    while (sqlite3_step(pupils) == SQLITE_ROW) ++rows;
    sqlite3_reset(pupils);
  }
  bench::setBaseline("pupil list", bench::secondsSince(start) / state.iterations());
  benchmark::DoNotOptimize(rows);
  sqlite3_finalize(assignment);
  sqlite3_finalize(pupils);
}

void BM_PupilListAfterDa_Client(benchmark::State& state) {
  application();
  const std::string config = bench::scratchDir("pupil-settings");
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                     QString::fromStdString(config + "system"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromStdString(config + "user"));
  settings::setValue(settings::kDatabaseDir, QString::fromStdString(bench::demoDir()));
  pupil::PupilServices services;
  services.pendingFolder = QString::fromStdString(config + "kept");  // none of the user's own
  pupil::PupilApp client(services);
  pupil::Tmain* list = client.mainWindow;
  auto waitShown = [&](int count) {
    while (list->shownCount() < count) QApplication::processEvents();
  };
  list->show();
  waitShown(1);
  if (client.session().tPupils.recordCount() == 0) state.SkipWithError("no pupils listed");
  auto start = Clock::now();
  for (auto _ : state) {
    const int before = list->shownCount();
    list->hide();
    client.rezult->show();
    client.rezult->bYes->click();
    waitShown(before + 1);
  }
  bench::reportRatio(state, "pupil list", bench::secondsSince(start) / state.iterations());
  state.counters["pupils"] = client.session().tPupils.recordCount();
  list->hide();
}

}  // namespace

BENCHMARK(BM_RecordAttempt_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordAttempt_Xbase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PupilListAfterDa_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PupilListAfterDa_Client)->Unit(benchmark::kMillisecond);
