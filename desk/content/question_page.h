// QuestionPage: the page "Вопросы", where the teacher writes the questions of a topic.
//
// The topic chooser DBGrid2 (read-only, skipped by Tab) moves tTema1; tQestions shows the
// chosen topic's questions one at a time in the bound fields and is moved with DBNavigator3.
// Typing into a field starts editing the question, leaving the row or the navigator's post
// saves it, Esc or cancel drops it; a new question takes the chosen topic and the next number
// through the data module's rules. Text fields take at most their field's width, number fields
// only what a whole-number field holds. The picture box DBImage1 pastes, copies, cuts and loads
// pictures (see kui::DbImage). The page holds the import button bImport and the import text box
// Memo1; the import is wired to them from outside (bImport does nothing by itself).
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kui {
class DbGrid;
class DbImage;
class DbNavigator;
class DbRecordBinder;
}  // namespace kui

namespace desk {

class Tdata;

class QuestionPage : public QWidget {
  Q_OBJECT

 public:
  explicit QuestionPage(Tdata& data, QWidget* parent = nullptr);

  kui::DbGrid* DBGrid2;  // the topic chooser over tTema1
  QLineEdit* deNomer;
  QLineEdit* deGrupa;
  kui::DbNavigator* DBNavigator3;
  QPlainTextEdit* deVopros;
  kui::DbImage* DBImage1;
  QLineEdit* deO[5];  // deO1 ... deO5
  QLineEdit* deOTs;
  QLineEdit* deOTa;
  QLineEdit* deSsilka;
  QPushButton* bImport;
  QPlainTextEdit* Memo1;

  // The binder of the question fields (for writing what is typed before an action of its own).
  kui::DbRecordBinder* binder() const { return binder_; }

 private:
  kui::DbRecordBinder* binder_;
};

}  // namespace desk
