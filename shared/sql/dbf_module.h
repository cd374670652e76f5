// The SQLite virtual-table module over the DBF files of one directory.
//
// A virtual table of this module is named by the file name of its table ("pupils.DBF"); its
// columns are the table's fields, under the names of the file header, in field order:
//  - C fields: TEXT COLLATE RUSSIAN, without trailing blanks;
//  - N and F fields: INTEGER when they have no decimals, else REAL; blank: NULL;
//  - L fields: BOOLEAN, 1 or 0; blank: NULL;   - D fields: DATE, text 'YYYY-MM-DD'; blank: NULL;
//  - memo fields (M, G, ...): BLOB, the memo bytes; an empty field: NULL.
// Deleted rows are not part of the table.
//
// Equality constraints on a field keyed by an ascending, non-unique tag of the table's index
// are answered through the tag; the costs given to the planner come from the row count and
// from the number of rows per key, sampled from the tag. The samples are shared by every
// connection of the process (they are taken again once a table has doubled or halved), so a
// new connection plans as cheaply as a kept one.
//
// When the equalities on a table name a second (or third) field with such a tag, the rows found
// through the first tag may be narrowed to those the other tag holds for its value: done once
// the other value stays while the first moves (a class's pupils and one topic), so that only the
// rows of both keys are read.
//
// Within one snapshot the rows found for each key sought, and the rows read through a tag, are
// kept (up to a few megabytes per table), since the inner loops of a join seek the same keys
// again and again. Rows are read from the table file in blocks: a scan 64 KB at a time, the
// rows of a key that lie close together (the answer lines of one attempt) at once.
//
// Snapshot: a cursor sees the rows the table held when the cursor opened. The module re-reads
// the table's row count when a cursor opens on a table that has no other cursor open, or when
// the context's generation has moved on since the last re-read (the runner bumps it at the
// start of every statement), so every cursor of one statement sees the same rows.
//
// Errors of the engine (a damaged file, a read failure) become SQLite errors carrying the
// engine's message. Not safe for concurrent use from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/xbase/error.h"

struct sqlite3;

namespace sql {

// What the module shares with the runner of one connection. It must outlive the connection's
// virtual tables.
struct ModuleContext {
  std::string dir;           // the database directory
  uint64_t generation = 0;   // moved on by the runner at the start of each statement
  uint64_t rowsRead = 0;     // rows read from the table files, for diagnostics and tests
  uint64_t tagsSampled = 0;  // tags sampled for the planner's estimates, likewise
  // The engine's last failure inside a callback, so that the runner throws its kind and file.
  std::optional<xbase::Error> failure;
};

// Makes the table file at path a virtual table of the connection named name (the name as a
// statement spells it; SQLite matches table names in ASCII case only). The table is eponymous:
// it needs no CREATE VIRTUAL TABLE, and the file is opened when a statement first names it.
// Returns an SQLite result code.
int registerDbfTable(sqlite3* db, ModuleContext* context, const std::string& name,
                     const std::string& path);

// The name as an SQL identifier in double quotes, its quotes doubled.
std::string quoteIdentifier(std::string_view name);

// True when name may name a table file of the directory: it ends with ".dbf" in any case and
// holds no path separator and no "..". Only such names become virtual tables.
bool isTableFileName(std::string_view name);

}  // namespace sql
