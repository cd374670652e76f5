// Saving a report book of 2,000 rows by 40 columns (numbers, Cyrillic texts, empty cells) as an
// Excel 5.0 file and as an xlsx file, the whole save as the console does it (cells encoded, the
// file written beside the target and renamed). The baseline is python3-xlrd reading the same
// file back (open and every cell, timed inside Python so that its start-up is not counted):
// ratio_to_xlrd below 1 means the writer is not the slow side of the round trip.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <QString>

#include "bench/bench_database.h"
#include "desk/reports/book/book_file.h"
#include "tests/desk/book/book_samples.h"

namespace {

using bench::Clock;

// Seconds python3-xlrd takes to read every cell of path (best of three), or -1 when it cannot.
double xlrdSeconds(const QString& path) {
  static const char* script =
      "import sys, time, xlrd\n"
      "t = time.perf_counter()\n"
      "s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
      "n = sum(1 for r in range(s.nrows) for c in range(s.ncols) if s.cell_type(r, c))\n"
      "print(time.perf_counter() - t, n)\n";
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, path});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return -1;
    const double s = QString::fromUtf8(p.readAllStandardOutput()).split(' ').value(0).toDouble();
    if (best < 0 || s < best) best = s;
  }
  return best;
}

void writeBook(benchmark::State& state, book::BookFormat format, const char* name) {
  static const book::CellBook cells = book_test::gridBook(2000, 40);
  const QString path = QString::fromStdString(bench::scratchDir("book")) + name;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    book::saveBook(cells, path, format);
    seconds += bench::secondsSince(start);
  }
  const double perSave = seconds / static_cast<double>(state.iterations());
  const double xlrd = xlrdSeconds(path);
  state.counters["cells"] = cells.cellCount();
  state.counters["save_ms"] = perSave * 1e3;
  if (xlrd > 0) {
    state.counters["xlrd_read_ms"] = xlrd * 1e3;
    state.counters["ratio_to_xlrd"] = perSave / xlrd;
  } else {
    state.SetLabel("python3-xlrd could not read the file back");
  }
}

void BM_SaveBook2000x40_Xls(benchmark::State& state) {
  writeBook(state, book::BookFormat::Xls, "book.xls");
}
void BM_SaveBook2000x40_Xlsx(benchmark::State& state) {
  writeBook(state, book::BookFormat::Xlsx, "book.xlsx");
}

BENCHMARK(BM_SaveBook2000x40_Xls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveBook2000x40_Xlsx)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
