// The pupil's client on the demo database: recording one attempt of 30 questions (the key found
// under the lock from the index, one attempt row, 30 answer lines), on the small demo database
// and the run's own in one run (x_small: their ratio, which must stay near 1 however many answer
// lines are stored), and the time from "Да" in the result window to a shown pupil list (tables
// closed and reopened, the assignment re-read, the class's pupils listed). The SQLite baselines
// do the same data work in native tables (recording on both sizes too, so that SQLite's own large /
// small stands beside ours): the same rows in one transaction, and for the pupil
// list a fresh connection reading the assignment and the class's pupils, against the client's
// datasets doing that without a window (the window cycle itself has no baseline). The "Fresh"
// recordings are the pupil's case: one attempt in a process that has just opened the tables,
// against a connection opened for it; the others record in a loop on tables kept open. Every
// recording runs on a copy into which kWarmUp attempts were recorded first (SQLite's on the same
// rows), and cuts its own rows back every kCutBackEvery attempts, outside the timed part.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <chrono>
#include <filesystem>
#include <map>

#include "bench/bench_application.h"
#include "bench/bench_database.h"
#include "pupil/logic/attempt_recorder.h"
#include "pupil/logic/client_session.h"
#include "pupil/windows/pupil_app.h"
#include "pupil/windows/tmain.h"
#include "pupil/windows/trezult.h"
#include "shared/settings.h"
#include "shared/xbase/platform_file.h"
#include "shared/xbase/table.h"

namespace {

using bench::Clock;
using bench::prepare;
namespace fs = std::filesystem;

// Every this many recordings the rows are cut back, outside the timed part, so that a figure is
// taken on the database of the size it names and not on one grown by the benchmark itself.
constexpr int kCutBackEvery = 16;

// Attempts recorded into a copy, and kept, before any is timed. The demo database is built bottom
// up, as a reindex leaves a tag: full leaves, the end of each question number's run of entries
// somewhere in the middle of one. The first attempt splits those 30 leaves, and the cut back
// would keep the trees as that split left them, half the leaves written then lying far apart in
// the file. In a database in use the ends of the runs lie in leaves split off since (so near the
// end of the file and near one another), which is what every attempt but the first few dozen
// after a reindex meets; these attempts take the trees there (about two splits of each of those
// leaves), and the SQLite copies get the same rows.
constexpr int kWarmUp = 64;

pupil::Attempt thirty();

// The attempt and answer-line tables of the demo database of the size copied, so the shared
// one stays, with kWarmUp attempts recorded into them.
const std::string& attemptCopy(const std::string& size) {
  static std::map<std::string, std::string> dirs;
  auto it = dirs.find(size);
  if (it != dirs.end()) return it->second;
  std::string d = bench::scratchDir("pupil-record-" + size);
  for (const auto& e : fs::directory_iterator(bench::demoDirOf(size))) {
    std::string stem = e.path().stem().string();
    for (char& ch : stem) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (stem == "answer" || stem == "koment")
      fs::copy_file(e.path(), d + e.path().filename().string());
  }
  pupil::AttemptRecorder rec;
  rec.open(d);
  for (int i = 0; i < kWarmUp; ++i) {
    rec.begin(thirty());
    rec.write();
  }
  rec.close();
  return dirs.emplace(size, d).first->second;
}

// Takes the rows past `count` out of the table: their index entries removed, the count set back
// and the file cut after the last row kept.
void cutBack(const std::string& dir, const std::string& name, uint32_t count) {
  auto t = xbase::Table::open(dir, name);
  xbase::Table::Lock lock = t->lockTable();
  t->refresh();
  if (t->recordCount() <= count) return;
  xbase::IndexFile& ix = *t->index();
  ix.beginWrite();
  for (uint32_t n = t->recordCount(); n > count; --n) {
    const xbase::Record r = t->read(n);
    for (int tag = 0; tag < static_cast<int>(ix.tags().size()); ++tag) {
      ix.remove(tag, ix.keyOf(tag, r), n);
    }
  }
  ix.endWrite();
  xbase::File f = xbase::File::open(t->path(), xbase::File::Mode::ReadWrite);
  unsigned char c[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                        static_cast<unsigned char>(count >> 16),
                        static_cast<unsigned char>(count >> 24)};
  f.writeAt(4, c, sizeof c);
  const uint64_t end = t->headerLength() + uint64_t(count) * t->fields().recordLength();
  f.truncate(end);
  const char eof = 0x1A;
  f.writeAt(end, &eof, 1);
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

// The SQLite side of an attempt: the key, the attempt row and its 30 lines in one transaction, on
// db, with the statements prepared each time (as a connection opened for one attempt does) unless
// given.
struct NativeAttempt {
  explicit NativeAttempt(sqlite3* db)
      : db(db),
        key(prepare(db, "SELECT max(idkom) FROM koment")),
        attempt(prepare(db,
                        "INSERT INTO answer (idans, id_pupil, id_tema, ocenka, data, nt, nf, kp, "
                        "regim) VALUES (?, 12, 3, 4, '2024-05-20', 24, 6, 31, 1)")),
        line(prepare(db,
                     "INSERT INTO koment (idkom, id_quest, answtrue, nomansw, stransw, \"TIME\", "
                     "kp) VALUES (?, ?, 1, 2, '', 21, 1)")) {}
  ~NativeAttempt() {
    sqlite3_finalize(key);
    sqlite3_finalize(attempt);
    sqlite3_finalize(line);
  }
  NativeAttempt(const NativeAttempt&) = delete;
  NativeAttempt& operator=(const NativeAttempt&) = delete;

  void record() {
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

  sqlite3* db;
  sqlite3_stmt *key, *attempt, *line;
};

// The rows of the SQLite copy of the size as they were before a benchmark: its warm-up attempts
// recorded on the first call (and kept until the end, as in our copies); rows a benchmark adds
// past them are taken out by cutBack.
struct NativeRows {
  explicit NativeRows(const std::string& size) : db(bench::demoSqliteOf(size)) {
    lastLine = largest("SELECT max(rowid) FROM koment");
    lastAttempt = largest("SELECT max(rowid) FROM answer");
    {
      NativeAttempt a(db);
      for (int i = 0; i < kWarmUp; ++i) a.record();
    }
    keptLines = largest("SELECT max(rowid) FROM koment");
    keptAttempts = largest("SELECT max(rowid) FROM answer");
  }
  ~NativeRows() { cutBack(lastLine, lastAttempt); }
  NativeRows(const NativeRows&) = delete;
  NativeRows& operator=(const NativeRows&) = delete;

  void cutBack() { cutBack(keptLines, keptAttempts); }
  void cutBack(int64_t lines, int64_t attempts) {
    bench::exec(db, "DELETE FROM koment WHERE rowid > " + std::to_string(lines));
    bench::exec(db, "DELETE FROM answer WHERE rowid > " + std::to_string(attempts));
  }
  int64_t largest(const char* sql) {
    sqlite3_stmt* st = prepare(db, sql);
    sqlite3_step(st);
    const int64_t v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
  }

  sqlite3* db;
  int64_t lastLine, lastAttempt, keptLines, keptAttempts;
};

// Times one recording per iteration and calls cutBack, outside the timed part, after every
// kCutBackEvery of them; returns the seconds of one. record returns false to end the run (the
// error already given to state).
template <typename Record, typename CutBack>
double timeRecordings(benchmark::State& state, Record record, CutBack cutBack) {
  double timed = 0;
  int n = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!record()) break;
    timed += bench::secondsSince(start);
    if (++n % kCutBackEvery == 0) {
      state.PauseTiming();
      cutBack();
      state.ResumeTiming();
    }
  }
  return timed / state.iterations();
}

// Records attempts into the SQLite copy of the demo database of the size, on one connection kept
// open, cut back as ours are; returns the seconds of one.
double recordSqlite(benchmark::State& state, const std::string& size) {
  NativeRows rows(size);
  NativeAttempt a(rows.db);
  return timeRecordings(
      state,
      [&] {
        a.record();
        return true;
      },
      [&] { rows.cutBack(); });
}

// One attempt as a pupil's machine records it after a pause: a connection opened for it, the key,
// the rows in one transaction, the connection closed. Returns the seconds of one.
double recordSqliteFresh(benchmark::State& state, const std::string& size) {
  NativeRows rows(size);
  const std::string path = bench::nativePathOf(size);
  return timeRecordings(
      state,
      [&] {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
          state.SkipWithError("cannot open the SQLite copy");
          sqlite3_close(db);
          return false;
        }
        bench::exec(db, "PRAGMA synchronous=OFF");
        NativeAttempt(db).record();
        sqlite3_close(db);
        return true;
      },
      [&] { rows.cutBack(); });
}

// SQLite's own figures of the two sizes, so that ours compare with its large / small as well.
void BM_RecordAttempt_SQLiteSmall(benchmark::State& state) {
  bench::setBaseline("record attempt, SQLite, small", recordSqlite(state, "small"));
}

void BM_RecordAttempt_SQLite(benchmark::State& state) {
  const double perOp = recordSqlite(state, bench::benchSize());
  bench::setBaseline("record attempt", perOp);
  bench::reportRatio(state, "record attempt, SQLite, small", perOp, "x_small");
}

void BM_RecordAttemptFresh_SQLiteSmall(benchmark::State& state) {
  bench::setBaseline("record attempt, fresh, SQLite, small", recordSqliteFresh(state, "small"));
}

void BM_RecordAttemptFresh_SQLite(benchmark::State& state) {
  const double perOp = recordSqliteFresh(state, bench::benchSize());
  bench::setBaseline("record attempt, fresh", perOp);
  bench::reportRatio(state, "record attempt, fresh, SQLite, small", perOp, "x_small");
}

// Records attempts into a copy of the demo database of the size; returns the seconds of one.
// With fresh, each attempt is recorded as a pupil's machine records it after a pause: the
// recorder opens the tables for it (no page of theirs cached in the process) and closes them.
double recordAttempts(benchmark::State& state, const std::string& size, bool fresh = false) {
  const std::string& dir = attemptCopy(size);
  const uint32_t attempts = xbase::Table::open(dir, "answer.dbf")->recordCount();
  const uint32_t lines = xbase::Table::open(dir, "koment.dbf")->recordCount();
  auto cutBackRows = [&] {
    cutBack(dir, "answer.dbf", attempts);
    cutBack(dir, "koment.dbf", lines);
  };
  pupil::AttemptRecorder rec;
  if (!fresh) rec.open(dir);
  const pupil::Attempt a = thirty();
  const double perOp = timeRecordings(
      state,
      [&] {
        if (fresh) rec.open(dir);
        rec.begin(a);
        benchmark::DoNotOptimize(rec.write());
        if (fresh) rec.close();
        return true;
      },
      [&] {
        if (!fresh) rec.close();
        cutBackRows();
        if (!fresh) rec.open(dir);
      });
  if (!fresh) rec.close();
  cutBackRows();
  state.counters["stored_lines"] = static_cast<double>(lines);
  return perOp;
}

void BM_RecordAttempt_XbaseSmall(benchmark::State& state) {
  bench::setBaseline("record attempt, small", recordAttempts(state, "small"));
}

void BM_RecordAttempt_Xbase(benchmark::State& state) {
  const double perOp = recordAttempts(state, bench::benchSize());
  bench::reportRatio(state, "record attempt", perOp);
  bench::reportRatio(state, "record attempt, small", perOp, "x_small");
}

void BM_RecordAttemptFresh_XbaseSmall(benchmark::State& state) {
  bench::setBaseline("record attempt, fresh, small", recordAttempts(state, "small", true));
}

void BM_RecordAttemptFresh_Xbase(benchmark::State& state) {
  const double perOp = recordAttempts(state, bench::benchSize(), true);
  bench::reportRatio(state, "record attempt, fresh", perOp);
  bench::reportRatio(state, "record attempt, fresh, small", perOp, "x_small");
}

// A fresh connection, as the client reopens its tables: the assignment, then the names of its
// class's pupils.
void BM_PupilListAfterDa_SQLite(benchmark::State& state) {
  const std::string path = bench::nativePath();
  int64_t bytes = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      state.SkipWithError("cannot open the SQLite copy");
      break;
    }
    sqlite3_stmt* assignment = prepare(db, "SELECT tema, klass, name, regim FROM zadacha LIMIT 1");
    sqlite3_stmt* pupils = prepare(db, "SELECT idpupil, fio FROM pupils WHERE id_klass = ?");
    sqlite3_step(assignment);
    sqlite3_bind_int64(pupils, 1, sqlite3_column_int64(assignment, 1));
    while (sqlite3_step(pupils) == SQLITE_ROW) bytes += sqlite3_column_bytes(pupils, 1);
    sqlite3_finalize(assignment);
    sqlite3_finalize(pupils);
    sqlite3_close(db);
  }
  bench::setBaseline("pupil list data", bench::secondsSince(start) / state.iterations());
  benchmark::DoNotOptimize(bytes);
}

// The same data work through the client's datasets: the tables closed and reopened, the
// assignment read, the class's pupils listed by name (what the list shows).
void BM_PupilListAfterDa_Data(benchmark::State& state) {
  pupil::ClientSession s{QString()};
  s.state.dbDir = QString::fromStdString(bench::demoDir());
  size_t bytes = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    s.closeTables();
    s.openTables();
    for (int i = 0; i < s.tPupils.recordCount(); ++i) {
      s.tPupils.moveTo(i);
      bytes += s.tPupils.asText("fio").size();
    }
  }
  bench::reportRatio(state, "pupil list data", bench::secondsSince(start) / state.iterations());
  state.counters["pupils"] = s.tPupils.recordCount();
  benchmark::DoNotOptimize(bytes);
}

// The window cycle as the pupil waits for it, with no baseline: SQLite shows no window.
void BM_PupilListAfterDa_Client(benchmark::State& state) {
  bench::application();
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
  for (auto _ : state) {
    const int before = list->shownCount();
    list->hide();
    client.rezult->show();
    client.rezult->bYes->click();
    waitShown(before + 1);
  }
  state.counters["pupils"] = client.session().tPupils.recordCount();
  list->hide();
}

}  // namespace

// Two seconds each: the figures of the sizes are compared, and a shared machine makes the short
// runs scatter.
BENCHMARK(BM_RecordAttempt_SQLiteSmall)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RecordAttempt_SQLite)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RecordAttempt_XbaseSmall)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RecordAttempt_Xbase)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RecordAttemptFresh_SQLiteSmall)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RecordAttemptFresh_SQLite)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RecordAttemptFresh_XbaseSmall)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_RecordAttemptFresh_Xbase)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PupilListAfterDa_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PupilListAfterDa_Data)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PupilListAfterDa_Client)->Unit(benchmark::kMillisecond);
