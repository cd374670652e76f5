// Test runs driven through the real windows offscreen, in the three modes, checked in the
// tables afterwards.
#include <sys/stat.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "pupil/windows/notices.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tmain.h"
#include "pupil/windows/trezult.h"
#include "tests/pupil/gui/gui_support.h"

using gui_test::Client;
using gui_test::ModalDriver;

namespace {

// The rows of a table with their fields by name.
struct Rows {
  // Reads all rows at once, so a Rows shows the table as it was when constructed; build it after
  // the action under test. The open table stays alongside because fields are looked up through it.
  Rows(const pupil_test::SchoolDb& db, const std::string& table)
      : t(xbase::Table::open(db.dir(), table)), rows(db.rows(table)) {}
  int64_t integer(size_t row, const char* f) const {
    // at() throws for a row that was not written, instead of reading past the end.
    return rows.at(row).integer(t->requireField(f));
  }
  std::string text(size_t row, const char* f) const {
    return rows.at(row).text(t->requireField(f));
  }
  bool blank(size_t row, const char* f) const { return rows.at(row).isBlank(t->requireField(f)); }
  // Comparing with a filled optional tells a stored false from a field without a value.
  std::optional<bool> logical(size_t row, const char* f) const {
    return rows.at(row).logical(t->requireField(f));
  }
  std::unique_ptr<xbase::Table> t;
  std::vector<xbase::Record> rows;
};

}  // namespace

// QtTest runs each private slot as a test of its own. Each one builds its own Client, so no rows
// or settings carry over, and looks at the tables once the windows have shown the outcome.
class RunGui : public QObject {
  Q_OBJECT

  static bool resultShown(Client& c) {
    return QTest::qWaitFor([&] { return c.app->rezult->isVisible(); }, 5000);
  }

 private slots:
  // The forms hide and show one another, and without this Qt could quit the application when the
  // last visible window closes in the middle of a test.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  // Runs three questions in mode 1: one answered right, one typed wrong and one left until the
  // time is up. That gives 1 right, 2 wrong and the grade 2.
  void modeOneRightWrongAndCountdown() {
    Client c;
    gui_test::standardSchool(c.db, 1);
    // The number after the choices is the right one, counted from 1, so here it is "1". A question
    // with no choices and 0 takes a typed answer, like the next one.
    c.db.question(1, {1, "Сколько будет 1/2 + 1/2?", {"1", "2", "1/4"}, 1});
    c.db.question(1, {2, "Напишите словом: 2 + 3", {}, 0, "Пять"});
    // Belongs to topic 2 and must not be asked; the run has three questions, not four.
    c.db.question(2, {1, "Вопрос другой темы", {"a"}, 1});
    c.db.question(1, {5, "Выберите вторую букву", {"а", "б"}, 2});
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    pupil::Tdialog* f = c.app->dialog;
    QVERIFY(c.onQuestion(1));
    QCOMPARE(f->windowTitle(), QStringLiteral("Квестарь"));
    QVERIFY(f->isMaximized());
    QCOMPARE(f->lTema->text(), QStringLiteral("Дроби"));
    QCOMPARE(f->lFio->text(), QStringLiteral("Петров Пётр"));
    QCOMPARE(f->mQuestion->toPlainText(), QStringLiteral("Сколько будет 1/2 + 1/2?"));
    QCOMPARE(f->ITimer->text(), QStringLiteral("60"));
    QVERIFY(f->tmTimer->isActive());
    QVERIFY(f->rgAns->isVisible());
    QVERIFY(!f->edAnsS->isVisible());
    // "Дальше" stays hidden until something is chosen.
    QVERIFY(!f->btAns->isVisible());
    QCOMPARE(f->rgItems[5]->text(), QStringLiteral("Я НЕ ЗНАЮ ОТВЕТ."));
    QVERIFY(!c.app->pauseNotice->isVisible());
    QStringList shown;
    // Sorted before comparing, so the test does not depend on the order in which the choices are
    // shown.
    for (int i = 0; i < 3; ++i) shown << f->rgItems[i]->text();
    shown.sort();
    QCOMPARE(shown, (QStringList{"1", "1/4", "2"}));
    // Three choices fill items 0 to 2, items 3 and 4 stay blank, and item 5 holds the fixed "don't
    // know" answer.
    QCOMPARE(f->rgItems[3]->text(), QString());
    QCOMPARE(f->rgItems[4]->text(), QString());

    // Question 1: right, after 4 seconds of the countdown.
    for (int i = 0; i < 4; ++i) {
      // Clock and countdown are moved together by hand, so no real seconds pass: four ticks take
      // the display from 60 to 56, and the clock gives the 4 later found in the time field.
      c.clock.advanceSeconds(1);
      f->tmTimerTimer();
    }
    QCOMPARE(f->ITimer->text(), QStringLiteral("56"));
    c.clickItem(c.itemWithText("1"));
    QVERIFY(f->btAns->isVisible());
    c.pressNext();
    QVERIFY(c.onQuestion(2));
    QCOMPARE(f->ITimer->text(), QStringLiteral("60"));

    // Question 2: typed only, 20 characters and wrong; Enter shows "Дальше".
    QVERIFY(!f->rgAns->isVisible());
    QVERIFY(f->edAnsS->isVisible());
    // Offscreen the window may not become active, and a widget in an inactive window has no focus,
    // so focus is required only of an active one.
    QVERIFY(f->edAnsS->hasFocus() || !f->isActiveWindow());
    // The clock moves without any tick by hand, so the 12 expected in the time field is measured
    // by the clock and not taken from the countdown.
    c.clock.advanceSeconds(12);
    gui_test::typeText(f->edAnsS, QStringLiteral("абвгдеёжзийклмнопрст"));
    // Typing alone does not bring up "Дальше"; Enter does.
    QVERIFY(!f->btAns->isVisible());
    QTest::keyClick(f->edAnsS, Qt::Key_Return);
    QVERIFY(f->btAns->isVisible());
    c.pressNext();
    QVERIFY(c.onQuestion(3));
    // The text typed for question 2 must not be carried into the next one.
    QCOMPARE(f->edAnsS->text(), QString());

    // Question 3: left to the countdown.
    for (int i = 0; i < 60; ++i) {
      // Sixty ticks use up the 60 seconds, and the last one ends the question without a press of
      // "Дальше". As this is the last question, the result window follows.
      c.clock.advanceSeconds(1);
      f->tmTimerTimer();
    }
    QVERIFY(resultShown(c));
    QVERIFY(!f->isVisible());
    QVERIFY(!f->tmTimer->isActive());
    QVERIFY(!c.app->saveNotice->isVisible());
    pupil::TRezult* r = c.app->rezult;
    QCOMPARE(r->lTema->text(), QStringLiteral("Дроби"));
    QCOMPARE(r->lFio->text(), QStringLiteral("Петров Пётр"));
    QCOMPARE(r->lnQ->text(), QStringLiteral("3"));
    QCOMPARE(r->lKpo->text(), QStringLiteral("1"));
    QCOMPARE(r->lOcenka->text(), QStringLiteral("2"));
    QCOMPARE(r->bYes->text(), QStringLiteral("Да"));
    QVERIFY(r->windowTitle().trimmed().isEmpty());
    CHECK_DRIVER(d);

    // One row stands for the whole run: nt counts the right answers and nf the wrong ones, 1 + 2 =
    // 3 questions.
    Rows a(c.db, "answer.dbf");
    QCOMPARE(a.rows.size(), size_t(1));
    QCOMPARE(a.integer(0, "idans"), 1);
    QCOMPARE(a.integer(0, "id_pupil"), 7);
    QCOMPARE(a.integer(0, "id_tema"), 1);
    QCOMPARE(a.integer(0, "ocenka"), 2);
    // The date comes from the fake clock, so the test does not depend on the day it is run.
    QCOMPARE(a.rows[0].date(a.t->requireField("data")), (std::optional<xbase::Date>(c.clock.day)));
    QCOMPARE(a.integer(0, "nt"), 1);
    QCOMPARE(a.integer(0, "nf"), 2);
    // Agrees with the three koment.dbf rows below, whose kp is 1 each.
    QCOMPARE(a.integer(0, "kp"), 3);
    QCOMPARE(a.integer(0, "regim"), 1);
    Rows k(c.db, "koment.dbf");
    QCOMPARE(k.rows.size(), size_t(3));
    // These are question ids, not positions: the third question asked has id 5.
    const int64_t quests[] = {1, 2, 5};
    for (size_t i = 0; i < 3; ++i) {
      QCOMPARE(k.integer(i, "idkom"), 1);
      QCOMPARE(k.integer(i, "id_quest"), quests[i]);
      QCOMPARE(k.integer(i, "kp"), 1);
    }
    QCOMPARE(k.logical(0, "answtrue"), std::optional<bool>(true));
    // The choice is stored by its place in the question's own list, where "1" is first, wherever
    // it stood on screen.
    QCOMPARE(k.integer(0, "nomansw"), 1);
    QCOMPARE(k.integer(0, "time"), 4);
    QCOMPARE(k.logical(1, "answtrue"), std::optional<bool>(false));
    // A typed answer leaves nomansw blank and goes into stransw.
    QVERIFY(k.blank(1, "nomansw"));
    // Of the 20 letters typed, the first 15 are kept.
    QCOMPARE(QString::fromStdString(k.text(1, "stransw")), QStringLiteral("абвгдеёжзийклмн"));
    QCOMPARE(k.integer(1, "time"), 12);
    QCOMPARE(k.logical(2, "answtrue"), std::optional<bool>(false));
    // A question that ran out of time has neither a choice nor a text, but counts as wrong with
    // its full 60 seconds.
    QVERIFY(k.blank(2, "nomansw"));
    QCOMPARE(k.text(2, "stransw"), std::string());
    QCOMPARE(k.integer(2, "time"), 60);

    // "Да": back to the pupil list.
    QTest::mouseClick(r->bYes, Qt::LeftButton);
    QVERIFY(!r->isVisible());
    QTRY_VERIFY(c.app->mainWindow->isVisible());
    // The first showing was by start(), the second is the return after the result.
    QTRY_COMPARE(c.app->mainWindow->shownCount(), 2);
  }

  // Mode 2 opens a question's help before asking it and repeats the question after a wrong try
  // until it is answered right. There is no countdown.
  void modeTwoWrongTryHelpAndTheSameQuestion() {
    Client c;
    gui_test::standardSchool(c.db, 2);
    const std::string help = c.db.dir() + "помощь.html";
    testing_support::writeFile(help, "<p>Половина и половина дают целое.</p>");
    const std::string program = c.db.dir() + "virus";
    testing_support::writeFile(program, "#!/bin/sh\n");
    // The execute bits, with the shebang line, make this file a real program that the desktop
    // could run.
    chmod(program.c_str(), 0755);
    c.db.question(1, {3, "Сколько будет 1/2 + 1/2?", {"1", "2"}, 1, "", help});
    c.db.question(1, {4, "Напишите словом: 2 + 3", {}, 0, "Пять", program});
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 1, QStringLiteral("Иванова Анна")));
    // The ready window stands between the help and the question, so it has to be answered before
    // onQuestion(1) can succeed.
    d.ready();
    pupil::Tdialog* f = c.app->dialog;
    QVERIFY(c.onQuestion(1));
    QCOMPARE(c.opened, QStringList{QString::fromStdString(help)});
    QVERIFY(!f->isMinimized());
    QVERIFY(!f->tmTimer->isActive());

    // A wrong try: the message, the help again, the same question with the selection kept.
    const int wrong = c.itemWithText("2");
    c.clickItem(wrong);
    // Both steps are queued before "Дальше" is pressed, in the order the windows come: first the
    // message, then the ready window after the help.
    d.message(QStringLiteral("Ответ неверный."));
    d.ready();
    c.clock.advanceSeconds(5);
    c.pressNext();
    // The title reads position 1 before and after the wrong try, so onQuestion(1) cannot tell them
    // apart by itself. An empty queue shows that both windows came up.
    QTRY_VERIFY(d.idle());
    QVERIFY(c.onQuestion(1));
    CHECK_DRIVER(d);
    QCOMPARE(c.opened.size(), 2);
    // With the selection kept, "Дальше" is offered at once.
    QVERIFY(f->rgItems[wrong]->isChecked());
    QVERIFY(f->btAns->isVisible());
    QCOMPARE(f->ITimer->text(), QStringLiteral("60"));
    QVERIFY(!f->isMaximized());

    // Right now; the next question's help is a program and is not opened, the ready window
    // comes all the same.
    d.ready();
    c.clickItem(c.itemWithText("1"));
    c.pressNext();
    QVERIFY(c.onQuestion(2));
    QTRY_VERIFY(d.idle());
    QCOMPARE(c.opened.size(), 2);
    // Differs from "Пять" in the case of every letter and is still accepted as right, while the
    // table keeps it as typed.
    gui_test::typeText(f->edAnsS, QStringLiteral("пЯТЬ"));
    // The keypad's Enter here, the main Return key in the mode 1 test: both have to work.
    QTest::keyClick(f->edAnsS, Qt::Key_Enter);
    c.pressNext();
    QVERIFY(resultShown(c));
    CHECK_DRIVER(d);
    QCOMPARE(c.app->rezult->lOcenka->text(), QStringLiteral("5"));

    Rows a(c.db, "answer.dbf");
    // The wrong try does not count as a wrong question: nt is 2 and nf 0, while kp has all three
    // tries, two for the first question and one for the second.
    QCOMPARE(a.integer(0, "nt"), 2);
    QCOMPARE(a.integer(0, "nf"), 0);
    QCOMPARE(a.integer(0, "kp"), 3);
    QCOMPARE(a.integer(0, "ocenka"), 5);
    QCOMPARE(a.integer(0, "regim"), 2);
    QCOMPARE(a.integer(0, "id_pupil"), 8);
    Rows k(c.db, "koment.dbf");
    QCOMPARE(k.rows.size(), size_t(2));
    QCOMPARE(k.integer(0, "id_quest"), 3);
    QCOMPARE(k.integer(0, "kp"), 2);
    // The 5 seconds passed before the wrong try and are still there after the right one, which
    // took no time on the clock.
    QCOMPARE(k.integer(0, "time"), 5);
    // The choice of the last try is stored, not the wrong one before it.
    QCOMPARE(k.integer(0, "nomansw"), 1);
    QCOMPARE(k.logical(0, "answtrue"), std::optional<bool>(true));
    QCOMPARE(k.integer(1, "id_quest"), 4);
    QCOMPARE(k.integer(1, "kp"), 1);
    QCOMPARE(QString::fromStdString(k.text(1, "stransw")), QStringLiteral("пЯТЬ"));
    QVERIFY(k.blank(1, "nomansw"));
    QTest::mouseClick(c.app->rezult->bYes, Qt::LeftButton);
    QTRY_VERIFY(c.app->mainWindow->isVisible());
  }

  // Mode 3 goes through all questions once without help. If some were wrong, a second pass with
  // help asks just those, and each pass writes its own answer.dbf row and a full set of koment.dbf
  // rows.
  void modeThreeRepeatPassAsksOnlyTheWrongQuestion() {
    Client c;
    gui_test::standardSchool(c.db, 3);
    c.db.question(1, {1, "Первый", {"да", "нет"}, 1});
    // Here "нет" is the right choice, unlike in the other two questions.
    c.db.question(1, {2, "Второй", {"да", "нет"}, 2});
    c.db.question(1, {3, "Третий", {"да", "нет"}, 1});
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    pupil::Tdialog* f = c.app->dialog;
    const char* answers[] = {"нет", "нет", "да"};  // the first wrong, the others right
    for (int q = 1; q <= 3; ++q) {
      QVERIFY(c.onQuestion(q));
      // One, two and three seconds give each question a time of its own, so a row copied from the
      // wrong question would show.
      c.clock.advanceSeconds(q);
      c.clickItem(c.itemWithText(QString::fromUtf8(answers[q - 1])));
      c.pressNext();
    }
    QVERIFY(resultShown(c));
    QVERIFY2(c.opened.isEmpty(), "no help in the first pass");
    // Two of three right gives the grade 3.
    QCOMPARE(c.app->rezult->lKpo->text(), QStringLiteral("2"));
    QCOMPARE(c.app->rezult->lOcenka->text(), QStringLiteral("3"));

    // "Да": a second pass with help, asking only the first question.
    d.ready();
    // After a mode 3 pass with a mistake this button leads to the second pass, not back to the
    // list.
    QTest::mouseClick(c.app->rezult->bYes, Qt::LeftButton);
    QVERIFY(c.onQuestion(1));
    QCOMPARE(f->mQuestion->toPlainText(), QStringLiteral("Первый"));
    c.clock.advanceSeconds(9);
    c.clickItem(c.itemWithText(QStringLiteral("да")));
    c.pressNext();
    QVERIFY(resultShown(c));
    CHECK_DRIVER(d);
    // The result counts all three questions although one was asked: two right from the first pass
    // and one now make 3, and the grade rises to 5.
    QCOMPARE(c.app->rezult->lnQ->text(), QStringLiteral("3"));
    QCOMPARE(c.app->rezult->lKpo->text(), QStringLiteral("3"));
    QCOMPARE(c.app->rezult->lOcenka->text(), QStringLiteral("5"));

    Rows a(c.db, "answer.dbf");
    QCOMPARE(a.rows.size(), size_t(2));
    QCOMPARE(a.integer(0, "idans"), 1);
    QCOMPARE(a.integer(0, "nt"), 2);
    QCOMPARE(a.integer(0, "ocenka"), 3);
    QCOMPARE(a.integer(0, "kp"), 3);
    QCOMPARE(a.integer(0, "regim"), 3);
    QCOMPARE(a.integer(1, "idans"), 2);
    QCOMPARE(a.integer(1, "nt"), 3);
    QCOMPARE(a.integer(1, "nf"), 0);
    QCOMPARE(a.integer(1, "ocenka"), 5);
    // Only the question asked again is counted in kp; nt above still covers all three.
    QCOMPARE(a.integer(1, "kp"), 1);
    Rows k(c.db, "koment.dbf");
    QCOMPARE(k.rows.size(), size_t(6));
    for (size_t i = 0; i < 6; ++i) {
      // idkom ties a row to the idans of its pass: rows 0 to 2 belong to 1 and rows 3 to 5 to 2.
      QCOMPARE(k.integer(i, "idkom"), i < 3 ? 1 : 2);
      // Each pass lists the questions in the same order: row 4 gives 4 % 3 + 1 = 2, the second
      // question again.
      QCOMPARE(k.integer(i, "id_quest"), int64_t(i % 3 + 1));
    }
    QCOMPARE(k.logical(0, "answtrue"), std::optional<bool>(false));
    // "нет" was the second choice of the first question; its right answer in the second pass is
    // stored as 1.
    QCOMPARE(k.integer(0, "nomansw"), 2);
    QCOMPARE(k.integer(0, "time"), 1);
    QCOMPARE(k.logical(3, "answtrue"), std::optional<bool>(true));
    QCOMPARE(k.integer(3, "nomansw"), 1);
    QCOMPARE(k.integer(3, "time"), 9);
    // The skipped questions repeat their first-pass outcome.
    for (size_t i : {size_t(1), size_t(2)}) {
      // Row i + 3 is the same question one pass later: row 4 repeats row 1 with its 2 seconds, and
      // row 5 repeats row 2 with its 3.
      QCOMPARE(k.logical(i + 3, "answtrue"), std::optional<bool>(true));
      QCOMPARE(k.integer(i + 3, "nomansw"), k.integer(i, "nomansw"));
      QCOMPARE(k.integer(i + 3, "time"), int64_t(i + 1));
    }
    // With nothing left wrong, the same button now returns to the list.
    QTest::mouseClick(c.app->rezult->bYes, Qt::LeftButton);
    QTRY_VERIFY(c.app->mainWindow->isVisible());
    QVERIFY(!f->isVisible());
  }

  // A question with neither choices nor a typed answer shows no input at all, so "Дальше" must be
  // there from the start. Passing it counts as right, hence the grade 5.
  void questionWithNothingToAnswerOffersDalsheAtOnce() {
    Client c;
    gui_test::standardSchool(c.db, 1);
    c.db.question(1, {1, "Прочитайте правило и нажмите «Дальше»", {}, 0});
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    QVERIFY(c.onQuestion(1));
    pupil::Tdialog* f = c.app->dialog;
    QVERIFY(!f->rgAns->isVisible());
    QVERIFY(!f->edAnsS->isVisible());
    QVERIFY(f->btAns->isVisible());
    c.pressNext();
    QVERIFY(resultShown(c));
    QCOMPARE(c.app->rezult->lOcenka->text(), QStringLiteral("5"));
  }

  // The form is closed on the second question, after the first was answered. Neither table may
  // hold a row, so the finished answer is dropped with the rest of the run.
  void closingTheTestFormRecordsNothing() {
    Client c;
    gui_test::yesNoSchool(c.db, 2);
    QVERIFY(c.start());
    ModalDriver d;
    QVERIFY(c.confirmPupil(d, 0, QStringLiteral("Петров Пётр")));
    QVERIFY(c.answerWith(QStringLiteral("да")));
    QVERIFY(c.onQuestion(2));
    c.app->dialog->close();
    QVERIFY(!c.app->dialog->tmTimer->isActive());
    QTRY_COMPARE(c.app->mainWindow->shownCount(), 2);
    QVERIFY(c.db.rows("answer.dbf").empty());
    QVERIFY(c.db.rows("koment.dbf").empty());
  }
};

// Creates the QApplication and runs the slots. The moc output is included below because the class
// with Q_OBJECT is defined in this source file.
QTEST_MAIN(RunGui)
#include "run_gui.moc"
