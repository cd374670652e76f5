// ClassNow: the classroom as it is now, from the progress folder of the database
// (shared/progress_file.h): one row per running test, for the console's page "Класс сейчас" and
// for "kvestar-db live", which show the same grid.
//
// Columns: Компьютер, Ученик, Класс, Тема, Вопрос ("J из N"), Верно (so far), Прошло (minutes
// and seconds since the run started), Последний ответ (seconds since the last answer, empty
// before the first), Состояние:
//   "идёт"                  the client wrote the file within kNoContactMs;
//   "нет связи"             it did not (a machine frozen, switched off or cut from the share);
//   "на двух компьютерах"   another machine wrote the same pupil's run within kNoContactMs;
//   "завершён, оценка G"    a run seen by an earlier refresh whose file is gone, for which the
//                           attempt table holds an attempt of that pupil and topic dated today
//                           (the last one: its grade G); kept for kFinishedMs after it was seen
//                           gone. Only a ClassNow that refreshes again and again sees runs end.
//
// Reading never takes a lock: the folder's files are read as they are (each is written whole
// by a rename), files that are not valid progress files are skipped (skipped() names them), and
// the class and attempt tables are read without their index and without locking.
//
// refresh() is given the time (milliseconds since 1970, UTC) and the day, so tests drive it
// with a clock of their own. Not safe for concurrent use from several threads.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "desk/reports/report_grid.h"
#include "shared/progress_file.h"
#include "shared/xbase/record.h"

namespace desk {

inline constexpr int64_t kNoContactMs = 2 * 60 * 1000;
inline constexpr int64_t kFinishedMs = 10 * 60 * 1000;

enum class RunLook { Going, NoContact, TwoMachines, Finished };

struct ClassNowRow {
  int64_t pupilId = 0;
  int64_t temaId = 0;
  QString machine;
  QString fio;
  QString klass;  // the class's display name, " 10А"
  QString tema;
  int pos = 0;
  int count = 0;
  int correct = 0;
  int64_t elapsedS = 0;
  int64_t lastAnswerAgoS = -1;  // -1: no answer yet
  RunLook look = RunLook::Going;
  int grade = 0;  // Finished
};

// The header of the grid, in column order.
const QStringList& classNowColumns();
// The text of a row's state.
QString lookText(const ClassNowRow& row);
// "m:ss".
QString minutesSeconds(int64_t seconds);

class ClassNow {
 public:
  explicit ClassNow(std::string dbDir) : dbDir_(std::move(dbDir)) {}
  const std::string& dbDir() const { return dbDir_; }

  // Reads the folder at nowMs, on the calendar day today.
  void refresh(int64_t nowMs, const xbase::Date& today);
  // Sorted by machine, then pupil.
  const std::vector<ClassNowRow>& rows() const { return rows_; }
  // The header row and one row of texts per run, as the page shows them.
  ReportGrid grid() const;
  // Files the last refresh skipped, each with the reason.
  const QStringList& skipped() const { return skipped_; }

  // "Сбросить": removes the progress file of the row's pupil and topic, and forgets the row.
  // Returns false with the system's message in error when the file stays.
  bool reset(const ClassNowRow& row, QString* error);

 private:
  using Key = std::pair<int64_t, int64_t>;  // pupil, topic
  std::map<int64_t, QString> classNames() const;
  // The grade of the last attempt of the pupil and topic dated today, or 0.
  int gradeToday(const Key& key, const xbase::Date& today) const;

  std::string dbDir_;
  std::vector<ClassNowRow> rows_;
  QStringList skipped_;
  std::map<Key, ClassNowRow> seen_;  // the runs of the last refresh
  struct Ended {
    ClassNowRow row;
    int64_t seenGoneMs = 0;
  };
  std::map<Key, Ended> finished_;
};

}  // namespace desk
