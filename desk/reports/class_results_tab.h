// The tab "По классу": the attempts of the current assignment (DBGrid14 over qOcenki) and the
// answer lines of the highlighted one (DBGrid6 over qKom), "Обновить" and the pop-up menu item
// "Удалить запись". The rules are in class_results.h; this window binds and calls them.
// "Удалить запись" asks first, naming the pupil, the date and the grade of the attempt (the
// default answer is "Нет"); with no attempt highlighted it does nothing.
//
// It also keeps the rule of the whole reports page: qOcenki opens when the keyboard focus enters
// the tab set pc2 (pc2Enter) and closes when the focus moves to a widget of the main window
// outside it (PageControl2Change); the focus going to another window (a message box) is no
// leaving. Engine errors are shown in the error box; an attempt list that cannot open while
// another tab of the set is shown says so (and is tried again) when this tab is chosen, so that
// a report on another tab is not answered with two boxes for one fault.
#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QPushButton;
class QTabWidget;

namespace kui {
class DbGrid;
}

namespace desk {

class Tdata;

class ClassResultsTab : public QWidget {
  Q_OBJECT

 public:
  // pc2: the reports tab set whose focus opens and closes the attempt list.
  ClassResultsTab(Tdata& data, QTabWidget* pc2, QWidget* parent = nullptr);

  QPushButton* Button1;
  kui::DbGrid* DBGrid14;
  kui::DbGrid* DBGrid6;
  QMenu* popMenu;
  QAction* N1;

  void pc2Enter();
  void PageControl2Change();
  void Button1Click();
  void N1Click();
  // The question N1Click asks about the highlighted attempt.
  QString deletionQuestion() const;

 private:
  void focusChanged(QWidget* old, QWidget* now);

  Tdata& data_;
  QTabWidget* pc2_;
  bool inside_ = false;
};

}  // namespace desk
