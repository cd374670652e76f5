/*
 * Rebuilds each table of the schema as plain SQLite objects. copyToNative() registers the
 * collation, then hands every table definition to copyTable(), which turns the DBF header into
 * three SQL texts, fills the table through one prepared insert and adds the indexes last.
 * nativeType() and bindField() switch on the same field kind and must be changed together: one
 * declares the column, the other binds the values stored in it.
 */
#include "tools/kvestar-db/native_copy.h"

#include <sqlite3.h>

#include <cstdio>
#include <optional>

#include "shared/schema.h"
#include "shared/sql/collation.h"
#include "shared/xbase/error.h"
#include "shared/xbase/field_kind.h"
#include "shared/xbase/record.h"
#include "shared/xbase/table.h"

namespace kvestar_db {

namespace {

// The quotes let a name with a dot in it, such as koment.dbf, stand as one identifier; bare,
// SQLite would read it as schema and table.
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The column type of the native table. Logical values are stored as integers 1/0 and dates as
// text, as the virtual tables give them.
std::string nativeType(const xbase::FieldDef& f) {
  switch (xbase::fieldKind(f)) {
    case xbase::FieldKind::Integer:
    case xbase::FieldKind::Logical:
      return "INTEGER";
    case xbase::FieldKind::Real:
      return "REAL";
    case xbase::FieldKind::Memo:
    case xbase::FieldKind::Blob:
      return "BLOB";
    default:
      return "TEXT";
  }
}

// Binds field f of r as the virtual tables read it.
void bindField(sqlite3_stmt* st, int col, xbase::Table& t, const xbase::Record& r, int f) {
  const xbase::FieldDef& def = t.fields()[f];
  // Numbers written as digits (N, F) may be blank; binary ones have no blank form.
  const bool digits = def.type == 'N' || def.type == 'F';
  switch (xbase::fieldKind(def)) {
    case xbase::FieldKind::Integer:
      if (digits && r.isBlank(f))
        sqlite3_bind_null(st, col);
      else
        sqlite3_bind_int64(st, col, r.integer(f));
      return;
    case xbase::FieldKind::Real:
      if (digits && r.isBlank(f))
        sqlite3_bind_null(st, col);
      else
        sqlite3_bind_double(st, col, r.number(f));
      return;
    case xbase::FieldKind::Logical: {
      // NULL comes out both for a blank field and for one that logical() can make no value of.
      auto v = r.isBlank(f) ? std::nullopt : r.logical(f);
      if (v)
        sqlite3_bind_int(st, col, *v ? 1 : 0);
      else
        sqlite3_bind_null(st, col);
      return;
    }
    case xbase::FieldKind::Date: {
      auto d = r.isBlank(f) ? std::nullopt : r.date(f);
      if (!d) {
        sqlite3_bind_null(st, col);
        return;
      }
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->year, d->month, d->day);
      // SQLITE_TRANSIENT makes SQLite take its own copy: buf is gone when this function returns,
      // and the insert is stepped after that. The text and blob cases below need it for the same
      // reason.
      sqlite3_bind_text(st, col, buf, -1, SQLITE_TRANSIENT);
      return;
    }
    case xbase::FieldKind::Memo:
    case xbase::FieldKind::Blob: {
      if (r.memoBlock(f) == 0) {
        sqlite3_bind_null(st, col);
        return;
      }
      std::string bytes = t.blob(r, f);
      sqlite3_bind_blob64(st, col, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
      return;
    }
    case xbase::FieldKind::Text:
    case xbase::FieldKind::Other: {
      std::string text = r.text(f);  // a blank text is ''
      sqlite3_bind_text64(st, col, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
}

// Finalizes the insert on each way out of copyTable(), a throw included; finalizing a null
// statement does nothing.
struct Statement {
  sqlite3_stmt* st = nullptr;
  ~Statement() { sqlite3_finalize(st); }
};

void copyTable(sqlite3* db, const std::string& dir, const schema::TableDef& def) {
  xbase::Table::Options o;
  o.writable = false;
  auto t = xbase::Table::open(dir, def.name + ".dbf", o);
  const auto& fields = t->fields();
  // The three texts grow together, one column per pass. Fields idkom (N) and kom (C) give two
  // typed columns, the values "?, ?", and a view whose second column is "kom" COLLATE ... AS
  // "kom".
  std::string create = "CREATE TABLE " + quoted(def.name) + " (",
              insert = "INSERT INTO " + quoted(def.name) + " VALUES (",
              view = "CREATE VIEW " + quoted(def.name + ".dbf") + " AS SELECT ";
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string sep = i ? ", " : "", name = quoted(fields[i].name);
    create += sep + name + " " + nativeType(fields[i]);
    insert += sep + "?";
    view += sep + name;
    if (fields[i].type == 'C') {
      // The alias is needed because SQLite promises no particular name for a result column that is
      // an expression.
      view += std::string(" COLLATE ") + sql::kRussianCollation + " AS " + name;
    }
  }
  execNative(db, create + ")");
  execNative(db, view + " FROM " + quoted(def.name));

  Statement ins;
  if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &ins.st, nullptr) != SQLITE_OK) {
    throw xbase::Error(sqlite3_errmsg(db));
  }
  execNative(db, "BEGIN");
  try {
    t->forEach([&](const xbase::Record& r) {
      if (r.deleted()) return true;
      for (size_t i = 0; i < fields.size(); ++i) {
        // SQLite numbers parameters from 1, fields count from 0. A reset keeps the old bindings,
        // so each field must be bound for each row, NULL included, or the value of the row before
        // would be stored again.
        bindField(ins.st, static_cast<int>(i) + 1, *t, r, static_cast<int>(i));
      }
      if (sqlite3_step(ins.st) != SQLITE_DONE) throw xbase::Error(def.name, sqlite3_errmsg(db));
      sqlite3_reset(ins.st);
      return true;
    });
  } catch (...) {
    // Calls SQLite directly, not through execNative(), so that a failing rollback cannot throw and
    // replace the error being passed on.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  execNative(db, "COMMIT");
  for (const auto& tag : def.tags) {
    execNative(db, "CREATE INDEX " + quoted(nativeIndexName(def.name, tag.name)) + " ON " +
                       quoted(def.name) + "(" + quoted(tag.field) + ")");
  }
}

}  // namespace

std::string nativeIndexName(const std::string& table, const std::string& tag) {
  return "ix_" + table + "_" + tag;
}

void copyToNative(const std::string& dir, sqlite3* db) {
  if (int rc = sql::registerRussianCollation(db); rc != SQLITE_OK) {
    throw xbase::Error(std::string("cannot register the collation: ") + sqlite3_errstr(rc));
  }
  // Each table is committed on its own, so a failure here leaves the tables copied before it in
  // db.
  for (const auto& def : schema::tables()) copyTable(db, dir, def);
}

void execNative(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // The message is copied before it is freed; SQLite may leave it null, and then the
    // connection's own text is used.
    std::string m = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw xbase::Error(sql + ": " + m);
  }
}

}  // namespace kvestar_db
