// The place where the pages of the console's content and report parts are put into the main
// window: each part adds its page widget to the layout of its tab, for example
//   page(Zadachi)->layout()->addWidget(new AssignmentPage(data, page(Zadachi)));
// The question page's import controls (bImport, Memo1, the topic chooser DBGrid2) are wired
// here through voprosy; the topic exchange goes under the topic list through
// temy->addExchangePart(...); the archive page uses setArchivePathHandler(...).
#include <QLayout>
#include <QPushButton>

#include "desk/content/archive_page.h"
#include "desk/content/assignment_page.h"
#include "desk/content/class_now_page.h"
#include "desk/content/classes_page.h"
#include "desk/content/pupils_page.h"
#include "desk/content/question_page.h"
#include "desk/content/topic_exchange_page.h"
#include "desk/content/topic_page.h"
#include "desk/frame/console.h"
#include "desk/frame/tmain.h"
#include "desk/reports/class_results_tab.h"
#include "desk/reports/group_tab.h"
#include "desk/reports/item_analysis_tab.h"
#include "desk/reports/matrix_report_tab.h"
#include "desk/reports/pupil_report_tab.h"
#include "desk/reports/question_report_tab.h"
#include "desk/reports/topic_tab.h"

namespace desk {

void Tmain::installPages() {
  Tdata& data = *console_.data;
  auto report = [this](ReportPage p, QWidget* tab) { reportPage(p)->layout()->addWidget(tab); };
  page(Zadachi)->layout()->addWidget(new AssignmentPage(data, page(Zadachi)));
  auto* voprosy = new QuestionPage(data, page(Voprosy));
  page(Voprosy)->layout()->addWidget(voprosy);
  voprosy->od1 = od1;
  connect(voprosy->bImport, &QPushButton::clicked, voprosy, &QuestionPage::bImportClick);
  auto* temy = new TopicPage(data, page(Temy));
  page(Temy)->layout()->addWidget(temy);
  page(Klassy)->layout()->addWidget(new ClassesPage(data, page(Klassy)));
  page(Ucheniki)->layout()->addWidget(new PupilsPage(data, page(Ucheniki)));
  auto* exchange = new TopicExchangePage(console_.settings, data, temy);
  temy->addExchangePart(exchange);
  temy->addBesideNavigator(exchange->Button2);
  auto* arhivy = new ArchivePage(console_.settings, data, page(Arhivy));
  page(Arhivy)->layout()->addWidget(arhivy);
  arhivy->setOpenDialog(od1);  // the restore and the question import share one dialog
  setArchivePathHandler([arhivy](const QString& dir) { arhivy->setArchiveDir(dir); });
  // "По группам" saves through the book and the save dialog of "По теме".
  auto* topic = new desk::TopicTab(*console_.data, reportPage(PoTeme));
  reportPage(PoTeme)->layout()->addWidget(topic);
  reportPage(PoGruppam)->layout()->addWidget(
      new desk::GroupTab(*console_.data, *topic, reportPage(PoGruppam)));
  report(AnalizZadaniy,
         new desk::ItemAnalysisTab(data, *topic->SaveDialog, reportPage(AnalizZadaniy)));
  report(PoKlassu, new ClassResultsTab(data, pc2, reportPage(PoKlassu)));
  report(PoVoprosam, new QuestionReportTab(data, reportPage(PoVoprosam)));
  report(PoUcheniku, new PupilReportTab(data, pc2, reportPage(PoUcheniku)));
  report(VseSrazu, new MatrixReportTab(data, reportPage(VseSrazu)));
  page(KlassSeichas)->layout()->addWidget(new ClassNowPage(console_, page(KlassSeichas)));
}

}  // namespace desk
