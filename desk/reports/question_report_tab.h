// The tab "По вопросам": the topic and class choosers over the shared lists (tTema, tKlass),
// "Выполнить" and a double click in the grid run the report of question_report.h into sgTema.
// The grid keeps the last report until the next run; an engine error is shown in the error box
// and the grid keeps what it held.
#pragma once

#include <QWidget>

class QPushButton;

namespace kui {
class DbLookupCombo;
}

namespace desk {

class Tdata;
class ReportStringGrid;

class QuestionReportTab : public QWidget {
  Q_OBJECT

 public:
  explicit QuestionReportTab(Tdata& data, QWidget* parent = nullptr);

  kui::DbLookupCombo* cbTema;
  kui::DbLookupCombo* cbKlass;
  QPushButton* Button4;
  ReportStringGrid* sgTema;

  void sgTemaDblClick();

 private:
  Tdata& data_;
};

}  // namespace desk
