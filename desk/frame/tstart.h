// TStart: the start window, the console's main window in the platform's sense: shown first,
// closing it ends the program.
//
// The start-up log mSay is read-only and only ever gets lines appended. When the window is
// first shown it runs the start sequence (settings, database directory, missing tables);
// "Задать каталог" (bKatalog) asks for the directories again and creates what is missing
// there; "Переиндексация" (bIndex) rebuilds the index tags; "НАЧАТЬ" (bBegin) hides the window
// for good and shows the main window. Enter on a button presses it, as Space does. Errors are
// shown in the error box over the window and leave the window usable.
//
// The creation of tables and the rebuilding of tags run on a worker thread while the window
// keeps redrawing: the progress bar pbWork shows the steps done, the log lines come as each
// step logs them, and the buttons (and closing the window) wait until the work is over.
//
// The window is placed inside its screen's available area; its buttons are as large as their
// texts need, never smaller than drawn (the window grows with them).
#pragma once

#include <QWidget>

#include "desk/model/start_sequence.h"

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace desk {

class Console;

class TStart : public QWidget {
  Q_OBJECT

 public:
  explicit TStart(Console& console);

  QPlainTextEdit* mSay;
  QPushButton* bIndex;
  QPushButton* bKatalog;
  QPushButton* bBegin;
  QProgressBar* pbWork;

  // The log's lines, in order.
  QStringList logLines() const;
  // Whether a creation or a rebuild is running.
  bool busy() const { return busy_; }

  // The handlers, also called by tests.
  void FormShow();
  void bIndexClick();
  void bKatalogClick();
  void bBeginClick();

 signals:
  // The window was closed: the program ends.
  void closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void layOut();
  void say(const QString& line);
  void progress(int done, int total);
  // Runs work on a worker thread, the window redrawing, and rethrows what it threw.
  void runInBackground(const std::function<void()>& work);

  Console& console_;
  StartSequence sequence_;
  bool shownOnce_ = false;
  bool busy_ = false;
  QStringList lines_;  // what mSay shows, line by line
};

}  // namespace desk
