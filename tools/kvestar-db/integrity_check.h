// The integrity check of a database directory (`kvestar-db check`).
//
// For every table file (any ".dbf" of the directory and of its "export" and "import"
// subdirectories) it checks:
//   - the header against the file: header length, field lengths adding up to the record length,
//     the record count fitting the file (the engine's own checks when it opens the table);
//   - every memo pointer of every row (deleted rows included) against the memo file;
//   - a header that counts more rows than the file holds (a copy cut short);
//   - the FPT's next free block against the values the rows name and the file's end, and memo
//     fields too narrow for the block numbers to come;
//   - the structural index: its presence when the header says there is one, a cleared flag while
//     the .cdx exists, tags naming fields the table lacks (another table's index), the tags the
//     programs need (for the tables of the school database), the pages of a CDX (each page in
//     one structure, a free list that neither loops nor leaves the file nor names a live page),
//     the tree of each CDX tag, and every tag against the rows: each row the tag should hold has
//     exactly one entry with the key the row gives, no entry names a row that does not exist or
//     should not be there, and the entries are in key order (equal keys in record order);
//   - across the attempt tables: an attempt key held by two attempts, and answer lines whose
//     attempt is missing.
// Tags keyed on an expression or carrying a FOR clause are checked when the CDX key-expression
// evaluator can compute their keys; otherwise they are listed in notes() as not checked.
//
// Each fault found is one line in problems(), naming the file. Lines about one tag stop after
// a limit and end with a count of the rest. A table that the engine cannot open at all is one
// problem; the other tables are still checked. Rows past the record count (left by an append
// that was interrupted before it counted its row) are a note, not a problem: the table is sound.
// A tag the evaluator cannot compute is a note too ("not checked against the rows").
//
// Reads only: opens every table for reading, takes no lock of its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace xbase {
class Table;
}
namespace schema {
struct TableDef;
}

namespace kvestar_db {

class LineSink;
struct TagPlan;
struct TagWalk;

struct CheckSummary {
  size_t tables = 0;
  size_t rows = 0;
  size_t tagsChecked = 0;
  size_t tagsNotChecked = 0;
  size_t entries = 0;
};

class IntegrityCheck {
 public:
  // Lines reported about one tag before the rest are only counted.
  static constexpr size_t kLinesPerTag = 20;

  IntegrityCheck() = default;

  // Checks every table of dir and of its "export" and "import" subdirectories. Throws
  // xbase::Error when dir is not a readable directory.
  void checkDirectory(const std::string& dir);
  // Checks one table file; def, when given, names the tags the programs need in its index.
  void checkTable(const std::string& path, const schema::TableDef* def = nullptr);

  bool clean() const { return problems_.empty(); }
  const std::vector<std::string>& problems() const { return problems_; }
  const std::vector<std::string>& notes() const { return notes_; }
  const CheckSummary& summary() const { return summary_; }
  // "Checked 9 tables, 1234 rows, 19 tags (5678 entries): no problems found."
  std::string summaryLine() const;

 private:
  void checkFileSize(const std::string& path, const xbase::Table& table);
  void checkMemos(const xbase::Table& table);
  void checkMemoAllocation(const xbase::Table& table, const std::vector<int>& memoFields);
  void checkIndexPresence(const xbase::Table& table, bool indexOpened, const schema::TableDef* def);
  void checkAttempts(const std::string& dir);
  // The rows whose deletion flag is neither blank nor '*' (the first ones named, the rest
  // counted); returns their number.
  size_t checkRowFlags(const xbase::Table& table);
  // damagedRows: rows checkRowFlags found; the tags are then checked for their pages only.
  void checkIndex(xbase::Table& table, size_t damagedRows);
  std::vector<TagPlan> planTags(xbase::Table& table, bool rowByRow, int onlyTag = -1);
  void checkTag(xbase::Table& table, TagPlan& plan);
  std::optional<size_t> entriesAgree(xbase::Table& table, const TagPlan& plan);
  void compareEntries(xbase::Table& table, const TagPlan& plan, LineSink& sink, TagWalk& walk);
  void reportRowsWithoutEntry(xbase::Table& table, const TagPlan& plan, LineSink& sink,
                              TagWalk& walk);

  std::vector<std::string> problems_;
  std::vector<std::string> notes_;
  CheckSummary summary_;
};

}  // namespace kvestar_db
