// The tab "По ученику": the class chooser (the shared class list), the pupil chooser over qPupil
// (reloaded when a class is chosen here), the topic chooser (the shared topic list),
// "Выполнить" (OtchetPoPupil) and the grid DBGrid7 over qOtoPupil (pupil_report.h).
//
// Before any class was chosen on this tab the pupil list is closed, and "Выполнить" asks for a
// class and does nothing else. Leaving the tab closes qOtoPupil, so the grid is empty on coming
// back until "Выполнить" is pressed again. Engine errors are shown in the error box.
#pragma once

#include <QWidget>

class QPushButton;
class QTabWidget;

namespace kui {
class DbGrid;
class DbLookupCombo;
}  // namespace kui

namespace desk {

class Tdata;

class PupilReportTab : public QWidget {
  Q_OBJECT

 public:
  // The message "Выполнить" shows before a class was chosen.
  static const QString kChooseClass;

  // pc2: the tab set whose change of tab from this one is leaving it.
  PupilReportTab(Tdata& data, QTabWidget* pc2, QWidget* parent = nullptr);

  kui::DbLookupCombo* DBLookupComboBox2;
  kui::DbLookupCombo* cbPupilP;
  kui::DbLookupCombo* cbTemaP;
  QPushButton* Button5;
  kui::DbGrid* DBGrid7;

  void DBLookupComboBox2Click();
  void OtchetPoPupil();
  void TabSheet7Hide();

 private:
  Tdata& data_;
  int tabIndex_ = -1;
};

}  // namespace desk
