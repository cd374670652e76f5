// The console's frame driven as the teacher uses it: launch, the start window's buttons, the
// main window and its activation, with private settings files and temporary databases.
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QWindow>
#include <QtTest>

#include "desk/frame/console.h"
#include "desk/frame/tf_katalog.h"
#include "desk/frame/tmain.h"
#include "desk/frame/tstart.h"
#include "desk/model/tdata.h"
#include "shared/schema.h"
#include "shared/settings.h"
#include "shared/ui/message_box.h"
#include "shared/xbase/platform_file.h"
#include "shared/xbase/table.h"
#include "tests/gui_support.h"

using gui_test::ModalDriver;
using gui_test::PrivateSettings;

namespace {

const QStringList kCreationLines = {
    "Создана таблица Klass.dbf",      "Создётся таблица Pupils.dbf",
    "Создётся таблица Tema.dbf",      "Создётся таблица Questions.dbf",
    "Создётся таблица Answer.dbf",    "Создётся таблица Koment.dbf",
    "Создётся таблица Zadacha.dbf",   "Создан каталог Export c базами",
    "Создан каталог Import c базами", "С базами данных всё впорядке.",
};
const QString kAllWell = "С базами данных всё впорядке.";

void makeDatabase(const QString& dir) {
  QDir().mkpath(dir);
  schema::createMissingTables(dir.toStdString(), [](const std::string&) {});
}

// Writes the three values as an earlier run of the console left them.
void storeSettings(const QString& db, const QString& rar = "/opt/rar/",
                   const QString& archives = "/archives/") {
  settings::setValue(settings::kDatabaseDir, db);
  settings::setValue(settings::kArchiverDir, rar);
  settings::setValue(settings::kArchiveDir, archives);
}

// Types the two directories into the directory dialog and presses "Ok".
ModalDriver::Handler typeDirectories(const QString& db, const QString& rar,
                                     QStringList* shown = nullptr) {
  return [=](QWidget* w) {
    auto* dialog = qobject_cast<desk::TfKatalog*>(w);
    QVERIFY(dialog);
    if (shown) *shown = {dialog->eKatalog->text(), dialog->eRar->text()};
    dialog->eKatalog->setText(db);
    dialog->eRar->setText(rar);
    QTest::mouseClick(dialog->bOk, Qt::LeftButton);
  };
}

bool exists(const QString& path) { return QFileInfo::exists(path); }

// A complete database in the folder "school" of env, stored as an earlier run left it with the
// default archiver and archive directories of storeSettings. Returns the folder.
QString storedSchool(PrivateSettings& env) {
  const QString db = env.folder("school");
  makeDatabase(db);
  storeSettings(db);
  return db;
}

// Shows the start window and waits until its sequence over a complete database has logged its
// two lines (the directory and the closing line).
bool startShown(desk::Console& c) {
  c.start->show();
  return QTest::qWaitFor([&] { return c.start->logLines().size() == 2; });
}

// Presses "НАЧАТЬ" and waits until the main window has run its first activation.
bool began(desk::Console& c) {
  c.start->bBeginClick();
  return QTest::qWaitFor([&] { return c.main->activations() == 1; });
}

// A console launched over a complete stored database (storedSchool), before its start window
// is shown.
struct OnSchool {
  PrivateSettings env;
  QString db = storedSchool(env);
  desk::Console c;
  ModalDriver modal;
};

// Lets a run of the main-window sequence that an activation queued go now.
void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The teacher works in another program and comes back: a window that belongs to none of the
// console's widgets takes the focus, then the main window is made active again.
bool cameBackFromOutside(desk::Tmain& main) {
  QWindow other;
  other.resize(120, 80);
  other.show();
  other.requestActivate();
  if (!QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &other; })) return false;
  main.activateWindow();
  return QTest::qWaitFor([&] { return main.isActiveWindow(); });
}

// Whether the centre of the window's frame lies inside the frame of another.
bool standsOver(QWidget* w, QWidget* under) {
  return under->frameGeometry().contains(w->frameGeometry().center());
}

}  // namespace

class ConsoleGui : public QObject {
  Q_OBJECT

 private slots:
  void firstLaunchAsksForDirectoriesAndCreatesEverything();
  void launchOnCompleteDatabaseLogsOnlyDirectoryAndClosingLine();
  void keyWithoutValuesIsAnExistingKey();
  void directoryWithoutClosingSeparatorIsCompleted();
  void chooseDirectoryTwice();
  void reindexLogsItsLine();
  void reindexFailureIsShownWithoutTheLine();
  void startErrorLeavesTheWindowUsable();
  void beginShowsTheMainWindowWithItsTabs();
  void activationKeepsThePageOrGoesBackToTheFirstTabs_data();
  void activationKeepsThePageOrGoesBackToTheFirstTabs();
  void openAllFailureIsReportedOnce();
  void fileDialogClosingDoesNotRunTheSequence();
  void unwritableMachineSettingsFallBackToTheUser();
  void closingTheMainWindowClosesEverything();
  void enterOnBeginStarts();
  void directoryDialogHasNoCaptionAndGoesTopToBottom();
  void buttonsFitTheirTextsInAWideFont();
  void tabsShowTheirHints();
  void reindexShowsItsProgressWhileTheWindowRedraws();
};

void ConsoleGui::firstLaunchAsksForDirectoriesAndCreatesEverything() {
  PrivateSettings env;
  QVERIFY(!settings::keyExists());
  desk::Console c;
  ModalDriver modal;
  QStringList shown;
  int linesWhenAsked = -1;
  modal.expect([&](QWidget* w) {
    linesWhenAsked = c.start->logLines().size();
    typeDirectories(settings::consoleDatabaseDirDefault(), settings::archiverDirDefault(),
                    &shown)(w);
  });
  c.start->show();
  QTRY_VERIFY(c.start->logLines().contains(kAllWell));

  QCOMPARE(modal.seen(), 1);
  QCOMPARE(linesWhenAsked, 0);
  const QString db = env.home() + "kvestar/";
  QCOMPARE(shown, QStringList({db, settings::archiverDirDefault()}));
  QCOMPARE(c.start->logLines(), kCreationLines);
  QCOMPARE(c.start->mSay->toPlainText(), kCreationLines.join('\n'));
  QCOMPARE(settings::value(settings::kDatabaseDir), db);
  QCOMPARE(settings::value(settings::kArchiverDir), settings::archiverDirDefault());
  QCOMPARE(settings::value(settings::kArchiveDir), env.home());
  QCOMPARE(c.settings.databaseDir, db);
  for (const char* f : {"klass.dbf", "pupils.dbf", "tema.dbf", "Questions.dbf", "answer.dbf",
                        "koment.dbf", "zadacha.dbf", "export/tema.dbf", "import/Questions.dbf"}) {
    QVERIFY2(exists(db + f), f);
  }
  QCOMPARE(c.settings.archiverPresent, exists(settings::archiverDirDefault() + "rar"));
}

// The key is there but holds no value (an administrator made it, or emptied it): this is not a
// first start. No dialog; the missing values read as empty texts, so the tables are made in the
// current directory of the process, as the path rule says.
void ConsoleGui::keyWithoutValuesIsAnExistingKey() {
  PrivateSettings env;
  testing_support::writeFile(env.systemFile().toStdString(), "");
  QVERIFY(settings::keyExists());
  const QString cwd = QDir::currentPath();
  QVERIFY(QDir::setCurrent(env.folder("cwd")));
  desk::Console c;
  ModalDriver modal;
  c.start->show();
  QTRY_VERIFY(c.start->logLines().contains(kAllWell));
  QDir::setCurrent(cwd);
  QCOMPARE(modal.seen(), 0);
  QCOMPARE(c.start->logLines().first(), QString("Рабочий каталог: "));
  QCOMPARE(c.start->logLines().mid(1), kCreationLines);
  QVERIFY(exists(env.folder("cwd") + "klass.dbf"));
  QVERIFY(!exists(env.home() + "kvestar"));
}

void ConsoleGui::launchOnCompleteDatabaseLogsOnlyDirectoryAndClosingLine() {
  PrivateSettings env;
  const QString db = env.folder("school");
  makeDatabase(db);
  const QString rar = env.folder("rar");
  testing_support::writeFile((rar + "rar").toStdString(), "#!/bin/sh\n");
  storeSettings(db, rar);
  desk::Console c;
  ModalDriver modal;
  QVERIFY(startShown(c));
  QCOMPARE(c.start->logLines(), QStringList({"Рабочий каталог: " + db, kAllWell}));
  QCOMPARE(modal.seen(), 0);
  QCOMPARE(c.settings.archiverDir, rar);
  QVERIFY(c.settings.archiverPresent);
  QVERIFY(c.start->mSay->isReadOnly());
  QCOMPARE(c.start->windowTitle(), QString("Квестарь v 0.9"));
  QCOMPARE(c.start->bBegin->text(), QString("НАЧАТЬ"));
  QVERIFY(c.start->bBegin->font().bold());
}

// A directory text without its closing separator names the folder itself, not names beside it.
void ConsoleGui::directoryWithoutClosingSeparatorIsCompleted() {
  PrivateSettings env;
  const QString db = env.folder("school");
  makeDatabase(db);
  QString bare = db;
  bare.chop(1);
  storeSettings(bare, "");
  desk::Console c;
  ModalDriver modal;
  QVERIFY(startShown(c));
  QCOMPARE(c.start->logLines(), QStringList({"Рабочий каталог: " + db, kAllWell}));
  QVERIFY(!exists(bare + "klass.dbf"));

  // Typed in the dialog: stored with the separator, tables made inside, nothing beside.
  const QString fresh = QString::fromStdString(env.path()) + "fresh";
  modal.expect(typeDirectories(fresh, "/opt/winrar"));
  c.start->bKatalogClick();
  QCOMPARE(settings::value(settings::kDatabaseDir), fresh + "/");
  QCOMPARE(settings::value(settings::kArchiverDir), QString("/opt/winrar/"));
  QVERIFY(exists(fresh + "/klass.dbf"));
  QVERIFY(exists(fresh + "/export/tema.dbf"));
  QVERIFY(!exists(fresh + "klass.dbf"));
  QVERIFY(!exists(fresh + "export"));
  QCOMPARE(c.start->logLines().mid(2), QStringList({""}) + kCreationLines);
}

void ConsoleGui::chooseDirectoryTwice() {
  PrivateSettings env;
  const QString db = env.folder("school");
  makeDatabase(db);
  storeSettings(db, "/opt/rar/", "/keep/");
  desk::Console c;
  ModalDriver modal;
  QVERIFY(startShown(c));

  const QString first = QString::fromStdString(env.path()) + "first/";  // not there yet
  const QString second = env.folder("second");
  makeDatabase(second);
  QFile::remove(second + "koment.dbf");
  QFile::remove(second + "koment.cdx");

  modal.expect(typeDirectories(first, "/opt/rar2/"));
  QTest::mouseClick(c.start->bKatalog, Qt::LeftButton);
  QTRY_VERIFY(c.start->logLines().size() > 2);
  modal.expect(typeDirectories(second, "/opt/rar3/"));
  QTest::mouseClick(c.start->bKatalog, Qt::LeftButton);

  QStringList expected = {"Рабочий каталог: " + db, kAllWell, ""};
  expected += kCreationLines;
  expected += QStringList({"", "Создётся таблица Koment.dbf", kAllWell});
  QTRY_COMPARE(c.start->logLines(), expected);
  QCOMPARE(modal.seen(), 2);
  QCOMPARE(settings::value(settings::kDatabaseDir), second);
  QCOMPARE(settings::value(settings::kArchiverDir), QString("/opt/rar3/"));
  QCOMPARE(settings::value(settings::kArchiveDir), QString("/keep/"));
  QCOMPARE(c.settings.databaseDir, second);
  QVERIFY(exists(second + "koment.dbf"));
}

void ConsoleGui::reindexLogsItsLine() {
  PrivateSettings env;
  const QString db = storedSchool(env);
  {
    auto t = xbase::Table::open(db.toStdString(), "pupils.dbf");
    t->deleteTag("pupils_fio");
    QCOMPARE(t->tagIndex("pupils_fio"), -1);
  }
  desk::Console c;
  ModalDriver modal;
  QVERIFY(startShown(c));
  QTest::mouseClick(c.start->bIndex, Qt::LeftButton);
  QCOMPARE(c.start->logLines().last(), QString("Базы переиндексированы"));
  // The line before names the old index files kept beside the new ones.
  QCOMPARE(c.start->logLines().size(), 4);
  QVERIFY(c.start->logLines().at(2).contains("pupils.cdx.old"));
  QCOMPARE(modal.seen(), 0);
  auto t = xbase::Table::open(db.toStdString(), "pupils.dbf");
  QVERIFY(t->tagIndex("pupils_fio") >= 0);
}

void ConsoleGui::reindexFailureIsShownWithoutTheLine() {
  PrivateSettings env;
  const QString db = storedSchool(env);
  desk::Console c;
  ModalDriver modal;
  QVERIFY(startShown(c));
  QFile::remove(db + "answer.dbf");  // step 8 of the rebuild cannot add its tag
  modal.acceptBoxes();
  c.start->bIndexClick();
  QCOMPARE(modal.seen(), 1);
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  QVERIFY2(modal.texts.back().contains("answer"), qPrintable(modal.texts.back()));
  QCOMPARE(c.start->logLines().size(), 2);
  auto t = xbase::Table::open(db.toStdString(), "questions.dbf");
  QVERIFY(t->tagIndex("quest_n") >= 0);
}

// The error box stands over the start window and says in Russian what happened, to which file
// and what to do, the engine's words last.
void ConsoleGui::startErrorLeavesTheWindowUsable() {
  PrivateSettings env;
  const QString unreachable = QString::fromStdString(env.path()) + "missing/parent/";
  storeSettings(unreachable);
  desk::Console c;
  ModalDriver modal;
  bool over = false;
  modal.expect([&](QWidget* w) {
    over = standsOver(w, c.start.get());
    gui_test::press(w, QMessageBox::Ok);
  });
  c.start->show();
  QTRY_COMPARE(modal.seen(), 1);
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  QVERIFY(over);
  QStringList lines = QString(modal.texts.back()).remove(QChar(0x200B)).split('\n');
  QCOMPARE(lines.value(0), QString("Не найден файл или каталог:"));
  QCOMPARE(lines.value(1), unreachable + "klass.dbf");
  QVERIFY(lines.value(2).contains("выберите другой каталог"));
  QVERIFY(lines.value(3).startsWith("cannot create: "));
  QCOMPARE(c.start->logLines(),
           QStringList({"Рабочий каталог: " + unreachable, "Создана таблица Klass.dbf"}));
  QVERIFY(c.start->bKatalog->isEnabled());

  const QString good = env.folder("good");
  modal.expect(typeDirectories(good, ""));
  c.start->bKatalogClick();
  QCOMPARE(c.start->logLines().last(), kAllWell);
  QVERIFY(exists(good + "zadacha.dbf"));
}

void ConsoleGui::beginShowsTheMainWindowWithItsTabs() {
  PrivateSettings env;
  storedSchool(env);
  desk::Console c;
  ModalDriver modal;
  QVERIFY(startShown(c));
  QTest::mouseClick(c.start->bBegin, Qt::LeftButton);
  QVERIFY(!c.start->isVisible());
  QVERIFY(c.main->isVisible());
  QCOMPARE(c.main->windowTitle(), QString("Квестарь (учитель) v 0.9"));
  QTRY_COMPARE(c.main->activations(), 1);
  QVERIFY(c.data->tKlass.isOpen());
  QVERIFY(c.data->tQestionExport.isOpen());

  QStringList tabs, reports;
  for (int i = 0; i < c.main->pc1->count(); ++i) tabs << c.main->pc1->tabText(i);
  for (int i = 0; i < c.main->pc2->count(); ++i) reports << c.main->pc2->tabText(i);
  QCOMPARE(tabs, QStringList({"Задачи", "Вопросы", "Отчёты", "Темы", "Классы", "Ученики", "Архивы",
                              "Класс сейчас"}));
  QCOMPARE(reports, QStringList({"По классу", "По вопросам", "По ученику", "По теме",
                                 "Анализ заданий", "Все сразу", "По группам"}));
  QCOMPARE(c.main->pc2->parentWidget()->parentWidget(), c.main->pc1->widget(2)->parentWidget());
  QCOMPARE(c.main->pc1->currentIndex(), 0);
  QCOMPARE(c.main->archivePath(), QString("/archives/"));
  QCOMPARE(modal.seen(), 0);
}

void ConsoleGui::activationKeepsThePageOrGoesBackToTheFirstTabs_data() {
  QTest::addColumn<bool>("fromOutside");
  QTest::newRow("a message box of the console closes") << false;
  QTest::newRow("the teacher comes back from another program") << true;
}

void ConsoleGui::activationKeepsThePageOrGoesBackToTheFirstTabs() {
  QFETCH(bool, fromOutside);
  PrivateSettings env;
  storedSchool(env);
  desk::Console c;
  ModalDriver modal;
  QString handed;
  c.main->setArchivePathHandler([&](const QString& p) { handed = p; });
  QVERIFY(startShown(c));
  QVERIFY(began(c));
  QCOMPARE(handed, QString("/archives/"));

  c.main->pc1->setCurrentIndex(desk::Tmain::Otchety);
  c.main->pc2->setCurrentIndex(desk::Tmain::PoTeme);
  settings::setValue(settings::kArchiveDir, "/elsewhere/");
  c.data->tKlass.close();  // open all opens what was closed
  modal.acceptBoxes();
  kui::information(c.main.get(), "Проверка");
  QCOMPARE(modal.seen(), 1);
  QTRY_VERIFY(c.main->isActiveWindow());
  if (fromOutside) QVERIFY(cameBackFromOutside(*c.main));
  settle();

  QCOMPARE(c.main->activations(), fromOutside ? 2 : 1);
  QCOMPARE(c.main->pc1->currentIndex(), fromOutside ? 0 : int(desk::Tmain::Otchety));
  QCOMPARE(c.main->pc2->currentIndex(), fromOutside ? 0 : int(desk::Tmain::PoTeme));
  const QString path = fromOutside ? "/elsewhere/" : "/archives/";
  QCOMPARE(c.main->archivePath(), path);
  QCOMPARE(handed, path);
  QCOMPARE(c.data->tKlass.isOpen(), fromOutside);
}

// The error box of a failed open all hands the focus back to the main window as it closes;
// that activation must not report the same error again. Coming back from another program
// tries again.
void ConsoleGui::openAllFailureIsReportedOnce() {
  PrivateSettings env;
  const QString db = storedSchool(env);
  QFile::remove(db + "export/tema.dbf");
  desk::Console c;
  ModalDriver modal;
  modal.acceptBoxes();
  QVERIFY(startShown(c));
  c.main->pc1->setCurrentIndex(3);
  c.start->bBeginClick();
  QTRY_COMPARE(modal.seen(), 1);
  QTRY_VERIFY(c.main->isActiveWindow());
  settle();
  QCOMPARE(c.main->activations(), 1);
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  QVERIFY2(modal.texts.back().contains("tema"), qPrintable(modal.texts.back()));
  QVERIFY(c.data->tTemaImport.isOpen());
  QVERIFY(!c.data->tTemaExport.isOpen());

  // Another message box later runs nothing; the teacher's coming back from elsewhere does.
  kui::information(c.main.get(), "Проверка");
  settle();
  QCOMPARE(c.main->activations(), 1);
  QCOMPARE(modal.seen(), 2);
  QVERIFY(cameBackFromOutside(*c.main));
  QTRY_COMPARE(c.main->activations(), 2);
  QTRY_COMPARE(modal.seen(), 3);
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  settle();
  QCOMPARE(c.main->activations(), 2);
}

void ConsoleGui::fileDialogClosingDoesNotRunTheSequence() {
  PrivateSettings env;
  storedSchool(env);
  desk::Console c;
  ModalDriver modal;
  QVERIFY(startShown(c));
  QVERIFY(began(c));
  c.main->pc1->setCurrentIndex(5);

  QFileDialog files(c.main.get());
  files.setOption(QFileDialog::DontUseNativeDialog);
  modal.expect([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  files.exec();
  c.main->activateWindow();  // the focus comes back from the file dialog
  QTRY_VERIFY(c.main->isActiveWindow());
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // a queued run would go now
  QCOMPARE(c.main->activations(), 1);
  QCOMPARE(c.main->pc1->currentIndex(), 5);
  QCOMPARE(modal.seen(), 1);
}

void ConsoleGui::unwritableMachineSettingsFallBackToTheUser() {
  PrivateSettings env(false);
  const QString db = env.folder("school");
  {
    desk::Console c;
    ModalDriver modal;
    modal.expect(typeDirectories(db, "/opt/rar/"));
    c.start->show();
    QTRY_VERIFY(c.start->logLines().contains(kAllWell));
    QCOMPARE(modal.seen(), 1);
  }
  QVERIFY(!exists(env.systemFile()));
  QSettings user(env.userFile(), QSettings::IniFormat);
  QCOMPARE(user.value(settings::kDatabaseDir).toString(), db);
  QCOMPARE(user.value(settings::kArchiveDir).toString(), env.home());

  // The next launch finds the key and does not ask again.
  desk::Console again;
  ModalDriver modal;
  QVERIFY(startShown(again));
  QCOMPARE(again.start->logLines().first(), "Рабочий каталог: " + db);
  QCOMPARE(modal.seen(), 0);
}

void ConsoleGui::closingTheMainWindowClosesEverything() {
  PrivateSettings env;
  storedSchool(env);
  desk::Console c;
  ModalDriver modal;
  QSignalSpy ended(c.start.get(), &desk::TStart::closed);
  QVERIFY(startShown(c));
  QVERIFY(began(c));
  c.main->close();
  for (kdata::Dataset* ds : c.data->closeOrder()) QVERIFY2(!ds->isOpen(), ds->name().c_str());
  QCOMPARE(ended.count(), 1);
}

void ConsoleGui::enterOnBeginStarts() {
  OnSchool on;
  desk::Console& c = on.c;
  QVERIFY(startShown(c));
  QCOMPARE(c.start->focusWidget(), c.start->bBegin);  // the start sequence put it there
  QTest::keyClick(c.start->bBegin, Qt::Key_Return);
  QVERIFY(c.main->isVisible());
  QVERIFY(!c.start->isVisible());
  QTRY_COMPARE(c.main->activations(), 1);
}

void ConsoleGui::directoryDialogHasNoCaptionAndGoesTopToBottom() {
  PrivateSettings env;
  desk::Console c;
  // No display name is set (it reads as the application's name then), so the window system
  // adds nothing to the captions, which name the program themselves.
  QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
  ModalDriver modal;
  QList<QWidget*> chain;
  QString title;
  bool titleBar = true, overStart = false, tabReachesRar = false;
  modal.expect([&](QWidget* w) {
    auto* dialog = qobject_cast<desk::TfKatalog*>(w);
    QVERIFY(dialog);
    title = dialog->windowTitle();
    titleBar = dialog->windowFlags().testFlag(Qt::WindowTitleHint);
    overStart = standsOver(dialog, c.start.get());
    QWidget* f = dialog->eKatalog;
    for (int i = 0; i < 3; ++i, f = f->nextInFocusChain()) {
      while (f->focusPolicy() == Qt::NoFocus) f = f->nextInFocusChain();
      chain << f;
    }
    dialog->eKatalog->setFocus();
    QTest::keyClick(dialog->eKatalog, Qt::Key_Tab);
    tabReachesRar = dialog->focusWidget() == dialog->eRar;
    typeDirectories(env.folder("school"), "")(w);
  });
  c.start->show();
  QTRY_VERIFY(c.start->logLines().contains(kAllWell));
  QCOMPARE(modal.seen(), 1);
  QVERIFY(title.isEmpty());
  QVERIFY2(!titleBar, "a border without a title bar: no caption, no buttons");
  QVERIFY(overStart);
  QCOMPARE(chain, (QList<QWidget*>{c.katalog->eKatalog, c.katalog->eRar, c.katalog->bOk}));
  QVERIFY(tabReachesRar);
}

void ConsoleGui::buttonsFitTheirTextsInAWideFont() {
  PrivateSettings env;
  storedSchool(env);
  const QFont usual = QApplication::font();
  QFont wide = usual;
  wide.setPointSize(usual.pointSize() * 2);
  QApplication::setFont(wide);
  desk::Console c;
  QApplication::setFont(usual);
  for (QPushButton* b : {c.start->bIndex, c.start->bKatalog, c.start->bBegin, c.katalog->bOk}) {
    QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
    QVERIFY2(b->height() >= b->sizeHint().height(), qPrintable(b->text()));
    QVERIFY(b->window()->rect().contains(b->geometry()));
  }
  QVERIFY(c.start->bIndex->width() > 109);
  QVERIFY(c.start->mSay->width() >= 282);
  // In the usual font the window keeps the size it was drawn with, at least.
  desk::Console usualConsole;
  QVERIFY(usualConsole.start->width() >= 415);
  QCOMPARE(usualConsole.start->height(), 192);
  QCOMPARE(usualConsole.start->bBegin->width(), usualConsole.start->bIndex->width());
}

void ConsoleGui::tabsShowTheirHints() {
  PrivateSettings env;
  desk::Console c;
  QStringList hints;
  for (QTabWidget* tabs : {c.main->pc1, c.main->pc2}) {
    for (int i = 0; i < tabs->count(); ++i) hints << tabs->tabToolTip(i);
  }
  QCOMPARE(hints.size(), 15);
  hints.removeDuplicates();
  QCOMPARE(hints.size(), 15);
  QVERIFY(!hints.contains(QString()));
}

// The rebuild runs on a worker thread: its log line and steps reach the window through the
// window's event loop while the work is on (the bar shown, the buttons waiting), so the window
// is redrawn meanwhile.
void ConsoleGui::reindexShowsItsProgressWhileTheWindowRedraws() {
  OnSchool on;
  desk::Console& c = on.c;
  QVERIFY(startShown(c));
  QVERIFY(!c.start->pbWork->isVisible());
  struct Seen {
    bool busy, bar, buttons;
    int value, maximum;
  };
  std::vector<Seen> seen;
  connect(c.start->mSay, &QPlainTextEdit::textChanged, this, [&] {
    seen.push_back({c.start->busy(), c.start->pbWork->isVisible(), c.start->bBegin->isEnabled(),
                    c.start->pbWork->value(), c.start->pbWork->maximum()});
  });
  QTest::mouseClick(c.start->bIndex, Qt::LeftButton);
  QCOMPARE(c.start->logLines().last(), QString("Базы переиндексированы"));
  QVERIFY(!seen.empty());
  for (const Seen& line : seen) {  // every line the rebuild logged came while it worked
    QVERIFY(line.busy);
    QVERIFY(line.bar);
    QVERIFY(!line.buttons);
    QCOMPARE(line.maximum, 11);  // the seven tables and the four of the exchange copies
  }
  QCOMPARE(seen.back().value, 11);
  QVERIFY(!c.start->pbWork->isVisible());
  QVERIFY(c.start->bBegin->isEnabled());
}

QTEST_MAIN(ConsoleGui)
#include "console_gui.moc"
