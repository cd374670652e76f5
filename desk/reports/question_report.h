// Report by questions ("По вопросам"): for one topic and one class, each question's share of
// correct answers and its average answer time, from the per-question figures of qOpoTema.
//
// qOpoTema gives at most two rows per question, one for its correct answer lines and one for
// its wrong ones (ANSWTRUE), each with n, the number of such lines, and sumt, the sum of their
// seconds; the two rows of one question are adjacent in either order. Two adjacent rows are the
// same question when their question numbers (NQUEST) are equal; two different questions whose
// texts are equal stay two rows. A question no pupil of the class answered has no row.
//
// The grid: 4 columns; row 0 is the empty header row; row r (from 1) holds r, the question's
// text, the share of correct answers G / (G + H) * 100 followed by "%" and the average time
// T / (G + H) followed by the Latin letter "c", both brought to the nearest whole number with an
// exact half going to the even neighbour (12.5 gives 12, 37.5 gives 38; computed exactly, so a
// half is never lost to floating point). The ordinals run on without gaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desk/reports/report_grid.h"
#include "shared/data/query_dataset.h"

namespace desk {

// One row of qOpoTema.
struct QuestionFigures {
  int64_t nquest = 0;
  std::string question;
  bool correct = false;  // ANSWTRUE
  int64_t lines = 0;     // n
  int64_t seconds = 0;   // sumt
};

// The column widths of sgTema.
inline constexpr int kQuestionGridWidths[] = {19, 555, 46, 44};

// The rows of an open qOpoTema, in its order.
std::vector<QuestionFigures> readQuestionFigures(const kdata::Dataset& qOpoTema);

ReportGrid questionGrid(const std::vector<QuestionFigures>& rows);

// Runs the report (sgTemaDblClick): closes qOpoTema, gives it the topic and class keys, opens it
// (it stays open) and builds the grid. Throws xbase::Error when the query fails.
ReportGrid runQuestionReport(kdata::QueryDataset& qOpoTema, int64_t idtema, int64_t idklass);

// Gives qOpoTema its text. REQUIRES: closed.
void setUpQuestionReport(kdata::QueryDataset& qOpoTema);

}  // namespace desk
