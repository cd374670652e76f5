// The topic report of one parallel ("По теме"): class by class, every attempt at the topic
// with a 1 or a 0 for each answer line, in the cell book that is saved as a workbook.
//
// The book is built in two steps that tests drive apart: readTopicClasses() reads the rows from
// the data module's queries as "Создать файл" walks them (the classes of tKlassO; for each, the
// attempts qOcenkiO of the class at the topic current in tTemaO; for each, its answer lines
// qKomO), and fillTopicSheet() lays the rows out:
//
//   row H            class name (column 1), question numbers from column 3 on: in column k + 2
//                    the k-th answer line of the class's last attempt that has k lines
//   row H + p        p (column 1), the pupil's name (column 2), "1" or "0" per answer line
//   one empty row after each class; the first class's heading is row 1.
//
// The fill empties the whole book first, so running it twice gives the same book and nothing of
// an earlier report, however large, is left in it.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "desk/reports/book/cell_book.h"
#include "desk/reports/matrix_report.h"  // AnswerMark

namespace kdata {
class QueryDataset;
}

namespace desk {

class Tdata;

// One attempt: the pupil's name and the answer lines in question-number order.
struct SheetAttempt {
  QString fio;
  std::vector<AnswerMark> lines;
};

// One class of the parallel with its attempts in pupil-name order.
struct SheetClass {
  QString name;
  std::vector<SheetAttempt> attempts;
};

// Empties book and lays out classes (see above).
void fillTopicSheet(const std::vector<SheetClass>& classes, book::CellBook& book);

// The file name the save dialog proposes: "Годовая (отчет) " and the text of row 1, column 1
// (the first class's name; nothing when the parallel has no class).
QString proposedTopicFileName(const book::CellBook& book);

// The rows of the report: the classes tKlassO shows (none when it is closed) and, for each, the
// attempts at topic idtema. Gives qOcenkiO and qKomO their texts (REQUIRES: their directory is
// set) and reopens them with their parameters as it goes; leaves them open on the last class's
// last attempt. Throws the engine's xbase::Error.
std::vector<SheetClass> readTopicClasses(kdata::QueryDataset& tKlassO, int64_t idtema,
                                         kdata::QueryDataset& qOcenkiO, kdata::QueryDataset& qKomO);
// The same from the data module, for the topic of tTemaO's current row (0, giving no attempts,
// when it has none), as "Создать файл" reads it.
std::vector<SheetClass> readTopicClasses(desk::Tdata& data);

// The parallel list's click (lbParalelDblClick): entry is the chosen text "1" to "11"; sets it as
// the parameter paralel of tKlassO and reopens it. An empty entry (nothing chosen) does nothing.
void chooseParallel(desk::Tdata& data, const QString& entry);

// The entries of the parallel list, "1" to "11".
QStringList parallelEntries();

}  // namespace desk
