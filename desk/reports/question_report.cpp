/*
 * Runs the per-question query, copies its rows into plain figures and folds them into grid rows.
 * runQuestionReport drives that path, and needs the text from setUpQuestionReport to be in place
 * first. The folding sees only the plain rows, so it works without a database, but it relies on
 * the rows of one question being adjacent.
 */
#include "desk/reports/question_report.h"

#include "desk/model/report_queries.h"
#include "shared/grading.h"

namespace desk {

std::vector<QuestionFigures> readQuestionFigures(const kdata::Dataset& qOpoTema) {
  std::vector<QuestionFigures> rows;
  if (!qOpoTema.isOpen()) return rows;
  const int nquest = qOpoTema.requireField("NQUEST"), question = qOpoTema.requireField("QUESTION"),
            correct = qOpoTema.requireField("ANSWTRUE"), n = qOpoTema.requireField("n"),
            sumt = qOpoTema.requireField("sumt");
  for (int r = 0; r < qOpoTema.recordCount(); ++r) {
    QuestionFigures f;
    f.nquest = qOpoTema.valueAt(r, nquest).toInteger();
    f.question = qOpoTema.valueAt(r, question).toText();
    f.correct = qOpoTema.valueAt(r, correct).toBool();
    f.lines = qOpoTema.valueAt(r, n).toInteger();
    f.seconds = qOpoTema.valueAt(r, sumt).toInteger();
    rows.push_back(std::move(f));
  }
  return rows;
}

ReportGrid questionGrid(const std::vector<QuestionFigures>& rows) {
  ReportGrid grid(1, 4);
  int r = 1;
  // r counts grid rows while the body moves i on by one or two, so a pair fills a single row. One
  // correct line of 10 seconds and two wrong ones of 15 together give 100 / 3, shown as 33%, and
  // 25 / 3, shown as 8c.
  for (size_t i = 0; i < rows.size(); ++r) {
    const QuestionFigures& first = rows[i++];
    int64_t seconds = first.seconds, right = 0, wrong = 0;
    (first.correct ? right : wrong) = first.lines;
    if (i < rows.size() && rows[i].nquest == first.nquest) {
      const QuestionFigures& other = rows[i++];
      seconds += other.seconds;
      (other.correct ? right : wrong) = other.lines;
    }
    grid.setCell(r, 0, wholeText(r));
    grid.setCell(r, 1, first.question);
    const int64_t all = right + wrong;
    // Without lines there is nothing to divide by, so both cells stay empty.
    if (all > 0) {
      grid.setCell(r, 2, wholeText(grading::roundedQuotient(100 * right, all)) + "%");
      grid.setCell(r, 3, wholeText(grading::roundedQuotient(seconds, all)) + "c");
    }
  }
  return grid;
}

ReportGrid runQuestionReport(kdata::QueryDataset& qOpoTema, int64_t idtema, int64_t idklass) {
  qOpoTema.close();
  qOpoTema.setParam("idTEMA", idtema);
  qOpoTema.setParam("idklass", idklass);
  qOpoTema.open();
  return questionGrid(readQuestionFigures(qOpoTema));
}

void setUpQuestionReport(kdata::QueryDataset& qOpoTema) {
  qOpoTema.setSql(report_queries::qOpoTema);
}

}  // namespace desk
