// The tables of the school database: their fields in order, their index tags, the exchange
// copies, and the two routines that keep a database directory usable: creation of whatever is
// missing, and the rebuilding of the tags.
//
// Field order is part of the file format: programs read the answer texts of a question by
// position and copy questions and topics between tables position by position.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shared/xbase/table.h"

namespace schema {

struct TableDef {
  std::string name;      // "klass"
  std::string fileName;  // the name the table is created under ("Questions.dbf")
  std::vector<xbase::FieldDecl> fields;
  std::vector<xbase::TagDecl> tags;
};

// The seven tables in creation order: klass, pupils, tema, questions, answer, koment, zadacha.
const std::vector<TableDef>& tables();
const TableDef& table(const std::string& name);
// The exchange copies of "export" and "import": the question table (tag ntest_qust) and the
// topic table (tag idtema), in creation order.
const std::vector<TableDef>& exchangeTables();

// The exchange folder ("export" or "import") of the database directory, matched without regard
// to letter case as table files are: the existing folder of that name in any case ("EXPORT"),
// the one in exactly that case first, otherwise dir followed by sub. No closing separator.
std::string exchangeDir(const std::string& dir, const std::string& sub);

using Log = std::function<void(const std::string& line)>;
// Told how many steps of the routine are done out of how many, before the first step and after
// each; may be empty.
using Progress = std::function<void(int done, int total)>;

// Creates, in the database directory, every table whose ".dbf" file is missing, and the "export"
// and "import" directories with their copies, appending the log lines as it goes and the closing
// line at the end. An existing table is never touched. Throws xbase::Error at the first failure;
// the lines before it have been logged and the tables before it made.
// Its steps are the seven tables and the two folders, whether or not each needs making.
void createMissingTables(const std::string& dir, const Log& log, const Progress& progress = {});

// Rebuilds the index of every table, in creation order, then of the exchange copies: each table's
// new index file holds all its tags (those of the definitions, the missing ones added, and any
// other tag of the old file keyed on one field), built from the rows beside the old file and
// renamed into place under the table's lock (see Table::rebuildIndex). An index file that cannot
// be read is rebuilt the same way, and a table cut short gets its count repaired (one log line).
// Throws xbase::Error at the first table that fails (missing, held by another program); the
// tables before it are rebuilt, those after it are not. On success logs one line naming the old
// index files kept, then "Базы переиндексированы".
// Its steps are the tables: the seven, then the two tables of each exchange copy.
void rebuildTags(const std::string& dir, const Log& log, const Progress& progress = {});

// The class display name: a blank, the parallel in digits, the letter.
std::string className(int num, const std::string& letter);

}  // namespace schema
