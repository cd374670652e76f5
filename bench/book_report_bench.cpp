// The two reports that walk attempts one by one into a spreadsheet book: "По теме" (every class
// of a parallel, every attempt of each at a topic, the answer lines of each attempt) and "По
// группам" (the attempts of the assignment, the group lines of each). Our side is the builder
// the tab and `kvestar-db report` share, from the query texts to the book's cells; the baseline
// runs the same query texts natively on a connection opened for the fill, each statement
// prepared once and bound again for every row, as a careful program over SQLite would.
//
// The topic report runs on the parallel and topic with the most attempts of the demo.
#include <benchmark/benchmark.h>

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_database.h"
#include "desk/model/report_queries.h"
#include "desk/reports/book/cell_book.h"
#include "desk/reports/group_report.h"
#include "desk/reports/topic_sheet.h"
#include "shared/data/query_dataset.h"

namespace {

using bench::Clock;
namespace rq = report_queries;

struct Target {
  int64_t paralel = 0, idtema = 0;        // the busiest topic of a parallel
  int64_t idklass = 0, assignedTema = 0;  // the assignment
};

const Target& target() {
  static const Target t = [] {
    Target t;
    sqlite3* db = bench::demoSqlite();
    // Counted here rather than by a GROUP BY over the joined views, which takes SQLite seconds.
    std::map<int64_t, int64_t> numOfKlass, numOfPupil;
    std::map<std::pair<int64_t, int64_t>, int64_t> attempts;  // (parallel, topic) -> attempts
    auto each = [&](const char* text, auto f) {
      sqlite3_stmt* st = bench::prepare(db, text);
      while (sqlite3_step(st) == SQLITE_ROW)
        f(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1));
      sqlite3_finalize(st);
    };
    each("SELECT IDKLASS, NUM FROM klass", [&](int64_t k, int64_t n) { numOfKlass[k] = n; });
    each("SELECT IDPUPIL, ID_KLASS FROM pupils",
         [&](int64_t p, int64_t k) { numOfPupil[p] = numOfKlass[k]; });
    each("SELECT ID_PUPIL, ID_TEMA FROM answer", [&](int64_t p, int64_t tema) {
      ++attempts[{numOfPupil[p], tema}];
    });
    int64_t most = 0;
    for (const auto& [key, n] : attempts) {
      if (n > most) std::tie(most, t.paralel, t.idtema) = std::tuple(n, key.first, key.second);
    }
    sqlite3_stmt* st;
    st = bench::prepare(db, "SELECT KLASS, TEMA FROM zadacha");
    if (sqlite3_step(st) == SQLITE_ROW) {
      t.idklass = sqlite3_column_int64(st, 0);
      t.assignedTema = sqlite3_column_int64(st, 1);
    }
    sqlite3_finalize(st);
    for (const char* q : {rq::tKlassO, rq::qOcenkiO, rq::qKomO}) {
      sqlite3_stmt* e = bench::prepare(db, (std::string("EXPLAIN QUERY PLAN ") + q).c_str());
      while (sqlite3_step(e) == SQLITE_ROW) fprintf(stderr, "PLAN %s\n", sqlite3_column_text(e, 3));
      sqlite3_finalize(e);
      fprintf(stderr, "----\n");
    }
    if (!t.idtema || !t.assignedTema) throw std::runtime_error("the demo database has no attempts");
    return t;
  }();
  return t;
}

// A statement prepared once per fill, bound by parameter name and stepped through its rows.
class Native {
 public:
  Native(sqlite3* db, const char* text) : st_(bench::prepare(db, text)) {}
  ~Native() { sqlite3_finalize(st_); }
  // Runs with the parameters; calls each on every row; returns the rows.
  template <typename Each>
  int64_t run(const std::map<std::string, int64_t>& params, Each each) {
    sqlite3_reset(st_);
    for (int i = 1; i <= sqlite3_bind_parameter_count(st_); ++i) {
      std::string name = sqlite3_bind_parameter_name(st_, i) + 1;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto it = params.find(name);
      sqlite3_bind_int64(st_, i, it == params.end() ? 0 : it->second);
    }
    int64_t rows = 0;
    while (sqlite3_step(st_) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st_); ++c) {
        benchmark::DoNotOptimize(sqlite3_column_text(st_, c));
      }
      each(st_);
      ++rows;
    }
    return rows;
  }

 private:
  sqlite3_stmt* st_;
};

int64_t nativeTopic(sqlite3* db) {
  const Target& t = target();
  Native klass(db, rq::tKlassO), attempts(db, rq::qOcenkiO), lines(db, rq::qKomO);
  std::vector<int64_t> classes;
  int64_t rows = klass.run({{"paralel", t.paralel}}, [&](sqlite3_stmt* st) {
    classes.push_back(sqlite3_column_int64(st, 0));
  });
  for (int64_t idklass : classes) {
    std::vector<int64_t> ids;
    rows += attempts.run({{"idklass", idklass}, {"idtema", t.idtema}},
                         [&](sqlite3_stmt* st) { ids.push_back(sqlite3_column_int64(st, 0)); });
    for (int64_t idans : ids) rows += lines.run({{"idans", idans}}, [](sqlite3_stmt*) {});
  }
  return rows;
}

int64_t nativeGroups(sqlite3* db) {
  const Target& t = target();
  Native attempts(db, rq::qOcenkiQuik), lines(db, rq::qKomGrup);
  std::vector<int64_t> ids;
  int64_t rows =
      attempts.run({{"idklass", t.idklass}, {"idtema", t.assignedTema}},
                   [&](sqlite3_stmt* st) { ids.push_back(sqlite3_column_int64(st, 0)); });
  for (int64_t idans : ids) rows += lines.run({{"idans", idans}}, [](sqlite3_stmt*) {});
  return rows;
}

void runNative(benchmark::State& state, const char* work, int64_t (*fill)(sqlite3*)) {
  try {
    target();
    int64_t rows = 0;
    auto start = Clock::now();
    for (auto _ : state) {
      sqlite3* db = bench::openNativeCopy();
      try {
        rows = fill(db);
      } catch (...) {
        sqlite3_close(db);
        throw;
      }
      sqlite3_close(db);
    }
    bench::setBaseline(work, bench::secondsSince(start) / state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

template <typename Fill>
void runOurs(benchmark::State& state, const char* work, Fill fill) {
  try {
    target();
    int cells = 0;
    auto start = Clock::now();
    for (auto _ : state) cells = fill();
    bench::reportRatio(state, work, bench::secondsSince(start) / state.iterations());
    state.counters["cells"] = cells;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void BM_ReportTopic_SQLite(benchmark::State& s) { runNative(s, "book Topic", nativeTopic); }
void BM_ReportTopic_Dbf(benchmark::State& s) {
  const Target& t = target();
  runOurs(s, "book Topic", [&] {
    kdata::QueryDataset tKlassO, qOcenkiO, qKomO;
    for (auto* q : {&tKlassO, &qOcenkiO, &qKomO}) q->setDirectory(bench::demoDir());
    tKlassO.setSql(rq::tKlassO);
    tKlassO.setParam("paralel", t.paralel);
    tKlassO.open();
    book::CellBook sheet;
    desk::fillTopicSheet(desk::readTopicClasses(tKlassO, t.idtema, qOcenkiO, qKomO), sheet);
    return sheet.rowCount() * sheet.columnCount();
  });
}

void BM_ReportGroups_SQLite(benchmark::State& s) { runNative(s, "book Groups", nativeGroups); }
void BM_ReportGroups_Dbf(benchmark::State& s) {
  const Target& t = target();
  runOurs(s, "book Groups", [&] {
    kdata::QueryDataset qOcenkiQuik, qKomGrup;
    for (auto* q : {&qOcenkiQuik, &qKomGrup}) q->setDirectory(bench::demoDir());
    desk::ReportGrid g = desk::buildGroupGrid(
        desk::readGroupAttempts(t.idklass, t.assignedTema, qOcenkiQuik, qKomGrup));
    return g.rowCount() * g.columnCount();
  });
}

}  // namespace

BENCHMARK(BM_ReportTopic_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportTopic_Dbf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportGroups_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportGroups_Dbf)->Unit(benchmark::kMillisecond);
