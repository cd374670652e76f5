// The place where the pages of the console's content and report parts are put into the main
// window: each part adds its page widget to the layout of its tab, for example
//   page(Zadachi)->layout()->addWidget(new TZadachiPage(*console_.data, this));
// and, for the archive page, setArchivePathHandler(...).
#include <QLayout>

#include "desk/frame/console.h"
#include "desk/frame/tmain.h"
#include "desk/reports/class_results_tab.h"
#include "desk/reports/matrix_report_tab.h"
#include "desk/reports/pupil_report_tab.h"
#include "desk/reports/question_report_tab.h"

namespace desk {

void Tmain::installPages() {
  Tdata& d = *console_.data;
  auto report = [this](ReportPage p, QWidget* tab) { reportPage(p)->layout()->addWidget(tab); };
  report(PoKlassu, new ClassResultsTab(d, pc2, reportPage(PoKlassu)));
  report(PoVoprosam, new QuestionReportTab(d, reportPage(PoVoprosam)));
  report(PoUcheniku, new PupilReportTab(d, pc2, reportPage(PoUcheniku)));
  report(VseSrazu, new MatrixReportTab(d, reportPage(VseSrazu)));
}

}  // namespace desk
