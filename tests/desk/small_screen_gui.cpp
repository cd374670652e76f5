// The console on a small screen: a netbook's 1024 by 600, lower than the main window's client
// area of 790 by 620. The offscreen platform is given that screen before the application starts.
#include <QApplication>
#include <QScreen>
#include <QTabWidget>
#include <QtTest>

#include "desk/frame/console.h"
#include "desk/frame/tmain.h"
#include "desk/frame/tstart.h"
#include "shared/schema.h"
#include "shared/settings.h"
#include "tests/gui_support.h"

class SmallScreenGui : public QObject {
  Q_OBJECT

 private slots:
  void windowsLieInsideTheScreen();
};

void SmallScreenGui::windowsLieInsideTheScreen() {
  gui_test::PrivateSettings env;
  const QString db = env.folder("school");
  schema::createMissingTables(db.toStdString(), [](const std::string&) {});
  settings::setValue(settings::kDatabaseDir, db);
  desk::Console c;
  gui_test::ModalDriver modal;
  c.start->show();
  QTRY_COMPARE(c.start->logLines().size(), 2);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QCOMPARE(area.size(), QSize(1024, 600));
  QVERIFY(area.contains(c.start->frameGeometry()));

  c.start->bBeginClick();
  QTRY_COMPARE(c.main->activations(), 1);
  QVERIFY2(area.contains(c.main->frameGeometry()), "the whole window is on the screen");
  QCOMPARE(c.main->width(), 790);
  QCOMPARE(c.main->frameGeometry().height(), 600);  // cut to the screen, frame included
  QCOMPARE(c.main->pc1->size(), c.main->size());
  QCOMPARE(modal.seen(), 0);
}

int main(int argc, char** argv) {
  testing_support::TempDir tmp;
  const std::string config = tmp.file("screen.json");
  testing_support::writeFile(
      config, R"({"screens":[{"name":"netbook","x":0,"y":0,"width":1024,"height":600}]})");
  qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString("offscreen:configfile=" + config));
  QApplication app(argc, argv);
  SmallScreenGui test;
  return QTest::qExec(&test, argc, argv);
}

#include "small_screen_gui.moc"
