// The table engine on the answer-line table of the demo database (6,000,000 rows at the large
// size): append, full scan, read by position, and the rebuild of every tag. Each runs first on
// the SQLite copy (native table, same indexes), then on our files; the counter x_sqlite is our
// time divided by SQLite's for the same work. The scan also has the floor of any scan, a memcpy
// of the table's bytes, and its counter x_memcpy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/bench_database.h"
#include "shared/schema.h"
#include "shared/xbase/record.h"
#include "shared/xbase/table.h"

namespace {

using bench::Clock;
using bench::prepare;

// The same pseudo-random row numbers for both engines.
std::vector<uint32_t> positions(uint32_t rows, size_t count) {
  std::vector<uint32_t> out(count);
  uint64_t x = 88172645463325252ULL;
  for (auto& p : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    p = static_cast<uint32_t>(x % rows) + 1;
  }
  return out;
}

constexpr size_t kReadsPerOp = 1000;

// The seconds of one memcpy of the answer-line table's bytes, once BM_KomentScan_Memcpy ran.
double memcpySeconds = 0;

// --- Full scan: every row, two numeric fields read from each.

// The table's header and rows, already in memory, copied to a buffer of their size: what any scan
// of the rows costs at least.
void BM_KomentScan_Memcpy(benchmark::State& state) {
  auto t = bench::openKoment();
  const size_t bytes = t->headerLength() + size_t(t->recordCount()) * t->fields().recordLength();
  std::ifstream in(t->path(), std::ios::binary);
  std::string source(std::istreambuf_iterator<char>(in), {});
  source.resize(bytes);
  std::string copy(bytes, '\0');  // written once first, so that no run pays for new pages
  auto start = Clock::now();
  for (auto _ : state) {
    std::memcpy(copy.data(), source.data(), bytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  memcpySeconds = bench::secondsSince(start) / state.iterations();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void BM_KomentScan_SQLite(benchmark::State& state) {
  sqlite3* db = bench::demoSqlite();
  sqlite3_stmt* st = prepare(db, "SELECT idkom, \"TIME\" FROM koment");
  int64_t rows = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    int64_t sum = 0;
    rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1);
      ++rows;
    }
    sqlite3_reset(st);
    benchmark::DoNotOptimize(sum);
  }
  bench::setBaseline("koment scan", bench::secondsSince(start) / state.iterations());
  sqlite3_finalize(st);
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_KomentScan_Xbase(benchmark::State& state) {
  auto t = bench::openKoment();
  const int idkom = t->requireField("idkom"), time = t->requireField("time");
  int64_t rows = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    int64_t sum = 0;
    rows = 0;
    t->forEach([&](const xbase::Record& r) {
      if (r.deleted()) return true;
      sum += r.integer(idkom) + r.integer(time);
      ++rows;
      return true;
    });
    benchmark::DoNotOptimize(sum);
  }
  const double seconds = bench::secondsSince(start) / state.iterations();
  bench::reportRatio(state, "koment scan", seconds);
  if (memcpySeconds > 0) state.counters["x_memcpy"] = seconds / memcpySeconds;
  state.counters["rows"] = static_cast<double>(rows);
}

// --- Read by position: 1,000 rows at random places, one field of each.

void BM_KomentReadByPosition_SQLite(benchmark::State& state) {
  sqlite3* db = bench::demoSqlite();
  auto t = bench::openKoment();
  const auto where = positions(t->recordCount(), kReadsPerOp);
  sqlite3_stmt* st = prepare(db, "SELECT idkom FROM koment WHERE rowid = ?");
  auto start = Clock::now();
  for (auto _ : state) {
    int64_t sum = bench::sumOfLookups(st, where);
    benchmark::DoNotOptimize(sum);
  }
  bench::setBaseline("koment read", bench::secondsSince(start) / state.iterations());
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations() * kReadsPerOp);
}

void BM_KomentReadByPosition_Xbase(benchmark::State& state) {
  auto t = bench::openKoment();
  const int idkom = t->requireField("idkom");
  const auto where = positions(t->recordCount(), kReadsPerOp);
  auto start = Clock::now();
  for (auto _ : state) {
    int64_t sum = 0;
    for (uint32_t p : where) sum += t->read(p).integer(idkom);
    benchmark::DoNotOptimize(sum);
  }
  bench::reportRatio(state, "koment read", bench::secondsSince(start) / state.iterations());
  state.SetItemsProcessed(state.iterations() * kReadsPerOp);
}

// --- Append: one answer line of a new attempt, both indexes kept up to date. SQLite commits
// each row on its own, as each of our appends is visible to other programs when it returns.

void BM_KomentAppend_SQLite(benchmark::State& state) {
  sqlite3* db = bench::demoSqlite();
  sqlite3_stmt* top = prepare(db, "SELECT max(rowid), max(idkom) FROM koment");
  sqlite3_step(top);
  const int64_t lastRow = sqlite3_column_int64(top, 0), lastKey = sqlite3_column_int64(top, 1);
  sqlite3_finalize(top);
  sqlite3_stmt* st =
      prepare(db,
              "INSERT INTO koment (idkom, id_quest, answtrue, nomansw, stransw, \"TIME\", kp) "
              "VALUES (?, ?, 1, 2, '', 17, 1)");
  int64_t i = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    sqlite3_bind_int64(st, 1, lastKey + 1 + i / 30);
    sqlite3_bind_int64(st, 2, i % 30 + 1);
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_reset(st);
    ++i;
  }
  bench::setBaseline("koment append", bench::secondsSince(start) / state.iterations());
  sqlite3_finalize(st);
  // Put the shared copy back as it was.
  bench::exec(db, "DELETE FROM koment WHERE rowid > " + std::to_string(lastRow));
}

void BM_KomentAppend_Xbase(benchmark::State& state) {
  // On a copy, since a DBF keeps every row appended.
  std::string dir = bench::scratchDir("append");
  for (const char* f : {"koment.dbf", "koment.cdx"}) {
    std::filesystem::copy_file(bench::demoDir() + f, dir + f);
  }
  auto t = bench::openKoment(true, dir);
  const int idkom = t->requireField("idkom"), quest = t->requireField("id_quest"),
            right = t->requireField("answtrue"), chosen = t->requireField("nomansw"),
            time = t->requireField("time"), kp = t->requireField("kp");
  const int64_t lastKey = t->largestKey(idkom);
  int64_t i = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    xbase::Record r = t->blankRecord();
    r.setInteger(idkom, lastKey + 1 + i / 30);
    r.setInteger(quest, i % 30 + 1);
    r.setLogical(right, true);
    r.setInteger(chosen, 2);
    r.setInteger(time, 17);
    r.setInteger(kp, 1);
    t->append(r);
    ++i;
  }
  bench::reportRatio(state, "koment append", bench::secondsSince(start) / state.iterations());
  t.reset();
  std::filesystem::remove_all(dir);
}

// --- Rebuild of the tags: the reindexing routine over the whole database against SQLite's
// REINDEX of the same eleven indexes.

void BM_RebuildTags_SQLite(benchmark::State& state) {
  sqlite3* db = bench::demoSqlite();
  // The pairs of the reindexing routine.
  static const std::pair<const char*, const char*> kIndexes[] = {
      {"klass", "klass_px"},    {"pupils", "idklass_pu"}, {"pupils", "pupils_px"},
      {"pupils", "pupils_fio"}, {"tema", "idtema"},       {"questions", "ntest_qust"},
      {"questions", "quest_n"}, {"answer", "idpup_pup"},  {"answer", "ansvwer_px"},
      {"koment", "idkom_kom"},  {"koment", "kom_idq"}};
  auto start = Clock::now();
  for (auto _ : state) {
    for (const auto& [table, tag] : kIndexes) {
      bench::exec(db, "REINDEX " + bench::indexName(table, tag));
    }
  }
  bench::setBaseline("rebuild tags", bench::secondsSince(start) / state.iterations());
}

void BM_RebuildTags_Xbase(benchmark::State& state) {
  const std::string& dir = bench::demoDir();
  auto start = Clock::now();
  for (auto _ : state) {
    schema::rebuildTags(dir, [](const std::string&) {});
    // The reindex keeps each old index file beside the new one; the benchmark's are not wanted.
    state.PauseTiming();
    for (const std::string sub : {"", "export/", "import/"}) {
      for (const auto& e : std::filesystem::directory_iterator(dir + sub)) {
        if (e.path().filename().string().find(".cdx.old") != std::string::npos) {
          std::filesystem::remove(e.path());
        }
      }
    }
    state.ResumeTiming();
  }
  bench::reportRatio(state, "rebuild tags", bench::secondsSince(start) / state.iterations());
}

// --- Rebuild of the answer-line table's two tags against SQLite's CREATE INDEX of the same two
// indexes (made under other names and dropped untimed, so that the copy and its statistics stay
// as they were).

const char* const kKomentTags[] = {"idkom_kom", "kom_idq"};

void BM_RebuildTags_Koment_SQLite(benchmark::State& state) {
  sqlite3* db = bench::demoSqlite();
  std::vector<std::string> create, drop;
  for (const char* tag : kKomentTags) {
    const std::string name = bench::indexName("koment", tag);
    sqlite3_stmt* st =
        prepare(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?");
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_ROW) {
      sqlite3_finalize(st);
      state.SkipWithError(("no index " + name).c_str());
      return;
    }
    std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    const size_t at = sql.find(name);
    sql.replace(at, name.size(), name + "_again");
    create.push_back(sql);
    drop.push_back("DROP INDEX " + name + "_again");
  }
  double timed = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (const auto& sql : create) bench::exec(db, sql);
    timed += bench::secondsSince(start);
    state.PauseTiming();
    for (const auto& sql : drop) bench::exec(db, sql);
    state.ResumeTiming();
  }
  bench::setBaseline("koment tags", timed / state.iterations());
}

// The table opened as the reindexing routine opens it, its index rebuilt aside and renamed into
// place (the new file synced to disk first); the old file kept aside is removed untimed.
void BM_RebuildTags_Koment_Xbase(benchmark::State& state) {
  const std::string& dir = bench::demoDir();
  const auto& tags = schema::table("koment").tags;
  double timed = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    xbase::Table::Options options;
    options.repair = true;
    auto t = xbase::Table::open(dir, "koment.dbf", options);
    xbase::Table::Rebuilt r = t->rebuildIndex(tags);
    t.reset();
    timed += bench::secondsSince(start);
    state.PauseTiming();
    if (!r.keptAs.empty()) std::filesystem::remove(r.keptAs);
    state.ResumeTiming();
  }
  bench::reportRatio(state, "koment tags", timed / state.iterations());
}

}  // namespace

// A scan takes about half a second: several runs each, so that one slow run on a busy machine
// does not make the ratios.
BENCHMARK(BM_KomentScan_Memcpy)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_KomentScan_SQLite)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_KomentScan_Xbase)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_KomentReadByPosition_SQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KomentReadByPosition_Xbase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KomentAppend_SQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KomentAppend_Xbase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildTags_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildTags_Xbase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildTags_Koment_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildTags_Koment_Xbase)->Unit(benchmark::kMillisecond);
