// ReportConnection: one SQL connection over the database directory shared by the queries of one
// report fill, for as long as the object lives.
//
// A query dataset opens a connection of its own at every run and closes it (so that an open
// query holds no table file); a fill that runs many queries in a row (the answer lines of every
// attempt of a class) would open every table and index again each time. Within a fill the
// queries run on one connection instead; afterwards they go back to their own. Each run still
// sees the tables as they are when it starts.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "shared/data/query_dataset.h"
#include "shared/sql/database.h"

namespace desk {

class ReportConnection {
 public:
  // REQUIRES: the queries have the same directory (that of the first is used).
  explicit ReportConnection(std::initializer_list<kdata::QueryDataset*> queries);
  ~ReportConnection();
  ReportConnection(const ReportConnection&) = delete;
  ReportConnection& operator=(const ReportConnection&) = delete;

 private:
  std::vector<kdata::QueryDataset*> queries_;
  std::unique_ptr<sql::Database> db_;
};

}  // namespace desk
