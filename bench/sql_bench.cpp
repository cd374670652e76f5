// The report queries the teacher waits for, on the demo database: qKom, qKomGrup, qOcenkiQuik,
// qOpoTema and qOtoPupil. Each runs first on the SQLite copy (native tables, an index per tag,
// the same Russian collation on the text columns, reached through views named like the files),
// then through our virtual tables over the DBF files; the counter x_sqlite is our time divided by
// SQLite's for the same work. One operation prepares and runs the query for each of 16 attempts
// spread over the database (their pupil, class and topic), reading every row of the results.
//
// Two ways: "Fresh" opens a new connection for each query, as the console does (a query dataset
// opens its own connection every time it opens), the SQLite side likewise opening its database
// file anew; "Kept" runs every query on one connection kept across the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_database.h"
#include "desk/model/report_queries.h"
#include "shared/sql/database.h"

namespace {

using bench::Clock;

struct Binding {
  int64_t idans, idpupil, idtema, idklass;
};

// The native copy: its views named like the table files let the query texts run there unchanged,
// and its text columns take the collation the virtual tables declare.
sqlite3* nativeDb() { return bench::demoSqlite(); }

// Up to 16 attempts spread over the answer table, with their pupils' classes.
const std::vector<Binding>& bindings() {
  static const std::vector<Binding> list = [] {
    sqlite3* db = nativeDb();
    sqlite3_stmt* st = bench::prepare(
        db,
        "WITH step(n) AS (SELECT COUNT(*) / 16 + 1 FROM answer) "
        "SELECT a.IDANS, a.ID_PUPIL, a.ID_TEMA, p.ID_KLASS FROM answer a JOIN pupils p "
        "ON p.IDPUPIL = a.ID_PUPIL, step WHERE a.rowid % step.n = 7 % step.n LIMIT 16");
    std::vector<Binding> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      out.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1),
                     sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3)});
    }
    sqlite3_finalize(st);
    if (out.empty()) throw std::runtime_error("the demo database holds no attempts");
    return out;
  }();
  return list;
}

int64_t value(const Binding& b, const std::string& name) {
  if (name == "idans") return b.idans;
  if (name == "idpupil") return b.idpupil;
  if (name == "idtema") return b.idtema;
  return b.idklass;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void runNative(benchmark::State& state, const std::string& work, const char* text, bool fresh) {
  sqlite3* kept = nativeDb();
  const auto& list = bindings();
  int64_t rows = 0;
  auto start = Clock::now();
  for (auto _ : state) {
    rows = 0;
    for (const Binding& b : list) {
      sqlite3* db = fresh ? bench::openNativeCopy() : kept;
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, text, -1, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        return;
      }
      for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) {
        sqlite3_bind_int64(st, i, value(b, lower(sqlite3_bind_parameter_name(st, i) + 1)));
      }
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          benchmark::DoNotOptimize(sqlite3_column_text(st, c));
        }
        ++rows;
      }
      sqlite3_finalize(st);
      if (fresh) sqlite3_close(db);
    }
  }
  bench::setBaseline(work, bench::secondsSince(start) / state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
}

void runDbf(benchmark::State& state, const std::string& work, const char* text, bool fresh) {
  static sql::Database* kept = new sql::Database(bench::demoDir());
  const auto& list = bindings();
  int64_t rows = 0;
  auto start = Clock::now();
  try {
    for (auto _ : state) {
      rows = 0;
      for (const Binding& b : list) {
        std::unique_ptr<sql::Database> own;
        if (fresh) own = std::make_unique<sql::Database>(bench::demoDir());
        sql::Database* db = fresh ? own.get() : kept;
        sql::Query q(*db, text);
        for (const std::string& name : q.paramNames()) q.setParam(name, value(b, lower(name)));
        while (q.next()) {
          for (int c = 0; c < q.columnCount(); ++c) benchmark::DoNotOptimize(q.text(c));
          ++rows;
        }
      }
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  bench::reportRatio(state, work, bench::secondsSince(start) / state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
}

namespace rq = report_queries;

// One pair of benchmarks (SQLite first, then ours) per query and way.
void registerQueries() {
  struct Named {
    const char* name;
    const char* text;
    benchmark::TimeUnit unit;
  };
  const Named queries[] = {
      {"Kom", rq::qKom, benchmark::kMicrosecond},
      {"KomGrup", rq::qKomGrup, benchmark::kMicrosecond},
      {"OcenkiQuik", rq::qOcenkiQuik, benchmark::kMicrosecond},
      {"OpoTema", rq::qOpoTema, benchmark::kMillisecond},
      {"OtoPupil", rq::qOtoPupil, benchmark::kMicrosecond},
  };
  for (const Named& q : queries) {
    for (bool fresh : {true, false}) {
      const std::string way = fresh ? "Fresh" : "Kept";
      const std::string work = std::string("q") + q.name + way;
      const char* text = q.text;
      benchmark::RegisterBenchmark(("BM_Sql" + std::string(q.name) + way + "_SQLite").c_str(),
                                   [=](benchmark::State& s) { runNative(s, work, text, fresh); })
          ->Unit(q.unit);
      benchmark::RegisterBenchmark(("BM_Sql" + std::string(q.name) + way + "_Dbf").c_str(),
                                   [=](benchmark::State& s) { runDbf(s, work, text, fresh); })
          ->Unit(q.unit);
    }
  }
}

const int kRegistered = (registerQueries(), 0);

}  // namespace
