/*
 * Creates the demo databases and their SQLite copies on demand, times child processes and keeps
 * baseline times for ratios. One RunState, reached through state(), holds what the run shares: a
 * request for a size looks in its map first and builds only when the entry is absent. Asking for a
 * SQLite copy makes the demo directory it is filled from, which in turn makes the run's root
 * directory, so callers can start at any level. A baseline has to be recorded before the ratio
 * that divides by it.
 */
#include "bench/bench_database.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>

#include "shared/sql/collation.h"
#include "tools/kvestar-db/demo_database.h"
#include "tools/kvestar-db/native_copy.h"

extern char** environ;

namespace bench {

namespace {

namespace fs = std::filesystem;

struct RunState {
  std::string root;                          // the run's temporary directory
  std::map<std::string, std::string> demos;  // size -> its demo database
  std::map<std::string, sqlite3*> natives;   // size -> the SQLite copy of its demo database
  std::map<std::string, double> baselines;

  // Connections close before the directory is removed, since their files lie in it. The error_code
  // overload keeps a failed removal from throwing out of the destructor.
  ~RunState() {
    for (auto& [size, db] : natives) sqlite3_close(db);
    if (!root.empty()) {
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  }
};

RunState& state() {
  static RunState s;
  return s;
}

const std::string& root() {
  RunState& s = state();
  if (s.root.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "kvestar-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside tmpl itself, so tmpl then holds the real path; callers
    // append names directly, hence the slash added below.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    s.root = tmpl + "/";
  }
  return s.root;
}

kvestar_db::DemoSize sizeOf(const std::string& name) {
  auto size = kvestar_db::parseDemoSize(name);
  if (!size) throw std::runtime_error("KVESTAR_BENCH_SIZE is small, school or large");
  return *size;
}

// The file of the SQLite copy of the demo database of the size.
std::string nativeFile(const std::string& size) {
  // In a run of size large, "large" gives demo.sqlite and "small" gives demo-small.sqlite, so the
  // copies never share a file.
  return root() + (size == benchSize() ? "demo.sqlite" : "demo-" + size + ".sqlite");
}

}  // namespace

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double timedProgram(benchmark::State& state, const std::vector<std::string>& argv,
                    bool discardOutput) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (discardOutput) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  Clock::time_point start = Clock::now();
  pid_t pid = 0;
  // Stays -1 when the spawn fails, so the single test below covers that, a non-zero exit code and
  // death by a signal.
  int status = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
    waitpid(pid, &status, 0);
  double seconds = secondsSince(start);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) state.SkipWithError((argv[0] + " failed").c_str());
  return seconds;
}

std::string indexName(const std::string& table, const std::string& tag) {
  return kvestar_db::nativeIndexName(table, tag);
}

std::string benchSize() {
  const char* s = std::getenv("KVESTAR_BENCH_SIZE");
  return s && *s ? s : "large";
}

const std::string& demoDir() { return demoDirOf(benchSize()); }

const std::string& demoDirOf(const std::string& name) {
  RunState& s = state();
  auto it = s.demos.find(name);
  if (it == s.demos.end()) {
    // Rejects an unknown name before anything is created on disk.
    auto size = sizeOf(name);
    // The database of the run's own size keeps the name it always had.
    std::string dir = root() + (name == benchSize() ? "demo/" : "demo-" + name + "/");
    std::cerr << "Making the " << name << " demo database in " << dir << " ..." << std::endl;
    auto start = std::chrono::steady_clock::now();
    kvestar_db::DemoStats st = kvestar_db::generateDemo(dir, size, [](const std::string&) {});
    std::cerr << "  " << st.attempts << " attempts, " << st.answerLines << " answer lines in "
              << secondsSince(start) << " s" << std::endl;
    // Recorded only once generation has succeeded. Map nodes do not move, so references returned
    // earlier stay valid when another size is added.
    it = s.demos.emplace(name, dir).first;
  }
  return it->second;
}

sqlite3* demoSqliteOf(const std::string& size) {
  RunState& s = state();
  auto it = s.natives.find(size);
  if (it != s.natives.end()) return it->second;
  const std::string& dir = demoDirOf(size);
  const std::string path = nativeFile(size);
  auto start = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  s.natives.emplace(size, db);
  // Our appends reach the operating system's cache without waiting for the disk; so do these.
  exec(db, "PRAGMA journal_mode=WAL");
  exec(db, "PRAGMA synchronous=OFF");
  kvestar_db::copyToNative(dir, db);
  // Runs after the copy so that the planner's statistics describe the filled tables.
  exec(db, "ANALYZE");
  std::cerr << "  SQLite copy of the " << size << " database made in " << secondsSince(start)
            << " s" << std::endl;
  return db;
}

std::string nativePathOf(const std::string& size) {
  // Called for its side effect: the file must be filled before its path is handed out.
  demoSqliteOf(size);
  return nativeFile(size);
}

sqlite3* demoSqlite() { return demoSqliteOf(benchSize()); }

std::string nativePath() { return nativePathOf(benchSize()); }

sqlite3* openNativeCopy() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(nativePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sql::registerRussianCollation(db) != SQLITE_OK) {
    // The message belongs to the connection, so it is copied before the close; db is null only
    // when SQLite could not allocate the handle.
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open the SQLite copy: " + msg);
  }
  return db;
}

std::unique_ptr<xbase::Table> openKoment(bool writable, const std::string& dir) {
  xbase::Table::Options o;
  o.writable = writable;
  return xbase::Table::open(dir, "koment.dbf", o);
}

std::string scratchDir(const std::string& name) {
  std::string dir = root() + "scratch-" + name + "/";
  std::error_code ec;
  // A second call with the same name empties the directory, so paths from the first call lose
  // their files.
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

void exec(sqlite3* db, const std::string& sql) { kvestar_db::execNative(db, sql); }

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  return st;
}

// A later call for the same work overwrites the figure, so the last run of a repeated benchmark
// counts.
void setBaseline(const std::string& work, double secondsPerOp) {
  state().baselines[work] = secondsPerOp;
}

void reportRatio(benchmark::State& st, const std::string& work, double secondsPerOp,
                 const std::string& counter) {
  auto it = state().baselines.find(work);
  // Without a positive baseline no counter is added, which also avoids dividing by zero. With a
  // baseline of 0.002 s, 0.006 s gives 3.
  if (it == state().baselines.end() || it->second <= 0) return;
  st.counters[counter] = secondsPerOp / it->second;
}

void reportBySize(benchmark::State& st, const std::string& size, const std::string& work,
                  double secondsPerOp) {
  // The small run must come first: small at 0.002 s and then large at 0.005 s reports 2.5.
  if (size == "small") {
    setBaseline(work, secondsPerOp);
  } else {
    reportRatio(st, work, secondsPerOp, "large_x_small");
  }
}

}  // namespace bench
