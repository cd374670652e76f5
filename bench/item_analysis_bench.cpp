// The item analysis ("Анализ заданий") of a parallel on the demo database: the topic of its
// assignment, for every class of the assigned class's parallel, as "Выполнить" runs it.
//
// The baseline reads the same rows natively: the same query texts (the topic's questions, the
// classes of the parallel, and for each class the first attempts with their answer lines) over
// the SQLite copy, every column of every row. "_SQLite" opens its database file for each report,
// as our report opens one connection for its whole read; "Kept_SQLite" keeps one across the
// run. x_sqlite is our whole report (reading the rows and building the grid and summary) over
// the fresh native read, x_sqlite_kept over the kept one; build_ms is the arithmetic's part.
#include <benchmark/benchmark.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_database.h"
#include "desk/model/report_queries.h"
#include "desk/reports/item_analysis.h"

namespace {

using bench::Clock;

// The assigned topic and the parallel of the assigned class.
struct Target {
  int64_t idtema = 0, paralel = 0;
};

const Target& target() {
  static const Target t = [] {
    Target t;
    sqlite3_stmt* st = bench::prepare(bench::demoSqlite(),
                                      "SELECT z.TEMA, k.NUM FROM zadacha z JOIN klass k ON "
                                      "k.IDKLASS = z.KLASS");
    if (sqlite3_step(st) == SQLITE_ROW) {
      t.idtema = sqlite3_column_int64(st, 0);
      t.paralel = sqlite3_column_int64(st, 1);
    }
    sqlite3_finalize(st);
    if (!t.idtema) throw std::runtime_error("the demo database has no assignment");
    return t;
  }();
  return t;
}

// The rows of the report, natively: the answer lines of the population, the questions and the
// classes counted in.
int64_t nativeRows(sqlite3* db) {
  namespace rq = report_queries;
  const Target& t = target();
  std::vector<int64_t> classes;
  int64_t rows =
      bench::readRows(db, rq::qItemQuestions, {{"idtema", t.idtema}}, [](sqlite3_stmt*) {});
  rows += bench::readRows(db, rq::tKlassO, {{"paralel", t.paralel}}, [&](sqlite3_stmt* st) {
    classes.push_back(sqlite3_column_int64(st, 0));
  });
  for (int64_t idklass : classes) {
    rows += bench::readRows(db, rq::qItemLines, {{"idklass", idklass}, {"idtema", t.idtema}},
                            [](sqlite3_stmt*) {});
  }
  return rows;
}

void runNative(benchmark::State& state, bool fresh) {
  try {
    target();  // the databases are made before the clock starts
    sqlite3* kept = bench::demoSqlite();
    int64_t rows = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
      sqlite3* db = fresh ? bench::openNativeCopy() : kept;
      try {
        rows = nativeRows(db);
      } catch (...) {
        if (fresh) sqlite3_close(db);
        throw;
      }
      if (fresh) sqlite3_close(db);
    }
    bench::setBaseline(fresh ? "item analysis" : "item analysis kept",
                       bench::secondsSince(start) / static_cast<double>(state.iterations()));
    state.counters["rows"] = static_cast<double>(rows);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_ItemAnalysisParallel_SQLite(benchmark::State& s) { runNative(s, true); }
void BM_ItemAnalysisParallelKept_SQLite(benchmark::State& s) { runNative(s, false); }

void BM_ItemAnalysisParallel_Dbf(benchmark::State& state) {
  try {
    const Target& t = target();
    const desk::ItemScope scope{desk::ItemScope::Parallel, t.paralel};
    double readSeconds = 0, buildSeconds = 0;
    size_t attempts = 0, items = 0;
    for (auto _ : state) {
      const auto t0 = Clock::now();
      const desk::ItemRows rows = desk::readItemRows(bench::demoDir(), t.idtema, scope);
      const auto t1 = Clock::now();
      desk::ItemReport report = desk::buildItemReport(rows);
      buildSeconds += bench::secondsSince(t1);
      readSeconds += std::chrono::duration<double>(t1 - t0).count();
      attempts = rows.attempts.size();
      items = static_cast<size_t>(report.items.rowCount() - 1);
      benchmark::DoNotOptimize(report);
    }
    const double n = static_cast<double>(state.iterations());
    bench::reportRatio(state, "item analysis", (readSeconds + buildSeconds) / n);
    bench::reportRatio(state, "item analysis kept", (readSeconds + buildSeconds) / n,
                       "x_sqlite_kept");
    state.counters["read_ms"] = readSeconds / n * 1e3;
    state.counters["build_ms"] = buildSeconds / n * 1e3;
    state.counters["attempts"] = static_cast<double>(attempts);
    state.counters["items"] = static_cast<double>(items);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

}  // namespace

BENCHMARK(BM_ItemAnalysisParallel_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemAnalysisParallelKept_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemAnalysisParallel_Dbf)->Unit(benchmark::kMillisecond);
