// TopicPage: the top of the page "Темы": the grid DBGrid8 of topic titles over the shared topic
// list tTema and its navigator DBNavigator4 (no delete button).
//
// The topic list does not start editing by itself: typing into the grid changes nothing until
// the navigator's edit or insert button has been pressed. Ctrl+Del in the grid removes the topic
// row alone after "Delete record?"; its questions stay. Keys and the question editor's list
// follow through the data module's rules. Below the list the page has room for the topic
// exchange controls (addExchangePart).
#pragma once

#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace kui {
class DbGrid;
class DbNavigator;
}  // namespace kui

namespace desk {

class Tdata;

class TopicPage : public QWidget {
  Q_OBJECT

 public:
  explicit TopicPage(Tdata& data, QWidget* parent = nullptr);

  kui::DbGrid* DBGrid8;
  kui::DbNavigator* DBNavigator4;

  // Puts part (the copy and exchange controls) under the topic list; the page takes it over.
  void addExchangePart(QWidget* part);
  // Puts w beside the navigator bar ("Копия темы"); the page takes it over.
  void addBesideNavigator(QWidget* w);

 private:
  QVBoxLayout* exchange_;
  QHBoxLayout* beside_;
};

}  // namespace desk
