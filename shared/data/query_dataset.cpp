#include "shared/data/query_dataset.h"

#include <cstdio>
#include <optional>

#include "shared/sql/database.h"
#include "shared/xbase/codepage.h"

namespace kdata {

namespace {

// The whole name must match, in any case, so a declaration such as "VARCHAR(20)" becomes Text.
Value::Kind kindOfDeclared(const std::string& declared) {
  std::string d = xbase::upperCase(declared);
  if (d == "INTEGER") return Value::Kind::Integer;
  if (d == "REAL") return Value::Kind::Float;
  if (d == "BOOLEAN") return Value::Kind::Logical;
  if (d == "DATE") return Value::Kind::Date;
  if (d == "BLOB") return Value::Kind::Blob;
  return Value::Kind::Text;
}

Value::Kind kindOfType(sql::Query::Type t) {
  switch (t) {
    case sql::Query::Type::Integer:
      return Value::Kind::Integer;
    case sql::Query::Type::Real:
      return Value::Kind::Float;
    case sql::Query::Type::Blob:
      return Value::Kind::Blob;
    default:
      return Value::Kind::Text;
  }
}

// The value of a result column as a field of the given kind would hold it.
Value columnValue(const sql::Query& q, int column, Value::Kind kind) {
  // The type of this row's value, which can differ from the kind chosen for the column.
  sql::Query::Type t = q.type(column);
  if (t == sql::Query::Type::Null) return Value();
  switch (kind) {
    case Value::Kind::Integer:
      if (t == sql::Query::Type::Integer) return Value::integer(q.integer(column));
      return Value::integer(Value::real(q.real(column)).toInteger());
    case Value::Kind::Float:
      return Value::real(q.real(column));
    case Value::Kind::Logical:
      return Value::logical(q.integer(column) != 0);
    case Value::Kind::Date:
      return Value::date(Value::text(q.text(column)).toDate());
    case Value::Kind::Blob:
      return Value::blob(q.text(column));
    case Value::Kind::Text:
    case Value::Kind::Null:
      break;
  }
  // Text and Null kinds force no conversion: the number 5 in a Text column stays
  // Value::integer(5).
  if (t == sql::Query::Type::Integer) return Value::integer(q.integer(column));
  if (t == sql::Query::Type::Real) return Value::real(q.real(column));
  if (t == sql::Query::Type::Blob) return Value::blob(q.text(column));
  return Value::text(q.text(column));
}

std::string lower(const std::string& s) { return xbase::foldCase(s); }

// Empties v, keeping its room only when small: enough for the queries a report runs row after
// row, while the rows of a large result are given back.
void emptyValues(std::vector<Value>& v) {
  constexpr size_t kKeptValues = 4096;
  v.clear();
  if (v.capacity() > kKeptValues) std::vector<Value>().swap(v);
}

}  // namespace

QueryDataset::QueryDataset() = default;

QueryDataset::QueryDataset(std::string name) { setName(std::move(name)); }

QueryDataset::~QueryDataset() = default;

void QueryDataset::setSql(std::string text) {
  requireClosed("SQL text");
  sql_ = std::move(text);
}

void QueryDataset::setFieldDefs(std::vector<FieldInfo> defs) {
  requireClosed("fields");
  declared_ = std::move(defs);
}

void QueryDataset::setParam(const std::string& name, int64_t value) {
  params_[lower(name)] = value;
}

void QueryDataset::clearParam(const std::string& name) { params_.erase(lower(name)); }

void QueryDataset::clearParams() { params_.clear(); }

std::optional<int64_t> QueryDataset::param(const std::string& name) const {
  auto it = params_.find(lower(name));
  if (it == params_.end()) return std::nullopt;
  return it->second;
}

const std::vector<FieldInfo>& QueryDataset::fields() const {
  return declared_.empty() ? fields_ : declared_;
}

void QueryDataset::run() {
  if (sql_.empty()) fail("no SQL text is set");
  // The rows are read whole and the connection closed at once, so an open query holds no
  // table file open (the archive operations copy the files while datasets are open).
  std::optional<sql::Database> own;
  sql::Database& db = connection_ ? *connection_ : own.emplace(directory());
  sql::Query q(db, sql_);
  for (const auto& [name, value] : params_) q.setParam(name, value);

  std::vector<FieldInfo> found;
  const int columns = q.columnCount();
  for (int c = 0; c < columns; ++c) {
    FieldInfo f;
    f.name = q.columnName(c);
    std::string declared = q.declaredType(c);
    f.kind = declared.empty() ? Value::Kind::Null : kindOfDeclared(declared);
    found.push_back(std::move(f));
  }
  // Each shown field: the column it reads and the kind it reads as.
  std::vector<int> source;
  std::vector<Value::Kind> kinds;
  if (declared_.empty()) {
    for (int c = 0; c < columns; ++c) {
      source.push_back(c);
      kinds.push_back(found[c].kind);
    }
  } else {
    for (const FieldInfo& d : declared_) {
      source.push_back(q.columnIndex(d.name));
      kinds.push_back(d.kind);
    }
  }
  spare_.clear();
  int rows = 0;
  while (q.next()) {
    for (size_t i = 0; i < source.size(); ++i) {
      if (source[i] < 0) {
        spare_.emplace_back();
        continue;
      }
      // A computed column has no declared type: it reads as its first value's kind.
      if (kinds[i] == Value::Kind::Null && !q.isNull(source[i])) {
        kinds[i] = kindOfType(q.type(source[i]));
      }
      spare_.push_back(columnValue(q, source[i], kinds[i]));
    }
    ++rows;
  }
  if (declared_.empty()) {
    for (size_t i = 0; i < found.size(); ++i) {
      found[i].kind = kinds[i] == Value::Kind::Null ? Value::Kind::Text : kinds[i];
    }
    fields_ = std::move(found);
  }
  values_.swap(spare_);
  emptyValues(spare_);
  width_ = source.size();
  rowCount_ = rows;
}

void QueryDataset::openSource() { run(); }

void QueryDataset::closeSource() {
  emptyValues(values_);
  width_ = 0;
  rowCount_ = 0;
  fields_.clear();
}

void QueryDataset::refreshSource() { run(); }

int QueryDataset::indexOfIdentity(uint64_t id) const {
  if (id == 0 || id > static_cast<uint64_t>(rowCount_)) return -1;
  return static_cast<int>(id - 1);
}

Value QueryDataset::storedValue(int index, int field) const {
  return values_[size_t(index) * width_ + field];
}

}  // namespace kdata
