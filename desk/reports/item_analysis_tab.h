// The tab "Анализ заданий" of the reports page: the topic from the shared topic list (cbTemaItems
// over tTema), the scope (rgScope: the assignment's class, a class of the shared class list
// cbKlassItems, or the parallel seParalel), "Выполнить" (bItemsRun) filling the grid of
// questions sgItems and the summary sgItemsSummary under it, and "Сохранить" (bItemsSave)
// writing both as a workbook through the save dialog of the book tabs.
//
// The window only binds and calls: the report comes from runItemReport(), the saved cells from
// itemReportGrid() and copyGridToBook(). The grids keep the last report until the next run; a
// failed read is shown in the error box and the grids keep what they held.
#pragma once

#include <QString>
#include <QWidget>

#include "desk/reports/item_analysis.h"

class QGroupBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace desk {
class Tdata;
class ReportStringGrid;
}  // namespace desk
namespace kui {
class DbLookupCombo;
}

namespace desk {

class BookSaveDialog;

class ItemAnalysisTab : public QWidget {
  Q_OBJECT

 public:
  ItemAnalysisTab(desk::Tdata& data, BookSaveDialog& saveDialog, QWidget* parent = nullptr);

  kui::DbLookupCombo* cbTemaItems;
  QGroupBox* rgScope;
  QRadioButton* rbScopeZadacha;  // "Класс задания", the default
  QRadioButton* rbScopeKlass;    // "Класс"
  QRadioButton* rbScopeParalel;  // "Параллель"
  kui::DbLookupCombo* cbKlassItems;
  QSpinBox* seParalel;
  QPushButton* bItemsRun;
  desk::ReportStringGrid* sgItems;
  desk::ReportStringGrid* sgItemsSummary;
  QPushButton* bItemsSave;

  ItemScopeChoice scopeChoice() const;
  void bItemsRunClick();
  void bItemsSaveClick();

 private:
  void scopeChanged();
  void showReport();

  desk::Tdata& data_;
  BookSaveDialog& saveDialog_;
  ItemReport shown_;
  QString topicName_;  // of the report shown, for the proposed file name
};

}  // namespace desk
