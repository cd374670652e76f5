// Deleting an attempt from "По классу" (its row and its answer lines), on a copy of the small
// demo database and of the benchmark's own (large unless KVESTAR_BENCH_SIZE says otherwise):
// large_x_small says how much a school's years of results slow a deletion. Each iteration
// deletes the next attempt.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/bench_database.h"
#include "desk/reports/class_results.h"
#include "shared/data/table_dataset.h"

namespace {

void deleteAttempts(benchmark::State& state, const std::string& size) {
  try {
    const std::string dir = bench::scratchDir("delete-attempt-" + size);
    std::filesystem::copy(bench::demoDirOf(size), dir,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    kdata::TableDataset tAnswer, tKom;
    for (auto* t : {&tAnswer, &tKom}) t->setDirectory(dir);
    tAnswer.setTableName("answer.dbf");
    tKom.setTableName("koment.dbf");
    int64_t key = 1;
    auto start = bench::Clock::now();
    for (auto _ : state) {
      desk::DeletedRows done = desk::deleteAttempt(tAnswer, tKom, key++);
      if (done.attempts != 1)
        throw std::runtime_error("attempt " + std::to_string(key - 1) + " not found");
      benchmark::DoNotOptimize(done);
    }
    const double perDeletion = bench::secondsSince(start) / state.iterations();
    bench::reportBySize(state, size, "delete attempt", perDeletion);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_DeleteAttempt_Small(benchmark::State& state) { deleteAttempts(state, "small"); }
void BM_DeleteAttempt_Large(benchmark::State& state) { deleteAttempts(state, bench::benchSize()); }

}  // namespace

// The small demo holds 100 attempts: every run deletes fewer.
BENCHMARK(BM_DeleteAttempt_Small)->Unit(benchmark::kMillisecond)->Iterations(90);
BENCHMARK(BM_DeleteAttempt_Large)->Unit(benchmark::kMillisecond)->Iterations(90);
