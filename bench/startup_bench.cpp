// The start of kvestar-db as a whole process, as a script or the administrator runs it:
// "kvestar-db query DIR "SELECT 1"" on the demo database against "sqlite3 FILE "SELECT 1"" on
// its SQLite copy, in turn in the same iteration, so that the counter x_sqlite3 is our time
// divided by theirs in the same run. kvestar-db loads no Qt; a console command costs one more
// start, that of kvestar-db handing it to kvestar-db-desk: "kvestar-db live DIR" against
// "kvestar-db-desk live DIR" (counter x_direct).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_database.h"

namespace {

constexpr char kSqliteShell[] = "/usr/bin/sqlite3";

// Runs both command lines in turn every iteration; ours is the iteration's time.
void comparePrograms(benchmark::State& state, const std::vector<std::string>& ours,
                     const std::vector<std::string>& theirs, const char* counter) {
  double ourSeconds = 0, theirSeconds = 0;
  for (auto _ : state) {
    theirSeconds += bench::timedProgram(state, theirs, true);
    const double t = bench::timedProgram(state, ours, true);
    state.SetIterationTime(t);
    ourSeconds += t;
  }
  state.counters[counter] = ourSeconds / theirSeconds;
}

void BM_Startup_Query(benchmark::State& state) {
  if (!std::filesystem::exists(kSqliteShell)) {
    state.SkipWithError("the SQLite shell /usr/bin/sqlite3 is not installed (./dev deps)");
    return;
  }
  comparePrograms(state, {KVESTAR_DB_PROGRAM, "query", bench::demoDir(), "SELECT 1"},
                  {kSqliteShell, bench::nativePath(), "SELECT 1"}, "x_sqlite3");
}

void BM_Startup_ConsoleCommand(benchmark::State& state) {
  comparePrograms(state, {KVESTAR_DB_PROGRAM, "live", bench::demoDir()},
                  {KVESTAR_DB_DESK_PROGRAM, "live", bench::demoDir()}, "x_direct");
}

}  // namespace

BENCHMARK(BM_Startup_Query)->Unit(benchmark::kMillisecond)->Iterations(200)->UseManualTime();
BENCHMARK(BM_Startup_ConsoleCommand)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->UseManualTime();
