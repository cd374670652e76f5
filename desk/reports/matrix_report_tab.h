// The tab "Все сразу": "Старт" (or a double click in the matrix) fills sgQuik with the matrix of
// matrix_report.h; selecting a cell shows the question of its column in the panel below, bound
// to the question record tQuestionQuik (picture, text, five answers), where it may be changed:
// the change is stored when another cell is selected, and when the tab is left. The matrix is sized
// to the data (at least 50 columns by 20 rows) and emptied whole before every fill. An engine error
// is shown in the error box; the attempts read before it stay in the matrix.
#pragma once

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kui {
class DbImage;
class DbRecordBinder;
}  // namespace kui

namespace desk {

class Tdata;
class ReportStringGrid;

class MatrixReportTab : public QWidget {
  Q_OBJECT

 public:
  explicit MatrixReportTab(Tdata& data, QWidget* parent = nullptr);

  QPushButton* bCreatQuik;
  ReportStringGrid* sgQuik;
  kui::DbImage* DBImage2;
  QPlainTextEdit* DBMemo1;
  QLineEdit* DBEdit[5];  // DBEdit1 to DBEdit5

  void bCreatQuikClick();
  // column: of the grid, 2 or more.
  void sgQuikSelectCell(int column);

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  // Stores what was typed into the panel; false (the error shown) when the engine refuses it.
  bool saveQuestion();

  Tdata& data_;
  kui::DbRecordBinder* binder_;
};

}  // namespace desk
