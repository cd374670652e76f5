#include "desk/content/content_page.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

#include "desk/model/tdata.h"

namespace desk {

kui::DbGrid* newClassList(Tdata& data, const QString& name, int width, QWidget* parent) {
  auto* grid = new kui::DbGrid(parent);
  grid->setObjectName(name);
  grid->setDataSource(data.dsKlass, {{.field = "NAME", .width = width, .readOnly = true}});
  grid->setGridReadOnly(true);
  grid->horizontalHeader()->hide();
  grid->setFixedWidth(gridWidthFor(grid));
  return grid;
}

void showAllButDelete(kui::DbNavigator* bar) {
  using kui::DbNavigator;
  bar->setVisibleButtons({DbNavigator::First, DbNavigator::Prior, DbNavigator::Next,
                          DbNavigator::Last, DbNavigator::Insert, DbNavigator::Edit,
                          DbNavigator::Post, DbNavigator::Cancel, DbNavigator::Refresh});
}

int gridWidthFor(const kui::DbGrid* grid) {
  int w = 2 * grid->frameWidth();
  if (!grid->verticalHeader()->isHidden()) w += grid->verticalHeader()->width();
  for (int c = 0; c < grid->model()->columnCount(); ++c) w += grid->columnWidth(c);
  return w + grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
}

}  // namespace desk
