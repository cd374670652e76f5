/*
 * Loads the pupils of a class and the answers of one of them on a topic, and lays those answers
 * out in fixed columns. setUpPupilReport() must give both queries their texts before anything is
 * opened. A run then reloads the list, returns it to the reported pupil and opens the answers,
 * from which pupilGrid() builds the grid.
 */
#include "desk/reports/pupil_report.h"

#include "desk/model/report_queries.h"
#include "desk/reports/report_connection.h"

namespace desk {

// Built at the first call and kept for the whole program, so the returned reference stays valid.
const std::vector<ReportColumn>& pupilReportColumns() {
  static const std::vector<ReportColumn> columns = {
      {"nquest", "", 20, Qt::AlignLeft, Qt::AlignRight, "99"},
      {"QUESTION", "", 500, Qt::AlignLeft, Qt::AlignLeft},
      {"ANSWTRUE", "", 15, Qt::AlignLeft, Qt::AlignLeft, "False"},
      {"NOMANSW", "", 15, Qt::AlignLeft, Qt::AlignRight, "5"},
      {"STRANSW", "", 120, Qt::AlignLeft, Qt::AlignLeft},
      {"TIME", "", 30, Qt::AlignLeft, Qt::AlignRight, "255"},
  };
  return columns;
}

void setUpPupilReport(kdata::QueryDataset& qPupil, kdata::QueryDataset& qOtoPupil) {
  qPupil.setSql(report_queries::qPupil);
  qOtoPupil.setSql(report_queries::qOtoPupil);
}

void reloadPupils(kdata::QueryDataset& qPupil, int64_t idklass) {
  qPupil.setParam("idklass", idklass);
  qPupil.close();
  qPupil.open();
}

// Works from the keys given, not from the current row of the pupil list.
void openPupilReport(kdata::QueryDataset& qOtoPupil, int64_t idpupil, int64_t idtema) {
  qOtoPupil.setParam("idtema", idtema);
  qOtoPupil.setParam("idpupil", idpupil);
  qOtoPupil.close();
  qOtoPupil.open();
}

void runPupilReport(kdata::QueryDataset& qPupil, kdata::QueryDataset& qOtoPupil,
                    const PupilReportKeys& keys) {
  // Lives to the end of the function, so both openings fall within it.
  ReportConnection shared({&qPupil, &qOtoPupil});
  reloadPupils(qPupil, keys.idklass);
  // The reopened list starts at its first pupil; the chooser keeps showing the one reported on
  // (unless another console removed that pupil meanwhile), so the next run reads the same key.
  const int key = qPupil.requireField("idpupil");
  // A pupil found in the third row gives moveTo(2). Without a match the list stays on its first
  // pupil, while the answers below are still opened for keys.idpupil.
  for (int i = 0; i < qPupil.recordCount(); ++i) {
    if (qPupil.row(i).asInteger(key) == keys.idpupil) {
      qPupil.moveTo(i);
      break;
    }
  }
  openPupilReport(qOtoPupil, keys.idpupil, keys.idtema);
}

ReportGrid pupilGrid(const kdata::Dataset& qOtoPupil) {
  return queryGrid(qOtoPupil, pupilReportColumns(), false);
}

}  // namespace desk
