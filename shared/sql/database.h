// Local SQL over the DBF tables of one directory.
//
// Database is a connection: an in-memory SQLite database in which every table file of the
// directory is a virtual table named by its file name (dbf_module.h). A statement names a table
// by its quoted file name in any letter case ("pupils.DBF", "Koment.dbf"); the table is opened
// the first time a statement names it and stays open while the Database lives; no table file
// stays open once the Database is gone. A quoted name that is no ".dbf" file of the directory
// (or holds a path separator or "..") is no table: preparing the statement fails with SQLite's
// "no such table" message.
//
// Opening a Database costs little: the SQLite connection of a Database that ended is taken
// again when it holds nothing a new one would not (its tables are dropped when it ends; one on
// which a PRAGMA was prepared is closed instead), and the paths of the table files are
// remembered per process, so that a name spelt in another letter case needs no directory listing.
//
// Query is one prepared statement. Its text is SQLite's SQL as written (a closing ";" allowed);
// it must be a single statement that changes nothing. Named parameters (":idans") are set by
// name without the colon, in any case; one not set is NULL. next() runs the statement: its first
// call starts it with the parameters as they are then and takes the snapshot (rows appended
// afterwards by anyone are not seen by this run); reset() ends the run, so that the next call
// of next() runs the statement again and sees the tables as they are then.
//
// Values read as SQLite converts them: integer() of a NULL is 0, text() of a number its digits.
// Columns are named as SQLite names them (Koment."TIME" gives "TIME", "COUNT(*) as n" gives
// "n") and are found by name in any case.
//
// Every failure (bad SQL, a missing table, a damaged or unreadable file) throws sql::Error,
// an xbase::Error carrying SQLite's or the engine's message.
//
// A Query that ends leaves its prepared statement to the next Query of the same text on the same
// Database (a report fill runs the answer lines' query for every attempt): it is parsed and
// planned once per connection.
//
// A Database and its Queries are used from one thread at a time; a Query must not outlive its
// Database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/xbase/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sql {

class Error : public xbase::Error {
 public:
  using xbase::Error::Error;
};

struct ModuleContext;

class Database {
 public:
  // REQUIRES: dir names the database directory (with or without a closing separator).
  explicit Database(std::string dir);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& directory() const;
  // Rows read from the table files so far, over every query (for tests of the query plans).
  uint64_t rowsRead() const;
  // Tags sampled for the planner by this connection (estimates kept by an earlier connection
  // of the process are reused, see dbf_module.h).
  uint64_t tagsSampled() const;

 private:
  friend class Query;
  // Makes the virtual tables for the quoted table file names of the text not yet known.
  void makeTables(std::string_view text);

  // A prepared statement of an ended Query for its text, or nullptr.
  sqlite3_stmt* takePrepared(std::string_view text);
  // Keeps the statement of an ended Query (reset) for the next Query of its text.
  void keepPrepared(std::string text, sqlite3_stmt* stmt);

  sqlite3* db_ = nullptr;
  std::unique_ptr<ModuleContext> context_;
  std::vector<std::string> known_;  // table names made so far, ASCII lower case
  bool settingsChanged_ = false;    // a PRAGMA was prepared: the connection is not reused
  std::vector<std::pair<std::string, sqlite3_stmt*>> prepared_;  // by text, not in use
};

class Query {
 public:
  enum class Type { Integer, Real, Text, Blob, Null };

  Query(Database& db, std::string_view text);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // The parameter names of the text, without the colon, as written.
  std::vector<std::string> paramNames() const;
  // Values for the next run. A name the text does not use is kept and ignored.
  void setParam(std::string_view name, int64_t value);
  void setParam(std::string_view name, double value);
  void setParam(std::string_view name, std::string_view text);
  void clearParam(std::string_view name);
  void clearParams();

  int columnCount() const;
  std::string columnName(int column) const;
  // The declared type of a column taken straight from a table ("INTEGER", "REAL", "TEXT",
  // "BOOLEAN", "DATE", "BLOB"); empty for a computed column.
  std::string declaredType(int column) const;
  // The position of the column named (any case), or -1.
  int columnIndex(std::string_view name) const;

  // Moves to the next result row; false when there is none (and until reset()).
  bool next();
  void reset();

  // REQUIRES: next() returned true. By position from 0, or by name (Error when absent).
  Type type(int column) const;
  bool isNull(int column) const { return type(column) == Type::Null; }
  int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;  // UTF-8; the bytes of a blob
  Type type(std::string_view name) const { return type(require(name)); }
  bool isNull(std::string_view name) const { return isNull(require(name)); }
  int64_t integer(std::string_view name) const { return integer(require(name)); }
  double real(std::string_view name) const { return real(require(name)); }
  std::string text(std::string_view name) const { return text(require(name)); }

 private:
  struct Param;
  int require(std::string_view name) const;
  Param& param(std::string_view name);
  void bindAll();

  Database& db_;
  std::string text_;
  sqlite3_stmt* stmt_ = nullptr;
  std::vector<Param> params_;
  enum class State { Ready, Running, Done } state_ = State::Ready;
};

}  // namespace sql
