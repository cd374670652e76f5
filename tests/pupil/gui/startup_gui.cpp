// The pupil list window driven offscreen: first start, the "Выход" flows, the list, starting.
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "pupil/windows/notices.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tfkatalog.h"
#include "pupil/windows/tmain.h"
#include "shared/settings.h"
#include "shared/ui/db_grid.h"
#include "tests/pupil/gui/gui_support.h"

using gui_test::Client;
using gui_test::ModalDriver;

// Checks how the client finds its database directory and how the list leads into a test. Clients
// that are to ask for a directory get storeDir false or a bad stored one, and the dialog answers
// are queued before the window is shown.
class StartupGui : public QObject {
  Q_OBJECT

  static QString machineValue() {
    // System scope reads the machine-wide file alone, so a directory stored just for the user is
    // not taken for it. The file lies in the temporary folder set by the latest Client.
    QSettings s(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("kvestar"));
    return s.value(settings::kDatabaseDir).toString();
  }
  static bool waitEnded(QSignalSpy& spy) {
    // Looks at the count instead of waiting for a new signal, so an ended that came before the
    // call is not missed.
    return QTest::qWaitFor([&] { return spy.count() > 0; }, 5000);
  }

 private slots:
  // Several tests hide the last window and go on; Qt must not quit the application then.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  // A null default directory leaves the built-in one, which the dialog must offer. Typing another
  // one and accepting it stores that one machine-wide and opens the list.
  void firstStartOffersTheMappedDriveAndShowsTheList() {
    Client c(QString(), false);
    gui_test::standardSchool(c.db, 1);
    ModalDriver d;
    // Queued before start(), because the dialog comes up while the list is being shown.
    d.katalog(QStringLiteral("/mnt/kvestar/"), true, c.dir());
    QVERIFY(c.start());
    CHECK_DRIVER(d);
    QVERIFY(d.idle());
    QCOMPARE(machineValue(), c.dir());
    pupil::Tmain* m = c.app->mainWindow;
    QCOMPARE(m->windowTitle(), QStringLiteral("  Квестарь (ученик) v 1.0a"));
    QVERIFY(!(m->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(m->lTemaName->text(), QStringLiteral("Тема: Дроби"));
    QCOMPARE(m->gPupils->model()->columnCount(), 1);
    QVERIFY(m->gPupils->horizontalHeader()->isHidden());
    // Two of the three pupils: the one in class 2 does not belong to the assignment.
    QCOMPARE(gui_test::listRows(m), 2);
    // The rows are not sorted by name, or "Иванова Анна" would be first.
    QCOMPARE(gui_test::listText(m, 0), QStringLiteral("Петров Пётр"));
    QCOMPARE(gui_test::listText(m, 1), QStringLiteral("Иванова Анна"));
    QCOMPARE(gui_test::listCurrentRow(m), 0);
    QVERIFY(m->bOK->isEnabled());
    QCOMPARE(m->bOK->text(), QStringLiteral("Начать"));
    QVERIFY(m->bOK->font().bold());
    QCOMPARE(m->bEnd->text(), QStringLiteral("Закончить"));
    QCOMPARE(m->bPath->text(), QStringLiteral("Изменить путь к базам данных"));
    pupil::TfKatalog* k = c.app->katalog;
    QCOMPARE(k->lCaption->text(), QStringLiteral("Ввыдите сетевой каталог баз данных"));
    QVERIFY(k->lCaption->font().bold());
    QCOMPARE(k->Button1->text(), QStringLiteral("Выход"));
    QCOMPARE(k->bOk->text(), QStringLiteral("Ok"));
  }

  // Leaving the first dialog with "Выход" stores the offered directory and still tries to open it.
  // That fails, so the error and the dialog follow, and the second "Выход" ends the program.
  void quitAtFirstStartThenErrorThenQuitEnds() {
    Client c(QStringLiteral("/nowhere/kvestar/"), false);
    gui_test::standardSchool(c.db, 1);
    // The spy is set up before the window is shown, since ended may be sent while the showing
    // sequence runs.
    QSignalSpy ended(c.app->mainWindow, &pupil::Tmain::ended);
    ModalDriver d;
    d.katalog(QStringLiteral("/nowhere/kvestar/"), false);
    d.message(QStringLiteral("Ошибка открытия баз данных, измените путь"));
    d.katalog(QStringLiteral("/nowhere/kvestar/"), false);
    // Shown directly and not through start(), because this test waits for the end of the program
    // and not for a usable list.
    c.app->mainWindow->show();
    QVERIFY(waitEnded(ended));
    CHECK_DRIVER(d);
    QVERIFY(d.idle());
    QVERIFY(!c.app->mainWindow->isVisible());
    QCOMPARE(machineValue(), QStringLiteral("/nowhere/kvestar/"));
  }

  // Same first "Выход", but with a default directory that holds a good database: the program ends
  // without an error message and without showing the dialog again.
  void quitAtFirstStartEndsEvenWhenTheDefaultOpens() {
    Client c(QString(), false);
    gui_test::standardSchool(c.db, 1);
    // The database folder is known only once the Client exists, so its application is dropped here
    // and rebuilt with that folder as the default.
    c.app.reset();
    pupil::PupilServices s;
    s.clock = &c.clock;
    s.random = &c.random;
    s.defaultDir = c.dir();
    s.openDocument = [](const QString&) {};
    s.pendingFolder = c.pendingFolder();
    c.app = std::make_unique<pupil::PupilApp>(s);
    QSignalSpy ended(c.app->mainWindow, &pupil::Tmain::ended);
    ModalDriver d;
    d.katalog(c.dir(), false);
    c.app->mainWindow->show();
    QVERIFY(waitEnded(ended));
    CHECK_DRIVER(d);
    QVERIFY2(d.seen.isEmpty(), "no error: the tables opened");
    QCOMPARE(machineValue(), c.dir());
  }

  void errorThenAnotherDirectoryOpens() {
    Client c;
    gui_test::standardSchool(c.db, 1);
    // Replaces the directory the Client stored when it was built. The application already exists,
    // so the new value takes effect only because it is read when the list is shown.
    settings::setValue(settings::kDatabaseDir, QStringLiteral("/nowhere/"));
    ModalDriver d;
    d.message(QStringLiteral("Ошибка открытия баз данных, измените путь"));
    // The dialog offers the directory that failed, and the typed one replaces it in the settings
    // as well.
    d.katalog(QStringLiteral("/nowhere/"), true, c.dir());
    QVERIFY(c.start());
    CHECK_DRIVER(d);
    QCOMPARE(gui_test::listRows(c.app->mainWindow), 2);
    QCOMPARE(machineValue(), c.dir());
  }

  // "Выход" in the dialog opened from the list ends the whole program instead of returning to the
  // list. The stored directory stays what it was.
  void changePathQuitWritesBackAndEnds() {
    Client c;
    gui_test::standardSchool(c.db, 1);
    QVERIFY(c.start());
    QSignalSpy ended(c.app->mainWindow, &pupil::Tmain::ended);
    ModalDriver d;
    d.katalog(c.dir(), false);
    QTest::mouseClick(c.app->mainWindow->bPath, Qt::LeftButton);
    QVERIFY(waitEnded(ended));
    CHECK_DRIVER(d);
    QCOMPARE(machineValue(), c.dir());
  }

  void endButtonEndsTheProgram() {
    Client c;
    gui_test::standardSchool(c.db, 1);
    QVERIFY(c.start());
    QSignalSpy ended(c.app->mainWindow, &pupil::Tmain::ended);
    QTest::mouseClick(c.app->mainWindow->bEnd, Qt::LeftButton);
    // Checked without waiting: the signal must come during the click itself, and exactly once.
    QCOMPARE(ended.count(), 1);
    QVERIFY(!c.app->mainWindow->isVisible());
  }

  void noPupilsInTheClassDisablesStart() {
    Client c;
    gui_test::standardSchool(c.db, 1);
    {
      // The block closes the table again before the client opens the database.
      auto t = xbase::Table::open(c.db.dir(), "zadacha.dbf");
      xbase::Record r = t->read(1);
      // The pupils are in classes 1 and 2, so an assignment for class 5 leaves the list empty.
      r.setInteger(t->requireField("klass"), 5);
      t->update(r);
    }
    QVERIFY(c.start());
    pupil::Tmain* m = c.app->mainWindow;
    QCOMPARE(gui_test::listRows(m), 0);
    QVERIFY(!m->bOK->isEnabled());
    ModalDriver d;
    m->bOKClick();  // even when reached another way, nothing is asked
    // Long enough for several polls of the driver, which would note any message box in seen.
    QTest::qWait(50);
    QVERIFY(d.seen.isEmpty());
    QVERIFY(m->isVisible());
    QVERIFY(!c.app->dialog->isVisible());
  }

  // "Нет" keeps the list open and starts no test, but the chosen pupil stays in the state: row 1
  // is id 8.
  void answeringNoKeepsTheList() {
    Client c;
    gui_test::standardSchool(c.db, 1);
    QVERIFY(c.start());
    pupil::Tmain* m = c.app->mainWindow;
    gui_test::chooseListRow(m, 1);
    ModalDriver d;
    d.message(QStringLiteral("Отвечает: Иванова Анна"), QStringLiteral("Нет"));
    QTest::mouseClick(m->bOK, Qt::LeftButton);
    QTRY_VERIFY(d.idle());
    CHECK_DRIVER(d);
    QVERIFY(m->isVisible());
    QVERIFY(!c.app->dialog->isVisible());
    QCOMPARE(c.app->state().pupilId, 8);
  }

  void doubleClickStartsLikeTheButton() {
    Client c;
    gui_test::standardSchool(c.db, 1);
    QVERIFY(c.start());
    pupil::Tmain* m = c.app->mainWindow;
    ModalDriver d;
    d.message(QStringLiteral("Отвечает: Иванова Анна"), QStringLiteral("Нет"));
    // The cell's rectangle is in viewport coordinates, so the clicks go to the viewport and not to
    // the grid itself.
    QRect cell = m->gPupils->visualRect(m->gPupils->model()->index(1, 0));
    // A single click must not ask anything: one message is queued, and a second window would be
    // recorded as a problem.
    QTest::mouseClick(m->gPupils->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(m->gPupils->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY(d.idle());
    CHECK_DRIVER(d);
  }

  // A pupil's account: the machine-wide settings cannot be written.
  void unwritableMachineSettingsStillStart() {
    Client c(QStringLiteral("/nowhere/"), false);
    gui_test::standardSchool(c.db, 1);
    // No folder can be created below a plain file, whatever rights the user running the test has,
    // which makes the failure certain.
    testing_support::writeFile(c.config.file("blocked"), "no folder can be made in a file");
    // Overrides the system path set by the Client; the user path stays as it was.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       QString::fromStdString(c.config.file("blocked")) + "/system");
    ModalDriver d;
    d.katalog(QStringLiteral("/nowhere/"), true, c.dir());
    QVERIFY(c.start());
    CHECK_DRIVER(d);
    QCOMPARE(gui_test::listRows(c.app->mainWindow), 2);
    QSettings user(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kvestar"));
    // The directory chosen in the dialog ends up in the user's own settings when the machine-wide
    // ones cannot take it.
    QCOMPARE(user.value(settings::kDatabaseDir).toString(), c.dir());
  }
};

QTEST_MAIN(StartupGui)
#include "startup_gui.moc"
