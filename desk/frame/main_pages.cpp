// The place where the pages of the console's content and report parts are put into the main
// window: each part adds its page widget to the layout of its tab, for example
//   page(Zadachi)->layout()->addWidget(new TZadachiPage(*console_.data, this));
// and, for the archive page, setArchivePathHandler(...).
#include <QLayout>

#include "desk/frame/console.h"
#include "desk/frame/tmain.h"
#include "desk/reports/group_tab.h"
#include "desk/reports/topic_tab.h"

namespace desk {

void Tmain::installPages() {
  // "По группам" saves through the book and the save dialog of "По теме".
  auto* topic = new reports::TopicTab(*console_.data, reportPage(PoTeme));
  reportPage(PoTeme)->layout()->addWidget(topic);
  reportPage(PoGruppam)->layout()->addWidget(
      new reports::GroupTab(*console_.data, *topic, reportPage(PoGruppam)));
}

}  // namespace desk
