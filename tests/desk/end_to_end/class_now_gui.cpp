// The console's page "Класс сейчас" following three pupil clients (the real windows of both
// programs, on one database, under one test clock): each run with its machine, pupil, question
// and state; a client killed shows "нет связи" once two minutes pass without its writes;
// "Сбросить" removes a run after asking; a run that ends shows its grade.
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "desk/content/class_now_page.h"
#include "desk/frame/console.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tmain.h"
#include "pupil/windows/trezult.h"
#include "shared/settings.h"
#include "tests/pupil/gui/gui_support.h"

using gui_test::Client;
using gui_test::ModalDriver;

namespace {

// The page's row of a machine, or -1.
int rowOf(QTableWidget* g, const QString& machine) {
  for (int r = 0; r < g->rowCount(); ++r) {
    if (g->item(r, 0) && g->item(r, 0)->text() == machine) return r;
  }
  return -1;
}

QString cell(QTableWidget* g, const QString& machine, int column) {
  const int r = rowOf(g, machine);
  return r < 0 || !g->item(r, column) ? QString() : g->item(r, column)->text();
}

}  // namespace

class ClassNowGui : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
  void followsThreeClients();
};

void ClassNowGui::followsThreeClients() {
  std::unique_ptr<Client> clients[3];
  for (auto& c : clients) c = std::make_unique<Client>();
  Client& first = *clients[0];
  gui_test::yesNoSchool(first.db, 2);
  first.db.pupil(10, 1, "Сидоров Иван");
  // Every client reads the first one's database (the settings are the last client's).
  settings::setValue(settings::kDatabaseDir, first.dir());
  ModalDriver d;
  for (int i = 0; i < 3; ++i) {
    Client& c = *clients[i];
    c.clock = first.clock;
    c.services.machineName = QStringLiteral("PC-%1").arg(i + 1);
    c.restart();
    QVERIFY(c.start());
    QCOMPARE(gui_test::listRows(c.app->mainWindow), 3);
    QVERIFY(c.confirmPupil(d, i, gui_test::listText(c.app->mainWindow, i)));
    QVERIFY(c.onQuestion(1));
  }
  QVERIFY(first.answerWith(QStringLiteral("да")));
  QVERIFY(first.onQuestion(2));
  QTRY_VERIFY(d.idle());
  CHECK_DRIVER(d);

  desk::Console console;
  console.settings.databaseDir = first.dir();
  desk::ClassNowPage page(console);
  page.setClock([&] { return first.clock.wall; }, [&] { return first.clock.day; });
  page.show();
  QVERIFY(QTest::qWaitForWindowExposed(&page));
  QVERIFY(page.tmLive->isActive());
  QCOMPARE(page.tmLive->interval(), 2000);
  QTableWidget* g = page.sgLive;
  QCOMPARE(g->rowCount(), 3);
  QCOMPARE(g->horizontalHeaderItem(8)->text(), QStringLiteral("Состояние"));
  for (const char* m : {"PC-1", "PC-2", "PC-3"}) QCOMPARE(cell(g, m, 8), QStringLiteral("идёт"));
  QCOMPARE(cell(g, "PC-1", 1), gui_test::listText(first.app->mainWindow, 0));
  QCOMPARE(cell(g, "PC-1", 2), QStringLiteral(" 5А"));
  QCOMPARE(cell(g, "PC-1", 3), QStringLiteral("Дроби"));
  QCOMPARE(cell(g, "PC-1", 4), QStringLiteral("2 из 2"));
  QCOMPARE(cell(g, "PC-1", 5), QStringLiteral("1"));
  QCOMPARE(cell(g, "PC-2", 4), QStringLiteral("1 из 2"));
  QCOMPARE(cell(g, "PC-2", 7), QString());  // no answer yet

  // The third client dies; the two others go on, the test clock two minutes on.
  clients[2]->app.reset();
  auto advance = [&](int seconds) {
    for (auto& c : clients) c->clock.advanceSeconds(seconds);
  };
  advance(116);
  for (int s = 0; s < 5; ++s) {
    advance(1);
    for (int i = 0; i < 2; ++i) clients[i]->app->dialog->tmTimerTimer();
  }
  page.refreshNow();
  QCOMPARE(g->rowCount(), 3);
  QCOMPARE(cell(g, "PC-3", 8), QStringLiteral("нет связи"));
  QCOMPARE(cell(g, "PC-1", 8), QStringLiteral("идёт"));
  QCOMPARE(cell(g, "PC-2", 8), QStringLiteral("идёт"));
  QCOMPARE(cell(g, "PC-1", 6), QStringLiteral("2:01"));
  QCOMPARE(cell(g, "PC-1", 7), QStringLiteral("121"));

  // "Сбросить" for the dead machine's run, after asking.
  g->selectRow(rowOf(g, "PC-3"));
  d.messageStartingWith(QStringLiteral("Сбросить тест ученика"), QStringLiteral("Да"));
  QTest::mouseClick(page.bSbros, Qt::LeftButton);
  QTRY_VERIFY(d.idle());
  CHECK_DRIVER(d);
  QCOMPARE(g->rowCount(), 2);
  QCOMPARE(rowOf(g, "PC-3"), -1);

  // The first pupil finishes: the row shows the grade, with the two-second refresh.
  QVERIFY(first.answerWith(QStringLiteral("да")));
  QTRY_VERIFY(first.app->rezult->isVisible());
  QTRY_COMPARE_WITH_TIMEOUT(cell(g, "PC-1", 8), QStringLiteral("завершён, оценка 5"), 5000);
  page.hide();
  QVERIFY(!page.tmLive->isActive());
}

QTEST_MAIN(ClassNowGui)
#include "class_now_gui.moc"
