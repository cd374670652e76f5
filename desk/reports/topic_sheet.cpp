#include "desk/reports/topic_sheet.h"

#include <QStringList>

#include "desk/frame/tdata.h"
#include "desk/reports/report_queries.h"

namespace reports {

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

namespace {

// Closes ds, sets its parameter and opens it again.
void reopenWith(kdata::QueryDataset& ds, const char* param, int64_t value) {
  ds.close();
  ds.setParam(param, value);
  ds.open();
}

void giveTexts(desk::Tdata& data) {
  for (auto [ds, text] : {std::pair{&data.qOcenkiO, report_queries::qOcenkiO},
                          std::pair{&data.qKomO, report_queries::qKomO}}) {
    if (ds->sql() != text) {
      ds->close();
      ds->setSql(text);
    }
  }
}

}  // namespace

std::vector<SheetClass> readTopicClasses(desk::Tdata& data) {
  giveTexts(data);
  std::vector<SheetClass> classes;
  if (!data.tKlassO.isOpen()) return classes;
  // qOcenkiOBeforeOpen: the topic is the one chosen in this tab's own topic grid.
  const int64_t idtema = data.tTemaO.isOpen() ? data.tTemaO.asInteger("IDTEMA") : 0;
  data.qOcenkiO.setParam("idtema", idtema);
  for (int k = 0; k < data.tKlassO.recordCount(); ++k) {
    const kdata::Row klass = data.tKlassO.row(k);
    SheetClass out;
    out.name = QString::fromStdString(klass.value("NAME").toText());
    reopenWith(data.qOcenkiO, "idklass", klass.value("IDKLASS").toInteger());
    for (int i = 0; i < data.qOcenkiO.recordCount(); ++i) {
      data.qOcenkiO.moveTo(i);
      SheetAttempt attempt;
      attempt.fio = QString::fromStdString(data.qOcenkiO.asText("FIO"));
      // qOcenkiOBeforeScroll: the answer lines of the current attempt.
      reopenWith(data.qKomO, "idans", data.qOcenkiO.asInteger("IDANS"));
      for (int i = 0; i < data.qKomO.recordCount(); ++i) {
        const kdata::Row line = data.qKomO.row(i);
        attempt.lines.push_back(
            {line.value("ID_QUEST").toInteger(), line.value("ANSWTRUE").toBool()});
      }
      out.attempts.push_back(std::move(attempt));
    }
    classes.push_back(std::move(out));
  }
  return classes;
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

}  // namespace reports
