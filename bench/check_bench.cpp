// The integrity check of the whole demo database (every table's rows, memos and tags, as
// `kvestar-db check` does it) against SQLite's PRAGMA integrity_check of the native copy (every
// page, every row, every index entry). Both read files the operating system has cached.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "bench/bench_database.h"
#include "tools/kvestar-db/integrity_check.h"

namespace {

void BM_IntegrityCheck_SQLite(benchmark::State& state) {
  try {
    std::string answer;
    auto start = bench::Clock::now();
    for (auto _ : state) {
      sqlite3* db = bench::openNativeCopy();
      sqlite3_stmt* st = bench::prepare(db, "PRAGMA integrity_check");
      while (sqlite3_step(st) == SQLITE_ROW) {
        answer = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      }
      sqlite3_finalize(st);
      sqlite3_close(db);
    }
    bench::setBaseline("integrity check", bench::secondsSince(start) / state.iterations());
    if (answer != "ok") state.SkipWithError(("SQLite says: " + answer).c_str());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_IntegrityCheck_Xbase(benchmark::State& state) {
  try {
    const std::string& dir = bench::demoDir();
    bool clean = false;
    auto start = bench::Clock::now();
    for (auto _ : state) {
      kvestar_db::IntegrityCheck check;
      check.checkDirectory(dir);
      clean = check.clean();
    }
    bench::reportRatio(state, "integrity check", bench::secondsSince(start) / state.iterations());
    if (!clean) state.SkipWithError("the check found problems in the demo database");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

}  // namespace

BENCHMARK(BM_IntegrityCheck_SQLite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IntegrityCheck_Xbase)->Unit(benchmark::kMillisecond)->Iterations(2);
