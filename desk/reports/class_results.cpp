/*
 * Prepares a list of attempts and a dependent query for the answer lines of the current one, turns
 * both into grids, and deletes attempts. setUpClassResults() comes first, as it supplies the SQL
 * and the link between the queries: a scroll in the list reopens the lines for the new row.
 * Deletion works on the underlying tables instead, then runs the list query again so that the
 * removed attempt disappears from it.
 */
#include "desk/reports/class_results.h"

#include <string>
#include <string_view>

#include "desk/model/report_queries.h"
#include "desk/reports/report_connection.h"

namespace desk {

static_assert(std::string_view(report_queries::qOcenki).find(kUnfinishedText) !=
                  std::string_view::npos,
              "qOcenki marks unfinished attempts with the text the tab documents");

using kdata::FieldInfo;
using kdata::Value;

// Built at the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<ReportColumn>& attemptColumns() {
  static const std::vector<ReportColumn> columns = {
      {"FIO", "ФИО", 150, Qt::AlignCenter, Qt::AlignLeft},
      {"GRADE", "Оценка", 40, Qt::AlignLeft, Qt::AlignCenter, kUnfinishedText},
      {"DATA", "Дата", 0, Qt::AlignCenter, Qt::AlignLeft},
      {"NT", "КП", 20, Qt::AlignLeft, Qt::AlignRight, "99"},
      {"NF", "КН", 20, Qt::AlignLeft, Qt::AlignRight, "99"},
      {"KP", "КП", 20, Qt::AlignLeft, Qt::AlignRight, "99"},
  };
  return columns;
}

const std::vector<ReportColumn>& answerLineColumns() {
  static const std::vector<ReportColumn> columns = {
      {"ID_QUEST", "№", 23, Qt::AlignRight, Qt::AlignRight, "99"},
      {"ANSWTRUE", "Верность", 57, Qt::AlignCenter, Qt::AlignLeft, "False"},
      {"NOMANSW", "Ответ1", 40, Qt::AlignCenter, Qt::AlignRight},
      {"STRANSW", "Ответ2", 119, Qt::AlignLeft, Qt::AlignLeft},
      {"TIME", "Время", 42, Qt::AlignCenter, Qt::AlignRight, "255"},
  };
  return columns;
}

void setUpClassResults(kdata::QueryDataset& qOcenki, kdata::QueryDataset& qKom) {
  qOcenki.setSql(report_queries::qOcenki);
  auto field = [](const char* name, Value::Kind kind, int width = 0) {
    FieldInfo f;
    f.name = name;
    f.kind = kind;
    f.width = width;
    return f;
  };
  using K = Value::Kind;
  qOcenki.setFieldDefs({field("IDANS", K::Float), field("OCENKA", K::Float), field("DATA", K::Date),
                        field("KP", K::Float), field("NT", K::Float), field("NF", K::Float),
                        field("FIO", K::Text, 60), field("GRADE", K::Text, 12)});
  qKom.setSql(report_queries::qKom);
  // The hook keeps a reference to qKom, so qKom must live as long as qOcenki can still scroll.
  // Closing before the parameter is set and opening after it makes the lines match the current
  // IDANS.
  qOcenki.afterScroll = [&qKom](kdata::Dataset& list) {
    qKom.close();
    qKom.setParam("idans", list.asInteger("IDANS"));
    qKom.open();
  };
}

ReportGrid attemptGrid(const kdata::Dataset& qOcenki) {
  return queryGrid(qOcenki, attemptColumns(), true);
}

ReportGrid answerLineGrid(const kdata::Dataset& qKom) {
  return queryGrid(qKom, answerLineColumns(), true);
}

namespace {

// Opens t showing the rows whose field holds key (read through the field's tag, so that only
// those rows are read, however many the table holds), runs work, and closes t with no filter,
// whatever happens.
template <typename Work>
void withRowsOfKey(kdata::TableDataset& t, const char* field, int64_t key, Work work) {
  // Created before t.open(), so its destructor also runs when opening, filtering or work() throws,
  // and the table is not left filtered for its next user.
  struct Closing {
    kdata::TableDataset& t;
    ~Closing() {
      t.close();
      t.setFiltered(false);
      t.setFilter("");
    }
  } closing{t};
  t.open();
  t.setFilter(std::string(field) + "=" + std::to_string(key));
  t.setFiltered(true);
  work();
}

}  // namespace

// The same k selects rows by idans in tAnswer and by idkom in tKom. At most one attempt row is
// removed, but all of its answer lines. An exception from the first step leaves tKom untouched.
DeletedRows deleteAttempt(kdata::TableDataset& tAnswer, kdata::TableDataset& tKom, int64_t k) {
  DeletedRows done;
  withRowsOfKey(tAnswer, "idans", k, [&] {
    if (!tAnswer.isEmpty()) {
      tAnswer.remove();
      ++done.attempts;
    }
  });
  withRowsOfKey(tKom, "idkom", k, [&] {
    // Relies on remove() taking the row out of the filtered set; otherwise isEmpty() would never
    // become true.
    while (!tKom.isEmpty()) {
      tKom.remove();
      ++done.answerLines;
    }
  });
  return done;
}

DeletedRows deleteCurrentAttempt(kdata::QueryDataset& qOcenki, kdata::QueryDataset& qKom,
                                 kdata::TableDataset& tAnswer, kdata::TableDataset& tKom) {
  // Without a current row there is no IDANS to delete by, so nothing is touched and an empty
  // result is returned.
  if (!qOcenki.isOpen() || qOcenki.isEmpty()) return {};
  DeletedRows done = deleteAttempt(tAnswer, tKom, qOcenki.asInteger("IDANS"));
  reopenAttempts(qOcenki, qKom);
  return done;
}

void openAttempts(kdata::QueryDataset& qOcenki, kdata::QueryDataset& qKom) {
  // An open list is left as it is, without rereading its rows.
  if (qOcenki.isOpen()) return;
  // Stays in scope until the function returns, so it spans the open() below and whatever that sets
  // off.
  ReportConnection shared({&qOcenki, &qKom});
  qOcenki.open();
}

void reopenAttempts(kdata::QueryDataset& qOcenki, kdata::QueryDataset& qKom) {
  // Needed because openAttempts() returns at once for an open list and would keep showing the old
  // rows.
  qOcenki.close();
  openAttempts(qOcenki, qKom);
}

}  // namespace desk
