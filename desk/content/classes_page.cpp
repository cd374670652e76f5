/*
 * Builds the class editing page: a navigator above a grid, both bound to the same data source, so
 * the buttons act on the row the grid shows as current. The grid is kept just wide enough for its
 * two columns, and a navigator press hands the keyboard back to it.
 */
#include "desk/content/classes_page.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>

#include "desk/content/content_page.h"
#include "desk/model/tdata.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/db_navigator.h"

namespace desk {

using kui::DbNavigator;

ClassesPage::ClassesPage(Tdata& data, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ClassesPage"));
  gKlass1 = new kui::DbGrid(this);
  gKlass1->setObjectName(QStringLiteral("gKlass1"));
  gKlass1->setKeyboardDelete(true);  // Ctrl+Del, after "Delete record?"
  // The parallel's column is 62 pixels unless its bold title needs more in the font in use.
  QFont bold = gKlass1->horizontalHeader()->font();
  bold.setBold(true);
  const QString parallel = QStringLiteral("Параллель");
  // The 12 pixels are room beside the title. A title 45 pixels wide needs 57 and the column stays
  // at 62; one of 60 pixels makes it 72.
  const int numWidth = std::max(62, QFontMetrics(bold).horizontalAdvance(parallel) + 12);
  const Qt::Alignment centre = Qt::AlignHCenter;
  gKlass1->setDataSource(data.dsKlass1, {{.field = "NUM",
                                          .title = parallel,
                                          .width = numWidth,
                                          .alignment = centre,
                                          .titleAlignment = centre},
                                         {.field = "BUKVA",
                                          .title = QStringLiteral("Буква"),
                                          .width = 64,
                                          .alignment = centre,
                                          .titleAlignment = centre}});
  // This must follow setDataSource, which creates the columns whose widths are added up here.
  gKlass1->setFixedWidth(gridWidthFor(gKlass1));

  DBNavigator2 = new DbNavigator(this);
  DBNavigator2->setObjectName(QStringLiteral("DBNavigator2"));
  DBNavigator2->setDataSource(data.dsKlass1);
  // A class is deleted through the grid's own key, which asks first, so the bar offers no second
  // way.
  showAllButDelete(DBNavigator2);
  connect(DBNavigator2, &DbNavigator::buttonPressed, this, [this] { DBNavigator2Click(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(DBNavigator2, 0, Qt::AlignLeft);
  // The stretch of 1 gives the grid the spare height, while the left alignment keeps its fixed
  // width from being centred.
  layout->addWidget(gKlass1, 1, Qt::AlignLeft);
}

void ClassesPage::DBNavigator2Click() { gKlass1->setFocus(Qt::OtherFocusReason); }

}  // namespace desk
