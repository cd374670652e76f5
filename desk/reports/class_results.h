// Results by class ("По классу"): the attempts of the current assignment with their grades, the
// answer lines of the highlighted attempt, and the deletion of an attempt.
//
// The attempt list qOcenki takes its topic and class from the single zadacha row through its
// join; its fields are fixed (IDANS, OCENKA, DATA, KP, NT, NF as numbers and dates, FIO, GRADE),
// so a grid shows its columns while it is closed. The grade column shows GRADE: the grade, or
// kUnfinishedText for an attempt with fewer answer lines than nt + nf (its recording stopped
// part way, and its client completes it at its next start); nt and nf stay in their columns.
// Following the current attempt: every open of qOcenki and every move of its current row closes
// qKom, sets its idans to the current attempt's IDANS (0 when the list is empty) and opens it
// again, so the answer-line grid always shows the highlighted attempt and is empty when the list
// is.
//
// Deleting attempt K removes the answer row found through the tag keyed on answer.idans, then
// every answer line found through the tag keyed on koment.idkom whose idkom equals K, and
// nothing else: an attempt already deleted elsewhere, in part or whole, loses what is left of
// it. The two deletions are separate record operations (no transaction); an engine error ends
// the deletion and leaves deleted what was deleted.
#pragma once

#include <cstdint>
#include <vector>

#include "desk/reports/report_grid.h"
#include "shared/data/query_dataset.h"
#include "shared/data/table_dataset.h"

namespace desk {

inline constexpr const char* kUnfinishedText = "не дописана";

// The columns of the attempt grid DBGrid14 (two of them titled "КП": NT, then KP) and of the
// answer-line grid DBGrid6.
const std::vector<ReportColumn>& attemptColumns();
const std::vector<ReportColumn>& answerLineColumns();

// Gives qOcenki and qKom their texts and fixed fields and installs the follow rule above (the
// afterScroll hook of qOcenki). REQUIRES: both closed.
void setUpClassResults(kdata::QueryDataset& qOcenki, kdata::QueryDataset& qKom);

// The attempt grid and the answer-line grid as shown: a title row, then a row per query row.
ReportGrid attemptGrid(const kdata::Dataset& qOcenki);
ReportGrid answerLineGrid(const kdata::Dataset& qKom);

struct DeletedRows {
  int attempts = 0;
  int answerLines = 0;
};

// Deletes attempt k as described above. tAnswer and tKom are table cursors over answer and
// koment whose directory is set; each is opened if closed, filtered on its key field (read
// through the field's tag), and closed afterwards without the filter. Throws xbase::Error from
// the engine.
DeletedRows deleteAttempt(kdata::TableDataset& tAnswer, kdata::TableDataset& tKom, int64_t k);

// "Удалить запись" (N1Click): deletes the current attempt of qOcenki and reopens qOcenki (its
// first attempt becomes current). Nothing is deleted when qOcenki is closed or empty.
DeletedRows deleteCurrentAttempt(kdata::QueryDataset& qOcenki, kdata::QueryDataset& qKom,
                                 kdata::TableDataset& tAnswer, kdata::TableDataset& tKom);

// Opens qOcenki (pc2Enter) with qKom following, on one connection; nothing when it is open.
void openAttempts(kdata::QueryDataset& qOcenki, kdata::QueryDataset& qKom);
// Closes qOcenki and opens it again ("Обновить"), so attempts recorded since appear.
void reopenAttempts(kdata::QueryDataset& qOcenki, kdata::QueryDataset& qKom);

}  // namespace desk
