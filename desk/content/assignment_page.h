// AssignmentPage: the page "Задачи", where the teacher sets the assignment the pupils' clients
// put: a class in DBGrid4 (the shared class list), a topic in DBLookupListBox2 (the shared
// topic list), a test mode in rgRegim, and "Установить" (BitBtn1).
//
// DBText1 and DBText2 show the stored assignment's topic title and class name, not the current
// choice. rgRegim shows the first mode whenever the console starts and keeps the teacher's
// choice for the rest of the run; it never reads the stored mode.
#pragma once

#include <QWidget>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace kui {
class DbGrid;
class DbLookupList;
class DbRecordBinder;
}  // namespace kui

namespace desk {

class Tdata;

class AssignmentPage : public QWidget {
  Q_OBJECT

 public:
  explicit AssignmentPage(Tdata& data, QWidget* parent = nullptr);

  kui::DbGrid* DBGrid4;
  kui::DbLookupList* DBLookupListBox2;
  QLabel* DBText1;
  QLabel* DBText2;
  QGroupBox* rgRegim;
  QRadioButton* rgRegimItems[3];
  QPushButton* BitBtn1;

  // The position of the chosen mode (0 to 2).
  int itemIndex() const;
  void setItemIndex(int index);

  void BitBtn1Click();

 private:
  Tdata& data_;
  QButtonGroup* modes_;
  kui::DbRecordBinder* shown_;
};

}  // namespace desk
