// ClassesPage: the page "Классы": the class table tKlass1 in the grid gKlass1 (parallel and
// letter) with the navigator DBNavigator2, which has no delete button.
//
// After any navigator button the focus goes back to the grid, so that typing goes on there.
// Ctrl+Del in the grid removes the class row alone after "Delete record?" (its pupils stay);
// "Удалить класс" on the pupils page removes a class with its pupils. Posting a class gives it
// its name and refreshes every class list through the data module's rules.
#pragma once

#include <QWidget>

namespace kui {
class DbGrid;
class DbNavigator;
}  // namespace kui

namespace desk {

class Tdata;

class ClassesPage : public QWidget {
  Q_OBJECT

 public:
  explicit ClassesPage(Tdata& data, QWidget* parent = nullptr);

  kui::DbGrid* gKlass1;
  kui::DbNavigator* DBNavigator2;

  // After a button of DBNavigator2 has done its action.
  void DBNavigator2Click();
};

}  // namespace desk
