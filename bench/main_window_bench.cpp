// The console's main window opening, as the teacher sees it after "Начать": the window made and
// shown, and its first activation done (every dataset opened, the first page's lists filled), on
// the small demo database and on the benchmark's own (large unless KVESTAR_BENCH_SIZE says
// otherwise). large_x_small says how much a school's years of results slow the opening.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <stdexcept>
#include <string>

#include "bench/bench_application.h"
#include "bench/bench_database.h"
#include "desk/frame/console.h"
#include "desk/frame/tmain.h"
#include "desk/model/tdata.h"

namespace {

void openMainWindow(benchmark::State& state, const std::string& size) {
  try {
    const std::string& dir = bench::demoDirOf(size);
    bench::application();
    auto start = bench::Clock::now();
    for (auto _ : state) {
      desk::Console console;
      console.settings.databaseDir = QString::fromStdString(dir);
      console.main->show();
      while (console.main->activations() == 0) QApplication::processEvents();
      QApplication::processEvents();  // what the opening posted: the grids' repaints
      benchmark::DoNotOptimize(console.data->tKom.isOpen());
      console.main->hide();
    }
    const double perOpen = bench::secondsSince(start) / state.iterations();
    bench::reportBySize(state, size, "main window open", perOpen);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_MainWindowOpen_Small(benchmark::State& state) { openMainWindow(state, "small"); }
void BM_MainWindowOpen_Large(benchmark::State& state) { openMainWindow(state, bench::benchSize()); }

}  // namespace

BENCHMARK(BM_MainWindowOpen_Small)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainWindowOpen_Large)->Unit(benchmark::kMillisecond);
