// PupilsPage: the page "Ученики": the pupils of the current class (tPupils) in the grid gPupils
// with the navigator DBNavigator1 above it, and the shared class list DBGrid1 at the right,
// with "Удалить класс" both in its pop-up menu PopMenu2 (item N2) and as the button Button6.
//
// Choosing a class in DBGrid1 chooses it on every page and shows its pupils. A new pupil takes
// the current class and the next key over all classes through the data module's rules.
// N2Click asks first, naming the class and how many pupils go with it (the default answer is
// "Нет"), then deletes the current class with its pupils (see class_deletion.h) and tells
// nothing when that is done; when the class had already been removed elsewhere it says so in
// an information box, and with no class at all it shows the error box.
#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QPushButton;

namespace kui {
class DbGrid;
class DbNavigator;
}  // namespace kui

namespace desk {

class Tdata;

class PupilsPage : public QWidget {
  Q_OBJECT

 public:
  explicit PupilsPage(Tdata& data, QWidget* parent = nullptr);

  kui::DbNavigator* DBNavigator1;
  kui::DbGrid* gPupils;
  kui::DbGrid* DBGrid1;  // the shared class list
  QMenu* PopMenu2;
  QAction* N2;
  QPushButton* Button6;

  void N2Click();
  // The question N2Click asks about the current class.
  QString deletionQuestion() const;

 private:
  Tdata& data_;
};

}  // namespace desk
