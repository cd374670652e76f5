// A native SQLite copy of a database directory: the baseline of the benchmarks and the peer
// the SQL tests check the virtual tables against.
//
// copyToNative() reads the seven tables of the directory through the storage engine and writes,
// into the given connection:
//   - one native table per table, named like it ("koment"), with the fields of its DBF header
//     in their order and the rows that are not deleted, each value as the virtual tables read
//     it (sql/dbf_module.h): a blank number, logical or date is NULL, a blank text is '',
//     dates are "YYYY-MM-DD" text, logical values 1/0, pictures and memos blobs (NULL when the
//     field points at no block);
//   - one index per tag of the table, on the same field, named by nativeIndexName();
//   - one view per table named like its file ("koment.dbf"), selecting every column under its
//     own name, text columns with the RUSSIAN collation (sql/collation.h, registered on the
//     connection here), so that a query text written for the virtual tables runs unchanged on
//     the native side and sorts and compares text the same way.
//
// The connection must hold none of those tables, indexes or views. Each table's rows go in
// one transaction. Throws xbase::Error with the engine's or SQLite's message at the first
// failure.
#pragma once

#include <string>

struct sqlite3;

namespace kvestar_db {

// The name of the native index that stands for a tag of a table ("ix_koment_idkom_kom").
std::string nativeIndexName(const std::string& table, const std::string& tag);

// Copies every table of the database directory dir into db (see above).
void copyToNative(const std::string& dir, sqlite3* db);

// Runs sql on db; throws xbase::Error with the text and SQLite's message when it fails.
void execNative(sqlite3* db, const std::string& sql);

}  // namespace kvestar_db
