// The databases the benchmarks run on, made once per run of kvestar-bench, and the baseline
// bookkeeping that turns the figures into ratios.
//
// demoDir() is a demo database (tools/kvestar-db/demo_database.h) of the size named by the
// environment variable KVESTAR_BENCH_SIZE (small, school or large; large when unset) in a
// temporary directory removed when the program ends. demoSqlite() is an SQLite database in the
// same directory holding the same seven tables as native tables, row for row, valued as the
// virtual tables read them (blank numbers as NULL, dates as YYYY-MM-DD text, logical values
// 1/0, pictures as blobs), with one index per tag on the same field (named by indexName()) and
// views named like the files: the baseline that does the same work (kvestar_db::copyToNative,
// tools/kvestar-db/native_copy.h).
//
// A benchmark that changes the database puts it back as it was (or works on a copy), since
// every benchmark of the run shares it. Not thread-safe: benchmarks run one at a time.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shared/xbase/table.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// The seconds from start to now.
double secondsSince(Clock::time_point start);
// Runs the program argv[0] (a path; no shell) with the rest as its arguments, waits for it and
// returns the seconds from start to end; with discardOutput its standard output goes to
// /dev/null. Fails the benchmark (SkipWithError) when it cannot start or does not exit with 0.
double timedProgram(benchmark::State& state, const std::vector<std::string>& argv,
                    bool discardOutput = false);

// "small", "school" or "large".
std::string benchSize();
// The demo database directory, ending with '/'. Made on the first call (minutes for large).
const std::string& demoDir();
// A demo database of the size named ("small", "school" or "large"), made on the first call for
// that size; demoDirOf(benchSize()) is demoDir(). For figures that compare sizes in one run.
const std::string& demoDirOf(const std::string& size);
// The SQLite copy of demoDir(), opened read-write. Made on the first call.
sqlite3* demoSqlite();
// The file of demoSqlite(), for benchmarks that open connections of their own.
std::string nativePath();
// demoSqlite() and its file for the demo database of the size named, made on the first call for
// that size: for baselines that compare sizes in one run.
sqlite3* demoSqliteOf(const std::string& size);
std::string nativePathOf(const std::string& size);
// A new read-only connection to nativePath() with the collation its views use, as the console
// would open one per query; the caller closes it. Throws std::runtime_error when it fails.
sqlite3* openNativeCopy();
// A fresh directory under the run's temporary directory, ending with '/'.
std::string scratchDir(const std::string& name);
// The koment table of dir (the demo database by default).
std::unique_ptr<xbase::Table> openKoment(bool writable = false, const std::string& dir = demoDir());

// The name of the SQLite index that stands for a tag of a table ("ix_koment_idkom_kom").
std::string indexName(const std::string& table, const std::string& tag);

// Runs sql on db; throws xbase::Error (a std::runtime_error) with SQLite's message when it fails.
void exec(sqlite3* db, const std::string& sql);
// The prepared statement of sql on db (the caller finalizes it); throws std::runtime_error with
// SQLite's message when it does not prepare.
sqlite3_stmt* prepare(sqlite3* db, const char* sql);

// Runs st once for each of values bound to its first parameter and adds up the first column of
// the row each run finds: the lookup loop of the SQLite baselines.
template <typename Values>
int64_t sumOfLookups(sqlite3_stmt* st, const Values& values) {
  int64_t sum = 0;
  for (auto v : values) {
    sqlite3_bind_int64(st, 1, v);
    if (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
  }
  return sum;
}

// Runs text on db with its named parameters (by name without the colon, lower case; 0 for one
// not given), reading every column of every row as text, and calls each with the statement on
// every row: the native side of a report's queries. Returns the rows.
template <typename Each>
int64_t readRows(sqlite3* db, const char* text, const std::map<std::string, int64_t>& params,
                 Each each) {
  sqlite3_stmt* st = prepare(db, text);
  for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) {
    std::string name = sqlite3_bind_parameter_name(st, i) + 1;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = params.find(name);
    sqlite3_bind_int64(st, i, it == params.end() ? 0 : it->second);
  }
  int64_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, c));
    }
    each(st);
    ++rows;
  }
  sqlite3_finalize(st);
  return rows;
}

// Records the seconds one operation took in the baseline of the named work.
void setBaseline(const std::string& work, double secondsPerOp);
// Adds the counter (by default "x_sqlite": our time per operation divided by the baseline's)
// when the baseline of the work ran before in this run.
void reportRatio(benchmark::State& state, const std::string& work, double secondsPerOp,
                 const std::string& counter = "x_sqlite");
// For work measured on the small demo and on a larger one: the small one's time is the
// baseline, and the larger one's is reported against it as "large_x_small".
void reportBySize(benchmark::State& state, const std::string& size, const std::string& work,
                  double secondsPerOp);

}  // namespace bench
