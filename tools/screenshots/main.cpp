// kvestar-screenshots OUTDIR: pictures of the console's windows over a demo database, made
// offscreen with private settings, so that nothing of the user's own setup is read or changed.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <utility>

#include "desk/content/topic_exchange.h"
#include "desk/frame/console.h"
#include "desk/frame/tmain.h"
#include "desk/frame/tstart.h"
#include "desk/model/tdata.h"
#include "desk/reports/class_results_tab.h"
#include "desk/reports/matrix_report_tab.h"
#include "desk/reports/pupil_report_tab.h"
#include "desk/reports/question_report_tab.h"
#include "desk/reports/report_tab.h"
#include "shared/schema.h"
#include "shared/settings.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/db_lookup.h"
#include "shared/xbase/table.h"
#include "tools/screenshots/progress_screenshots.h"
#include "tools/screenshots/pupil_screenshots.h"
#include "tools/screenshots/spreadsheet_screenshots.h"
#include "tools/screenshots/wait.h"

namespace {

using screenshots::waitFor;

// A few classes, pupils and topics, for when the database tool is not built.
void smallDemo(const QString& dir) {
  schema::createMissingTables(dir.toStdString(), [](const std::string&) {});
  auto klass = xbase::Table::open(dir.toStdString(), "klass.dbf");
  const int nums[] = {5, 5, 7};
  const char* letters[] = {"А", "Б", "А"};
  for (int i = 0; i < 3; ++i) {
    xbase::Record r = klass->blankRecord();
    r.setInteger(klass->requireField("idklass"), i + 1);
    r.setInteger(klass->requireField("num"), nums[i]);
    r.setText(klass->requireField("bukva"), letters[i]);
    r.setText(klass->requireField("name"), schema::className(nums[i], letters[i]));
    klass->append(r);
  }
  auto tema = xbase::Table::open(dir.toStdString(), "tema.dbf");
  const char* topics[] = {"Дроби", "Проценты"};
  for (int i = 0; i < 2; ++i) {
    xbase::Record r = tema->blankRecord();
    r.setInteger(tema->requireField("idtema"), i + 1);
    r.setText(tema->requireField("name"), topics[i]);
    tema->append(r);
  }
}

// The start window with the error box its start sequence shows over it, as one picture of the
// part of the screen they cover: the database directory is one that cannot be made.
bool saveStartError(const QString& unreachable, const QString& path) {
  settings::setValue(settings::kDatabaseDir, unreachable);
  desk::Console console;
  bool ok = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll.stop();
    QWidget* start = console.start.get();
    const QRect both = start->geometry().united(box->geometry()).adjusted(-8, -8, 8, 8);
    QPixmap picture(both.size());
    picture.fill(QColor(0x3a, 0x6e, 0xa5));  // a desktop behind the windows
    QPainter painter(&picture);
    painter.drawPixmap(start->geometry().topLeft() - both.topLeft(), start->grab());
    painter.drawPixmap(box->geometry().topLeft() - both.topLeft(), box->grab());
    painter.end();
    ok = picture.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    box->accept();
  });
  poll.start(20);
  console.start->show();
  waitFor([&] { return !poll.isActive(); });
  console.start->hide();
  return ok;
}

// Moves the question editor to the first question that has a picture, so that its picture
// shows (the demo gives some questions one); leaves it where it is when none has.
void showQuestionWithPicture(desk::Tdata& data) {
  for (int t = 0; t < data.tTema1.recordCount(); ++t) {
    data.tTema1.moveTo(t);
    for (int q = 0; q < data.tQestions.recordCount(); ++q) {
      data.tQestions.moveTo(q);
      if (!data.tQestions.blob("questole").empty()) return;
    }
  }
  data.tTema1.first();
}

bool save(QWidget* w, const QString& path) {
  bool ok = w->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  return ok;
}

// Makes the row of a list dataset whose field equals key current, through the chooser over it.
void chooseKey(kui::DbLookupCombo* chooser, const char* field, int64_t key) {
  kdata::Dataset* list = chooser->listModel()->dataset();
  for (int r = 0; r < list->recordCount(); ++r) {
    if (list->row(r).value(field).toInteger() == key) {
      chooser->setCurrentIndex(r);
      emit chooser->activated(r);
      return;
    }
  }
}

// The four report tabs of the assignment's topic and class, each after its report has run.
bool saveReportTabs(desk::Console& console, const QString& out) {
  desk::Tmain& main = *console.main;
  desk::Tdata& d = *console.data;
  main.pc1->setCurrentIndex(desk::Tmain::Otchety);
  const int64_t tema = d.tZadacha.asInteger("tema"), klass = d.tZadacha.asInteger("klass");
  bool ok = true;

  main.pc2->setCurrentIndex(desk::Tmain::PoKlassu);
  auto* byClass = main.findChild<desk::ClassResultsTab*>();
  byClass->DBGrid14->setFocus();
  byClass->pc2Enter();
  if (d.qOcenki.recordCount() > 2) d.qOcenki.moveTo(2);
  ok = save(&main, out + "report-by-class.png") && ok;

  main.pc2->setCurrentIndex(desk::Tmain::PoVoprosam);
  auto* byQuestions = main.findChild<desk::QuestionReportTab*>();
  chooseKey(byQuestions->cbTema, "idtema", tema);
  chooseKey(byQuestions->cbKlass, "IDKLASS", klass);
  byQuestions->sgTemaDblClick();
  ok = save(&main, out + "report-by-questions.png") && ok;

  main.pc2->setCurrentIndex(desk::Tmain::PoUcheniku);
  auto* byPupil = main.findChild<desk::PupilReportTab*>();
  chooseKey(byPupil->DBLookupComboBox2, "IDKLASS", klass);
  chooseKey(byPupil->cbTemaP, "idtema", tema);
  if (d.qOcenki.recordCount() > 0) {
    kdata::QueryDataset who;
    who.setDirectory(d.qOcenki.directory());
    who.setSql("SELECT ID_PUPIL FROM \"answer.dbf\" WHERE ID_TEMA = :t LIMIT 1");
    who.setParam("t", tema);
    who.open();
    chooseKey(byPupil->cbPupilP, "idpupil", who.asInteger("ID_PUPIL"));
  }
  byPupil->OtchetPoPupil();
  ok = save(&main, out + "report-by-pupil.png") && ok;

  main.pc2->setCurrentIndex(desk::Tmain::VseSrazu);
  auto* matrix = main.findChild<desk::MatrixReportTab*>();
  matrix->bCreatQuikClick();
  matrix->sgQuik->setCurrentCell(2, 5);
  ok = save(&main, out + "report-matrix.png") && ok;
  main.pc2->setCurrentIndex(desk::Tmain::PoKlassu);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The pictures show a Russian school machine: dates in its short format.
  qputenv("LC_ALL", "ru_RU.UTF-8");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: kvestar-screenshots OUTDIR\n");
    return 2;
  }
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + "/";
  QDir().mkpath(out);

  QTemporaryDir tmp;
  const QString db = tmp.path() + "/school/";
  QDir().mkpath(db);
  QString tool = QApplication::applicationDirPath() + "/../kvestar-db/kvestar-db";
  bool demo = QFileInfo(tool).isExecutable() &&
              QProcess::execute(tool, {"demo", db, "--size", "small"}) == 0;
  if (!demo) smallDemo(db);

  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, tmp.path() + "/system");
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmp.path() + "/user");
  settings::setValue(settings::kDatabaseDir, db);
  settings::setValue(settings::kArchiverDir, QApplication::applicationDirPath() + "/../rar/");
  // The archive directory holds a backup of the demo, so that the archive page shows a file.
  const QString archives = tmp.path() + "/archives/";
  QDir().mkpath(archives);
  QProcess::execute(QApplication::applicationDirPath() + "/../rar/rar",
                    {"a", "-ep1", archives + "first.rar", db + "*.dbf"});
  settings::setValue(settings::kArchiveDir, archives);

  desk::Console console;
  console.start->show();
  if (!waitFor([&] { return console.start->logLines().size() >= 2; })) {
    std::fprintf(stderr, "the start window did not finish its start sequence\n");
    return 1;
  }
  bool ok = save(console.start.get(), out + "start-window.png");

  console.start->bBeginClick();
  if (!waitFor([&] { return console.main->activations() >= 1; })) {
    std::fprintf(stderr, "the main window did not become active\n");
    return 1;
  }
  ok = save(console.main.get(), out + "main-window.png") && ok;
  console.main->pc1->setCurrentIndex(desk::Tmain::Otchety);
  ok = save(console.main.get(), out + "main-window-reports.png") && ok;
  ok = saveReportTabs(console, out) && ok;
  // The content pages, each as the teacher first sees it on the demo database.
  const std::pair<desk::Tmain::Page, const char*> contentPages[] = {
      {desk::Tmain::Zadachi, "page-assignment.png"}, {desk::Tmain::Voprosy, "page-questions.png"},
      {desk::Tmain::Temy, "page-topics.png"},        {desk::Tmain::Klassy, "page-classes.png"},
      {desk::Tmain::Ucheniki, "page-pupils.png"},
  };
  showQuestionWithPicture(*console.data);
  for (const auto& [page, file] : contentPages) {
    console.main->pc1->setCurrentIndex(page);
    ok = save(console.main.get(), out + file) && ok;
  }
  ok = screenshots::saveSpreadsheetTabScreenshots(console, out) && ok;
  console.main->pc1->setCurrentIndex(desk::Tmain::Temy);
  desk::exportTopic(*console.data);  // a topic in the export grids
  ok = save(console.main.get(), out + "main-window-topics.png") && ok;
  console.main->pc1->setCurrentIndex(desk::Tmain::Arhivy);
  waitFor([&] { return false; }, 1000);  // the file-system models read their folders
  ok = save(console.main.get(), out + "main-window-archives.png") && ok;
  console.main->pc1->setCurrentIndex(desk::Tmain::Zadachi);
  if (!screenshots::saveProgressScreenshots(console, db, out)) {
    std::fprintf(stderr, "the progress pictures could not be made\n");
    ok = false;
  }
  console.main->hide();

  ok = saveStartError(tmp.path() + "/missing/school/", out + "start-window-error.png") && ok;
  settings::setValue(settings::kDatabaseDir, db);

  QString error;
  if (!pupil::savePupilScreenshots(out, &error)) {
    std::fprintf(stderr, "pupil windows: %s\n", qPrintable(error));
    ok = false;
  }
  return ok ? 0 : 1;
}
