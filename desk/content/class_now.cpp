/*
 * Turns the progress files into sorted rows and a text grid. Each refresh reads the files anew,
 * compares them with the runs remembered from the refresh before, and looks up a vanished run in
 * the attempt table to show it as finished for a while. The class and attempt tables are opened
 * read-only, and an error in either leaves out its details without stopping the refresh. Since
 * ended runs are found by comparison, the same object has to be refreshed repeatedly.
 */
#include "desk/content/class_now.h"

#include <algorithm>

#include "shared/schema.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"

namespace desk {

namespace {

std::unique_ptr<xbase::Table> openForReading(const std::string& dir, const std::string& name) {
  xbase::Table::Options o;
  o.writable = false;
  o.openIndex = false;
  return xbase::Table::open(dir, name, o);
}

// The ids settle ties of machine and name, so two runs of one pupil keep the same order from one
// refresh to the next.
bool before(const ClassNowRow& a, const ClassNowRow& b) {
  if (a.machine != b.machine) return a.machine < b.machine;
  if (a.fio != b.fio) return a.fio < b.fio;
  return std::make_pair(a.pupilId, a.temaId) < std::make_pair(b.pupilId, b.temaId);
}

}  // namespace

const QStringList& classNowColumns() {
  static const QStringList kColumns{
      QStringLiteral("Компьютер"), QStringLiteral("Ученик"),          QStringLiteral("Класс"),
      QStringLiteral("Тема"),      QStringLiteral("Вопрос"),          QStringLiteral("Верно"),
      QStringLiteral("Прошло"),    QStringLiteral("Последний ответ"), QStringLiteral("Состояние")};
  return kColumns;
}

QString lookText(const ClassNowRow& row) {
  switch (row.look) {
    case RunLook::Going:
      return QStringLiteral("идёт");
    case RunLook::NoContact:
      return QStringLiteral("нет связи");
    case RunLook::TwoMachines:
      return QStringLiteral("на двух компьютерах");
    case RunLook::Finished:
      return QStringLiteral("завершён, оценка %1").arg(row.grade);
  }
  return {};
}

// Minutes are not split into hours: 125 gives "2:05" and 3700 gives "61:40". A negative span, from
// a start time later than the current one, shows as "0:00".
QString minutesSeconds(int64_t seconds) {
  seconds = std::max<int64_t>(seconds, 0);
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::map<int64_t, QString> ClassNow::classNames() const {
  std::map<int64_t, QString> names;
  try {
    auto klass = openForReading(dbDir_, "klass.dbf");
    const int id = klass->requireField("idklass"), num = klass->requireField("num"),
              letter = klass->requireField("bukva");
    klass->forEach([&](const xbase::Record& r) {
      names[r.integer(id)] = QString::fromStdString(
          schema::className(static_cast<int>(r.integer(num)), r.text(letter)));
      return true;
    });
  } catch (const xbase::Error&) {
    // Without the class table the column stays empty; the runs are still shown.
  }
  return names;
}

// Scans backwards, so the first match is the latest attempt. The result 0 also stands for no
// attempt found, and refresh() then shows no finished row.
int ClassNow::gradeToday(const Key& key, const xbase::Date& today) const {
  try {
    auto answer = openForReading(dbDir_, "answer.dbf");
    const int pupil = answer->requireField("id_pupil"), tema = answer->requireField("id_tema"),
              grade = answer->requireField("ocenka"), date = answer->requireField("data");
    // Attempts are appended as they are made: today's are the last rows.
    for (uint32_t n = answer->recordCount(); n >= 1; --n) {
      const xbase::Record r = answer->read(n);
      if (r.deleted()) continue;
      const std::optional<xbase::Date> d = r.date(date);
      // The first row dated before today ends the scan, which relies on rows being in date order.
      // A row without a date is passed over and does not end it.
      if (d && xbase::julianDay(*d) < xbase::julianDay(today)) break;
      if (d == today && r.integer(pupil) == key.first && r.integer(tema) == key.second) {
        return static_cast<int>(r.integer(grade));
      }
    }
  } catch (const xbase::Error&) {
    // Not readable now: the run is not shown as finished.
  }
  return 0;
}

void ClassNow::refresh(int64_t nowMs, const xbase::Date& today) {
  skipped_.clear();
  const progress::ProgressFolder folder(QString::fromStdString(dbDir_));
  const std::vector<progress::FoundFile> files = folder.readAll(&skipped_);
  std::map<int64_t, QString> klass;
  // With no run in the folder the class table is not opened at all.
  if (!files.empty()) klass = classNames();
  std::map<Key, ClassNowRow> now;
  for (const progress::FoundFile& f : files) {
    const progress::RunProgress& p = f.run;
    ClassNowRow row;
    row.pupilId = p.pupilId;
    row.temaId = p.temaId;
    row.machine = p.machine;
    row.fio = p.fio;
    const auto k = klass.find(p.klassId);
    if (k != klass.end()) row.klass = k->second;
    row.tema = p.temaName;
    row.pos = p.pos;
    row.count = p.questCount();
    row.correct = p.correctCount;
    row.elapsedS = (nowMs - p.startedMs) / 1000;
    // Clamped at 0 so that an answer time ahead of nowMs cannot be taken for -1, the mark for no
    // answer yet.
    row.lastAnswerAgoS =
        p.lastAnswerMs > 0 ? std::max<int64_t>(nowMs - p.lastAnswerMs, 0) / 1000 : -1;
    // Both writes must be recent. If this machine's own write is 120000 ms old or more, the row
    // falls through to NoContact; if just the other machine's is, the row stays Going.
    if (!p.otherMachine.isEmpty() && nowMs - p.otherWrittenMs < kNoContactMs &&
        nowMs - p.writtenMs < kNoContactMs) {
      row.look = RunLook::TwoMachines;
    } else if (nowMs - p.writtenMs >= kNoContactMs) {
      row.look = RunLook::NoContact;
    }
    // One row per pupil and topic: a later file with the same key replaces the earlier row.
    now[{p.pupilId, p.temaId}] = row;
  }
  // Runs whose file went since the last refresh: finished when today's attempt is there.
  for (const auto& [key, row] : seen_) {
    // A run already in finished_ keeps its first seenGoneMs, so its display time is not started
    // again.
    if (now.count(key) || finished_.count(key)) continue;
    const int grade = gradeToday(key, today);
    if (grade == 0) continue;
    Ended e{row, nowMs};
    e.row.look = RunLook::Finished;
    e.row.grade = grade;
    // A finished run shows its full count as the position, as in "20 из 20".
    e.row.pos = e.row.count;
    finished_[key] = e;
  }
  // Must follow the loop above, which needs the previous refresh's runs. A vanished run is thus
  // looked up in one refresh, the first that misses its file.
  seen_ = now;
  rows_.clear();
  for (auto it = finished_.begin(); it != finished_.end();) {
    if (now.count(it->first) || nowMs - it->second.seenGoneMs >= kFinishedMs) {
      it = finished_.erase(it);  // a new run of the same pupil, or shown long enough
      continue;
    }
    ClassNowRow row = it->second.row;
    // The age goes on growing while the finished row is shown: 5 s when last seen running and gone
    // for 60 s gives 65. It is worked out on a copy from the stored value, so refreshes do not add
    // up; the elapsed time stays frozen.
    row.lastAnswerAgoS =
        row.lastAnswerAgoS < 0 ? -1 : row.lastAnswerAgoS + (nowMs - it->second.seenGoneMs) / 1000;
    rows_.push_back(row);
    ++it;
  }
  for (auto& [key, row] : now) rows_.push_back(row);
  std::sort(rows_.begin(), rows_.end(), before);
}

ReportGrid ClassNow::grid() const {
  const QStringList& columns = classNowColumns();
  ReportGrid g(static_cast<int>(rows_.size()) + 1, static_cast<int>(columns.size()));
  for (int c = 0; c < columns.size(); ++c) g.setCell(0, c, columns[c].toStdString());
  for (size_t i = 0; i < rows_.size(); ++i) {
    const ClassNowRow& r = rows_[i];
    const int row = static_cast<int>(i) + 1;
    // The texts must stand in the order of classNowColumns(), since the array position is the grid
    // column; row 0 holds the header.
    const QString texts[] = {r.machine,
                             r.fio,
                             r.klass,
                             r.tema,
                             QStringLiteral("%1 из %2").arg(r.pos).arg(r.count),
                             QString::number(r.correct),
                             minutesSeconds(r.elapsedS),
                             r.lastAnswerAgoS < 0 ? QString() : QString::number(r.lastAnswerAgoS),
                             lookText(r)};
    for (int c = 0; c < static_cast<int>(std::size(texts)); ++c) {
      g.setCell(row, c, texts[c].toStdString());
    }
  }
  return g;
}

bool ClassNow::reset(const ClassNowRow& row, QString* error) {
  const progress::ProgressFolder folder(QString::fromStdString(dbDir_));
  // The file goes first: if it cannot be removed, the remembered rows stay as they were.
  if (!folder.remove(row.pupilId, row.temaId, error)) return false;
  const Key key{row.pupilId, row.temaId};
  // Without this the next refresh would take the missing file for a run that ended, and could show
  // it as finished if today's attempts include that pupil and topic.
  seen_.erase(key);
  finished_.erase(key);
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(),
                             [&](const ClassNowRow& r) {
                               return r.pupilId == row.pupilId && r.temaId == row.temaId;
                             }),
              rows_.end());
  return true;
}

}  // namespace desk
