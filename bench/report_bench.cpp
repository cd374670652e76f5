// The report tabs' whole fills on the demo database, for the class and topic of its assignment:
// the queries each tab runs and the grid it builds from their rows, as "По классу" (the attempt
// list and the answer lines of its first attempt), "По вопросам", "По ученику" (the pupil list
// and the report of a pupil with attempts) and "Все сразу" (the attempt list, and for every
// attempt its answer lines and group lines, as the follow rule loads them).
//
// Each fill runs first as the same query texts over the SQLite copy (native tables, an index per
// tag), then through our datasets over the DBF files, which open their connection inside the
// timed loop as the console does (one per fill). The native side runs twice: "_SQLite" opens
// its database file afresh for each fill, like with like, and "Kept_SQLite" runs on one
// connection kept across the run. x_sqlite is our whole fill (queries and grid) over the fresh
// native queries, x_sqlite_kept over the kept ones. query_ms and grid_ms split our time, and
// grid_x_query is the grid's share: the grid must not be the slow part (at most 1).
#include <benchmark/benchmark.h>

#include <cctype>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_database.h"
#include "desk/model/report_queries.h"
#include "desk/reports/class_results.h"
#include "desk/reports/matrix_report.h"
#include "desk/reports/pupil_report.h"
#include "desk/reports/question_report.h"
#include "shared/data/table_dataset.h"

namespace {

using bench::Clock;
using Params = std::map<std::string, int64_t>;

// The assignment of the demo and a pupil of its class with an attempt at its topic.
struct Target {
  int64_t idtema = 0, idklass = 0, idpupil = 0;
};

const Target& target() {
  static const Target t = [] {
    Target t;
    sqlite3* db = bench::demoSqlite();
    sqlite3_stmt* st = bench::prepare(
        db,
        "SELECT z.TEMA, z.KLASS, (SELECT a.ID_PUPIL FROM answer a JOIN pupils p ON p.IDPUPIL = "
        "a.ID_PUPIL WHERE a.ID_TEMA = z.TEMA AND p.ID_KLASS = z.KLASS LIMIT 1) FROM zadacha z");
    if (sqlite3_step(st) == SQLITE_ROW) {
      t.idtema = sqlite3_column_int64(st, 0);
      t.idklass = sqlite3_column_int64(st, 1);
      t.idpupil = sqlite3_column_int64(st, 2);
    }
    sqlite3_finalize(st);
    if (!t.idtema) throw std::runtime_error("the demo database has no assignment");
    return t;
  }();
  return t;
}

// Runs text natively with its parameters, reading every column of every row; calls each with
// the statement on every row. Returns the rows.
template <typename Each>
int64_t native(sqlite3* db, const char* text, const Params& params, Each each) {
  return bench::readRows(db, text, params, each);
}
int64_t native(sqlite3* db, const char* text, const Params& params) {
  return native(db, text, params, [](sqlite3_stmt*) {});
}

namespace rq = report_queries;

// The native work of each tab, on the connection given.
int64_t nativeByClass(sqlite3* db) {
  int64_t first = -1;
  int64_t rows = native(db, rq::qOcenki, {}, [&](sqlite3_stmt* st) {
    if (first < 0) first = sqlite3_column_int64(st, 0);
  });
  return rows + native(db, rq::qKom, {{"idans", first < 0 ? 0 : first}});
}
int64_t nativeByQuestions(sqlite3* db) {
  const Target& t = target();
  return native(db, rq::qOpoTema, {{"idtema", t.idtema}, {"idklass", t.idklass}});
}
int64_t nativeByPupil(sqlite3* db) {
  const Target& t = target();
  return native(db, rq::qPupil, {{"idklass", t.idklass}}) +
         native(db, rq::qOtoPupil, {{"idpupil", t.idpupil}, {"idtema", t.idtema}});
}
int64_t nativeMatrix(sqlite3* db) {
  const Target& t = target();
  std::vector<int64_t> attempts;
  int64_t rows = native(db, rq::qOcenkiQuik, {{"idklass", t.idklass}, {"idtema", t.idtema}},
                        [&](sqlite3_stmt* st) { attempts.push_back(sqlite3_column_int64(st, 0)); });
  for (int64_t idans : attempts) {
    rows +=
        native(db, rq::qKomQuik, {{"idans", idans}}) + native(db, rq::qKomGrup, {{"idans", idans}});
  }
  return rows;
}

// Our fills, in two timed parts: the queries (run) and the grid from their rows (grid).
struct Fill {
  std::function<void()> run;
  std::function<desk::ReportGrid()> grid;
};

struct Datasets {
  kdata::QueryDataset qOcenki, qKom, qOpoTema, qPupil, qOtoPupil, qOcenkiQuik, qKomQuik, qKomGrup;
  kdata::TableDataset tZadacha;
  std::vector<desk::MatrixAttempt> attempts;
  Datasets() {
    const std::string& dir = bench::demoDir();
    desk::setUpClassResults(qOcenki, qKom);
    desk::setUpQuestionReport(qOpoTema);
    desk::setUpPupilReport(qPupil, qOtoPupil);
    tZadacha.setDirectory(dir);
    tZadacha.setTableName("zadacha.dbf");
    tZadacha.open();
    desk::setUpAssignmentAttempts({qOcenkiQuik, qKomQuik, qKomGrup}, tZadacha);
    for (auto* q :
         {&qOcenki, &qKom, &qOpoTema, &qPupil, &qOtoPupil, &qOcenkiQuik, &qKomQuik, &qKomGrup}) {
      q->setDirectory(dir);
    }
  }
};

Datasets& datasets() {
  static Datasets* d = new Datasets;
  return *d;
}

// The native fill: on a connection opened for it (fresh, as the console opens one per fill) or
// on the one kept across the run.
void runNative(benchmark::State& state, const std::string& work, int64_t (*baseline)(sqlite3*),
               bool fresh) {
  try {
    sqlite3* kept = bench::demoSqlite();
    int64_t rows = 0;
    auto start = Clock::now();
    for (auto _ : state) {
      sqlite3* db = fresh ? bench::openNativeCopy() : kept;
      try {
        rows = baseline(db);
      } catch (...) {
        if (fresh) sqlite3_close(db);
        throw;
      }
      if (fresh) sqlite3_close(db);
    }
    bench::setBaseline(fresh ? work : work + " kept",
                       bench::secondsSince(start) / state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void runFill(benchmark::State& state, const char* work, const Fill& fill) {
  try {
    double querySeconds = 0, gridSeconds = 0;
    int cells = 0;
    int64_t n = 0;
    for (auto _ : state) {
      auto t0 = Clock::now();
      fill.run();
      auto t1 = Clock::now();
      desk::ReportGrid g = fill.grid();
      querySeconds += std::chrono::duration<double>(t1 - t0).count();
      gridSeconds += bench::secondsSince(t1);
      cells = g.rowCount() * g.columnCount();
      benchmark::DoNotOptimize(g);
      ++n;
    }
    bench::reportRatio(state, work, (querySeconds + gridSeconds) / n);
    bench::reportRatio(state, std::string(work) + " kept", (querySeconds + gridSeconds) / n,
                       "x_sqlite_kept");
    state.counters["query_ms"] = querySeconds / n * 1e3;
    state.counters["grid_ms"] = gridSeconds / n * 1e3;
    state.counters["grid_x_query"] = gridSeconds / querySeconds;
    state.counters["cells"] = cells;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_ReportByClass_SQLite(benchmark::State& s) {
  runNative(s, "tab By class", nativeByClass, true);
}
void BM_ReportByClassKept_SQLite(benchmark::State& s) {
  runNative(s, "tab By class", nativeByClass, false);
}
void BM_ReportByClass_Dbf(benchmark::State& s) {
  Datasets& d = datasets();
  runFill(s, "tab By class",
          {[&] { desk::reopenAttempts(d.qOcenki, d.qKom); },
           [&] {
             desk::ReportGrid g = desk::attemptGrid(d.qOcenki);
             benchmark::DoNotOptimize(desk::answerLineGrid(d.qKom));
             return g;
           }});
}

void BM_ReportByQuestions_SQLite(benchmark::State& s) {
  runNative(s, "tab By questions", nativeByQuestions, true);
}
void BM_ReportByQuestionsKept_SQLite(benchmark::State& s) {
  runNative(s, "tab By questions", nativeByQuestions, false);
}
void BM_ReportByQuestions_Dbf(benchmark::State& s) {
  Datasets& d = datasets();
  const Target& t = target();
  runFill(s, "tab By questions",
          {[&] {
             d.qOpoTema.close();
             d.qOpoTema.setParam("idTEMA", t.idtema);
             d.qOpoTema.setParam("idklass", t.idklass);
             d.qOpoTema.open();
           },
           [&] { return desk::questionGrid(desk::readQuestionFigures(d.qOpoTema)); }});
}

void BM_ReportByPupil_SQLite(benchmark::State& s) {
  runNative(s, "tab By pupil", nativeByPupil, true);
}
void BM_ReportByPupilKept_SQLite(benchmark::State& s) {
  runNative(s, "tab By pupil", nativeByPupil, false);
}
void BM_ReportByPupil_Dbf(benchmark::State& s) {
  Datasets& d = datasets();
  const Target& t = target();
  runFill(s, "tab By pupil",
          {[&] {
             desk::runPupilReport(d.qPupil, d.qOtoPupil, {t.idklass, t.idpupil, t.idtema});
           },
           [&] { return desk::pupilGrid(d.qOtoPupil); }});
}

void BM_ReportMatrix_SQLite(benchmark::State& s) { runNative(s, "tab Matrix", nativeMatrix, true); }
void BM_ReportMatrixKept_SQLite(benchmark::State& s) {
  runNative(s, "tab Matrix", nativeMatrix, false);
}
void BM_ReportMatrix_Dbf(benchmark::State& s) {
  Datasets& d = datasets();
  runFill(s, "tab Matrix",
          {[&] {
             d.attempts.clear();
             desk::readMatrixAttempts({d.qOcenkiQuik, d.qKomQuik, d.qKomGrup}, d.attempts);
           },
           [&] { return desk::matrixGrid(d.attempts); }});
}

}  // namespace

BENCHMARK(BM_ReportByClass_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportByClassKept_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportByClass_Dbf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportByQuestions_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportByQuestionsKept_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportByQuestions_Dbf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportByPupil_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportByPupilKept_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportByPupil_Dbf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportMatrix_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportMatrixKept_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportMatrix_Dbf)->Unit(benchmark::kMillisecond);
