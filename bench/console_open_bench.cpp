// The console's data module opening every dataset of a database, as the main window does each
// time it is activated, on the small demo database and on the benchmark's own (large unless
// KVESTAR_BENCH_SIZE says otherwise): large_x_small says how much a school's years of results
// slow the opening.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "bench/bench_database.h"
#include "desk/model/tdata.h"

namespace {

void openConsole(benchmark::State& state, const std::string& size) {
  try {
    const std::string& dir = bench::demoDirOf(size);
    desk::Tdata data;
    auto start = bench::Clock::now();
    for (auto _ : state) {
      data.openAll(dir);
      benchmark::DoNotOptimize(data.tKom.isOpen());
      data.closeAll();
    }
    const double perOpen = bench::secondsSince(start) / state.iterations();
    bench::reportBySize(state, size, "console open", perOpen);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_ConsoleOpen_Small(benchmark::State& state) { openConsole(state, "small"); }
void BM_ConsoleOpen_Large(benchmark::State& state) { openConsole(state, bench::benchSize()); }

}  // namespace

BENCHMARK(BM_ConsoleOpen_Small)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleOpen_Large)->Unit(benchmark::kMillisecond);
