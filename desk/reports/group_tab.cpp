/*
 * Shows the group report in a table and hands it to the topic tab for saving. Creating reads the
 * attempts, builds the grid and passes it to showGrid, which fills sgRep and keeps a copy in
 * shown_. Saving works from shown_ and not from the table's cells, so what is written is the last
 * grid shown, without another read of the data.
 */
#include "desk/reports/group_tab.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "desk/model/tdata.h"
#include "desk/reports/report_dialogs.h"
#include "desk/reports/topic_tab.h"

namespace desk {

namespace {

const QColor kOlive(128, 128, 0);

}  // namespace

GroupTab::GroupTab(desk::Tdata& data, TopicTab& topic, QWidget* parent)
    : QWidget(parent), data_(data), topic_(topic) {
  setObjectName(QStringLiteral("GroupTab"));
  bCreateReport = new QPushButton(QStringLiteral("Создать"), this);
  bCreateReport->setObjectName(QStringLiteral("bCreateReport"));
  bSaveRaport = new QPushButton(QStringLiteral("Сохранить"), this);
  bSaveRaport->setObjectName(QStringLiteral("bSaveRaport"));
  connect(bCreateReport, &QPushButton::clicked, this, [this] { bCreateReportClick(); });
  connect(bSaveRaport, &QPushButton::clicked, this, [this] { bSaveRaportClick(); });

  sgRep = new QTableWidget(this);
  sgRep->setObjectName(QStringLiteral("sgRep"));
  sgRep->horizontalHeader()->hide();
  sgRep->verticalHeader()->hide();
  sgRep->horizontalHeader()->setDefaultSectionSize(27);
  sgRep->verticalHeader()->setDefaultSectionSize(16);
  sgRep->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgRep->setFrameShape(QFrame::NoFrame);  // flat
  sgRep->setShowGrid(true);
  QFont small = sgRep->font();
  small.setPointSize(8);
  sgRep->setFont(small);
  sgRep->setTextElideMode(Qt::ElideNone);  // "100" in a column 27 wide

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(bCreateReport);
  buttons->addWidget(bSaveRaport);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(buttons);
  layout->addWidget(sgRep, 1);
  showGrid(desk::ReportGrid{});  // the empty grid of 20 rows and 50 columns
}

void GroupTab::showGrid(const desk::ReportGrid& grid) {
  shown_ = grid;
  sgRep->clear();  // every cell of an earlier fill goes
  // The table may be larger than the grid, so the loop below also asks grid.cell() for positions
  // past the grid's own size.
  sgRep->setRowCount(std::max(grid.rowCount(), kGroupGridRows));
  sgRep->setColumnCount(std::max(grid.columnCount(), kGroupGridColumns));
  sgRep->setColumnWidth(0, 16);
  for (int r = 0; r < sgRep->rowCount(); ++r) {
    for (int c = 0; c < sgRep->columnCount(); ++c) {
      // The top row and the two left columns look like fixed cells: olive and not selectable. They
      // need an item even when empty, to carry the colour; other empty cells get none.
      const bool fixed = r == 0 || c < 2;
      const QString text = QString::fromStdString(grid.cell(r, c));
      if (text.isEmpty() && !fixed) continue;
      auto* item = new QTableWidgetItem(text);
      item->setFlags(Qt::ItemIsEnabled | (fixed ? Qt::NoItemFlags : Qt::ItemIsSelectable));
      if (fixed) item->setBackground(kOlive);
      sgRep->setItem(r, c, item);
    }
  }
  // The names in full, so that two pupils of one surname can be told apart; at least 100.
  sgRep->resizeColumnToContents(1);
  sgRep->setColumnWidth(1, std::max(100, sgRep->columnWidth(1)));
}

void GroupTab::bCreateReportClick() {
  try {
    // The rows are read and the grid is built before showGrid runs, so an error in either leaves
    // the earlier report on screen and in shown_.
    showGrid(buildGroupGrid(readGroupAttempts(data_)));
  } catch (const std::exception& e) {
    showReadError(this, e);
  }
}

void GroupTab::bSaveRaportClick() {
  book::CellBook cells;
  copyGridToBook(shown_, cells);
  // This replaces the book held by the topic tab, so a topic report there gives way to the group
  // report; the save dialog then receives the model's own book.
  topic_.bookModel()->setBook(cells);
  topic_.SaveDialog->saveBook(topic_.bookModel()->book(), QString(), this);
}

}  // namespace desk
