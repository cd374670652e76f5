/*
 * Fills three report tabs of an open console from its first assignment and saves the main window
 * once for each. The assignment's topic and class are looked up in the console's own tables, whose
 * cursors are moved to the topic before the reports are built. Each tab is brought to the front,
 * filled through its own handler, and then grabbed.
 */
#include "tools/screenshots/spreadsheet_screenshots.h"

#include <QListWidget>
#include <QTabWidget>
#include <cstdio>

#include "desk/frame/console.h"
#include "desk/frame/tmain.h"
#include "desk/model/tdata.h"
#include "desk/reports/group_tab.h"
#include "desk/reports/item_analysis_tab.h"
#include "desk/reports/topic_tab.h"

namespace screenshots {

namespace {

// Grabs the widget as it is now, so the caller must have selected and filled the tab first.
bool save(QWidget* w, const QString& path) {
  const bool ok = w->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

}  // namespace

bool saveSpreadsheetTabScreenshots(desk::Console& console, const QString& outDir) {
  desk::Tdata& data = *console.data;
  desk::Tmain& main = *console.main;
  auto* topic = main.findChild<desk::TopicTab*>();
  auto* groups = main.findChild<desk::GroupTab*>();
  if (!topic || !groups || data.tZadacha.isEmpty()) return false;
  const int64_t tema = data.tZadacha.valueAt(0, data.tZadacha.requireField("TEMA")).toInteger();
  const int64_t klass = data.tZadacha.valueAt(0, data.tZadacha.requireField("KLASS")).toInteger();
  for (int i = 0; i < data.tTemaO.recordCount(); ++i) {
    // The cursor stays where it was when no row matches.
    if (data.tTemaO.row(i).value("IDTEMA").toInteger() == tema) data.tTemaO.moveTo(i);
  }
  // Used when the class is not found; it selects the first row of the list.
  int parallel = 1;
  for (int i = 0; i < data.tKlass.recordCount(); ++i) {
    if (data.tKlass.row(i).value("IDKLASS").toInteger() == klass) {
      parallel = static_cast<int>(data.tKlass.row(i).value("NUM").toInteger());
    }
  }
  main.pc1->setCurrentIndex(desk::Tmain::Otchety);
  main.pc2->setCurrentIndex(desk::Tmain::PoTeme);
  // Rows count from 0 and parallels from 1, so parallel 5 is row 4.
  topic->lbParalel->setCurrentRow(parallel - 1);
  topic->fillBook();
  bool ok = save(&main, outDir + "report-topic.png");
  main.pc2->setCurrentIndex(desk::Tmain::PoGruppam);
  groups->bCreateReportClick();
  // Calling save before testing ok means this picture is still written when an earlier one failed.
  ok = save(&main, outDir + "report-groups.png") && ok;
  // The item analysis of the assigned topic for the assigned class, the tab's first scope.
  for (int i = 0; i < data.tTema.recordCount(); ++i) {
    // tTema has its own cursor, separate from the tTemaO one set above.
    if (data.tTema.row(i).value("IDTEMA").toInteger() == tema) data.tTema.moveTo(i);
  }
  main.pc2->setCurrentIndex(desk::Tmain::AnalizZadaniy);
  auto* items = main.findChild<desk::ItemAnalysisTab*>();
  if (!items) return false;
  items->bItemsRunClick();
  ok = save(&main, outDir + "report-items.png") && ok;
  main.pc2->setCurrentIndex(desk::Tmain::PoKlassu);
  main.pc1->setCurrentIndex(desk::Tmain::Zadachi);
  return ok;
}

}  // namespace screenshots
