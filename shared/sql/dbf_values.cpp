/*
 * Maps the fields of a table record to SQL columns and hands their values to SQLite. The kind
 * chosen from a field's definition selects both the declared column type and the branch of
 * setResult that reads the value. Whole numbers stored as digits take a short path through
 * plainInteger; whatever that declines falls through to the general readers of the record.
 */
#include "shared/sql/dbf_values.h"

#include <string>

#include "shared/xbase/field_kind.h"
#include "shared/xbase/table.h"

namespace sql::dbf {

Kind kindOf(const xbase::FieldDef& f) {
  switch (xbase::fieldKind(f)) {
    case xbase::FieldKind::Text:
      return Kind::Text;
    case xbase::FieldKind::Integer:
      return Kind::Integer;
    case xbase::FieldKind::Real:
      return Kind::Real;
    case xbase::FieldKind::Logical:
      return Kind::Logical;
    case xbase::FieldKind::Date:
      return Kind::Date;
    case xbase::FieldKind::Memo:
    case xbase::FieldKind::Blob:
      return Kind::Blob;
    case xbase::FieldKind::Other:
      break;
  }
  return Kind::Other;
}

// The switch covers each kind; the return after it only serves a value outside the enumeration.
const char* declaredType(Kind k) {
  switch (k) {
    case Kind::Text:
      return "TEXT COLLATE RUSSIAN";
    case Kind::Integer:
      return "INTEGER";
    case Kind::Real:
      return "REAL";
    case Kind::Logical:
      return "BOOLEAN";
    case Kind::Date:
      return "DATE";
    case Kind::Blob:
      return "BLOB";
    case Kind::Other:
      return "TEXT";
  }
  return "TEXT";
}

// Reads "  -42" as -42. Leading blanks are skipped, but a plus sign, a decimal point or a blank
// after the digits gives nullopt, so the caller takes its slower path.
std::optional<int64_t> plainInteger(std::string_view raw) {
  size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  if (i == raw.size()) return kBlank;
  bool negative = raw[i] == '-';
  if (negative) ++i;
  size_t digits = 0;
  int64_t v = 0;
  for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i, ++digits)
    v = v * 10 + (raw[i] - '0');
  // At most 18 digits are accepted, so no returned number can equal kBlank, which is INT64_MIN.
  if (digits == 0 || digits > 18 || i != raw.size()) return std::nullopt;
  return negative ? -v : v;
}

void setResult(sqlite3_context* ctx, xbase::Table& table, const xbase::Record& r, int field,
               Kind kind) {
  // A blank number, logical or date is NULL; a blank text is ''. Binary numbers (I, Y, B)
  // have no blank form: zero is a value.
  const char type = r.fieldList()[field].type;
  // The kind alone cannot decide this: Integer and Real cover both digit fields (N, F), which can
  // be blank, and binary ones, which cannot.
  bool blankable = kind == Kind::Logical || kind == Kind::Date ||
                   ((kind == Kind::Integer || kind == Kind::Real) && (type == 'N' || type == 'F'));
  if (kind == Kind::Integer && type == 'N') {  // the common case, without a parse as double
    if (auto v = plainInteger(r.rawField(field))) {
      if (*v == kBlank)
        sqlite3_result_null(ctx);
      else
        sqlite3_result_int64(ctx, *v);
      return;
    }
  }
  // Must come before the switch, whose number branches would otherwise give a blank field a
  // numeric result.
  if (blankable && r.isBlank(field)) {
    sqlite3_result_null(ctx);
    return;
  }
  switch (kind) {
    case Kind::Integer:
      sqlite3_result_int64(ctx, r.integer(field));
      break;
    case Kind::Real:
      sqlite3_result_double(ctx, r.number(field));
      break;
    case Kind::Logical: {
      // A logical that is not blank may still hold no value; that becomes NULL as well.
      auto v = r.logical(field);
      if (v)
        sqlite3_result_int(ctx, *v ? 1 : 0);
      else
        sqlite3_result_null(ctx);
      break;
    }
    case Kind::Date: {
      auto d = r.date(field);
      if (!d) {
        sqlite3_result_null(ctx);
        break;
      }
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->year, d->month, d->day);
      // SQLITE_TRANSIENT makes SQLite take its own copy, needed here and below because the buffer
      // dies with this scope.
      sqlite3_result_text(ctx, buf, -1, SQLITE_TRANSIENT);
      break;
    }
    case Kind::Blob: {
      // Block 0 means the record has no memo, so the result is NULL and the memo file is not read.
      if (r.memoBlock(field) == 0) {
        sqlite3_result_null(ctx);
        break;
      }
      std::string bytes = table.blob(r, field);
      sqlite3_result_blob64(ctx, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
      break;
    }
    case Kind::Text:
    // Kinds without a reader of their own go out as text, in line with the TEXT that declaredType
    // gives them.
    case Kind::Other: {
      std::string s = r.text(field);
      sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
}

}  // namespace sql::dbf
