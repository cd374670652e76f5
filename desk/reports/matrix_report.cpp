#include "desk/reports/matrix_report.h"

#include <algorithm>

#include "desk/reports/report_queries.h"

namespace desk {

AssignmentKeys assignmentOf(const kdata::Dataset& tZadacha) {
  AssignmentKeys keys;
  if (!tZadacha.isOpen() || tZadacha.isEmpty()) return keys;
  kdata::Row row = tZadacha.row(0);
  keys.idtema = row.value("tema").toInteger();
  keys.idklass = row.value("klass").toInteger();
  return keys;
}

void setUpAssignmentAttempts(kdata::QueryDataset& qOcenkiQuik, kdata::QueryDataset& qKomQuik,
                             kdata::QueryDataset& qKomGrup, const kdata::Dataset& tZadacha) {
  qOcenkiQuik.setSql(report_queries::qOcenkiQuik);
  qKomQuik.setSql(report_queries::qKomQuik);
  qKomGrup.setSql(report_queries::qKomGrup);
  qOcenkiQuik.beforeOpen = [&tZadacha](kdata::Dataset& ds) {
    AssignmentKeys keys = assignmentOf(tZadacha);
    auto& q = static_cast<kdata::QueryDataset&>(ds);
    q.setParam("idklass", keys.idklass);
    q.setParam("idtema", keys.idtema);
  };
  qOcenkiQuik.afterScroll = [&qKomQuik, &qKomGrup](kdata::Dataset& list) {
    const int64_t idans = list.asInteger("IDANS");
    for (kdata::QueryDataset* lines : {&qKomQuik, &qKomGrup}) {
      lines->close();
      lines->setParam("idans", idans);
      lines->open();
    }
  };
}

void forEachAssignmentAttempt(kdata::QueryDataset& qOcenkiQuik, const std::function<void()>& each) {
  qOcenkiQuik.close();
  qOcenkiQuik.open();
  qOcenkiQuik.first();
  while (!qOcenkiQuik.eof()) {
    each();
    qOcenkiQuik.next();
  }
}

std::string markText(const AnswerMark& m) {
  return m.correct ? "1" : "0 (" + wholeText(m.chosen) + ")";
}

void readMatrixAttempts(kdata::QueryDataset& qOcenkiQuik, const kdata::Dataset& qKomQuik,
                        std::vector<MatrixAttempt>& out) {
  forEachAssignmentAttempt(qOcenkiQuik, [&] {
    MatrixAttempt a;
    a.fio = qOcenkiQuik.asText("FIO");
    const int quest = qKomQuik.requireField("ID_QUEST"), right = qKomQuik.requireField("ANSWTRUE"),
              chosen = qKomQuik.requireField("NOMANSW");
    for (int r = 0; r < qKomQuik.recordCount(); ++r) {
      a.lines.push_back({qKomQuik.valueAt(r, quest).toInteger(),
                         qKomQuik.valueAt(r, right).toBool(),
                         qKomQuik.valueAt(r, chosen).toInteger()});
    }
    out.push_back(std::move(a));
  });
}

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

std::string questionFilter(int column, int64_t tema) {
  return "nquest=" + std::to_string(column - 1) + " and id_tema=" + std::to_string(tema);
}

}  // namespace desk
