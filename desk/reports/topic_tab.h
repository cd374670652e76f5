// The tab "По теме" of the reports page: a topic of its own (DBGrid3 over tTemaO), a parallel
// (lbParalel), the button "Создать файл" (Button3) that fills the spreadsheet book shown below
// and offers to save it, and the save dialog (report_dialogs.h) that the tab "По группам" shares.
// The teacher may change cells of the book on screen and save it as shown from the book's pop-up
// menu.
//
// The window only binds and calls: the rows come from readTopicClasses(), the book's cells from
// fillTopicSheet() (topic_sheet.h), the file from saveBook() (book/book_file.h). Errors are shown
// in the standard error box with the engine's or the writer's message.
#pragma once

#include <QWidget>

#include "desk/reports/book_model.h"
#include "desk/reports/report_dialogs.h"

class QAction;
class QListWidget;
class QPushButton;
class QTableView;

namespace desk {
class Tdata;
}
namespace kui {
class DbGrid;
}

namespace desk {

class TopicTab : public QWidget {
  Q_OBJECT

 public:
  TopicTab(desk::Tdata& data, QWidget* parent = nullptr);

  kui::DbGrid* DBGrid3;
  QListWidget* lbParalel;
  QPushButton* Button3;
  QTableView* book;
  BookSaveDialog* SaveDialog;
  BookModel* bookModel() const { return model_; }
  // The book's pop-up menu item "Сохранить книгу…" (Ctrl+S on the book): saves the book as it
  // is shown, with the teacher's own changes, without filling it again.
  QAction* saveShown;

  // A click, a double click or a move with the keyboard on an entry of lbParalel.
  void lbParalelDblClick();
  // "Создать файл": fillBook(), then the save dialog proposing its name.
  void Button3Click();
  // Fills the book from the chosen topic and parallel and returns the file name to propose;
  // an empty result (with the error shown) when the rows could not be read.
  QString fillBook();

 private:
  desk::Tdata& data_;
  BookModel* model_;
};

}  // namespace desk
