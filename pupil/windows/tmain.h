// The pupil list window, the client's main window: the assigned topic, the pupils of the
// assigned class, and the buttons to start, to end and to change the database directory.
//
// Every time it is shown it runs the showing sequence of the session (tables reopened, the
// assignment re-read), once the event loop is free, since that may show modal boxes. The first
// time the tables open after the program starts, it records the attempts this machine kept
// because the database would not take them, and says so in one message.
//
// After the confirmation a run of the pupil's that a crash stopped is offered to continue
// (RunKeeper::find): "Продолжить тест с вопроса J из N?", or, when another machine wrote it in
// the last two minutes, "Этот ученик уже проходит тест на компьютере NAME. Продолжить здесь?".
//
// The list is the shared data-aware grid over the session's pupils dataset, so its cursor is
// the dataset's current row. Enter in it starts, as "Начать" and a double click do.
#pragma once

#include <QWidget>
#include <memory>

#include "pupil/logic/client_session.h"

class QLabel;
class QPushButton;

namespace kui {
class DataSource;
class DbGrid;
}  // namespace kui

namespace pupil {

class PupilApp;

class Tmain : public QWidget, private StartupUi {
  Q_OBJECT
 public:
  explicit Tmain(PupilApp& app);
  ~Tmain() override;

  QLabel* lTemaName;
  kui::DbGrid* gPupils;
  QPushButton* bOK;
  QPushButton* bEnd;
  QPushButton* bPath;

  // The showing sequence ran and left the list up to date (for tests and benchmarks).
  int shownCount() const { return shownCount_; }

 signals:
  // The window was closed: the program ends.
  void ended();

 public slots:
  void FormShow();
  void bOKClick();
  void bEndClick();
  void bPathClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void showOpenError() override;
  bool runDirectoryDialog(QString& dir) override;
  void fillList();
  void recordKeptAttempts();
  // The confirmed pupil's progress file: the question to continue it, or the question about
  // the other machine. False when the pupil stays on the list ("Нет" to the latter).
  bool offerContinuation();

  PupilApp& app_;
  std::unique_ptr<kui::DataSource> dsPupils_;
  bool keptAttemptsTried_ = false;
  bool showPending_ = false;
  int shownCount_ = 0;
};

}  // namespace pupil
