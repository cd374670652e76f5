// The report by question groups ("По группам"): for every attempt at the assignment, the share
// of right answers in each run of one question group, and over the whole attempt.
//
// readGroupAttempts() reads the rows as "Создать" walks them: the attempts qOcenkiQuik of the
// assigned class at the assigned topic (parameters from the first row of zadacha), and for
// each its group lines qKomGrup (group number, right or not, in group order; an empty group
// number reads 0). buildGroupGrid() lays them out as the grid sgRep shows them, rows and
// columns from 0:
//
//   row 0            "Номер группы" (column 1), then the ordinal g of each group column
//   row 1            "к-во вопросов" (column 1), then the number of lines of the g-th run
//   row p + 1        p (column 0), the pupil's name (column 1), the percentage of each run
//                    (column g + 1), and the percentage over all the attempt's lines after
//                    the last run (column G + 2; none for an attempt without lines)
//
// A run is a stretch of consecutive lines of one group number, so row 0 holds ordinals, not
// stored group numbers. Rows 0 and 1 are rewritten by every attempt, so a column shows the
// count of the last attempt that reached it. Percentages are 100 * right / lines brought to the
// nearest whole number, an exact half to the even neighbour, computed in integers so that the
// halves are exact; the total is over all lines, not the mean of the runs.
//
// The grid is sized to the data (never smaller than the 20 rows and 50 columns the tab shows
// before a fill) and built afresh, so no cell of an earlier fill is left. copyGridToBook()
// empties the book and copies every cell of the grid, cell (row i, column j) to book cell
// (i + 1, j + 1), so a saved group report never carries cells of an earlier topic report and
// every attempt reaches the file.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "desk/reports/book/cell_book.h"
#include "desk/reports/report_grid.h"

namespace desk {
class Tdata;
}
namespace kdata {
class QueryDataset;
}

namespace desk {

// One group line: the question's group number (0 when empty) and whether it was right.
struct GroupLine {
  int64_t grupa = 0;
  bool correct = false;
};

// One attempt: the pupil's name and its group lines in group order.
struct GroupAttempt {
  QString fio;
  std::vector<GroupLine> lines;
};

// The size of sgRep before any fill: 20 rows and 50 columns.
inline constexpr int kGroupGridRows = 20;
inline constexpr int kGroupGridColumns = 50;

// The grid of the report (see above).
desk::ReportGrid buildGroupGrid(const std::vector<GroupAttempt>& attempts);

// Empties book and copies grid into it (see above). Every grid report is saved this way.
void copyGridToBook(const desk::ReportGrid& grid, book::CellBook& book);
// The used range of book as a grid, book cell (i + 1, j + 1) in grid cell (i, j): the inverse of
// copyGridToBook(), so that a book prints and saves as the grid reports do.
desk::ReportGrid bookGrid(const book::CellBook& book);

// The rows of the report for the attempts of class idklass at topic idtema. Gives qOcenkiQuik
// and qKomGrup their texts (REQUIRES: their directory is set) and parameters; leaves them open
// on the last attempt. Throws the engine's xbase::Error.
std::vector<GroupAttempt> readGroupAttempts(int64_t idklass, int64_t idtema,
                                            kdata::QueryDataset& qOcenkiQuik,
                                            kdata::QueryDataset& qKomGrup);
// The same from the data module for the class and topic of the first row of zadacha, as
// "Создать" reads it. With no assignment row, or the data module not opened, there are no
// attempts.
std::vector<GroupAttempt> readGroupAttempts(desk::Tdata& data);

}  // namespace desk
