// The progress file of a running test: the write that follows every answer (a run of 30
// questions, half answered, encoded and written whole through a temporary file and a rename),
// against SQLite keeping the same bytes as one row replaced in one transaction; and a refresh
// of "Класс сейчас" over 30 running tests (the folder read, the class table read for the
// names), against SQLite reading the same 30 rows and the class names.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <chrono>

#include "bench/bench_database.h"
#include "desk/content/class_now.h"
#include "shared/progress_file.h"
#include "shared/schema.h"
#include "shared/xbase/table.h"

namespace {

// Shared by both sides of each comparison, so our files and SQLite's rows hold runs of the same
// length and number.
constexpr int kQuestions = 30;
constexpr int kRunning = 30;

// Builds one half-finished run, the same for each call but for the pupil number and the current
// time. The totals agree with the positions: i = 0 to 14 are answered, i % 3 == 0 marks five of
// them wrong (0, 3, 6, 9, 12), which leaves correctCount 10, and pos is 16, the first question
// without an answer.
progress::RunProgress run(int64_t pupil) {
  progress::RunProgress r;
  r.pupilId = pupil;
  r.fio = QStringLiteral("Константинопольская Александра");
  r.temaId = 12;
  r.temaName = QStringLiteral("Обыкновенные дроби: сложение и вычитание");
  r.regim = 1;
  r.klassId = 1;
  r.machine = QStringLiteral("PC-%1").arg(pupil);
  r.runId = QStringLiteral("3f2c9a4e-5b7d-4e1a-9c0b-2d6e8f1a7b3c");
  r.startedMs = r.writtenMs = r.lastAnswerMs = QDateTime::currentMSecsSinceEpoch();
  for (int i = 0; i < kQuestions; ++i) {
    progress::Position p;
    p.questNo = i + 1;
    p.answered = i < kQuestions / 2;
    if (p.answered) p.chosenNo = 1 + i % 4;
    p.typed = p.answered ? QStringLiteral("числитель") : QString();
    p.seconds = 20 + i;
    p.tries = 1;
    p.correct = i % 3 != 0;
    p.shownCount = 4;
    p.shownOrder = {2, 0, 3, 1, 4};
    r.positions.push_back(p);
  }
  r.pos = kQuestions / 2 + 1;
  r.correctCount = 10;
  r.pressCount = kQuestions / 2;
  r.secondsLeft = 41;
  return r;
}

// The run is encoded once, before the clock starts, so the timed part is SQLite's work alone,
// while BM_ProgressSave also pays for encoding.
void BM_ProgressSave_SQLite(benchmark::State& state) {
  QTemporaryDir tmp;
  sqlite3* db = nullptr;
  sqlite3_open((tmp.path() + "/progress.sqlite").toStdString().c_str(), &db);
  // With no BEGIN around the loop each step commits by itself: a rollback journal is made and
  // deleted, and the data synced, for every save.
  bench::exec(db,
              "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
              "CREATE TABLE progress(name TEXT PRIMARY KEY, body BLOB)");
  // The key is constant, so each pass replaces the same row and the table stays at one row.
  sqlite3_stmt* st = bench::prepare(db, "INSERT OR REPLACE INTO progress VALUES ('7-12.json', ?)");
  const QByteArray bytes = progress::encode(run(7));
  const auto start = bench::Clock::now();
  for (auto _ : state) {
    // SQLITE_STATIC makes SQLite keep the pointer without copying; bytes is not changed and
    // outlives the statement.
    sqlite3_bind_blob(st, 1, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    sqlite3_step(st);
    // A statement that has been stepped must be reset before it takes a new binding.
    sqlite3_reset(st);
  }
  bench::setBaseline("progress save", bench::secondsSince(start) / state.iterations());
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void BM_ProgressSave(benchmark::State& state) {
  QTemporaryDir tmp;
  const progress::ProgressFolder folder(tmp.path() + "/");
  progress::RunProgress r = run(7);
  const auto start = bench::Clock::now();
  for (auto _ : state) {
    r.writtenMs += 1000;  // encoded afresh each time, as the client does
    if (!folder.save(r, nullptr)) state.SkipWithError("the progress file was not written");
  }
  bench::reportRatio(state, "progress save", bench::secondsSince(start) / state.iterations());
}

// A database with its class table, and kRunning progress files.
struct Room {
  // Must stay declared before dir, whose initializer reads its path. The folder is deleted with
  // the Room, so the Room has to outlive whatever reads from it.
  QTemporaryDir tmp;
  std::string dir = tmp.path().toStdString() + "/";
  Room() {
    schema::createMissingTables(dir, [](const std::string&) {});
    auto klass = xbase::Table::open(dir, "klass.dbf");
    // The same 40 rows as the SQLite side's klass: num runs from 1 to 11, so i = 10 gives 11 and i
    // = 11 gives 1 again.
    for (int i = 1; i <= 40; ++i) {
      xbase::Record k = klass->blankRecord();
      k.setInteger(klass->requireField("idklass"), i);
      k.setInteger(klass->requireField("num"), 1 + i % 11);
      k.setText(klass->requireField("bukva"), "А");
      klass->append(k);
    }
    const progress::ProgressFolder folder(QString::fromStdString(dir));
    // The result of save is not looked at here; a run that was not written shows up as a short row
    // count in BM_ClassNowRefresh.
    for (int p = 1; p <= kRunning; ++p) folder.save(run(p), nullptr);
  }
};

void BM_ClassNowRefresh_SQLite(benchmark::State& state) {
  QTemporaryDir tmp;
  sqlite3* db = nullptr;
  sqlite3_open((tmp.path() + "/room.sqlite").toStdString().c_str(), &db);
  bench::exec(db,
              "CREATE TABLE progress(name TEXT PRIMARY KEY, body BLOB);"
              "CREATE TABLE klass(idklass INTEGER PRIMARY KEY, num INTEGER, bukva TEXT)");
  // One transaction for the whole filling, which would otherwise commit once per row.
  bench::exec(db, "BEGIN");
  for (int p = 1; p <= kRunning; ++p) {
    const QByteArray bytes = progress::encode(run(p));
    sqlite3_stmt* ins = bench::prepare(db, "INSERT INTO progress VALUES (?, ?)");
    sqlite3_bind_int(ins, 1, p);
    sqlite3_bind_blob(ins, 2, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_finalize(ins);
  }
  for (int i = 1; i <= 40; ++i) {
    bench::exec(db, "INSERT INTO klass VALUES (" + std::to_string(i) + ", " +
                        std::to_string(1 + i % 11) + ", 'А')");
  }
  bench::exec(db, "COMMIT");
  // Both statements are prepared once and reset after each pass, so preparing them is not in the
  // figure.
  sqlite3_stmt* rows = bench::prepare(db, "SELECT body FROM progress ORDER BY name");
  sqlite3_stmt* names = bench::prepare(db, "SELECT idklass, num, bukva FROM klass");
  const auto start = bench::Clock::now();
  for (auto _ : state) {
    int64_t seen = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
      // The blob's memory is valid only until the next step, so it is copied before decoding.
      const QByteArray body(static_cast<const char*>(sqlite3_column_blob(rows, 0)),
                            sqlite3_column_bytes(rows, 0));
      // Decoding is timed too, as a refresh needs the runs and not just their bytes. With all 30
      // decoded and the class numbers adding up to 233, seen ends at 263.
      seen += progress::decode(body, nullptr) ? 1 : 0;
    }
    sqlite3_reset(rows);
    while (sqlite3_step(names) == SQLITE_ROW) seen += sqlite3_column_int(names, 1);
    sqlite3_reset(names);
    benchmark::DoNotOptimize(seen);
  }
  bench::setBaseline("class now refresh", bench::secondsSince(start) / state.iterations());
  // Statements are finalized first, because sqlite3_close refuses a connection that still has any.
  sqlite3_finalize(rows);
  sqlite3_finalize(names);
  sqlite3_close(db);
}

void BM_ClassNowRefresh(benchmark::State& state) {
  Room room;
  desk::ClassNow live(room.dir);
  const xbase::Date today{2027, 1, 1};
  const auto start = bench::Clock::now();
  for (auto _ : state) {
    live.refresh(QDateTime::currentMSecsSinceEpoch(), today);
    // A refresh that missed some files would look faster than it is, so the count is checked on
    // each pass.
    if (live.rows().size() != kRunning) state.SkipWithError("not every run was read");
  }
  bench::reportRatio(state, "class now refresh", bench::secondsSince(start) / state.iterations());
}

}  // namespace

// Benchmarks run in the order registered: each SQLite one comes first, since it sets the baseline
// that the next one's ratio is taken against.
BENCHMARK(BM_ProgressSave_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassNowRefresh_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassNowRefresh)->Unit(benchmark::kMillisecond);
