/*
 * Turns a chosen topic and parallel into a workbook shown on screen and offered for saving. The
 * grid and the parallel list leave their choices in the shared data module: the grid through its
 * current row, the list through chooseParallel(). The button reads the rows those choices give,
 * lays them out in a new book and puts it in the model. Both ways of saving take the model's book,
 * so the saved file includes changes typed into the table.
 */
#include "desk/reports/topic_tab.h"

#include <QAction>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>

#include "desk/model/tdata.h"
#include "desk/reports/book/book_file.h"
#include "desk/reports/topic_sheet.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/message_box.h"

namespace desk {

TopicTab::TopicTab(desk::Tdata& data, QWidget* parent)
    : QWidget(parent), data_(data), model_(new BookModel(this)) {
  setObjectName(QStringLiteral("TopicTab"));
  DBGrid3 = new kui::DbGrid(this);
  DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
  DBGrid3->setDataSource(data.dsTemaO, {{"IDTEMA", "", 40, true}, {"NAME", "", 400, true}});
  DBGrid3->setGridReadOnly(true);
  DBGrid3->horizontalHeader()->hide();
  DBGrid3->setMinimumHeight(150);

  lbParalel = new QListWidget(this);
  lbParalel->setObjectName(QStringLiteral("lbParalel"));
  lbParalel->addItems(parallelEntries());
  lbParalel->setFixedWidth(60);
  // Tall enough for every entry without scrolling: with rows of 20 pixels and a frame of 1, 11 *
  // 20 + 2 = 222. The entries must be added before this, as an empty list gives no row height.
  lbParalel->setMinimumHeight(lbParalel->sizeHintForRow(0) * lbParalel->count() +
                              2 * lbParalel->frameWidth());
  // Selection, not the current item: focus entering the list makes its first entry current
  // without choosing it.
  connect(lbParalel, &QListWidget::itemSelectionChanged, this, [this] { lbParalelDblClick(); });
  // Clicking the entry already selected changes no selection, so this signal is what reopens the
  // classes then.
  connect(lbParalel, &QListWidget::itemClicked, this, [this] { lbParalelDblClick(); });

  Button3 = new QPushButton(QStringLiteral("Создать файл"), this);
  Button3->setObjectName(QStringLiteral("Button3"));
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

  book = new QTableView(this);
  book->setObjectName(QStringLiteral("book"));
  book->setModel(model_);
  // As in a spreadsheet: typing on a cell replaces its text.
  book->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                        QAbstractItemView::EditKeyPressed);
  book->horizontalHeader()->setDefaultSectionSize(32);
  book->verticalHeader()->setDefaultSectionSize(20);
  // The view counts columns from 0 and the sheet from 1, so this is the sheet's column 1. Widths
  // set before setModel() would find no columns to apply to.
  book->setColumnWidth(0, 48);
  book->setColumnWidth(1, 200);  // the pupils' names

  SaveDialog = new BookSaveDialog(this);
  saveShown = new QAction(QStringLiteral("Сохранить книгу…"), book);
  saveShown->setObjectName(QStringLiteral("saveShown"));
  saveShown->setShortcut(QKeySequence::Save);
  saveShown->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Adding the action to the table serves both the pop-up menu and the shortcut, which works while
  // the table or its cell editor has the focus.
  book->addAction(saveShown);
  book->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(saveShown, &QAction::triggered, this, [this] {
    SaveDialog->saveBook(model_->book(), proposedTopicFileName(model_->book()), this);
  });

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->addWidget(new QLabel(QStringLiteral("Тема"), this), 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("Параллель"), this), 0, 1);
  grid->addWidget(DBGrid3, 1, 0);
  grid->addWidget(lbParalel, 1, 1);
  grid->addWidget(Button3, 1, 2, Qt::AlignTop);
  grid->addWidget(book, 2, 0, 1, 3);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(2, 1);
}

void TopicTab::lbParalelDblClick() {
  const QList<QListWidgetItem*> chosen = lbParalel->selectedItems();
  // Deselecting also arrives here; the classes of the last choice then stay open.
  if (chosen.isEmpty()) return;
  try {
    chooseParallel(data_, chosen.first()->text());
  } catch (const std::exception& e) {
    showReadError(this, e);
  }
}

void TopicTab::Button3Click() {
  const QString name = fillBook();
  // The name is empty only after a failed read: with no classes it still holds its fixed
  // beginning.
  if (!name.isEmpty()) SaveDialog->saveBook(model_->book(), name, this);
}

QString TopicTab::fillBook() {
  std::vector<SheetClass> classes;
  try {
    classes = readTopicClasses(data_);
  } catch (const std::exception& e) {
    // The book keeps what it showed; nothing is offered for saving.
    showReadError(this, e);
    return {};
  }
  book::CellBook cells;
  fillTopicSheet(classes, cells);
  // Replaces the whole book, and with it whatever was typed into the previous one.
  model_->setBook(cells);
  return proposedTopicFileName(model_->book());
}

}  // namespace desk
