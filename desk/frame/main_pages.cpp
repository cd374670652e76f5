// The place where the pages of the console's content and report parts are put into the main
// window: each part adds its page widget to the layout of its tab, for example
//   page(Zadachi)->layout()->addWidget(new TZadachiPage(*console_.data, this));
// and, for the archive page, setArchivePathHandler(...).
#include <QLayout>

#include "desk/content/archive_page.h"
#include "desk/content/topic_exchange_page.h"
#include "desk/frame/console.h"
#include "desk/frame/tmain.h"

namespace desk {

void Tmain::installPages() {
  page(Temy)->layout()->addWidget(new TopicExchangePage(console_, page(Temy)));
  auto* arhivy = new ArchivePage(console_, page(Arhivy));
  page(Arhivy)->layout()->addWidget(arhivy);
  setArchivePathHandler([arhivy](const QString& dir) { arhivy->setArchiveDir(dir); });
}

}  // namespace desk
