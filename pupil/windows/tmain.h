// The pupil list window, the client's main window: the assigned topic, the pupils of the
// assigned class, and the buttons to start, to end and to change the database directory.
//
// Every time it is shown it runs the showing sequence of the session (tables reopened, the
// assignment re-read), once the event loop is free, since that may show modal boxes.
#pragma once

#include <QWidget>

#include "pupil/logic/client_session.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace pupil {

class PupilApp;

class Tmain : public QWidget, private StartupUi {
  Q_OBJECT
 public:
  explicit Tmain(PupilApp& app);

  QLabel* lTemaName;
  QTableWidget* gPupils;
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

 private:
  void showOpenError() override;
  bool runDirectoryDialog(QString& dir) override;
  void fillList();

  PupilApp& app_;
  bool showPending_ = false;
  int shownCount_ = 0;
};

}  // namespace pupil
