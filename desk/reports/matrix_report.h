// The all-at-once matrix ("Все сразу") and the assignment attempt list it walks.
//
// The assignment attempt list qOcenkiQuik holds every attempt at the assigned topic by a pupil
// of the assigned class, in pupil-name order. Before it opens it takes idklass and idtema from
// the assignment row (the first row of tZadacha; 0 and 0, so no attempt, when there is none).
// Following the current attempt: every open and every move of its current row reloads the
// answer lines qKomQuik and the group lines qKomGrup for the current attempt's IDANS (0 when the
// list is empty). The matrix and the report by question groups both walk this list.
//
// The matrix: row 0 holds question numbers, column 0 the attempt's ordinal r (1 for the first
// pupil in name order) and column 1 the pupil's name; the k-th answer line of an attempt, in
// question-number order, lands in column k + 1 of its row: "1" when it was correct, otherwise
// "0 (" + the chosen answer's number (0 when none was chosen) + ")". Row 0 of a column holds the
// question number of the last attempt that reached it; cells 0 and 1 of row 0 are empty. Every
// fill makes a fresh grid sized to the data (one row per attempt, one column per answer line of
// the longest attempt), so nothing of an earlier fill is left anywhere; the tab shows it in a
// grid of at least kMatrixColumns by kMatrixRows.
//
// Selecting a cell of column C (C >= 2) shows the question numbered C - 1 of the assigned topic:
// the question record is filtered on questionFilter(C, tema).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desk/reports/report_grid.h"
#include "shared/data/query_dataset.h"

namespace desk {

inline constexpr int kMatrixColumns = 50;
inline constexpr int kMatrixRows = 20;

// The topic and class of the assignment row.
struct AssignmentKeys {
  int64_t idtema = 0, idklass = 0;
};
// The first row of tZadacha; zeros when it is closed or empty.
AssignmentKeys assignmentOf(const kdata::Dataset& tZadacha);

// The assignment attempt list and the two line lists that follow it (the data module's).
struct AssignmentQueries {
  kdata::QueryDataset& qOcenkiQuik;
  kdata::QueryDataset& qKomQuik;
  kdata::QueryDataset& qKomGrup;
};

// Gives the three queries their texts and installs the rules above (beforeOpen and afterScroll
// of qOcenkiQuik). Both the matrix tab and the report by question groups may call it. tZadacha
// and the queries must outlive the rules. REQUIRES: the queries closed.
void setUpAssignmentAttempts(const AssignmentQueries& q, const kdata::Dataset& tZadacha);

// Closes and reopens qOcenkiQuik and calls each once per attempt in list order, with the
// attempt current and its answer and group lines loaded; the three queries share one connection
// meanwhile (report_connection.h). Throws xbase::Error from the queries; the attempts visited
// before stay visited.
void forEachAssignmentAttempt(const AssignmentQueries& q, const std::function<void()>& each);

// One answer line as the matrix shows it.
struct AnswerMark {
  int64_t idQuest = 0;
  bool correct = false;
  int64_t chosen = 0;  // NOMANSW; 0 when none was chosen
};
struct MatrixAttempt {
  std::string fio;
  std::vector<AnswerMark> lines;  // in question-number order
};

// "1", or "0 (N)".
std::string markText(const AnswerMark& m);

// Walks the assignment attempts, appending each with its answer lines to out. Throws as
// forEachAssignmentAttempt; out then holds the attempts read before the failure.
void readMatrixAttempts(const AssignmentQueries& q, std::vector<MatrixAttempt>& out);

ReportGrid matrixGrid(const std::vector<MatrixAttempt>& attempts);

// The filter of the question record for a selected column: "nquest=" + (column - 1) +
// " and id_tema=" + tema, in plain decimal digits.
std::string questionFilter(int column, int64_t tema);

}  // namespace desk
