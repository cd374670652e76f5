// Report by pupil ("По ученику"): every answer line one pupil produced on one topic, all the
// pupil's attempts merged and ordered by question number (qOtoPupil), and the pupil list of a
// class that the pupil chooser offers (qPupil).
//
// The grid DBGrid7 has no title row: one row per row of qOtoPupil with the question's number,
// its text, "True" or "False", the chosen answer's number (empty when none), the typed text
// and the seconds. A pupil who took the topic twice has each question twice, side by side.
#pragma once

#include <cstdint>
#include <vector>

#include "desk/reports/report_grid.h"
#include "shared/data/query_dataset.h"

namespace desk {

const std::vector<ReportColumn>& pupilReportColumns();

// Gives qPupil and qOtoPupil their texts. REQUIRES: both closed.
void setUpPupilReport(kdata::QueryDataset& qPupil, kdata::QueryDataset& qOtoPupil);

// Choosing a class (DBLookupComboBox2Click): qPupil closed and opened again for idklass.
void reloadPupils(kdata::QueryDataset& qPupil, int64_t idklass);

// The keys "Выполнить" reads, all before anything is reopened.
struct PupilReportKeys {
  int64_t idklass = 0, idpupil = 0, idtema = 0;
};

// qOtoPupil closed and opened again for the pupil and the topic.
void openPupilReport(kdata::QueryDataset& qOtoPupil, int64_t idpupil, int64_t idtema);

// "Выполнить" (OtchetPoPupil): qPupil reopened for the class and put back on the pupil reported
// on, then qOtoPupil for the pupil and topic. Throws xbase::Error from the queries.
void runPupilReport(kdata::QueryDataset& qPupil, kdata::QueryDataset& qOtoPupil,
                    const PupilReportKeys& keys);

ReportGrid pupilGrid(const kdata::Dataset& qOtoPupil);

}  // namespace desk
