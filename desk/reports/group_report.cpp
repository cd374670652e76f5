/*
 * Turns the answer lines of each attempt into runs of one group number and lays the runs out as a
 * table of percentages. Data passes from readGroupAttempts, which walks the attempts and reopens
 * the line query for each, to buildGroupGrid, which works on plain structures and needs no
 * database. copyGridToBook and bookGrid then carry a finished grid to a spreadsheet book and back,
 * shifting between indices from 0 and from 1.
 */
#include "desk/reports/group_report.h"

#include <algorithm>

#include "desk/model/report_queries.h"
#include "desk/model/tdata.h"
#include "desk/reports/matrix_report.h"
#include "desk/reports/query_reload.h"
#include "desk/reports/report_connection.h"
#include "shared/grading.h"

namespace desk {

namespace {

// The lengths of the runs of one group number in lines, in order.
std::vector<std::pair<int, int>> runsOf(const std::vector<GroupLine>& lines) {
  std::vector<std::pair<int, int>> runs;  // (lines, right)
  // The outer loop has no step of its own: the inner one moves i past at least one line each time.
  // Groups 1, 1, 2, 1 give three runs of 2, 1 and 1 lines, since a number that returns later
  // starts a new run.
  for (size_t i = 0; i < lines.size();) {
    const int64_t g = lines[i].grupa;
    int k = 0, r = 0;
    for (; i < lines.size() && lines[i].grupa == g; ++i) {
      ++k;
      if (lines[i].correct) ++r;
    }
    runs.push_back({k, r});
  }
  return runs;
}

}  // namespace

desk::ReportGrid buildGroupGrid(const std::vector<GroupAttempt>& attempts) {
  // The runs are computed for all attempts first, because the grid's width depends on the attempt
  // with the most runs.
  std::vector<std::vector<std::pair<int, int>>> runs;
  size_t widest = 0;
  for (const GroupAttempt& a : attempts) {
    runs.push_back(runsOf(a.lines));
    widest = std::max(widest, runs.back().size());
  }
  // Two more rows for the headings; below, three more columns for the ordinal, the name and the
  // total.
  const int rows = std::max<int>(kGroupGridRows, static_cast<int>(attempts.size()) + 2);
  const int columns = std::max<int>(kGroupGridColumns, static_cast<int>(widest) + 3);
  desk::ReportGrid grid(rows, columns);
  grid.setCell(0, 1, "Номер группы");
  grid.setCell(1, 1, "к-во вопросов");
  for (size_t p = 0; p < attempts.size(); ++p) {
    const int r = static_cast<int>(p) + 2;
    grid.setCell(r, 0, desk::wholeText(static_cast<int64_t>(p) + 1));
    grid.setCell(r, 1, attempts[p].fio.toStdString());
    // c starts at the first run column, so c - 1 is the run's ordinal from 1. After the loop c
    // stands one past the last run, where the total goes.
    int c = 2, right = 0, all = 0;
    for (auto [k, ok] : runs[p]) {
      grid.setCell(0, c, desk::wholeText(c - 1));
      grid.setCell(1, c, desk::wholeText(k));
      // k is at least 1 in every run, so the division is defined.
      grid.setCell(r, c, desk::wholeText(grading::percent(ok, k)));
      right += ok;
      all += k;
      ++c;
    }
    // With runs of 1 right in 2 and 3 right in 3 the total is 4 of 5, 80, where the mean of 50 and
    // 100 would be 75.
    if (all > 0) grid.setCell(r, c, desk::wholeText(grading::percent(right, all)));
  }
  return grid;
}

void copyGridToBook(const desk::ReportGrid& grid, book::CellBook& book) {
  book.clear();
  for (int i = 0; i < grid.rowCount(); ++i) {
    for (int j = 0; j < grid.columnCount(); ++j) {
      book.setText(i + 1, j + 1, QString::fromStdString(grid.cell(i, j)));
    }
  }
}

desk::ReportGrid bookGrid(const book::CellBook& book) {
  desk::ReportGrid grid(book.rowCount(), book.columnCount());
  book.forEach([&](int row, int column, const QString& text) {
    grid.setCell(row - 1, column - 1, text.toStdString());
  });
  return grid;
}

std::vector<GroupAttempt> readGroupAttempts(int64_t idklass, int64_t idtema,
                                            kdata::QueryDataset& qOcenkiQuik,
                                            kdata::QueryDataset& qKomGrup) {
  giveText(qOcenkiQuik, report_queries::qOcenkiQuik);
  giveText(qKomGrup, report_queries::qKomGrup);
  // The attempts and the lines of each on one connection, as the matrix reads them.
  desk::ReportConnection shared({&qOcenkiQuik, &qKomGrup});
  // Closed before its parameters change; idklass is set here and idtema by reopenWith, so the
  // query opens with both in place.
  qOcenkiQuik.close();
  qOcenkiQuik.setParam("idklass", idklass);
  reopenWith(qOcenkiQuik, "idtema", idtema);
  std::vector<GroupAttempt> attempts;
  for (int i = 0; i < qOcenkiQuik.recordCount(); ++i) {
    qOcenkiQuik.moveTo(i);
    GroupAttempt a;
    a.fio = QString::fromStdString(qOcenkiQuik.asText("FIO"));
    // The follow handler's second step: the group lines of the current attempt.
    reopenWith(qKomGrup, "idans", qOcenkiQuik.asInteger("IDANS"));
    // The field positions are looked up again after each reopening and then serve all rows of that
    // attempt.
    const int grupa = qKomGrup.requireField("GRUPA");
    const int answtrue = qKomGrup.requireField("ANSWTRUE");
    for (int k = 0; k < qKomGrup.recordCount(); ++k) {
      const kdata::Row line = qKomGrup.row(k);
      a.lines.push_back({line.value(grupa).toInteger(), line.value(answtrue).toBool()});
    }
    attempts.push_back(std::move(a));
  }
  return attempts;
}

std::vector<GroupAttempt> readGroupAttempts(desk::Tdata& data) {
  if (data.qOcenkiQuik.directory().empty()) return {};
  // qOcenkiOBeforeOpenQuik: the class and the topic of the assignment row.
  const desk::AssignmentKeys keys = desk::assignmentOf(data.tZadacha);
  return readGroupAttempts(keys.idklass, keys.idtema, data.qOcenkiQuik, data.qKomGrup);
}

}  // namespace desk
