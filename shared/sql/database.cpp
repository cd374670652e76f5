#include "shared/sql/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "shared/sql/collation.h"
#include "shared/sql/dbf_module.h"
#include "shared/xbase/platform_file.h"

namespace sql {

namespace {

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool sameNoCase(std::string_view a, std::string_view b) { return lowerAscii(a) == lowerAscii(b); }

// The quoted identifiers of an SQL text ("...", `...`, [...]), unquoted, skipping string
// literals and comments.
std::vector<std::string> quotedIdentifiers(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'' || c == '"' || c == '`') {
      std::string word;
      size_t j = i + 1;
      for (; j < s.size(); ++j) {
        if (s[j] == c) {
          if (j + 1 < s.size() && s[j + 1] == c) {
            word += c;
            ++j;
            continue;
          }
          break;
        }
        word += s[j];
      }
      if (c != '\'') out.push_back(std::move(word));
      i = j + 1;
    } else if (c == '[') {
      size_t j = s.find(']', i + 1);
      if (j == std::string_view::npos) j = s.size();
      out.emplace_back(s.substr(i + 1, j - i - 1));
      i = j + 1;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      size_t j = s.find('\n', i);
      i = j == std::string_view::npos ? s.size() : j + 1;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t j = s.find("*/", i + 2);
      i = j == std::string_view::npos ? s.size() : j + 2;
    } else {
      ++i;
    }
  }
  return out;
}

// The paths of the table files named so far by any connection of the process, per directory and
// name in lower case. A statement spells a name as its author wrote it ("answer.DBF" for the file
// "answer.dbf"), and finding the file regardless of case lists the directory; a kept path costs
// one stat instead. It is only a hint: a path that no longer names a file is looked up again.
class KnownPaths {
 public:
  static KnownPaths& instance() {
    static KnownPaths* paths = new KnownPaths;  // never destroyed: used at exit
    return *paths;
  }
  std::optional<std::string> find(const std::string& dir, const std::string& name) {
    const std::string key = dir + '\0' + lowerAscii(name);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      auto it = map_.find(key);
      if (it != map_.end() && xbase::fileExists(it->second)) return it->second;
    }
    std::optional<std::string> path = xbase::findNoCase(dir, name);
    std::lock_guard<std::mutex> hold(mutex_);
    if (!path) {
      map_.erase(key);
      return path;
    }
    if (map_.size() > kMaxEntries) map_.clear();
    map_[key] = *path;
    return path;
  }

 private:
  static constexpr size_t kMaxEntries = 1024;
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> map_;
};

// A new in-memory connection set up as every Database needs it.
sqlite3* openConnection() {
  sqlite3* db = nullptr;
  // A Database is used from one thread at a time: SQLite need not take its mutex at every call
  // (each step, each column read).
  int rc = sqlite3_open_v2(
      ":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw Error(msg);
  }
  // The connection reaches no file but the tables of the directory: no ATTACH, no extensions.
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  if (registerRussianCollation(db) != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw Error(msg);
  }
  return db;
}

// Connections of the process left by a Database that ended, holding no table and no statement,
// for the next Database to take: the console opens a new Database for every query it runs,
// and opening an SQLite connection (its functions, its schema) would cost as much as the query.
class IdleConnections {
 public:
  static IdleConnections& instance() {
    static IdleConnections* idle = new IdleConnections;  // never destroyed: used at exit
    return *idle;
  }
  sqlite3* take() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (idle_.empty()) return nullptr;
    sqlite3* db = idle_.back();
    idle_.pop_back();
    return db;
  }
  void give(sqlite3* db) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (idle_.size() < kMaxIdle) {
        idle_.push_back(db);
        return;
      }
    }
    sqlite3_close_v2(db);
  }

 private:
  static constexpr size_t kMaxIdle = 4;
  std::mutex mutex_;
  std::vector<sqlite3*> idle_;
};

// The error of a failed SQLite call: SQLite's text, with the kind and file of the engine's failure
// behind it when a table callback failed.
Error failure(ModuleContext& context, const std::string& msg) {
  Error e = context.failure ? Error(context.failure->kind(), msg) : Error(msg);
  if (context.failure) e.about(context.failure->file());
  context.failure.reset();
  return e;
}

}  // namespace

// ---- Database ----

Database::Database(std::string dir) : context_(std::make_unique<ModuleContext>()) {
  context_->dir = std::move(dir);
  db_ = IdleConnections::instance().take();
  if (!db_) db_ = openConnection();
  // Notes the statements that could leave the connection other than a new one: see ~Database.
  sqlite3_set_authorizer(
      db_,
      [](void* self, int action, const char*, const char*, const char*, const char*) {
        if (action == SQLITE_PRAGMA) static_cast<Database*>(self)->settingsChanged_ = true;
        return SQLITE_OK;
      },
      this);
}

Database::~Database() {
  // A connection goes back to the idle ones only as a new one would be: no statement left, no
  // virtual table (dropping a table's module disconnects it and closes its files, so that no
  // table file stays open once the Database is gone), and no PRAGMA prepared on it, since a
  // pragma may change how later statements read (case_sensitive_like, short_column_names...).
  for (auto& [text, stmt] : prepared_) sqlite3_finalize(stmt);
  sqlite3_set_authorizer(db_, nullptr, nullptr);
  bool reusable = !settingsChanged_ && sqlite3_next_stmt(db_, nullptr) == nullptr &&
                  sqlite3_get_autocommit(db_);
  for (const std::string& name : known_) {
    if (sqlite3_create_module_v2(db_, name.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      reusable = false;
    }
  }
  if (reusable) {
    // SQLite disconnects the tables of dropped modules at the start of the next prepare; one
    // of nothing makes it close their files now.
    sqlite3_stmt* none = nullptr;
    sqlite3_prepare_v2(db_, "", 0, &none, nullptr);
    sqlite3_finalize(none);
    IdleConnections::instance().give(db_);
  } else {
    sqlite3_close_v2(db_);
  }
}

const std::string& Database::directory() const { return context_->dir; }

uint64_t Database::rowsRead() const { return context_->rowsRead; }
uint64_t Database::tagsSampled() const { return context_->tagsSampled; }

sqlite3_stmt* Database::takePrepared(std::string_view text) {
  for (auto it = prepared_.begin(); it != prepared_.end(); ++it) {
    if (it->first == text) {
      sqlite3_stmt* stmt = it->second;
      prepared_.erase(it);
      return stmt;
    }
  }
  return nullptr;
}

void Database::keepPrepared(std::string text, sqlite3_stmt* stmt) {
  constexpr size_t kMaxPrepared = 16;
  if (prepared_.size() >= kMaxPrepared) {
    sqlite3_finalize(prepared_.front().second);
    prepared_.erase(prepared_.begin());
  }
  prepared_.emplace_back(std::move(text), stmt);
}

void Database::makeTables(std::string_view text) {
  for (const std::string& name : quotedIdentifiers(text)) {
    if (!isTableFileName(name)) continue;
    std::string key = lowerAscii(name);  // SQLite matches table names in ASCII case only
    if (std::find(known_.begin(), known_.end(), key) != known_.end()) continue;
    std::optional<std::string> path = KnownPaths::instance().find(context_->dir, name);
    if (!path) {
      // SQLite's own words, with the kind and the file for the windows' message.
      Error e(xbase::ErrorKind::NotFound, "no such table: " + name);
      e.about(xbase::joinPath(context_->dir, name));
      throw e;
    }
    if (registerDbfTable(db_, context_.get(), name, *path) != SQLITE_OK) {
      throw failure(*context_, sqlite3_errmsg(db_));
    }
    known_.push_back(std::move(key));
  }
}

// ---- Query ----

struct Query::Param {
  std::string name;  // ASCII lower case
  enum class Kind { Null, Integer, Real, Text } kind = Kind::Null;
  int64_t integer = 0;
  double real = 0;
  std::string text;
};

Query::Query(Database& db, std::string_view text) : db_(db), text_(text) {
  // A statement kept for the text names no table that is not made already.
  stmt_ = db.takePrepared(text);
  if (stmt_) return;
  db.makeTables(text);
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db.db_, text.data(), static_cast<int>(text.size()), &stmt_, &tail);
  if (rc != SQLITE_OK) throw failure(*db.context_, sqlite3_errmsg(db.db_));
  if (!stmt_) throw Error("the query text holds no statement");
  // Only comments, blanks and semicolons may follow the statement.
  const char* end = text.data() + text.size();
  while (tail && tail < end) {
    sqlite3_stmt* more = nullptr;
    const char* rest = nullptr;
    rc = sqlite3_prepare_v2(db.db_, tail, static_cast<int>(end - tail), &more, &rest);
    sqlite3_finalize(more);
    if (rc != SQLITE_OK || more) {
      sqlite3_finalize(stmt_);
      throw Error("a query must be a single statement");
    }
    if (rest == tail) break;
    tail = rest;
  }
  if (!sqlite3_stmt_readonly(stmt_)) {
    sqlite3_finalize(stmt_);
    throw Error("a query must not change anything");
  }
}

Query::~Query() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  db_.keepPrepared(std::move(text_), stmt_);
}

std::vector<std::string> Query::paramNames() const {
  std::vector<std::string> out;
  for (int i = 1; i <= sqlite3_bind_parameter_count(stmt_); ++i) {
    const char* n = sqlite3_bind_parameter_name(stmt_, i);
    if (n && *n) out.emplace_back(n + 1);
  }
  return out;
}

Query::Param& Query::param(std::string_view name) {
  std::string key = lowerAscii(name);
  for (Param& p : params_) {
    if (p.name == key) return p;
  }
  Param p;
  p.name = std::move(key);
  params_.push_back(std::move(p));
  return params_.back();
}

void Query::setParam(std::string_view name, int64_t value) {
  Param& p = param(name);
  p.kind = Param::Kind::Integer;
  p.integer = value;
}

void Query::setParam(std::string_view name, double value) {
  Param& p = param(name);
  p.kind = Param::Kind::Real;
  p.real = value;
}

void Query::setParam(std::string_view name, std::string_view text) {
  Param& p = param(name);
  p.kind = Param::Kind::Text;
  p.text = std::string(text);
}

void Query::clearParam(std::string_view name) { param(name).kind = Param::Kind::Null; }

void Query::clearParams() { params_.clear(); }

void Query::bindAll() {
  sqlite3_clear_bindings(stmt_);
  for (int i = 1; i <= sqlite3_bind_parameter_count(stmt_); ++i) {
    const char* n = sqlite3_bind_parameter_name(stmt_, i);
    if (!n || !*n) continue;
    std::string key = lowerAscii(n + 1);
    for (const Param& p : params_) {
      if (p.name != key) continue;
      switch (p.kind) {
        case Param::Kind::Null:
          break;
        case Param::Kind::Integer:
          sqlite3_bind_int64(stmt_, i, p.integer);
          break;
        case Param::Kind::Real:
          sqlite3_bind_double(stmt_, i, p.real);
          break;
        case Param::Kind::Text:
          sqlite3_bind_text64(stmt_, i, p.text.data(), p.text.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8);
          break;
      }
    }
  }
}

int Query::columnCount() const { return sqlite3_column_count(stmt_); }

std::string Query::columnName(int column) const {
  const char* n = sqlite3_column_name(stmt_, column);
  return n ? n : "";
}

std::string Query::declaredType(int column) const {
  const char* t = sqlite3_column_decltype(stmt_, column);
  return t ? t : "";
}

int Query::columnIndex(std::string_view name) const {
  for (int i = 0; i < columnCount(); ++i) {
    if (sameNoCase(columnName(i), name)) return i;
  }
  return -1;
}

int Query::require(std::string_view name) const {
  int i = columnIndex(name);
  if (i < 0) throw Error("no column " + std::string(name) + " in the query result");
  return i;
}

bool Query::next() {
  if (state_ == State::Done) return false;
  if (state_ == State::Ready) {
    bindAll();
    ++db_.context_->generation;  // every table the statement opens takes its snapshot now
    state_ = State::Running;
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  state_ = State::Done;
  if (rc == SQLITE_DONE) return false;
  std::string msg = sqlite3_errmsg(db_.db_);
  sqlite3_reset(stmt_);
  throw failure(*db_.context_, msg);
}

void Query::reset() {
  sqlite3_reset(stmt_);
  state_ = State::Ready;
}

Query::Type Query::type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return Type::Integer;
    case SQLITE_FLOAT:
      return Type::Real;
    case SQLITE_TEXT:
      return Type::Text;
    case SQLITE_BLOB:
      return Type::Blob;
    default:
      return Type::Null;
  }
}

int64_t Query::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double Query::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Query::text(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string(static_cast<const char*>(p), n) : std::string();
}

}  // namespace sql
