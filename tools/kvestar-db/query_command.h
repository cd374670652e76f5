// The command "kvestar-db query DIR SQL [--param NAME=VALUE ...] [--csv]": runs one SQL query
// over the tables of the database directory (sql/database.h) and prints its rows.
//
// Output: a table of columns under a header line of the column names (numbers aligned right,
// NULL as nothing), or with --csv the CSV form of csv_writer.h with a header line of the column
// names. A value that reads as a whole number is bound as an integer, any other as text; a
// parameter not given is NULL. Blobs print as "<blob N bytes>".
//
// Returns 0 after printing the rows, 2 (with the usage on err) for arguments that make no
// command, 3 (with "kvestar-db: " and the message on err) when the query fails.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kvestar_db {

// args: the arguments after "query".
int runQueryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kvestar_db
