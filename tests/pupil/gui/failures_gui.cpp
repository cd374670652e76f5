// What the pupil is told when the tables fail the test form or the recording step, and that
// nothing is recorded half without telling.
#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "pupil/windows/notices.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tmain.h"
#include "pupil/windows/trezult.h"
#include "shared/xbase/error.h"
#include "shared/xbase/platform_file.h"
#include "tests/pupil/gui/gui_support.h"

using gui_test::Client;
using gui_test::ModalDriver;

namespace {
// Removes the table file whatever the letter case of its name on disk.
bool removeTable(const std::string& dir, const std::string& name) {
  auto path = xbase::findNoCase(dir, name);
  return path && std::filesystem::remove(*path);
}
}  // namespace

class FailuresGui : public QObject {
  Q_OBJECT

  static bool answerAndPress(Client& c) {
    if (!QTest::qWaitFor([&] { return c.app->run().state() == pupil::RunState::Answering; },
                         5000)) {
      return false;
    }
    c.clickItem(c.itemWithText(QStringLiteral("да")));
    c.pressNext();
    return true;
  }

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void questionTableThatWillNotOpenIsRetriedThenTheListComesBack() {
    Client c;
    gui_test::yesNoSchool(c.db, 1);
    QVERIFY(c.start());
    QVERIFY(removeTable(c.db.dir(), "questions.dbf"));
    int pausesWithNotice = 0;
    int64_t firstMs = c.clock.mono;
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    d.messageStartingWith(QStringLiteral("Не удалось открыть таблицу вопросов:\n"));
    // Count the tries through the notice while it shows.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (c.app->pauseNotice->isVisible()) ++pausesWithNotice;
    });
    probe.start(0);
    QTRY_VERIFY(d.idle());
    QTRY_COMPARE(c.app->mainWindow->shownCount(), 2);
    CHECK_DRIVER(d);
    QVERIFY(pausesWithNotice > 0);
    QVERIFY(!c.app->pauseNotice->isVisible());
    QVERIFY(!c.app->dialog->isVisible());
    const int64_t waited = c.clock.mono - firstMs;
    QVERIFY2(waited >= 10000 && waited < 11000, qPrintable(QString::number(waited)));
    QVERIFY(d.seen.at(1).contains(QStringLiteral("questions")));
  }

  void topicWithoutQuestionsRecordsNothing() {
    Client c;
    gui_test::standardSchool(c.db, 1);
    c.db.question(2, {1, "Другая тема", {"да"}, 1});
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    d.message(QStringLiteral("В этой теме нет вопросов. Сообщите учителю."));
    QTRY_VERIFY(d.idle());
    QTRY_COMPARE(c.app->mainWindow->shownCount(), 2);
    CHECK_DRIVER(d);
    QVERIFY(c.db.rows("answer.dbf").empty());
    QVERIFY(c.db.rows("koment.dbf").empty());
  }

  void resultTablesThatWillNotOpenAreReported() {
    Client c;
    gui_test::yesNoSchool(c.db, 1);
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    QVERIFY(removeTable(c.db.dir(), "koment.dbf"));
    d.messageStartingWith(QStringLiteral("Не удалось открыть таблицы результатов:\n"));
    const int64_t before = c.clock.mono;
    QVERIFY(answerAndPress(c));
    QTRY_VERIFY(d.idle());
    QTRY_COMPARE(c.app->mainWindow->shownCount(), 2);
    CHECK_DRIVER(d);
    QVERIFY(d.seen.last().endsWith(QStringLiteral("Результаты не сохранены.")));
    QVERIFY(c.clock.mono - before >= 10000);
    QVERIFY(!c.app->saveNotice->isVisible());
    QVERIFY(!c.app->rezult->isVisible());
    QVERIFY(c.db.rows("answer.dbf").empty());
  }

  void aFailedWriteIsReportedAndRetriedWithoutDuplicates() {
    Client c;
    gui_test::yesNoSchool(c.db, 2);
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    int failures = 1;
    c.app->session().recorder.faultHook = [&](int row, bool appended) {
      if (row == 1 && appended && failures-- > 0) throw xbase::Error("koment.DBF", "сеть пропала");
    };
    d.messageStartingWith(
        QStringLiteral("Ошибка сохранения результатов:\nkoment.DBF: сеть пропала"),
        QStringLiteral("Да"));
    QVERIFY(answerAndPress(c));
    QVERIFY(answerAndPress(c));
    QTRY_VERIFY(c.app->rezult->isVisible());
    CHECK_DRIVER(d);
    QCOMPARE(c.db.rows("answer.dbf").size(), size_t(1));
    QCOMPARE(c.db.column("koment.dbf", "id_quest"), (std::vector<int64_t>{1, 2}));
    QCOMPARE(c.db.column("koment.dbf", "idkom"), (std::vector<int64_t>{1, 1}));
  }

  void aFailedWriteGivenUpIsToldAsIncomplete() {
    Client c;
    gui_test::yesNoSchool(c.db, 1);
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    c.app->session().recorder.faultHook = [&](int row, bool appended) {
      if (row == 1 && !appended) throw xbase::Error("koment.DBF", "нет места");
    };
    d.messageStartingWith(QStringLiteral("Ошибка сохранения результатов:"), QStringLiteral("Нет"));
    d.message(QStringLiteral("Результаты сохранены не полностью."));
    QVERIFY(answerAndPress(c));
    QTRY_VERIFY(d.idle());
    QTRY_COMPARE(c.app->mainWindow->shownCount(), 2);
    CHECK_DRIVER(d);
    QVERIFY(!c.app->rezult->isVisible());
  }
};

QTEST_MAIN(FailuresGui)
#include "failures_gui.moc"
