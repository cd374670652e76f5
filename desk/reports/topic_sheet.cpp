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
  for (const SheetClass& klass : classes) {
    const int heading = ++j;
    book.setText(heading, 1, klass.name);
    int p = 0;
    for (const SheetAttempt& attempt : klass.attempts) {
      ++j;
      book.setText(j, 1, QString::number(++p));
      book.setText(j, 2, attempt.fio);
      int c = 3;
      for (const AnswerMark& line : attempt.lines) {
        book.setText(heading, c, QString::number(line.idQuest));
        book.setText(j, c, line.correct ? QStringLiteral("1") : QStringLiteral("0"));
        ++c;
      }
    }
    ++j;  // the empty row closing the class's block
  }
}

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
  for (int k = 0; k < tKlassO.recordCount(); ++k) {
    const kdata::Row klass = tKlassO.row(k);
    SheetClass out;
    out.name = QString::fromStdString(klass.value("NAME").toText());
    reopenWith(qOcenkiO, "idklass", klass.value("IDKLASS").toInteger());
    for (int i = 0; i < qOcenkiO.recordCount(); ++i) {
      qOcenkiO.moveTo(i);
      SheetAttempt attempt;
      attempt.fio = QString::fromStdString(qOcenkiO.asText("FIO"));
      // qOcenkiOBeforeScroll: the answer lines of the current attempt.
      reopenWith(qKomO, "idans", qOcenkiO.asInteger("IDANS"));
      for (int j = 0; j < qKomO.recordCount(); ++j) {
        const kdata::Row line = qKomO.row(j);
        attempt.lines.push_back(
            {line.value("ID_QUEST").toInteger(), line.value("ANSWTRUE").toBool()});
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

void chooseParallel(desk::Tdata& data, const QString& entry) {
  if (entry.isEmpty()) return;
  data.tKlassO.close();
  data.tKlassO.setParam("paralel", entry.toLongLong());
  data.tKlassO.open();
}

QStringList parallelEntries() {
  QStringList entries;
  for (int n = 1; n <= 11; ++n) entries << QString::number(n);
  return entries;
}

}  // namespace desk
