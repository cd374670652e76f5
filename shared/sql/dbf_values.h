// How the fields of a table file are seen in SQL: the column kind of each field (from its
// xbase::FieldKind), the type each column declares, and a field's value as the result of a
// column. Used by the virtual-table module (dbf_module.cpp) only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "shared/xbase/record.h"

namespace xbase {
class Table;
}

namespace sql::dbf {

enum class Kind { Text, Integer, Real, Logical, Date, Blob, Other };

// The column kind of a field: memo fields are blobs in SQL, as every other field of the memo
// file.
Kind kindOf(const xbase::FieldDef& f);
// The declared type of a column of the kind ("INTEGER", "TEXT COLLATE RUSSIAN", ...).
const char* declaredType(Kind k);

// The value of an N field written as blanks, an optional sign and digits (kBlank when all
// blank); nullopt for anything else, which Record::integer then reads.
inline constexpr int64_t kBlank = INT64_MIN;
std::optional<int64_t> plainInteger(std::string_view raw);

// Sets field of r, of the column kind given, as the result of ctx: a blank number, logical or
// date is NULL, a blank text ''; memo fields are read from table's memo file. Throws what the
// engine throws for a damaged field or memo.
void setResult(sqlite3_context* ctx, xbase::Table& table, const xbase::Record& r, int field,
               Kind kind);

}  // namespace sql::dbf
