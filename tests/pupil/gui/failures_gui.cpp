// What the pupil is told when the tables fail the test form or the recording step, and that
// nothing is recorded half without telling.
#include <QApplication>
#include <QFile>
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
#include "shared/schema.h"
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

  // The client starts again on this machine and records what it kept, saying so once.
  static bool restartRecordsKept(Client& c, ModalDriver& d) {
    c.restart();
    d.messageStartingWith(QStringLiteral("В базу данных записаны результаты"));
    return c.start() && QTest::qWaitFor([&] { return d.idle(); }, 5000);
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
    // In Russian: what happened and what to do, not the engine's English alone.
    QVERIFY2(d.seen.at(1).contains(QStringLiteral("Не найден файл или каталог:")),
             qPrintable(d.seen.at(1)));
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

  // The result tables will not open past the bounded wait: the pupil is asked to retry, with
  // the saving notice out of the way; "Нет" keeps the attempt on this machine, and the next
  // start records it with one message.
  void resultTablesThatWillNotOpenAreKeptAndRecordedAtTheNextStart() {
    Client c;
    gui_test::yesNoSchool(c.db, 2);
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    QVERIFY(removeTable(c.db.dir(), "koment.dbf"));
    QList<bool> noticeUnderQuestion;
    bool noticeBackForTheRetry = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (noticeUnderQuestion.size() == 1 && c.app->saveNotice->isVisible()) {
        noticeBackForTheRetry = true;
      }
    });
    probe.start(0);
    const QString asked = QStringLiteral("Не удалось открыть таблицы результатов:\n");
    auto notice = [&] { noticeUnderQuestion << c.app->saveNotice->isVisible(); };
    d.messageStartingWith(asked, QStringLiteral("Да"), notice);
    d.messageStartingWith(asked, QStringLiteral("Нет"), notice);
    d.message(pupil::kKeptForLaterText);
    const int64_t before = c.clock.mono;
    QVERIFY(c.answerWith(QStringLiteral("да")));   // question 1 right
    QVERIFY(c.answerWith(QStringLiteral("нет")));  // question 2 wrong
    QTRY_VERIFY(d.idle());
    QTRY_COMPARE(c.app->mainWindow->shownCount(), 2);
    CHECK_DRIVER(d);
    QVERIFY2(d.seen.at(1).endsWith(QStringLiteral("\n\nПовторить?")), qPrintable(d.seen.at(1)));
    QVERIFY2(d.seen.at(1).contains(QStringLiteral("koment")), qPrintable(d.seen.at(1)));
    QVERIFY2(d.seen.at(1).contains(QStringLiteral("Не найден файл или каталог:")),
             qPrintable(d.seen.at(1)));
    QCOMPARE(noticeUnderQuestion, (QList<bool>{false, false}));
    QVERIFY(noticeBackForTheRetry);
    QVERIFY2(c.clock.mono - before >= 20000, "the bounded wait, twice");
    QVERIFY(!c.app->saveNotice->isVisible());
    QVERIFY(!c.app->rezult->isVisible());
    QVERIFY(c.db.rows("answer.dbf").empty());
    const QStringList kept = c.app->pending().files();
    QCOMPARE(kept.size(), 1);

    // The share is back; the client starts again on this machine.
    QVERIFY(removeTable(c.db.dir(), "koment.cdx"));
    schema::createMissingTables(c.db.dir(), [](const std::string&) {});
    QVERIFY(restartRecordsKept(c, d));
    CHECK_DRIVER(d);
    QCOMPARE(c.db.column("answer.dbf", "idans"), (std::vector<int64_t>{1}));
    QCOMPARE(c.db.column("answer.dbf", "id_pupil"), (std::vector<int64_t>{7}));
    QCOMPARE(c.db.column("answer.dbf", "nt"), (std::vector<int64_t>{1}));
    QCOMPARE(c.db.column("koment.dbf", "idkom"), (std::vector<int64_t>{1, 1}));
    QCOMPARE(c.db.column("koment.dbf", "id_quest"), (std::vector<int64_t>{1, 2}));
    QVERIFY(c.app->pending().files().isEmpty());
    QVERIFY(!QFile::exists(kept.first()));

    // Recorded once: a third start has nothing to record and says nothing.
    c.restart();
    QVERIFY(c.start());
    QTest::qWait(50);
    CHECK_DRIVER(d);
    QCOMPARE(c.db.rows("answer.dbf").size(), size_t(1));
  }

  void aFailedWriteIsReportedAndRetriedWithoutDuplicates() {
    Client c;
    gui_test::yesNoSchool(c.db, 2);
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    int failures = 1;
    c.app->session().recorder.faultHook = [&](int row, pupil::RecordStep step) {
      if (row == 1 && step == pupil::RecordStep::After && failures-- > 0)
        throw xbase::Error("koment.DBF", "сеть пропала");
    };
    d.messageStartingWith(
        QStringLiteral("Ошибка сохранения результатов:\nkoment.DBF: сеть пропала"),
        QStringLiteral("Да"));
    QVERIFY(c.answerWith(QStringLiteral("да")));
    QVERIFY(c.answerWith(QStringLiteral("да")));
    QTRY_VERIFY(c.app->rezult->isVisible());
    CHECK_DRIVER(d);
    QCOMPARE(c.db.rows("answer.dbf").size(), size_t(1));
    QCOMPARE(c.db.column("koment.dbf", "id_quest"), (std::vector<int64_t>{1, 2}));
    QCOMPARE(c.db.column("koment.dbf", "idkom"), (std::vector<int64_t>{1, 1}));
  }

  // A write that fails part-way and is given up: what is not written is kept, and the next
  // start writes the rest under the same key, no row twice.
  void aFailedWriteGivenUpIsKeptAndFinishedAtTheNextStart() {
    Client c;
    gui_test::yesNoSchool(c.db, 2);
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    // The attempt row is stored, the batch of its lines is not.
    c.app->session().recorder.faultHook = [&](int row, pupil::RecordStep step) {
      if (row == 1 && step == pupil::RecordStep::Before)
        throw xbase::Error("koment.DBF", "нет места");
    };
    d.messageStartingWith(QStringLiteral("Ошибка сохранения результатов:\nkoment.DBF: нет места"),
                          QStringLiteral("Нет"));
    d.message(pupil::kKeptForLaterText);
    QVERIFY(c.answerWith(QStringLiteral("да")));
    QVERIFY(c.answerWith(QStringLiteral("да")));
    QTRY_VERIFY(d.idle());
    QTRY_COMPARE(c.app->mainWindow->shownCount(), 2);
    CHECK_DRIVER(d);
    QVERIFY(!c.app->rezult->isVisible());
    QCOMPARE(c.db.column("answer.dbf", "idans"), (std::vector<int64_t>{1}));
    QCOMPARE(c.db.column("koment.dbf", "id_quest"), (std::vector<int64_t>{}));
    QCOMPARE(c.app->pending().files().size(), 1);

    QVERIFY(restartRecordsKept(c, d));
    CHECK_DRIVER(d);
    QCOMPARE(c.db.column("answer.dbf", "idans"), (std::vector<int64_t>{1}));
    QCOMPARE(c.db.column("koment.dbf", "idkom"), (std::vector<int64_t>{1, 1}));
    QCOMPARE(c.db.column("koment.dbf", "id_quest"), (std::vector<int64_t>{1, 2}));
    QVERIFY(c.app->pending().files().isEmpty());
  }
};

QTEST_MAIN(FailuresGui)
#include "failures_gui.moc"
