// QueryDataset: the read-only rows of one SQL SELECT over the tables of a directory.
//
// Each table file of the directory is a table of the query, named by its quoted file name in
// any letter case ("pupils.DBF"). Named integer parameters are written with a colon before the
// name (":idans"); a parameter that has not been set counts as null. open() runs the query and
// keeps its rows: the dataset is a snapshot of the tables when it opened, and refresh() (or
// close and open) runs it again. The rows cannot be changed (canModify() is false).
//
// Result fields carry the names the query gives its columns (Koment."TIME" gives "TIME"). A
// blank numeric field of a table is null in the rows and reads as 0 through asInteger().
// Fields declared with setFieldDefs exist while the dataset is closed too, so that a grid can
// show its columns; when open, each declared field takes the result column of the same name
// (any case), or stays null when there is none, and its values are read as its kind says.
//
// Errors (bad SQL, a missing table, a locked file) are xbase::Error with SQLite's or the
// engine's message; a failing open leaves the dataset closed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/data/dataset.h"

namespace sql {
class Database;
}

namespace kdata {

class QueryDataset : public Dataset {
 public:
  QueryDataset();
  explicit QueryDataset(std::string name);
  ~QueryDataset() override;

  // REQUIRE: closed, else Error.
  void setSql(std::string text);
  const std::string& sql() const { return sql_; }
  // Declared result fields (see above); an empty list: the fields the query gives.
  void setFieldDefs(std::vector<FieldInfo> defs);
  // A connection over the directory to run on, for a caller that runs many queries in a row
  // (a report walking its attempts): the tables and their indexes are then opened once, not
  // at every run. nullptr (the default): each run opens a connection of its own and closes it,
  // so an open query holds no table file open. The connection must outlive its use.
  void useConnection(sql::Database* db) { connection_ = db; }

  // Parameters by name without the colon, any case. A change takes effect at the next open
  // or refresh.
  void setParam(const std::string& name, int64_t value);
  void clearParam(const std::string& name);
  void clearParams();
  std::optional<int64_t> param(const std::string& name) const;

  const std::vector<FieldInfo>& fields() const override;

 protected:
  void openSource() override;
  void closeSource() override;
  void refreshSource() override;
  int storedCount() const override { return rowCount_; }
  uint64_t rowIdentity(int index) const override { return uint64_t(index) + 1; }
  int indexOfIdentity(uint64_t id) const override;
  Value storedValue(int index, int field) const override;

 private:
  void run();

  std::string sql_;
  sql::Database* connection_ = nullptr;
  std::map<std::string, int64_t> params_;  // keyed by lower-case name
  std::vector<FieldInfo> declared_;
  std::vector<FieldInfo> fields_;
  // The rows one after the other, width values each (one per field); spare_ is filled by the
  // next run and swapped in when it succeeds, both keeping their room from run to run.
  std::vector<Value> values_, spare_;
  size_t width_ = 0;
  int rowCount_ = 0;
};

}  // namespace kdata
