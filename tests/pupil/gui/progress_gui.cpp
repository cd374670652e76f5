// A test run that survives the client's crash, through the real windows: the question
// "Продолжить тест с вопроса J из N?" in each mode (the same question, its answers in the order
// shown, the seconds left, one attempt at the end), "Нет" starting again, and the question about
// another machine.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "pupil/logic/run_progress.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tmain.h"
#include "pupil/windows/trezult.h"
#include "tests/pupil/gui/gui_support.h"

using gui_test::Client;
using gui_test::ModalDriver;

namespace {

const QString kWho = QStringLiteral("Отвечает: Петров Пётр");

void threeQuestions(pupil_test::SchoolDb& db, int regim) {
  gui_test::standardSchool(db, regim);
  db.question(1, {1, "Сколько будет 1 + 1?", {"один", "два", "три"}, 2});
  db.question(1, {2, "Первая буква?", {"а", "б", "в", "г"}, 1});
  db.question(1, {3, "Река?", {}, 0, "Волга"});
}

QStringList itemTexts(pupil::Tdialog* f) {
  QStringList out;
  for (QRadioButton* b : f->rgItems) out << b->text();
  return out;
}

}  // namespace

class ProgressGui : public QObject {
  Q_OBJECT

  // The client as the machine named name.
  static void asMachine(Client& c, const QString& name) {
    c.services.machineName = name;
    c.restart();
  }
  // Confirms Петров Пётр; then answers the further questions as given, and the ready window
  // in mode 2.
  static bool confirm(Client& c, ModalDriver& d, int regim,
                      std::vector<std::pair<QString, QString>> then = {}) {
    gui_test::chooseListRow(c.app->mainWindow, 0);
    d.message(kWho, QStringLiteral("Да"));
    for (const auto& [text, button] : then) d.message(text, button);
    if (regim == 2) d.ready();
    QTest::mouseClick(c.app->mainWindow->bOK, Qt::LeftButton);
    return QTest::qWaitFor([&] { return c.app->dialog->isVisible(); }, 5000);
  }
  static bool resultShown(Client& c) {
    return QTest::qWaitFor([&] { return c.app->rezult->isVisible(); }, 5000);
  }

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void continuesWhereTheCrashLeftIt_data() {
    QTest::addColumn<int>("regim");
    QTest::newRow("mode 1") << 1;
    QTest::newRow("mode 2") << 2;
    QTest::newRow("mode 3") << 3;
  }
  void continuesWhereTheCrashLeftIt() {
    QFETCH(int, regim);
    Client c;
    threeQuestions(c.db, regim);
    asMachine(c, QStringLiteral("PC-1"));
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(confirm(c, d, regim));
    QVERIFY(c.onQuestion(1));
    if (regim == 2) d.ready();  // the help of question 2
    QVERIFY(c.answerWith(QStringLiteral("два")));
    QVERIFY(c.onQuestion(2));
    pupil::Tdialog* f = c.app->dialog;
    const QStringList shown = itemTexts(f);
    if (regim == 1) {
      for (int s = 0; s < 12; ++s) {
        c.clock.advanceSeconds(1);
        f->tmTimerTimer();
      }
      QCOMPARE(f->ITimer->text(), QStringLiteral("48"));
    }
    QTRY_VERIFY(d.idle());
    CHECK_DRIVER(d);

    c.restart();                     // the crash: the program is gone, its file stays
    c.random.script = {2, 1, 0, 3};  // a shuffle now would put the answers elsewhere
    QVERIFY(c.start());
    QVERIFY(confirm(c, d, regim,
                    {{QStringLiteral("Продолжить тест с вопроса 2 из 3?"), QStringLiteral("Да")}}));
    f = c.app->dialog;
    QVERIFY(c.onQuestion(2));
    QCOMPARE(itemTexts(f), shown);
    QCOMPARE(f->lFio->text(), QStringLiteral("Петров Пётр"));
    if (regim == 1) {
      // Written every five seconds: it goes on from 50, never from a fresh minute.
      QCOMPARE(f->ITimer->text(), QStringLiteral("50"));
      QVERIFY(f->tmTimer->isActive());
    }
    if (regim == 2) d.ready();
    QVERIFY(c.answerWith(QStringLiteral("а")));
    QVERIFY(c.onQuestion(3));
    gui_test::typeText(f->edAnsS, QStringLiteral("волга"));
    QTest::keyClick(f->edAnsS, Qt::Key_Return);
    QTRY_VERIFY(f->btAns->isVisible());
    c.pressNext();
    QVERIFY(resultShown(c));
    QTRY_VERIFY(d.idle());
    CHECK_DRIVER(d);

    // One attempt with its three lines, as a run never stopped.
    const std::vector<xbase::Record> attempts = c.db.rows("answer.dbf");
    QCOMPARE(attempts.size(), size_t(1));
    auto answer = xbase::Table::open(c.db.dir(), "answer.dbf");
    QCOMPARE(attempts[0].integer(answer->requireField("nt")), int64_t(3));
    QCOMPARE(attempts[0].integer(answer->requireField("ocenka")), int64_t(5));
    QCOMPARE(c.db.rows("koment.dbf").size(), size_t(3));
    QVERIFY(!QFile::exists(c.dir() + "progress/7-1.json"));
  }

  void noStartsAgain() {
    Client c;
    threeQuestions(c.db, 1);
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(confirm(c, d, 1));
    QVERIFY(c.answerWith(QStringLiteral("один")));
    QVERIFY(c.onQuestion(2));
    c.restart();
    QVERIFY(c.start());
    QVERIFY(confirm(
        c, d, 1, {{QStringLiteral("Продолжить тест с вопроса 2 из 3?"), QStringLiteral("Нет")}}));
    QVERIFY(c.onQuestion(1));
    QCOMPARE(c.app->run().pressCount(), 0);
    QTRY_VERIFY(d.idle());
    CHECK_DRIVER(d);
    progress::RunProgress now;
    QCOMPARE(progress::ProgressFolder(c.dir()).load(7, 1, now, nullptr),
             progress::ProgressFolder::Read::Ok);
    QCOMPARE(now.pos, 1);  // the old run's file was removed; this is the new run's
  }

  void anotherMachineIsAskedAbout() {
    Client c;
    threeQuestions(c.db, 1);
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(confirm(c, d, 1));
    QVERIFY(c.answerWith(QStringLiteral("два")));
    QVERIFY(c.onQuestion(2));
    c.restart();
    // The file as another machine wrote it half a minute ago.
    const progress::ProgressFolder folder(c.dir());
    progress::RunProgress run;
    QCOMPARE(folder.load(7, 1, run, nullptr), progress::ProgressFolder::Read::Ok);
    run.machine = QStringLiteral("КАБИНЕТ-7");
    run.writtenMs = c.clock.wall - 30000;
    QVERIFY(folder.save(run, nullptr));
    const QString asked =
        QStringLiteral("Этот ученик уже проходит тест на компьютере КАБИНЕТ-7. Продолжить здесь?");

    QVERIFY(c.start());
    gui_test::chooseListRow(c.app->mainWindow, 0);
    d.message(kWho, QStringLiteral("Да"));
    d.message(asked, QStringLiteral("Нет"));
    QTest::mouseClick(c.app->mainWindow->bOK, Qt::LeftButton);
    QTRY_VERIFY(d.idle());
    CHECK_DRIVER(d);
    QVERIFY(c.app->mainWindow->isVisible());
    QVERIFY(!c.app->dialog->isVisible());
    QVERIFY2(QFile::exists(folder.filePath(7, 1)), "the other machine's run is left alone");

    QVERIFY(confirm(c, d, 1, {{asked, QStringLiteral("Да")}}));
    QVERIFY(c.onQuestion(2));
    QCOMPARE(c.app->run().correctCount(), 1);
    QTRY_VERIFY(d.idle());
    CHECK_DRIVER(d);
  }
};

QTEST_MAIN(ProgressGui)
#include "progress_gui.moc"
