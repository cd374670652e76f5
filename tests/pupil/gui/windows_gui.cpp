// The client's windows as a pupil meets them: long texts on a 1024x768 screen, the keyboard
// alone, the result window closed in every way, a run abandoned at the ready window, a new run
// that shows nothing of the last, and the windows without a caption.
//
// The screen is 1024x768: the offscreen platform is given that screen before the application
// starts (see main below).
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "pupil/windows/notices.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tfkatalog.h"
#include "pupil/windows/tmain.h"
#include "pupil/windows/trezult.h"
#include "shared/ui/db_grid.h"
#include "shared/xbase/table.h"
#include "tests/pupil/gui/gui_support.h"

using gui_test::Client;
using gui_test::ModalDriver;

namespace {

// A text of exactly length characters, words of Cyrillic letters with blanks between.
std::string longText(const std::string& head, size_t length) {
  QString t = QString::fromStdString(head);
  while (t.size() < static_cast<qsizetype>(length)) t += QStringLiteral(" длинноеслово");
  t = t.left(static_cast<qsizetype>(length));
  if (t.endsWith(QLatin1Char(' '))) t[t.size() - 1] = QChar(u'ы');  // a field drops its last blanks
  return t.toStdString();
}

// Changes the assignment's topic, as the console does between two pupils.
void assignTopic(const pupil_test::SchoolDb& db, int tema) {
  auto t = xbase::Table::open(db.dir(), "zadacha.dbf");
  xbase::Record r = t->read(1);
  r.setInteger(t->requireField("tema"), tema);
  t->update(r);
}

}  // namespace

class WindowsGui : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(screen.size(), QSize(1024, 768));
  }

  // Answers and a question of 254 characters each: every text wraps inside the form, which
  // stays maximised, as wide as the screen.
  void longTextsWrapAndTheFormStaysMaximised() {
    Client c;
    gui_test::standardSchool(c.db, 1);
    std::vector<std::string> answers;
    for (int i = 1; i <= 5; ++i) answers.push_back(longText("Ответ " + std::to_string(i), 254));
    c.db.question(1, {1, longText("Вопрос", 254), answers, 1});
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    QVERIFY(c.onQuestion(1));
    pupil::Tdialog* f = c.app->dialog;
    QTest::qWait(20);  // let the layout settle
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(f->isMaximized());
    QCOMPARE(f->frameGeometry().width(), screen.width());
    QVERIFY2(f->frameGeometry().height() <= screen.height(),
             qPrintable(QString::number(f->frameGeometry().height())));
    for (int i = 0; i < 5; ++i) {
      QRadioButton* item = f->rgItems[i];
      QCOMPARE(item->text().size(), 254);
      QVERIFY2(item->height() >= item->heightForWidth(item->width()),
               "every line of the answer has its room");
      QVERIFY(item->heightForWidth(item->width()) > item->fontMetrics().height() * 3 / 2);
      const QRect inForm(item->mapTo(f, QPoint(0, 0)), item->size());
      QVERIFY2(f->rect().contains(inForm), qPrintable(QStringLiteral("item %1").arg(i)));
    }
    QCOMPARE(f->mQuestion->toPlainText().size(), 254);
    QCOMPARE(f->mQuestion->lineWrapMode(), QTextEdit::WidgetWidth);
    QVERIFY(f->rect().contains(QRect(f->mQuestion->mapTo(f, QPoint(0, 0)), f->mQuestion->size())));
  }

  void resultWindowEscapeOrCloseActsAsYes_data() {
    QTest::addColumn<int>("regim");
    QTest::addColumn<bool>("escape");
    QTest::newRow("mode 1, Escape") << 1 << true;
    QTest::newRow("mode 1, closed by the window system") << 1 << false;
    QTest::newRow("mode 3, Escape") << 3 << true;
    QTest::newRow("mode 3, closed by the window system") << 3 << false;
  }

  // Mode 1 goes back to the pupil list; mode 3 with a wrong answer goes on to the repeat pass.
  void resultWindowEscapeOrCloseActsAsYes() {
    QFETCH(int, regim);
    QFETCH(bool, escape);
    Client c;
    gui_test::standardSchool(c.db, regim);
    c.db.question(1, {1, "Первый", {"да", "нет"}, 1});
    c.db.question(1, {2, "Второй", {"да", "нет"}, 1});
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    QVERIFY(c.onQuestion(1));
    QVERIFY(c.answerWith(QStringLiteral("нет")));
    QVERIFY(c.onQuestion(2));
    QVERIFY(c.answerWith(QStringLiteral("да")));
    QTRY_VERIFY(c.app->rezult->isVisible());
    if (regim == 3) d.ready();
    if (escape) {
      QTest::keyClick(c.app->rezult, Qt::Key_Escape);
    } else {
      c.app->rezult->close();
    }
    QTRY_VERIFY(!c.app->rezult->isVisible());
    if (regim == 3) {
      QVERIFY2(c.onQuestion(1), "the repeat pass asks the wrong question");
      QCOMPARE(c.app->dialog->mQuestion->toPlainText(), QStringLiteral("Первый"));
      QVERIFY(!c.app->mainWindow->isVisible());
    } else {
      QTRY_COMPARE(c.app->mainWindow->shownCount(), 2);
      QVERIFY(c.app->mainWindow->isVisible());
      QVERIFY(!c.app->dialog->isVisible());
    }
    QTRY_VERIFY(d.idle());
    CHECK_DRIVER(d);
  }

  // Enter held down from the last answer repeats into the result window: the grade stays up
  // until a fresh Enter (or Escape) takes the pupil on.
  void resultWindowIgnoresAHeldKey() {
    Client c;
    gui_test::yesNoSchool(c.db, 1);
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    QVERIFY(c.answerWith(QStringLiteral("да")));
    QTRY_VERIFY(c.app->rezult->isVisible());
    pupil::TRezult* r = c.app->rezult;
    r->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(r));
    QCOMPARE(r->focusWidget(), r->bYes);
    for (int key :
         {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape), int(Qt::Key_Space)}) {
      QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(r->bYes, &repeat);
      QKeyEvent repeatOnWindow(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(r, &repeatOnWindow);
    }
    QTest::qWait(20);
    QVERIFY(r->isVisible());
    QCOMPARE(c.app->mainWindow->shownCount(), 1);
    QTest::keyClick(r, Qt::Key_Return);
    QTRY_VERIFY(!r->isVisible());
    QTRY_COMPARE(c.app->mainWindow->shownCount(), 2);
  }

  // Mode 3: after "Я готов!" the repeat pass's form is restored (not maximised) where and as
  // large as the pupil saw it in the first pass, inside the available area of the screen.
  void modeThreeRepeatPassKeepsThePlaceOfTheFirst() {
    Client c;
    gui_test::standardSchool(c.db, 3);
    c.db.question(1, {1, "Первый", {"да", "нет"}, 1});
    c.db.question(1, {2, "Второй", {"да", "нет"}, 1});
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    pupil::Tdialog* f = c.app->dialog;
    QVERIFY(c.onQuestion(1));
    QTest::qWait(20);  // let the window settle
    const QRect first = f->frameGeometry();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(area.contains(first));
    c.clickItem(c.itemWithText(QStringLiteral("нет")));  // wrong: the repeat pass asks it again
    c.pressNext();
    QVERIFY(c.onQuestion(2));
    c.clickItem(c.itemWithText(QStringLiteral("да")));
    c.pressNext();
    QVERIFY(QTest::qWaitFor([&] { return c.app->rezult->isVisible(); }, 5000));

    d.ready();
    QTest::mouseClick(c.app->rezult->bYes, Qt::LeftButton);
    QVERIFY(c.onQuestion(1));
    CHECK_DRIVER(d);
    QTest::qWait(20);
    QVERIFY(!f->isMinimized());
    QVERIFY(!f->isMaximized());
    QVERIFY2(area.contains(f->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                               .arg(f->frameGeometry().x())
                                                               .arg(f->frameGeometry().y())
                                                               .arg(f->frameGeometry().width())
                                                               .arg(f->frameGeometry().height())));
    QCOMPARE(f->frameGeometry(), first);
  }

  // The form closed while "Я готов!" is up: the ready window goes, the run is abandoned and
  // only the pupil list is left; nothing is recorded.
  void closingTheFormAtTheReadyWindowLeavesOnlyTheList() {
    Client c;
    gui_test::standardSchool(c.db, 2);
    c.db.question(1, {1, "Первый", {"да", "нет"}, 1});
    QVERIFY(c.start());
    ModalDriver d;
    bool formMinimised = false;
    d.message(QStringLiteral("Отвечает: Петров Пётр"), QStringLiteral("Да"));
    d.then([&](QWidget* m) {
      if (m->objectName() != QStringLiteral("fHelpOk")) d.problems << "expected the ready window";
      formMinimised = c.app->dialog->isMinimized();
      c.app->dialog->close();
    });
    QTest::mouseClick(c.app->mainWindow->bOK, Qt::LeftButton);
    QTRY_VERIFY(d.idle());
    QTRY_COMPARE(c.app->mainWindow->shownCount(), 2);
    QTest::qWait(50);
    CHECK_DRIVER(d);
    QVERIFY(formMinimised);
    QVERIFY(!c.app->helpOk->isVisible());
    QVERIFY(!c.app->dialog->isVisible());
    QVERIFY(c.app->mainWindow->isVisible());
    QCOMPARE(c.app->run().state(), pupil::RunState::Idle);
    QVERIFY(c.db.rows("answer.dbf").empty());
  }

  // The keyboard alone: Enter in the list starts; the focus is on the first answer or the typed
  // box of every new question, never left on an item of the last; Enter in the box shows
  // "Дальше" and Enter again presses it; Enter on a chosen answer presses "Дальше".
  void keyboardAlone() {
    Client c;
    gui_test::standardSchool(c.db, 1);
    c.db.question(1, {1, "Выберите", {"да", "нет", "может быть"}, 1});
    c.db.question(1, {2, "Напишите", {}, 0, "Пять"});
    c.db.question(1, {3, "Оба", {"да", "нет"}, 1, "Да"});
    c.db.question(1, {4, "Снова выбор", {"один", "два"}, 2});
    c.db.question(1, {5, "И ещё выбор", {"три", "четыре"}, 1});
    QVERIFY(c.start());
    pupil::Tmain* m = c.app->mainWindow;
    QCOMPARE(m->focusWidget(), m->gPupils);
    gui_test::chooseListRow(m, 1);
    ModalDriver d;
    d.message(QStringLiteral("Отвечает: Иванова Анна"), QStringLiteral("Да"));
    QTest::keyClick(m->gPupils, Qt::Key_Return);
    QVERIFY(c.onQuestion(1));
    CHECK_DRIVER(d);
    pupil::Tdialog* f = c.app->dialog;
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f));
    QCOMPARE(f->focusWidget(), f->rgItems[0]);

    // Question 1: the third item, chosen with the arrow keys and Space; Enter presses "Дальше".
    QTest::keyClick(f->rgItems[0], Qt::Key_Down);
    QTest::keyClick(f->rgItems[1], Qt::Key_Down);
    QCOMPARE(f->focusWidget(), f->rgItems[2]);
    QTest::keyClick(f->rgItems[2], Qt::Key_Space);
    QVERIFY(f->rgItems[2]->isChecked());
    QVERIFY(f->btAns->isVisible());
    QTest::keyClick(f->rgItems[2], Qt::Key_Return);
    QVERIFY(c.onQuestion(2));

    // Question 2, typed only: the box has the focus and its caption.
    QCOMPARE(f->focusWidget(), f->edAnsS);
    QVERIFY(f->lAnsS->isVisible());
    QCOMPARE(f->lAnsS->text(), pupil::kTypedAnswerCaption);
    const QPoint boxBefore = f->edAnsS->mapTo(f, QPoint(0, 0));
    gui_test::typeText(f->edAnsS, QStringLiteral("пять"));
    QTest::keyClick(f->edAnsS, Qt::Key_Return);
    QVERIFY(f->btAns->isVisible());
    QCOMPARE(f->gbQuest->title(), QStringLiteral("Вопрос: 2"));  // the first Enter only shows it
    QCOMPARE(f->edAnsS->mapTo(f, QPoint(0, 0)), boxBefore);
    QTest::keyClick(f->edAnsS, Qt::Key_Return);
    QVERIFY(c.onQuestion(3));

    // Question 3, both parts: the typed box ends with the focus, no item keeps it, and the
    // release of the Enter that left question 2 shows nothing here.
    QCOMPARE(f->focusWidget(), f->edAnsS);
    for (QRadioButton* item : f->rgItems) QVERIFY(!item->hasFocus());
    QVERIFY(!f->btAns->isVisible());
    QCOMPARE(f->edAnsS->text(), QString());

    // Answered from the box with Space and two Enters: the choice-only question after it has
    // the focus on its first answer again, and Space chooses it.
    gui_test::typeText(f->edAnsS, QStringLiteral("да"));
    QTest::keyClick(f->edAnsS, Qt::Key_Return);
    QTest::keyClick(f->edAnsS, Qt::Key_Return);
    QVERIFY(c.onQuestion(4));
    QCOMPARE(QApplication::focusWidget(), f->rgItems[0]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(f->rgItems[0]->isChecked());
    QVERIFY(f->btAns->isVisible());

    // From one choice to the next: the first answer has the focus, unchosen, and Space chooses.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(c.onQuestion(5));
    QCOMPARE(QApplication::focusWidget(), f->rgItems[0]);
    QVERIFY(!f->rgItems[0]->isChecked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(f->rgItems[0]->isChecked());
    QVERIFY(f->btAns->isVisible());
    CHECK_DRIVER(d);

    // Each of the two questions was answered by one press.
    const pupil::QuizRun& run = c.app->run();
    QCOMPARE(run.pressCount(), 4);
    QCOMPARE(run.results()[0].tries, 1);
    QCOMPARE(run.results()[1].tries, 1);
    QCOMPARE(run.results()[0].chosenNo.has_value(), true);
    QCOMPARE(run.results()[1].typedAnswer, QStringLiteral("пять"));
    QVERIFY(run.results()[1].correct);
  }

  // "Дальше" appearing moves nothing: the typed box keeps its place.
  void dalsheHasItsPlaceBeforeItShows() {
    Client c;
    gui_test::standardSchool(c.db, 1);
    c.db.question(1, {1, "Напишите", {"да", "нет"}, 1, "Пять"});
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    QVERIFY(c.onQuestion(1));
    pupil::Tdialog* f = c.app->dialog;
    QTest::qWait(20);
    const QRect box(f->edAnsS->mapTo(f, QPoint(0, 0)), f->edAnsS->size());
    const QRect items(f->rgAns->mapTo(f, QPoint(0, 0)), f->rgAns->size());
    QVERIFY(!f->btAns->isVisible());
    c.clickItem(0);
    QVERIFY(f->btAns->isVisible());
    QTest::qWait(20);
    QCOMPARE(QRect(f->edAnsS->mapTo(f, QPoint(0, 0)), f->edAnsS->size()), box);
    QCOMPARE(QRect(f->rgAns->mapTo(f, QPoint(0, 0)), f->rgAns->size()), items);
  }

  // The next pupil sees nothing of the last: not behind the loading notice, not behind the
  // message of a topic without questions.
  void aNewRunStartsWithAnEmptyForm() {
    Client c;
    gui_test::yesNoSchool(c.db, 2);
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    QVERIFY(c.answerWith(QStringLiteral("да")));
    QVERIFY(c.onQuestion(2));
    c.clickItem(c.itemWithText(QStringLiteral("нет")));
    c.app->dialog->close();  // abandoned on question 2
    QTRY_COMPARE(c.app->mainWindow->shownCount(), 2);

    pupil::Tdialog* f = c.app->dialog;
    auto viewIsEmpty = [f] {
      bool empty = f->mQuestion->toPlainText().isEmpty() && f->edAnsS->text().isEmpty() &&
                   !f->btAns->isVisible() && f->gbQuest->title() == QStringLiteral("Вопрос: ");
      for (QRadioButton* item : f->rgItems)
        empty = empty && item->text().isEmpty() && !item->isChecked();
      return empty;
    };
    QList<bool> emptyBehindNotice;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (c.app->pauseNotice->isVisible()) emptyBehindNotice << viewIsEmpty();
    });
    probe.start(0);
    QVERIFY(c.confirmPupil(d, 1, QStringLiteral("Иванова Анна")));
    QVERIFY(c.onQuestion(1));
    QCOMPARE(f->lFio->text(), QStringLiteral("Иванова Анна"));
    probe.stop();
    QVERIFY2(!emptyBehindNotice.isEmpty(), "the notice was seen");
    QVERIFY(!emptyBehindNotice.contains(false));
    CHECK_DRIVER(d);

    // Abandoned again; the teacher assigns a topic without questions.
    c.clickItem(c.itemWithText(QStringLiteral("нет")));
    c.app->dialog->close();
    QTRY_COMPARE(c.app->mainWindow->shownCount(), 3);
    assignTopic(c.db, 5);
    c.app->mainWindow->hide();
    QVERIFY(c.start());
    bool emptyBehindMessage = false;
    d.message(QStringLiteral("Отвечает: Петров Пётр"), QStringLiteral("Да"));
    d.messageStartingWith(pupil::kNoQuestionsText, QStringLiteral("OK"),
                          [&] { emptyBehindMessage = viewIsEmpty(); });
    gui_test::chooseListRow(c.app->mainWindow, 0);
    QTest::mouseClick(c.app->mainWindow->bOK, Qt::LeftButton);
    QTRY_VERIFY(d.idle());
    QTRY_COMPARE(c.app->mainWindow->shownCount(), 5);
    CHECK_DRIVER(d);
    QVERIFY(emptyBehindMessage);
  }

  // Windows with no caption give the window system a blank one, not an empty one (which it
  // would fill with the program's name); the others keep their captions.
  void captions() {
    Client c;
    struct Case {
      QWidget* window;
      QString caption;  // null: none
    } cases[] = {
        {c.app->mainWindow, QStringLiteral("  Квестарь (ученик) v 1.0a")},
        {c.app->dialog, QStringLiteral("Квестарь")},
        {c.app->pauseNotice, QStringLiteral("Загружаются данные...")},
        {c.app->saveNotice, QStringLiteral("Сохранение результатов...")},
        {c.app->rezult, QString()},
        {c.app->helpOk, QString()},
        {c.app->katalog, QString()},
    };
    for (const Case& k : cases) {
      const QString title = k.window->windowTitle();
      if (k.caption.isNull()) {
        QVERIFY2(!title.isEmpty() && title.trimmed().isEmpty(), qPrintable(k.window->objectName()));
      } else {
        QCOMPARE(title, k.caption);
      }
    }
  }
};

// The 1024x768 screen of a school machine, for the offscreen platform.
int main(int argc, char** argv) {
  QTemporaryFile config;
  config.setFileTemplate(QDir::tempPath() + QStringLiteral("/kvestar-screen-XXXXXX.json"));
  if (!config.open()) return 3;
  config.write(R"({"windowFrameMargins": false, "screens": [{"name": "school", "x": 0, "y": 0,
      "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  config.close();
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.isEmpty() || platform == "offscreen") {
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
  }
  QApplication app(argc, argv);
  WindowsGui test;
  return QTest::qExec(&test, argc, argv);
}

#include "windows_gui.moc"
