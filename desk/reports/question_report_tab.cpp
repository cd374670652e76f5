/*
 * Puts two choosers, a button and a string grid over the topic and class tables of Tdata. Both
 * ways of starting the report meet in sgTemaDblClick, which takes its keys from the current rows
 * of those tables. The grid shows texts copied from the query, so it does not follow later changes
 * of topic, class or data by itself.
 */
#include "desk/reports/question_report_tab.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include "desk/model/tdata.h"
#include "desk/reports/question_report.h"
#include "desk/reports/report_tab.h"
#include "shared/ui/db_lookup.h"
#include "shared/ui/message_box.h"

namespace desk {

QuestionReportTab::QuestionReportTab(Tdata& data, QWidget* parent) : QWidget(parent), data_(data) {
  setObjectName(QStringLiteral("QuestionReportTab"));
  setUpQuestionReport(data.qOpoTema);

  cbTema = new kui::DbLookupCombo(this);
  cbTema->setObjectName(QStringLiteral("cbTema"));
  cbTema->setListSource(data.dsTema, QStringLiteral("IdTema"), QStringLiteral("name"));
  cbKlass = new kui::DbLookupCombo(this);
  cbKlass->setObjectName(QStringLiteral("cbKlass"));
  cbKlass->setListSource(data.dsKlass, QStringLiteral("IDKLASS"), QStringLiteral("NAME"));
  cbKlass->setMaxVisibleItems(15);
  Button4 = new QPushButton(QStringLiteral("Выполнить"), this);
  Button4->setObjectName(QStringLiteral("Button4"));

  sgTema = new ReportStringGrid(3, 4, 1, 0, this);
  sgTema->setObjectName(QStringLiteral("sgTema"));
  // The minimum counts the title row, so a report without questions, whose grid is 1 by 4, still
  // leaves one empty row to double-click.
  sgTema->setMinimumCells(2, 4);
  sgTema->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Rows start 15 pixels high and can be dragged taller; the narrow vertical header offers the
  // borders to drag.
  sgTema->verticalHeader()->setDefaultSectionSize(15);
  sgTema->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  sgTema->verticalHeader()->setVisible(true);
  sgTema->verticalHeader()->setFixedWidth(8);
  sgTema->horizontalHeader()->setSectionsMovable(true);
  for (int c = 0; c < 4; ++c) sgTema->setColumnWidth(c, kQuestionGridWidths[c]);

  // The handler takes no arguments, so Qt drops the cell's row and column, and a double click on
  // any cell reruns the same report.
  connect(Button4, &QPushButton::clicked, this, &QuestionReportTab::sgTemaDblClick);
  connect(sgTema, &QTableWidget::cellDoubleClicked, this, &QuestionReportTab::sgTemaDblClick);

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("Тема:"), this), 0, 0);
  layout->addWidget(cbTema, 0, 1);
  layout->addWidget(new QLabel(QStringLiteral("Класс:"), this), 0, 2);
  layout->addWidget(cbKlass, 0, 3);
  layout->addWidget(Button4, 0, 4);
  layout->addWidget(sgTema, 1, 0, 1, 5);
  layout->setColumnStretch(1, 1);
}

void QuestionReportTab::sgTemaDblClick() {
  try {
    // The new grid is complete before sgTema is touched, so a query that throws cannot leave a
    // half-filled table.
    ReportGrid grid = runQuestionReport(data_.qOpoTema, data_.tTema.asInteger("idtema"),
                                        data_.tKlass.asInteger("IDKLASS"));
    sgTema->showGrid(grid);
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

}  // namespace desk
