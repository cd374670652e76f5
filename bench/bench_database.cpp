#include "bench_database.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>

#include "demo_database.h"
#include "schema.h"
#include "xbase/record.h"
#include "xbase/table.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

struct RunState {
  std::string root;  // the run's temporary directory
  std::string demo;
  sqlite3* db = nullptr;
  std::map<std::string, double> baselines;

  ~RunState() {
    if (db) sqlite3_close(db);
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

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string sqlType(const xbase::FieldDef& f) {
  switch (f.type) {
    case 'N':
    case 'F':
      return f.decimals > 0 ? "REAL" : "INTEGER";
    case 'L':
      return "INTEGER";
    case 'G':
    case 'M':
      return "BLOB";
    default:
      return "TEXT";
  }
}

// Copies one table of the demo into a native SQLite table with an index per tag.
void copyTable(sqlite3* db, const std::string& dir, const schema::TableDef& def) {
  xbase::Table::Options o;
  o.writable = false;
  auto t = xbase::Table::open(dir, def.name + ".dbf", o);
  const auto& fields = t->fields();
  std::string create = "CREATE TABLE " + def.name + " (",
              insert = "INSERT INTO " + def.name + " VALUES (";
  for (size_t i = 0; i < fields.size(); ++i) {
    create += (i ? ", " : "") + std::string("\"") + fields[i].name + "\" " + sqlType(fields[i]);
    insert += i ? ", ?" : "?";
  }
  exec(db, create + ")");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  exec(db, "BEGIN");
  t->forEach([&](const xbase::Record& r) {
    if (r.deleted()) return true;
    for (size_t i = 0; i < fields.size(); ++i) {
      const int f = static_cast<int>(i), col = f + 1;
      if (fields[i].type != 'G' && r.isBlank(f)) {
        sqlite3_bind_null(st, col);
        continue;
      }
      switch (fields[i].type) {
        case 'N':
        case 'F':
          if (fields[i].decimals > 0)
            sqlite3_bind_double(st, col, r.number(f));
          else
            sqlite3_bind_int64(st, col, r.integer(f));
          break;
        case 'L':
          sqlite3_bind_int(st, col, r.logical(f).value_or(false) ? 1 : 0);
          break;
        case 'G': {
          std::string bytes = r.memoBlock(f) ? t->blob(r, f) : std::string();
          if (bytes.empty())
            sqlite3_bind_null(st, col);
          else
            sqlite3_bind_blob(st, col, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
          break;
        }
        default: {
          std::string text = r.text(f);
          sqlite3_bind_text(st, col, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
      }
    }
    if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(st);
    return true;
  });
  sqlite3_finalize(st);
  exec(db, "COMMIT");
  for (const auto& tag : def.tags) {
    exec(db, "CREATE INDEX " + indexName(def.name, tag.name) + " ON " + def.name + "(\"" +
                 tag.field + "\")");
  }
}

}  // namespace

std::string indexName(const std::string& table, const std::string& tag) {
  return "ix_" + table + "_" + tag;
}

std::string benchSize() {
  const char* s = std::getenv("KVESTAR_BENCH_SIZE");
  return s && *s ? s : "large";
}

const std::string& demoDir() {
  RunState& s = state();
  if (s.demo.empty()) {
    auto size = sizeOf(benchSize());
    std::string dir = root() + "demo/";
    std::cerr << "Making the " << benchSize() << " demo database in " << dir << " ..." << std::endl;
    auto start = std::chrono::steady_clock::now();
    kvestar_db::DemoStats st = kvestar_db::generateDemo(dir, size, [](const std::string&) {});
    std::cerr << "  " << st.attempts << " attempts, " << st.answerLines << " answer lines in "
              << secondsSince(start) << " s" << std::endl;
    s.demo = dir;
  }
  return s.demo;
}

sqlite3* demoSqlite() {
  RunState& s = state();
  if (!s.db) {
    const std::string& dir = demoDir();
    std::string path = root() + "demo.sqlite";
    auto start = std::chrono::steady_clock::now();
    if (sqlite3_open(path.c_str(), &s.db) != SQLITE_OK) {
      throw std::runtime_error("cannot open " + path);
    }
    // Our appends reach the operating system's cache without waiting for the disk; so do these.
    exec(s.db, "PRAGMA journal_mode=WAL");
    exec(s.db, "PRAGMA synchronous=OFF");
    for (const auto& def : schema::tables()) copyTable(s.db, dir, def);
    exec(s.db, "ANALYZE");
    std::cerr << "  SQLite copy made in " << secondsSince(start) << " s" << std::endl;
  }
  return s.db;
}

std::string scratchDir(const std::string& name) {
  std::string dir = root() + "scratch-" + name + "/";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string m = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error(sql + ": " + m);
  }
}

void setBaseline(const std::string& work, double secondsPerOp) {
  state().baselines[work] = secondsPerOp;
}

void reportRatio(benchmark::State& st, const std::string& work, double secondsPerOp) {
  auto it = state().baselines.find(work);
  if (it == state().baselines.end() || it->second <= 0) return;
  st.counters["x_sqlite"] = secondsPerOp / it->second;
}

}  // namespace bench
