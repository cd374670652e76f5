/*
 * Lets the teacher pick a topic and a set of pupils, runs the item report over them and shows or
 * saves the result. The constructor builds the controls and shows the report of no rows; after
 * that, clicks drive everything. A run replaces shown_ and topicName_ only once the report has
 * been computed. Both the grids and the saved workbook are made from shown_, so saving does not
 * read the tables again and takes the same report as the screen.
 */
#include "desk/reports/item_analysis_tab.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>

#include "desk/model/tdata.h"
#include "desk/reports/book/cell_book.h"
#include "desk/reports/group_report.h"
#include "desk/reports/report_dialogs.h"
#include "desk/reports/report_tab.h"
#include "shared/ui/db_lookup.h"

namespace desk {

namespace {

// Screen widths of the item grid's columns, in kItemTitles order.
constexpr int kItemWidths[kItemColumns] = {30, 120, 40, 40, 44, 44, 40,
                                           40, 40,  40, 40, 60, 50, 300};

}  // namespace

// Child widgets are owned through their Qt parents and go with the tab, while data and saveDialog
// are kept by reference and must outlive it.
ItemAnalysisTab::ItemAnalysisTab(desk::Tdata& data, BookSaveDialog& saveDialog, QWidget* parent)
    : QWidget(parent), data_(data), saveDialog_(saveDialog) {
  setObjectName(QStringLiteral("ItemAnalysisTab"));
  cbTemaItems = new kui::DbLookupCombo(this);
  cbTemaItems->setObjectName(QStringLiteral("cbTemaItems"));
  cbTemaItems->setListSource(data.dsTema, QStringLiteral("IdTema"), QStringLiteral("name"));

  rgScope = new QGroupBox(QStringLiteral("Чьи попытки"), this);
  rgScope->setObjectName(QStringLiteral("rgScope"));
  // The three radio buttons share rgScope as parent, and by Qt's rule such siblings exclude one
  // another, so no button group is needed.
  rbScopeZadacha = new QRadioButton(QStringLiteral("Класс задания"), rgScope);
  rbScopeZadacha->setObjectName(QStringLiteral("rbScopeZadacha"));
  rbScopeKlass = new QRadioButton(QStringLiteral("Класс"), rgScope);
  rbScopeKlass->setObjectName(QStringLiteral("rbScopeKlass"));
  rbScopeParalel = new QRadioButton(QStringLiteral("Параллель"), rgScope);
  rbScopeParalel->setObjectName(QStringLiteral("rbScopeParalel"));
  rbScopeZadacha->setChecked(true);
  cbKlassItems = new kui::DbLookupCombo(rgScope);
  cbKlassItems->setObjectName(QStringLiteral("cbKlassItems"));
  cbKlassItems->setListSource(data.dsKlass, QStringLiteral("IDKLASS"), QStringLiteral("NAME"));
  cbKlassItems->setMaxVisibleItems(15);
  seParalel = new QSpinBox(rgScope);
  seParalel->setObjectName(QStringLiteral("seParalel"));
  seParalel->setRange(1, 11);
  seParalel->setValue(1);
  // One change of scope emits toggled twice, from the button switched off and from the one
  // switched on. scopeChanged() reads the buttons' state afresh, so the second call simply repeats
  // the first.
  for (QRadioButton* b : {rbScopeZadacha, rbScopeKlass, rbScopeParalel}) {
    connect(b, &QRadioButton::toggled, this, [this] { scopeChanged(); });
  }
  auto* scope = new QHBoxLayout(rgScope);
  scope->setContentsMargins(6, 2, 6, 2);
  scope->addWidget(rbScopeZadacha);
  scope->addSpacing(12);
  scope->addWidget(rbScopeKlass);
  scope->addWidget(cbKlassItems);
  scope->addSpacing(12);
  scope->addWidget(rbScopeParalel);
  scope->addWidget(seParalel);
  scope->addStretch(1);

  bItemsRun = new QPushButton(QStringLiteral("Выполнить"), this);
  bItemsRun->setObjectName(QStringLiteral("bItemsRun"));
  bItemsSave = new QPushButton(QStringLiteral("Сохранить"), this);
  bItemsSave->setObjectName(QStringLiteral("bItemsSave"));
  connect(bItemsRun, &QPushButton::clicked, this, [this] { bItemsRunClick(); });
  connect(bItemsSave, &QPushButton::clicked, this, [this] { bItemsSaveClick(); });

  sgItems = new desk::ReportStringGrid(2, kItemColumns, 1, 0, this);
  sgItems->setObjectName(QStringLiteral("sgItems"));
  sgItems->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgItems->verticalHeader()->setDefaultSectionSize(18);
  // Each column at least as wide as its title, as the header draws it.
  const QFontMetrics titles = sgItems->horizontalHeader()->fontMetrics();
  // The 10 pixels are room beside the title. For a column of 40, a title 52 pixels wide gives
  // max(40, 62) = 62, while one of 20 gives max(40, 30) and the column stays at 40.
  for (int c = 0; c < kItemColumns; ++c) {
    const int title = titles.horizontalAdvance(QString::fromUtf8(kItemTitles[c])) + 10;
    sgItems->setColumnWidth(c, std::max(kItemWidths[c], title));
  }
  sgItemsSummary = new desk::ReportStringGrid(5, 2, 0, 1, this);
  sgItemsSummary->setObjectName(QStringLiteral("sgItemsSummary"));
  sgItemsSummary->verticalHeader()->setDefaultSectionSize(18);
  sgItemsSummary->setColumnWidth(0, 190);
  sgItemsSummary->setColumnWidth(1, 60);
  // With the scroll bars off, the fixed size must hold all five rows and both columns. A frame 1
  // pixel wide gives 90 + 2 + 2 = 94 high and 250 + 2 + 2 = 254 wide. The 18, 190 and 60 repeat
  // the section sizes set above and must change with them.
  sgItemsSummary->setFixedHeight(5 * 18 + 2 * sgItemsSummary->frameWidth() + 2);
  sgItemsSummary->setFixedWidth(190 + 60 + 2 * sgItemsSummary->frameWidth() + 2);
  sgItemsSummary->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sgItemsSummary->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The labels stand before the first run, so the teacher sees what the summary will tell.
  shown_ = buildItemReport({});
  showReport();

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(new QLabel(QStringLiteral("Тема:"), this), 0, 0);
  layout->addWidget(cbTemaItems, 0, 1);
  layout->addWidget(bItemsRun, 0, 2);
  layout->addWidget(bItemsSave, 0, 3);
  layout->addWidget(rgScope, 1, 0, 1, 4);
  layout->addWidget(sgItems, 2, 0, 1, 4);
  layout->addWidget(sgItemsSummary, 3, 0, 1, 4, Qt::AlignLeft);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(2, 1);
  // The default button was checked before the signals were connected, so the enabled states have
  // to be set here once by hand.
  scopeChanged();
}

// The assignment's class is the fallback, returned whenever neither of the other two buttons is
// checked.
ItemScopeChoice ItemAnalysisTab::scopeChoice() const {
  if (rbScopeKlass->isChecked()) return ItemScopeChoice::Class;
  if (rbScopeParalel->isChecked()) return ItemScopeChoice::Parallel;
  return ItemScopeChoice::Assignment;
}

// For the assignment's class both choosers end up disabled, since that scope needs no further
// choice.
void ItemAnalysisTab::scopeChanged() {
  cbKlassItems->setEnabled(rbScopeKlass->isChecked());
  seParalel->setEnabled(rbScopeParalel->isChecked());
}

// The report goes into a local first, so that a throw leaves shown_ and topicName_ as a matching
// pair. The parallel is passed whatever the scope, and the spin box keeps it within 1 to 11.
void ItemAnalysisTab::bItemsRunClick() {
  try {
    ItemReport report = runItemReport(data_, scopeChoice(), seParalel->value());
    shown_ = std::move(report);
    // Taken at the run and not at the save, so choosing another topic afterwards does not put a
    // wrong name on the report still shown.
    topicName_ = cbTemaItems->currentText();
  } catch (const std::exception& e) {
    showReadError(this, e);
    return;
  }
  showReport();
}

// The tooltips are copied from the cells, so the grid has to be filled before the loop. A cell
// without an item is skipped.
void ItemAnalysisTab::showReport() {
  sgItems->showGrid(shown_.items);
  // The question's whole text where its column cuts it short.
  for (int r = 0; r < sgItems->rowCount(); ++r) {
    if (QTableWidgetItem* question = sgItems->item(r, 1)) question->setToolTip(question->text());
  }
  sgItemsSummary->showGrid(shown_.summary);
}

// Before the first run this saves the report of no rows, and after a failed run the last one that
// succeeded.
void ItemAnalysisTab::bItemsSaveClick() {
  book::CellBook cells;
  copyGridToBook(itemReportGrid(shown_), cells);
  saveDialog_.saveBook(cells, QStringLiteral("Анализ заданий ") + topicName_, this);
}

}  // namespace desk
