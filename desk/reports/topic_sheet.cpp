#include "desk/reports/topic_sheet.h"

#include <QStringList>

#include "desk/model/report_queries.h"
#include "desk/model/tdata.h"
#include "desk/reports/query_reload.h"
#include "desk/reports/report_connection.h"

namespace desk {

void fillTopicSheet(const std::vector<SheetClass>& classes, book::CellBook& book) {
  book.clear();
  int j = 0;
  std::vector<int64_t> numbers;  // the heading's question numbers by position
  for (const SheetClass& klass : classes) {
    const int heading = ++j;
    book.setText(heading, 1, klass.name);
    // Each attempt writes its numbers over those of the attempts before it: the k-th column
    // shows the k-th line of the last attempt that has one. Worked out first, so that the cells
    // are set once each, row by row.
    numbers.clear();
    for (const SheetAttempt& attempt : klass.attempts) {
      if (attempt.lines.size() > numbers.size()) numbers.resize(attempt.lines.size());
      for (size_t k = 0; k < attempt.lines.size(); ++k) numbers[k] = attempt.lines[k].idQuest;
    }
    for (size_t k = 0; k < numbers.size(); ++k) {
      book.setText(heading, static_cast<int>(k) + 3, QString::number(numbers[k]));
    }
    const QString one = QStringLiteral("1"), zero = QStringLiteral("0");
    int p = 0;
    for (const SheetAttempt& attempt : klass.attempts) {
      ++j;
      book.setText(j, 1, QString::number(++p));
      book.setText(j, 2, attempt.fio);
      int c = 3;
      for (const AnswerMark& line : attempt.lines) book.setText(j, c++, line.correct ? one : zero);
    }
    ++j;  // the empty row closing the class's block
  }
}

// Taken from the book rather than the classes, so a heading edited on screen changes the proposed
// name.
QString proposedTopicFileName(const book::CellBook& book) {
  return QStringLiteral("Годовая (отчет) ") + book.text(1, 1);
}

std::vector<SheetClass> readTopicClasses(kdata::QueryDataset& tKlassO, int64_t idtema,
                                         kdata::QueryDataset& qOcenkiO,
                                         kdata::QueryDataset& qKomO) {
  giveText(qOcenkiO, report_queries::qOcenkiO);
  giveText(qKomO, report_queries::qKomO);
  std::vector<SheetClass> classes;
  if (!tKlassO.isOpen()) return classes;
  // Every class's attempts and every attempt's lines on one connection: the tables are opened
  // once for the fill and each query's statement is prepared once.
  desk::ReportConnection shared({&qOcenkiO, &qKomO});
  qOcenkiO.setParam("idtema", idtema);
  // The columns are found once: every run of a query has the columns of its text.
  const int klassName = tKlassO.requireField("NAME"), klassId = tKlassO.requireField("IDKLASS");
  int fio = -1, idans = -1, idQuest = -1, answTrue = -1;
  for (int k = 0; k < tKlassO.recordCount(); ++k) {
    SheetClass out;
    out.name = QString::fromStdString(tKlassO.valueAt(k, klassName).toText());
    reopenWith(qOcenkiO, "idklass", tKlassO.valueAt(k, klassId).toInteger());
    if (fio < 0) fio = qOcenkiO.requireField("FIO"), idans = qOcenkiO.requireField("IDANS");
    out.attempts.reserve(qOcenkiO.recordCount());
    for (int i = 0; i < qOcenkiO.recordCount(); ++i) {
      qOcenkiO.moveTo(i);
      SheetAttempt attempt;
      attempt.fio = QString::fromStdString(qOcenkiO.asText(fio));
      // qOcenkiOBeforeScroll: the answer lines of the current attempt.
      reopenWith(qKomO, "idans", qOcenkiO.asInteger(idans));
      if (idQuest < 0)
        idQuest = qKomO.requireField("ID_QUEST"), answTrue = qKomO.requireField("ANSWTRUE");
      attempt.lines.reserve(qKomO.recordCount());
      for (int j = 0; j < qKomO.recordCount(); ++j) {
        attempt.lines.push_back(
            {qKomO.valueAt(j, idQuest).toInteger(), qKomO.valueAt(j, answTrue).toBool()});
      }
      out.attempts.push_back(std::move(attempt));
    }
    classes.push_back(std::move(out));
  }
  return classes;
}

std::vector<SheetClass> readTopicClasses(desk::Tdata& data) {
  // qOcenkiOBeforeOpen: the topic is the one chosen in this tab's own topic grid.
  const int64_t idtema = data.tTemaO.isOpen() ? data.tTemaO.asInteger("IDTEMA") : 0;
  return readTopicClasses(data.tKlassO, idtema, data.qOcenkiO, data.qKomO);
}

// Text that is not a number converts to 0 and would ask for parallel 0.
void chooseParallel(desk::Tdata& data, const QString& entry) {
  if (entry.isEmpty()) return;
  data.tKlassO.close();
  data.tKlassO.setParam("paralel", entry.toLongLong());
  data.tKlassO.open();
}

// chooseParallel converts these texts back to numbers, so they must stay plain digits.
QStringList parallelEntries() {
  QStringList entries;
  for (int n = 1; n <= 11; ++n) entries << QString::number(n);
  return entries;
}

}  // namespace desk
