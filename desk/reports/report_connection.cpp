/*
 * Opens one connection over the first query's directory, lends it to the listed queries, and
 * detaches them in the destructor body, before db_ itself is destroyed.
 */
#include "desk/reports/report_connection.h"

namespace desk {

ReportConnection::ReportConnection(std::initializer_list<kdata::QueryDataset*> queries)
    : queries_(queries) {
  if (queries_.empty()) return;
  db_ = std::make_unique<sql::Database>(queries_.front()->directory());
  for (kdata::QueryDataset* q : queries_) q->useConnection(db_.get());
}

ReportConnection::~ReportConnection() {
  for (kdata::QueryDataset* q : queries_) q->useConnection(nullptr);
}

}  // namespace desk
