// The tab "По группам" of the reports page: "Создать" (bCreateReport) fills the grid sgRep with
// the report by question groups of the assignment; "Сохранить" (bSaveRaport) copies the grid
// into the spreadsheet book of "По теме" and saves it through that tab's save dialog.
//
// The window only binds and calls: rows from readGroupAttempts(), cells from buildGroupGrid(),
// the copy from copyGridToBook() (group_report.h). The grid grows to hold every attempt and
// every group. Errors are shown in the standard error box.
#pragma once

#include <QWidget>

#include "desk/reports/group_report.h"

class QPushButton;
class QTableWidget;

namespace desk {
class Tdata;
}

namespace desk {

class TopicTab;

class GroupTab : public QWidget {
  Q_OBJECT

 public:
  GroupTab(desk::Tdata& data, TopicTab& topic, QWidget* parent = nullptr);

  QPushButton* bCreateReport;
  QPushButton* bSaveRaport;
  QTableWidget* sgRep;

  void bCreateReportClick();
  void bSaveRaportClick();

 private:
  void showGrid(const desk::ReportGrid& grid);

  desk::Tdata& data_;
  TopicTab& topic_;
  desk::ReportGrid shown_;
};

}  // namespace desk
