// ClassNowPage: the page "Класс сейчас": the running tests of the classroom (ClassNow) in the
// grid sgLive, refreshed every two seconds by tmLive while the page is shown, and the button
// "Сбросить" (bSbros), which removes the progress file of the selected run after asking, for a
// run the teacher wants started afresh.
//
// The selection follows its run (pupil and topic) across refreshes. The page reads the database
// directory of the console's settings at each refresh. Reading takes no lock; a file that is
// not a valid progress file is skipped without a word. Tests give the page a clock of their
// own (setClock) and refresh it at once (refreshNow).
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "desk/content/class_now.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace desk {

class Console;

inline constexpr int kLiveRefreshMs = 2000;

class ClassNowPage : public QWidget {
  Q_OBJECT

 public:
  explicit ClassNowPage(Console& console, QWidget* parent = nullptr);
  ~ClassNowPage() override;

  QTableWidget* sgLive;
  QPushButton* bSbros;
  QLabel* lLive;
  QTimer* tmLive;

  // The time (milliseconds since 1970, UTC) and the day the page shows the runs at.
  void setClock(std::function<int64_t()> nowMs, std::function<xbase::Date()> today);
  void refreshNow();
  const ClassNow* live() const { return live_.get(); }

 public slots:
  void bSbrosClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  // The run of the selected row, or none.
  const ClassNowRow* selected() const;

  Console& console_;
  std::unique_ptr<ClassNow> live_;
  std::function<int64_t()> nowMs_;
  std::function<xbase::Date()> today_;
};

}  // namespace desk
