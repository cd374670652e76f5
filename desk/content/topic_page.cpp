/*
 * Stacks the topic grid, its navigator bar and an area for the exchange controls. Grid and
 * navigator share the data source dsTema, so a move or edit made in one shows in the other. The
 * two add methods let the main window place foreign widgets here after construction.
 */
#include "desk/content/topic_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "desk/content/content_page.h"
#include "desk/model/tdata.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/db_navigator.h"

namespace desk {

using kui::DbNavigator;

TopicPage::TopicPage(Tdata& data, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TopicPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  DBGrid8 = new kui::DbGrid(this);
  DBGrid8->setObjectName(QStringLiteral("DBGrid8"));
  DBGrid8->setKeyboardDelete(true);  // Ctrl+Del, after "Delete record?"
  DBGrid8->setDataSource(data.dsTema, {{.field = "NAME",
                                        .title = QStringLiteral("Название темы"),
                                        .width = 449,
                                        .titleAlignment = Qt::AlignHCenter}});
  DBGrid8->verticalHeader()->hide();  // no row indicator
  DBGrid8->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  layout->addWidget(DBGrid8, 2);

  DBNavigator4 = new DbNavigator(this);
  DBNavigator4->setObjectName(QStringLiteral("DBNavigator4"));
  DBNavigator4->setDataSource(data.dsTema);
  showAllButDelete(DBNavigator4);
  typingGoesToGrid(DBNavigator4, DBGrid8);
  // Measured after setDataSource, which creates the column: a width of 449 and a frame of 1 give
  // 451. It is set once, so dragging the column later leaves the bar as it is.
  DBNavigator4->setFixedWidth(DBGrid8->columnWidth(0) + 2 * DBGrid8->frameWidth());
  beside_ = new QHBoxLayout;
  beside_->addWidget(DBNavigator4);
  beside_->addStretch();
  layout->addLayout(beside_);

  // The room below the list is kept even while it is empty.
  auto* area = new QWidget(this);
  area->setObjectName(QStringLiteral("exchangeArea"));
  area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  exchange_ = new QVBoxLayout(area);
  exchange_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(area, 3);
}

void TopicPage::addExchangePart(QWidget* part) { exchange_->addWidget(part); }

// The last item is the stretch, so inserting at count - 1 keeps widgets to its left: with
// navigator and stretch the count is 2 and w lands at index 1.
void TopicPage::addBesideNavigator(QWidget* w) { beside_->insertWidget(beside_->count() - 1, w); }

}  // namespace desk
