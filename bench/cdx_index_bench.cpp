// The CDX index on the answer-line table of the demo database: seeking a key of the kom_idq tag
// (an answer's lines by question) and walking the whole tag in key order, in one read session
// and step by step. Each runs first on the SQLite copy (the same index), then on our files;
// x_sqlite is our time divided by SQLite's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

#include "bench/bench_database.h"
#include "shared/xbase/index_file.h"
#include "shared/xbase/table.h"

namespace {

using bench::Clock;
using bench::prepare;

constexpr size_t kSeeksPerOp = 1000;

// Question numbers that occur in the table, taken from rows spread over it.
std::vector<int64_t> questionKeys(xbase::Table& t) {
  std::vector<int64_t> keys;
  const int field = t.requireField("id_quest");
  const uint32_t n = t.recordCount();
  for (size_t i = 0; i < kSeeksPerOp && n > 0; ++i) {
    keys.push_back(t.read(static_cast<uint32_t>(1 + (i * 2654435761ULL) % n)).integer(field));
  }
  return keys;
}

void BM_KomentTagSeek_SQLite(benchmark::State& state) {
  sqlite3* db = bench::demoSqlite();
  auto t = bench::openKoment();
  const auto keys = questionKeys(*t);
  sqlite3_stmt* st =
      prepare(db, "SELECT rowid FROM koment WHERE id_quest = ? ORDER BY id_quest LIMIT 1");
  auto start = Clock::now();
  for (auto _ : state) {
    int64_t sum = bench::sumOfLookups(st, keys);
    benchmark::DoNotOptimize(sum);
  }
  bench::setBaseline("koment tag seek", bench::secondsSince(start) / state.iterations());
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations() * keys.size());
}

void BM_KomentTagSeek_Xbase(benchmark::State& state) {
  auto t = bench::openKoment();
  const auto keys = questionKeys(*t);
  const int tag = t->tagIndex("kom_idq");
  std::vector<std::string> probes;
  for (int64_t k : keys) probes.push_back(t->keyForInteger(tag, k));
  auto c = t->cursor(tag);
  auto start = Clock::now();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto& p : probes) {
      if (c->seek(p)) sum += c->recno();
    }
    benchmark::DoNotOptimize(sum);
  }
  bench::reportRatio(state, "koment tag seek", bench::secondsSince(start) / state.iterations());
  state.SetItemsProcessed(state.iterations() * probes.size());
}

void BM_KomentTagWalk_SQLite(benchmark::State& state) {
  sqlite3* db = bench::demoSqlite();
  sqlite3_stmt* st = prepare(db, "SELECT id_quest, rowid FROM koment ORDER BY id_quest, rowid");
  int64_t rows = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    int64_t sum = 0;
    rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += sqlite3_column_int64(st, 1);
      ++rows;
    }
    sqlite3_reset(st);
    benchmark::DoNotOptimize(sum);
  }
  bench::setBaseline("koment tag walk", bench::secondsSince(start) / state.iterations());
  sqlite3_finalize(st);
  state.counters["rows"] = static_cast<double>(rows);
}

// Walks the kom_idq tag of koment from first to last, in one read session or step by step.
void walkKomentTag(benchmark::State& state, bool inSession) {
  auto t = bench::openKoment();
  auto c = t->cursor(t->tagIndex("kom_idq"));
  int64_t rows = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    std::optional<xbase::IndexReadSession> session;
    if (inSession) session.emplace(*t->index());
    int64_t sum = 0;
    rows = 0;
    for (bool ok = c->first(); ok; ok = c->next()) {
      sum += c->recno();
      ++rows;
    }
    benchmark::DoNotOptimize(sum);
  }
  bench::reportRatio(state, "koment tag walk", bench::secondsSince(start) / state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
}

// The walk as a report runs it: one read session over the whole walk, as SQLite's statement
// holds its read transaction; the steps read only the leaves they enter.
void BM_KomentTagWalk_Xbase(benchmark::State& state) { walkKomentTag(state, true); }

// The same walk without a session: each step inside a leaf reads the update counter, each step
// onto another page takes the lock, so that another program's change is seen at the next step.
void BM_KomentTagWalkStepByStep_Xbase(benchmark::State& state) { walkKomentTag(state, false); }

}  // namespace

BENCHMARK(BM_KomentTagSeek_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KomentTagSeek_Xbase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KomentTagWalk_SQLite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KomentTagWalk_Xbase)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KomentTagWalkStepByStep_Xbase)->Unit(benchmark::kMillisecond)->Iterations(1);
