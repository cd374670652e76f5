/*
 * Walks the attempts at the assigned topic and turns their answer lines into a grid. Two handlers
 * on the attempt list do the linking: one sets its keys as it opens, the other reloads the line
 * queries as its current row moves, so a walk only steps through the list.
 * setUpAssignmentAttempts() has to run before the first walk. Building the grid is separate from
 * reading, so attempts gathered before a failure can still be shown.
 */
#include "desk/reports/matrix_report.h"

#include <algorithm>

#include "desk/model/report_queries.h"
#include "desk/reports/report_connection.h"

namespace desk {

AssignmentKeys assignmentOf(const kdata::Dataset& tZadacha) {
  AssignmentKeys keys;
  if (!tZadacha.isOpen() || tZadacha.isEmpty()) return keys;
  kdata::Row row = tZadacha.row(0);
  keys.idtema = row.value("tema").toInteger();
  keys.idklass = row.value("klass").toInteger();
  return keys;
}

void setUpAssignmentAttempts(const AssignmentQueries& q, const kdata::Dataset& tZadacha) {
  kdata::QueryDataset &qOcenkiQuik = q.qOcenkiQuik, &qKomQuik = q.qKomQuik, &qKomGrup = q.qKomGrup;
  qOcenkiQuik.setSql(report_queries::qOcenkiQuik);
  qKomQuik.setSql(report_queries::qKomQuik);
  qKomGrup.setSql(report_queries::qKomGrup);
  // The keys are read at each opening, so a changed assignment takes effect at the next one. The
  // cast holds because the handler sits on a QueryDataset.
  qOcenkiQuik.beforeOpen = [&tZadacha](kdata::Dataset& ds) {
    AssignmentKeys keys = assignmentOf(tZadacha);
    auto& list = static_cast<kdata::QueryDataset&>(ds);
    list.setParam("idklass", keys.idklass);
    list.setParam("idtema", keys.idtema);
  };
  // The captures refer to the datasets themselves and not to q, so the caller may pass a temporary
  // AssignmentQueries.
  qOcenkiQuik.afterScroll = [&qKomQuik, &qKomGrup](kdata::Dataset& list) {
    const int64_t idans = list.asInteger("IDANS");
    for (kdata::QueryDataset* lines : {&qKomQuik, &qKomGrup}) {
      lines->close();
      lines->setParam("idans", idans);
      lines->open();
    }
  };
}

void forEachAssignmentAttempt(const AssignmentQueries& q, const std::function<void()>& each) {
  kdata::QueryDataset& qOcenkiQuik = q.qOcenkiQuik;
  ReportConnection shared({&q.qOcenkiQuik, &q.qKomQuik, &q.qKomGrup});
  qOcenkiQuik.close();
  qOcenkiQuik.open();
  qOcenkiQuik.first();
  // The callback must leave the list on its current attempt, because next() steps on from there.
  while (!qOcenkiQuik.eof()) {
    each();
    qOcenkiQuik.next();
  }
}

std::string markText(const AnswerMark& m) {
  return m.correct ? "1" : "0 (" + wholeText(m.chosen) + ")";
}

void readMatrixAttempts(const AssignmentQueries& q, std::vector<MatrixAttempt>& out) {
  const kdata::QueryDataset &qOcenkiQuik = q.qOcenkiQuik, &qKomQuik = q.qKomQuik;
  forEachAssignmentAttempt(q, [&] {
    MatrixAttempt a;
    a.fio = qOcenkiQuik.asText("FIO");
    const int quest = qKomQuik.requireField("ID_QUEST"), right = qKomQuik.requireField("ANSWTRUE"),
              chosen = qKomQuik.requireField("NOMANSW");
    for (int r = 0; r < qKomQuik.recordCount(); ++r) {
      a.lines.push_back({qKomQuik.valueAt(r, quest).toInteger(),
                         qKomQuik.valueAt(r, right).toBool(),
                         qKomQuik.valueAt(r, chosen).toInteger()});
    }
    // Appended only after its lines are read, so a failure leaves no half-read attempt in out.
    out.push_back(std::move(a));
  });
}

// The grid starts as one row by two columns and grows as cells are set: two attempts of 3 and 5
// lines end as 3 rows by 7 columns, and no attempts leave the single title row.
ReportGrid matrixGrid(const std::vector<MatrixAttempt>& attempts) {
  ReportGrid grid(1, 2);
  int r = 0;
  for (const MatrixAttempt& a : attempts) {
    ++r;
    grid.setCell(r, 0, wholeText(r));
    grid.setCell(r, 1, a.fio);
    int c = 2;
    for (const AnswerMark& m : a.lines) {
      grid.setCell(0, c, wholeText(m.idQuest));
      grid.setCell(r, c, markText(m));
      ++c;
    }
  }
  return grid;
}

// Column 4 with topic 14 gives "nquest=3 and id_tema=14", as two columns precede the first
// question.
std::string questionFilter(int column, int64_t tema) {
  return "nquest=" + std::to_string(column - 1) + " and id_tema=" + std::to_string(tema);
}

}  // namespace desk
