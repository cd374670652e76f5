// TStart: the start window, the console's main window in the platform's sense: shown first,
// closing it ends the program.
//
// The start-up log mSay is read-only and only ever gets lines appended. When the window is
// first shown it runs the start sequence (settings, database directory, missing tables);
// "Задать каталог" (bKatalog) asks for the directories again and creates what is missing
// there; "Переиндексация" (bIndex) rebuilds the index tags; "НАЧАТЬ" (bBegin) hides the window
// for good and shows the main window. Errors are shown in the error box and leave the window
// usable.
#pragma once

#include <QWidget>

#include "desk/frame/start_sequence.h"

class QPlainTextEdit;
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

  // The log's lines, in order.
  QStringList logLines() const;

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

 private:
  void say(const QString& line);

  Console& console_;
  StartSequence sequence_;
  bool shownOnce_ = false;
  QStringList lines_;  // what mSay shows, line by line
};

}  // namespace desk
