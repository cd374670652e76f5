// The bundled archiver on the demo database: "rar a -ep1" of the seven tables' files (what
// "Сохранить" packs) against "tar cf" of the same files, and "rar e" of that archive against
// "bsdtar xf" of the same archive, each pair in the same iteration, so that the counter x_tar
// (x_bsdtar) is our time divided by theirs in the same run. Both run as child processes, as the
// console runs ours. Our archiver also computes the CRC32 of every file and, on extraction,
// checks every CRC and syncs every file to disk before renaming it into place; tar and bsdtar
// do neither.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_database.h"

namespace {

namespace fs = std::filesystem;

// The files of the seven tables in the demo database (not the exchange copies).
std::vector<std::string> tableFiles() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(bench::demoDir()))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  return names;
}

uint64_t bytesOf(const std::vector<std::string>& names) {
  uint64_t n = 0;
  for (const std::string& name : names) n += fs::file_size(bench::demoDir() + name);
  return n;
}

void BM_Archiver_Save(benchmark::State& state) {
  std::string dir = bench::scratchDir("archiver-save");
  std::string list = dir + "save.lst";
  {
    std::ofstream out(list);
    for (const char* t : {"questions", "tema", "klass", "pupils", "zadacha", "koment", "answer"})
      out << bench::demoDir() << t << ".*\n";
  }
  std::vector<std::string> tar = {"/usr/bin/tar", "cf", dir + "same.tar", "-C", bench::demoDir()};
  for (const std::string& name : tableFiles()) tar.push_back(name);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    theirs += bench::timedProgram(state, tar);
    double t = bench::timedProgram(
        state, {KVESTAR_RAR_PROGRAM, "a", "-ep1", dir + "first.rar", "@" + list});
    state.SetIterationTime(t);
    ours += t;
  }
  state.counters["x_tar"] = ours / theirs;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesOf(tableFiles())));
}

void BM_Archiver_Restore(benchmark::State& state) {
  std::string dir = bench::scratchDir("archiver-restore");
  std::vector<std::string> pack = {KVESTAR_RAR_PROGRAM, "a", "-ep1", dir + "first.rar"};
  for (const std::string& name : tableFiles()) pack.push_back(bench::demoDir() + name);
  bench::timedProgram(state, pack);
  fs::create_directories(dir + "ours");
  fs::create_directories(dir + "theirs");
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    theirs += bench::timedProgram(
        state, {"/usr/bin/bsdtar", "xf", dir + "first.rar", "-C", dir + "theirs"});
    double t =
        bench::timedProgram(state, {KVESTAR_RAR_PROGRAM, "e", dir + "first.rar", dir + "ours"});
    state.SetIterationTime(t);
    ours += t;
  }
  state.counters["x_bsdtar"] = ours / theirs;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesOf(tableFiles())));
}

}  // namespace

// Our time is the iteration's time (manual), so bytes_per_second is our archiver's throughput.
BENCHMARK(BM_Archiver_Save)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Archiver_Restore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
