// The four report tabs of the console driven as the teacher uses them, on a small school written
// through the storage engine: what the grids show, what the buttons and the menu do to the
// files, and what a pupil client recording meanwhile changes.
#include <QBuffer>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "desk/frame/console.h"
#include "desk/frame/tmain.h"
#include "desk/frame/tstart.h"
#include "desk/model/tdata.h"
#include "desk/reports/class_results_tab.h"
#include "desk/reports/matrix_report_tab.h"
#include "desk/reports/pupil_report_tab.h"
#include "desk/reports/question_report_tab.h"
#include "desk/reports/report_tab.h"
#include "shared/settings.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/db_image.h"
#include "shared/ui/db_lookup.h"
#include "shared/ui/message_box.h"
#include "tests/desk/report_school.h"
#include "tests/gui_support.h"

using gui_test::ModalDriver;
using gui_test::PrivateSettings;
using report_test::Line;

namespace {

// These tests run as a Russian school machine does; dates show as DD.MM.YYYY under any locale.
const bool kRussianLocale = [] { return qputenv("LC_ALL", "ru_RU.UTF-8"); }();

// BMP keeps pixels without loss, so a test can compare a pixel of the shown picture with the very
// colour passed in, as the matrix test does at (3, 3), which lies inside the 12 by 8 image. The
// result is binary and may hold zero bytes, which std::string carries unharmed.
std::string bitmap(QColor colour) {
  QImage img(12, 8, QImage::Format_RGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "BMP");
  return bytes.toStdString();
}

// Class 5А (pupils 1 and 2) takes topic 1 of five questions, question 4 with a picture; pupil 3
// of 5Б took it too; topic 2 has one attempt. Attempt 4's lines are the last rows of koment.
void school(report_test::ReportSchool& s) {
  s.klassNamed(1, 5, "А");
  s.klassNamed(2, 5, "Б");
  // Keys run against the alphabet: pupil 1 sorts after pupil 2. A list ordered by name therefore
  // starts with Абрамов, and a list left in key order fails the tests.
  s.pupil(1, 1, "Яковлева Мария");
  s.pupil(2, 1, "Абрамов Олег");
  s.pupil(3, 2, "Борисов Иван");
  s.tema(1, "Дроби");
  s.tema(2, "Проценты");
  // Topic 1's questions go in first and in order, so question n is also record n of questions.dbf.
  // The matrix test reads records 2, 3 and 4 on that ground; adding a question before this loop
  // would shift them.
  for (int q = 1; q <= 5; ++q) {
    s.question(1, q, "Вопрос " + std::to_string(q) + " о дробях",
               q == 4 ? bitmap(Qt::red) : std::string());
  }
  s.question(2, 1, "Сколько процентов?");
  // The assignment is topic 1 for class 1 (5А), so the class results list holds attempts 1, 2 and
  // 5.
  s.zadacha(1, 1);
  s.attempt(1, 1, 1,
            {{1, true, 1, "", 10},
             {2, false, 3, "", 20},
             {3, false, std::nullopt, "семь", 30},
             {4, true, 2, "", 40},
             {5, true, 1, "", 50}});
  // One right of two: grade 1 + 1 % 5 = 2, nt 1, nf 1, kp 3. This is the full row the first test
  // expects at the top of the list.
  s.attempt(2, 2, 1, {{1, false, 2, "", 5}, {2, true, 1, "", 6}});
  // Attempt 3 belongs to the other class and attempt 4 to the other topic, so both must stay out
  // of a report on 5А at topic 1.
  s.attempt(3, 3, 1, {{1, true, 1, "", 7}});
  s.attempt(4, 2, 2, {{1, true, 1, "", 8}});
  s.attempt(5, 1, 1, {{1, true, 1, "", 11}, {2, true, 2, "", 12}, {3, true, 1, "", 13}});
}

// The texts a data-aware grid shows, row by row.
std::vector<QStringList> shown(kui::DbGrid* g) {
  // Cells are read through the model's display text, so numbers, dates and logicals compare as the
  // teacher sees them, and a blank field gives an empty string. A grid without rows gives an empty
  // vector.
  std::vector<QStringList> rows;
  QAbstractItemModel* m = g->model();
  for (int r = 0; r < m->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < m->columnCount(); ++c) cells << m->index(r, c).data().toString();
    rows.push_back(cells);
  }
  return rows;
}

// The console started on the school and its main window up, on the reports page.
struct Desk {
  // Members are destroyed in reverse order, so the console goes before the school and the settings
  // it was started on. Keep c below env and s.
  PrivateSettings env;
  report_test::ReportSchool s;
  std::unique_ptr<desk::Console> c;
  // d and main are borrowed from the console that c owns. They are null until start() has made it,
  // so a test must not touch them before.
  desk::Tdata* d = nullptr;
  desk::Tmain* main = nullptr;

  // Writes the files and the settings first and makes the Console after, so it finds the database
  // directory in place. Returns false when a wait runs out; callers wrap it in QVERIFY, because
  // the tabs cannot be used after a failed start. Records a test adds to s before this call come
  // ahead of the school's own.
  bool start() {
    school(s);
    settings::setValue(settings::kDatabaseDir, QString::fromStdString(s.dir()));
    settings::setValue(settings::kArchiverDir, "/opt/rar/");
    settings::setValue(settings::kArchiveDir, "/archives/");
    c = std::make_unique<desk::Console>();
    d = c->data.get();
    main = c->main.get();
    c->start->show();
    // The begin button is pressed once the start window has logged its two lines; the wait keeps
    // the event loop running meanwhile.
    if (!QTest::qWaitFor([&] { return c->start->logLines().size() == 2; })) return false;
    c->start->bBeginClick();
    // The tests move keyboard focus, and focus events reach a widget only in an active window, so
    // being shown is not enough here.
    if (!QTest::qWaitFor([&] { return main->activations() == 1 && main->isActiveWindow(); })) {
      return false;
    }
    main->pc1->setCurrentIndex(desk::Tmain::Otchety);
    return true;
  }
  template <typename Tab>
  Tab* tab() {
    // Finds the tab by its class, so it relies on the window holding one of that type; gives null
    // when there is none.
    return main->findChild<Tab*>();
  }
  // Keys come in record order, one for each answer line, so attempt 1 with five lines shows up as
  // five ones. Deleted records are left out, which is how the tests see a deletion.
  std::vector<int64_t> komentKeys() const { return s.column("koment.dbf", "idkom"); }
  std::vector<int64_t> answerKeys() const { return s.column("answer.dbf", "idans"); }
};

// Compared both with the grid's headers and with the heading line "by-class" prints, so a changed
// title has to change in both places.
const QStringList kAttemptTitles = {"ФИО", "Оценка", "Дата", "КП", "КН", "КП"};

}  // namespace

// Qt Test runs the private slots in the order declared. Each test starts a Desk of its own on a
// fresh school, so what one deletes or edits does not reach the next.
class ReportsGui : public QObject {
  Q_OBJECT

 private slots:
  void attemptListOpensOnFocusEntryAndFollowsTheCurrentRow();
  void deletingAttempts();
  void attemptOfAPupilClientAppearsAfterRefresh();
  void reportByQuestions();
  void engineErrorsAreShownAndTheGridKeepsItsReport();
  void reportByPupil();
  // The _data suffix makes this the table of rows for the slot of the same name; Qt Test does not
  // run it as a test itself.
  void pupilStaysChosenAcrossRuns_data();
  void pupilStaysChosenAcrossRuns();
  void matrixFillsAndShowsTheQuestionOfAColumn();
  void matrixSecondFillLeavesNothingOfTheFirst();
  void commandLinePrintsWhatTheTabsShow();
};

void ReportsGui::attemptListOpensOnFocusEntryAndFollowsTheCurrentRow() {
  // The value is set while statics are initialised, before the application object exists, and is
  // false if the environment could not be changed. The dates expected below depend on it.
  QVERIFY(kRussianLocale);
  Desk k;
  QVERIFY(k.start());
  auto* tab = k.tab<desk::ClassResultsTab>();
  QVERIFY(tab);
  QCOMPARE(k.main->pc2->currentIndex(), int(desk::Tmain::PoKlassu));
  // Showing the page is not enough to open the list: the query is still closed and the grid empty,
  // though its titles are already there.
  QVERIFY(!k.d->qOcenki.isOpen());
  QCOMPARE(tab->DBGrid14->model()->rowCount(), 0);
  QStringList titles;
  for (int c = 0; c < kAttemptTitles.size(); ++c) {
    titles << tab->DBGrid14->model()->headerData(c, Qt::Horizontal).toString();
  }
  QCOMPARE(titles, kAttemptTitles);

  tab->DBGrid14->setFocus();
  QTRY_VERIFY(k.d->qOcenki.isOpen());
  const std::vector<QStringList> attempts = {
      {"Абрамов Олег", "2", "07.03.2024", "1", "1", "3"},
  };
  // Three rows in name order: attempt 2, then attempts 1 and 5 of Яковлева.
  QCOMPARE(shown(tab->DBGrid14).size(), size_t(3));
  QCOMPARE(shown(tab->DBGrid14)[0], attempts[0]);
  QCOMPARE(shown(tab->DBGrid14)[1][0], QString("Яковлева Мария"));
  QCOMPARE(shown(tab->DBGrid6),
           (std::vector<QStringList>{{"1", "False", "2", "", "5"}, {"2", "True", "1", "", "6"}}));

  // The keyboard moves the attempt, and the answer lines follow at every step.
  QTest::keyClick(tab->DBGrid14, Qt::Key_Down);
  // Row 1 is attempt 1 with five lines and row 2 is attempt 5 with three, so the line counts tell
  // which attempt the lower grid follows.
  QCOMPARE(k.d->qOcenki.currentIndex(), 1);
  QCOMPARE(shown(tab->DBGrid6).size(), size_t(5));
  QCOMPARE(shown(tab->DBGrid6)[2], (QStringList{"3", "False", "", "семь", "30"}));
  QTest::keyClick(tab->DBGrid14, Qt::Key_Down);
  QCOMPARE(shown(tab->DBGrid6).size(), size_t(3));

  // Leaving the tab set for another widget of the window closes the list.
  k.main->pc1->setFocus();
  QTRY_VERIFY(!k.d->qOcenki.isOpen());
  // The button lies in the tab as well, so focus on it reopens the list just as focus on the grid
  // does. The list starts at its first row again, not at row 2 where it was closed.
  tab->Button1->setFocus();
  QTRY_VERIFY(k.d->qOcenki.isOpen());
  QCOMPARE(k.d->qOcenki.currentIndex(), 0);
}

void ReportsGui::deletingAttempts() {
  Desk k;
  QVERIFY(k.start());
  ModalDriver modal;
  auto* tab = k.tab<desk::ClassResultsTab>();
  QCOMPARE(tab->popMenu->actions(), QList<QAction*>{tab->N1});
  QCOMPARE(tab->N1->text(), QString("Удалить запись"));
  tab->DBGrid14->setFocus();
  QTRY_VERIFY(k.d->qOcenki.isOpen());

  // Attempt 5 (Яковлева's second, row 2): its lines are the last rows of koment. The question
  // names the attempt; "Нет", its default, deletes nothing.
  tab->DBGrid14->selectRow(2);
  QCOMPARE(k.d->qOcenki.asInteger("IDANS"), 5);
  const QString asked = "Удалить попытку: Яковлева Мария, 07.03.2024, оценка 4?";
  // "No" goes first, while the attempt is still there; after it the files must be untouched and
  // the current row unmoved, so that the second pass asks about the same attempt.
  for (bool yes : {false, true}) {
    // The handler is set before the menu item is triggered, since the box holds trigger() until it
    // is answered. A failed check in here returns from the lambda alone, not from the test.
    modal.expect([yes](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      QVERIFY(box);
      QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
      gui_test::press(w, yes ? QMessageBox::Yes : QMessageBox::No);
    });
    tab->N1->trigger();
    QCOMPARE(modal.texts.back(), asked);
    if (!yes) {
      QCOMPARE(k.answerKeys(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
      QCOMPARE(k.komentKeys().size(), size_t(12));
      QCOMPARE(k.d->qOcenki.asInteger("IDANS"), 5);
    }
  }
  QCOMPARE(k.answerKeys(), (std::vector<int64_t>{1, 2, 3, 4}));
  // The three lines of attempt 5 are gone with it, 12 rows becoming 9, and the other attempts keep
  // theirs.
  QCOMPARE(k.komentKeys(), (std::vector<int64_t>{1, 1, 1, 1, 1, 2, 2, 3, 4}));
  QCOMPARE(shown(tab->DBGrid14).size(), size_t(2));
  // After the deletion the list stands on its first row, attempt 2, and the lower grid shows that
  // attempt's two lines.
  QCOMPARE(k.d->qOcenki.currentIndex(), 0);
  QCOMPARE(shown(tab->DBGrid6).size(), size_t(2));

  // The only attempt at topic 2.
  k.d->tZadacha.edit();
  k.d->tZadacha.setInteger("tema", 2);
  k.d->tZadacha.post();
  QTest::mouseClick(tab->Button1, Qt::LeftButton);
  QCOMPARE(shown(tab->DBGrid14).size(), size_t(1));
  modal.expect([](QWidget* w) { gui_test::press(w, QMessageBox::Yes); });
  tab->N1->trigger();
  QCOMPARE(modal.texts.back(), QString("Удалить попытку: Абрамов Олег, 07.03.2024, оценка 2?"));
  QCOMPARE(tab->DBGrid14->model()->rowCount(), 0);
  QCOMPARE(tab->DBGrid6->model()->rowCount(), 0);
  QCOMPARE(k.answerKeys(), (std::vector<int64_t>{1, 2, 3}));
  QCOMPARE(k.komentKeys(), (std::vector<int64_t>{1, 1, 1, 1, 1, 2, 2, 3}));

  // Over the empty grid: nothing is asked, nothing is deleted.
  tab->N1->trigger();
  QCOMPARE(k.answerKeys(), (std::vector<int64_t>{1, 2, 3}));
  QCOMPARE(k.komentKeys(), (std::vector<int64_t>{1, 1, 1, 1, 1, 2, 2, 3}));
  // Two boxes from the loop and one for topic 2; the trigger over the empty grid added none.
  QCOMPARE(modal.seen(), 3);
}

void ReportsGui::attemptOfAPupilClientAppearsAfterRefresh() {
#ifndef PUPIL_RECORD_CLIENT
  // Without the client program the test is reported as skipped, so a build lacking it does not
  // count as a pass.
  QSKIP("the pupil client of the tests is not built");
#else
  Desk k;
  QVERIFY(k.start());
  auto* tab = k.tab<desk::ClassResultsTab>();
  tab->DBGrid14->setFocus();
  QTRY_VERIFY(k.d->qOcenki.isOpen());
  QCOMPARE(tab->DBGrid14->model()->rowCount(), 3);

  const std::string go = k.s.tmp.file("go");
  testing_support::writeFile(go, "");
  // run() gives back the exit code and the output, so the client has finished recording by the
  // next line. It prints the key of its new attempt: 6, one above the school's last.
  auto r = testing_support::run({PUPIL_RECORD_CLIENT, k.s.dir(), "2", go});
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(QByteArray::fromStdString(r.out).trimmed(), QByteArray("6"));
  // Lets the event loop turn, so that a grid refreshing by itself would have the chance to show
  // it.
  QTest::qWait(20);
  QCOMPARE(tab->DBGrid14->model()->rowCount(), 3);  // a snapshot until refreshed

  QTest::mouseClick(tab->Button1, Qt::LeftButton);
  QCOMPARE(tab->DBGrid14->model()->rowCount(), 4);
  // The new attempt sorts into row 1 instead of landing at the end, hence the check of its key
  // before its lines are counted.
  tab->DBGrid14->selectRow(1);
  QCOMPARE(k.d->qOcenki.asInteger("IDANS"), 6);
  QCOMPARE(tab->DBGrid6->model()->rowCount(), 30);
  QCOMPARE(shown(tab->DBGrid6)[0], (QStringList{"1", "True", "1", "p2", "1"}));
#endif
}

void ReportsGui::reportByQuestions() {
  Desk k;
  QVERIFY(k.start());
  k.main->pc2->setCurrentIndex(desk::Tmain::PoVoprosam);
  auto* tab = k.tab<desk::QuestionReportTab>();
  QCOMPARE(tab->sgTema->gridRows(), 3);
  QCOMPARE(tab->sgTema->gridColumns(), 4);
  // Class 5Б and topic 1 through the choosers: pupil 3's one line.
  tab->cbKlass->choose(1);
  QCOMPARE(k.d->tKlass.asInteger("IDKLASS"), 2);
  tab->cbTema->choose(0);
  QTest::mouseClick(tab->Button4, Qt::LeftButton);
  // Row 0 of the grid is kept for headings, so one question makes two rows.
  QCOMPARE(tab->sgTema->gridRows(), 2);
  QCOMPARE(tab->sgTema->text(1, 1), QString("Вопрос 1 о дробях"));
  QCOMPARE(tab->sgTema->text(1, 2), QString("100%"));

  tab->cbKlass->choose(0);  // 5А: attempts 1, 2 and 5
  // A double click on the grid runs the same report as Button4.
  tab->sgTemaDblClick();
  // Share of right answers and mean time over the attempts that have the question. Question 1: two
  // of three right is 67%, and (10 + 5 + 11) / 3 = 8.67 shows as 9c. Question 3 is missing from
  // attempt 2: one of two is 50%, and (30 + 13) / 2 = 21.5 rounds up to 22c.
  const QStringList expected[] = {{"1", "Вопрос 1 о дробях", "67%", "9c"},
                                  {"2", "Вопрос 2 о дробях", "67%", "13c"},
                                  {"3", "Вопрос 3 о дробях", "50%", "22c"},
                                  {"4", "Вопрос 4 о дробях", "100%", "40c"},
                                  {"5", "Вопрос 5 о дробях", "100%", "50c"}};
  QCOMPARE(tab->sgTema->gridRows(), 6);
  for (int r = 0; r < 5; ++r) {
    QStringList row;
    for (int c = 0; c < 4; ++c) row << tab->sgTema->text(r + 1, c);
    QCOMPARE(row, expected[r]);
  }
  QCOMPARE(tab->sgTema->text(0, 1), QString());

  // Topic 2 in class 5А: one question, nothing left of the report before.
  tab->cbTema->choose(1);
  QTest::mouseClick(tab->Button4, Qt::LeftButton);
  QCOMPARE(tab->sgTema->gridRows(), 2);
  QStringList only;
  for (int c = 0; c < 4; ++c) only << tab->sgTema->text(1, c);
  QCOMPARE(only, (QStringList{"1", "Сколько процентов?", "100%", "8c"}));
  // Row 2 held a question of the former report; it now lies past the end of the grid and must read
  // as empty.
  QCOMPARE(tab->sgTema->text(2, 1), QString());
}

// An engine error is shown with the engine's message, and the grid keeps what it held.
void ReportsGui::engineErrorsAreShownAndTheGridKeepsItsReport() {
  Desk k;
  QVERIFY(k.start());
  ModalDriver modal;
  modal.acceptBoxes();
  k.main->pc2->setCurrentIndex(desk::Tmain::PoVoprosam);
  auto* tab = k.tab<desk::QuestionReportTab>();
  tab->cbKlass->choose(0);
  tab->cbTema->choose(0);
  // A first good report fills the grid, so that there is something to keep when the next one
  // fails.
  tab->sgTemaDblClick();
  QCOMPARE(tab->sgTema->gridRows(), 6);
  // Taking the answer lines away makes the next run fail inside the engine, while questions,
  // classes and topics can still be read.
  QVERIFY(QFile::remove(QString::fromStdString(k.s.dir() + "koment.dbf")));
  tab->sgTemaDblClick();
  QCOMPARE(modal.seen(), 1);
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  QVERIFY2(modal.texts.back().contains("koment", Qt::CaseInsensitive),
           qPrintable(modal.texts.back()));
  // Both the size and the last row are checked: a grid cleared or half rewritten before the error
  // would fail one of them.
  QCOMPARE(tab->sgTema->gridRows(), 6);
  QCOMPARE(tab->sgTema->text(5, 2), QString("100%"));
}

void ReportsGui::reportByPupil() {
  Desk k;
  QVERIFY(k.start());
  ModalDriver modal;
  modal.acceptBoxes();
  k.main->pc2->setCurrentIndex(desk::Tmain::PoUcheniku);
  auto* tab = k.tab<desk::PupilReportTab>();
  QVERIFY(!tab->DBGrid7->horizontalHeader()->isVisible());
  // With no class chosen the button ends in an information box and the query is not opened.
  QTest::mouseClick(tab->Button5, Qt::LeftButton);
  QCOMPARE(modal.seen(), 1);
  QCOMPARE(modal.names.back(), QString(kui::kInformationBox));
  QCOMPARE(modal.texts.back(), desk::PupilReportTab::kChooseClass);
  QVERIFY(!k.d->qOtoPupil.isOpen());
  QCOMPARE(tab->DBGrid7->model()->rowCount(), 0);

  // The signal is emitted by hand in place of the teacher's pick, for a combo box does not send
  // activated when code sets its entry. It fills the pupil chooser with the class, in name order.
  emit tab->DBLookupComboBox2->activated(0);
  QStringList pupils;
  for (int i = 0; i < tab->cbPupilP->count(); ++i) pupils << tab->cbPupilP->itemText(i);
  QCOMPARE(pupils, (QStringList{"Абрамов Олег", "Яковлева Мария"}));
  tab->cbPupilP->choose(1);
  tab->cbTemaP->choose(0);
  QTest::mouseClick(tab->Button5, Qt::LeftButton);
  // Still the one box from before: with class, pupil and topic chosen, nothing is asked or
  // reported.
  QCOMPARE(modal.seen(), 1);
  const auto rows = shown(tab->DBGrid7);
  QCOMPARE(rows.size(), size_t(8));  // two attempts: questions 1 to 3 twice, 4 and 5 once
  // Lines are ordered by question number across attempts, so question 1 of both attempts comes
  // first and question 5, answered once, comes last.
  QCOMPARE(rows[0][0], QString("1"));
  QCOMPARE(rows[1][0], QString("1"));
  QCOMPARE(rows[7], (QStringList{"5", "Вопрос 5 о дробях", "True", "1", "", "50"}));

  // Choosing another class replaces the pupil list instead of adding to it.
  emit tab->DBLookupComboBox2->activated(1);
  QCOMPARE(tab->cbPupilP->count(), 1);
  QCOMPARE(tab->cbPupilP->itemText(0), QString("Борисов Иван"));

  // Leaving the tab empties the grid; coming back shows it empty.
  k.main->pc2->setCurrentIndex(desk::Tmain::VseSrazu);
  QVERIFY(!k.d->qOtoPupil.isOpen());
  k.main->pc2->setCurrentIndex(desk::Tmain::PoUcheniku);
  QCOMPARE(tab->DBGrid7->model()->rowCount(), 0);
}

// "Выполнить" reopens the pupil list; the chooser keeps the pupil reported on, so a second run
// reports on the same pupil.
void ReportsGui::pupilStaysChosenAcrossRuns_data() {
  QTest::addColumn<int>("entry");  // of "Абрамов Олег", "Яковлева Мария"
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("lines");
  // Two lines, not three: Абрамов's attempt at topic 2 must not be counted. The second row matters
  // most, because a chooser that fell back to its first entry would still pass this one.
  QTest::newRow("the first pupil") << 0 << "Абрамов Олег" << 2;
  QTest::newRow("the second pupil") << 1 << "Яковлева Мария" << 8;
}

void ReportsGui::pupilStaysChosenAcrossRuns() {
  QFETCH(int, entry);
  QFETCH(QString, name);
  QFETCH(int, lines);
  Desk k;
  QVERIFY(k.start());
  k.main->pc2->setCurrentIndex(desk::Tmain::PoUcheniku);
  auto* tab = k.tab<desk::PupilReportTab>();
  emit tab->DBLookupComboBox2->activated(0);
  tab->cbPupilP->choose(entry);
  tab->cbTemaP->choose(0);
  for (int run = 0; run < 2; ++run) {
    QTest::mouseClick(tab->Button5, Qt::LeftButton);
    // The text in the chooser, the current record of the pupil query and the number of lines are
    // compared together, since the chooser could show one pupil while the report reads another.
    QCOMPARE(tab->cbPupilP->currentText(), name);
    QCOMPARE(QString::fromStdString(k.d->qPupil.asText("FIO")), name);
    QCOMPARE(shown(tab->DBGrid7).size(), size_t(lines));
  }
}

void ReportsGui::matrixFillsAndShowsTheQuestionOfAColumn() {
  Desk k;
  QVERIFY(k.start());
  k.main->pc2->setCurrentIndex(desk::Tmain::VseSrazu);
  auto* tab = k.tab<desk::MatrixReportTab>();
  QCOMPARE(tab->sgQuik->gridRows(), 20);
  QCOMPARE(tab->sgQuik->gridColumns(), 50);
  QTest::mouseClick(tab->bCreatQuik, Qt::LeftButton);
  // Three attempts need 4 rows and 7 columns, yet the grid does not shrink below 20 by 50.
  QCOMPARE(tab->sgQuik->gridRows(), 20);
  QCOMPARE(tab->sgQuik->gridColumns(), 50);
  auto row = [&](int r, int columns) {
    QStringList cells;
    for (int c = 0; c < columns; ++c) cells << tab->sgQuik->text(r, c);
    return cells;
  };
  // Column 0 is the ordinal and column 1 the name, so question q stands in column q + 1. A right
  // answer shows as "1" and a wrong one as "0" with the chosen answer in brackets: attempt 1 chose
  // 3 at question 2, giving "0 (3)", and left question 3 blank, giving "0 (0)". A question without
  // a line stays empty.
  QCOMPARE(row(0, 8), (QStringList{"", "", "1", "2", "3", "4", "5", ""}));
  QCOMPARE(row(1, 8), (QStringList{"1", "Абрамов Олег", "0 (2)", "1", "", "", "", ""}));
  QCOMPARE(row(2, 8), (QStringList{"2", "Яковлева Мария", "1", "0 (3)", "0 (0)", "1", "1", ""}));
  QCOMPARE(row(3, 8), (QStringList{"3", "Яковлева Мария", "1", "1", "1", "", "", ""}));
  QCOMPARE(row(4, 3), (QStringList{"", "", ""}));

  // Column 5 shows question 4 with its picture and answers; a change is kept on leaving it.
  tab->sgQuik->setCurrentCell(1, 5);
  QCOMPARE(tab->DBMemo1->toPlainText(), QString("Вопрос 4 о дробях"));
  QCOMPARE(tab->DBEdit[0]->text(), QString("ответ 1 на 4"));
  QCOMPARE(tab->DBEdit[4]->text(), QString("ответ 5 на 4"));
  QVERIFY(!tab->DBImage2->image().isNull());
  QCOMPARE(tab->DBImage2->image().pixelColor(3, 3), QColor(Qt::red));
  // The edit is typed and focus goes back to the grid before the column changes, as it would with
  // a real click.
  tab->DBEdit[1]->setFocus();
  QTest::keyClicks(tab->DBEdit[1], " (ok)");
  tab->sgQuik->setFocus();
  tab->sgQuik->setCurrentCell(1, 2);
  QCOMPARE(tab->DBMemo1->toPlainText(), QString("Вопрос 1 о дробях"));
  QVERIFY(tab->DBImage2->image().isNull());
  // Read through a table opened here, so the check is on what reached the file and not on what the
  // console holds. Record 3 is the neighbour that must not have been touched.
  auto questions = xbase::Table::open(k.s.dir(), "questions.dbf");
  QCOMPARE(QString::fromStdString(questions->read(4).text(questions->requireField("ans2"))),
           QString("ответ 2 на 4 (ok)"));
  QCOMPARE(QString::fromStdString(questions->read(3).text(questions->requireField("ans2"))),
           QString("ответ 2 на 3"));

  // A change left in the panel is stored when the tab is left.
  tab->sgQuik->setCurrentCell(1, 3);
  tab->DBEdit[0]->setFocus();
  QTest::keyClicks(tab->DBEdit[0], "!");
  k.main->pc2->setCurrentIndex(desk::Tmain::PoKlassu);
  // Opened anew after the tab was left, so that the stored change is what gets read; column 3 was
  // question 2, which is record 2.
  questions = xbase::Table::open(k.s.dir(), "questions.dbf");
  QCOMPARE(QString::fromStdString(questions->read(2).text(questions->requireField("ans1"))),
           QString("ответ 1 на 2!"));
  k.main->pc2->setCurrentIndex(desk::Tmain::VseSrazu);

  // The fixed columns select no question.
  tab->sgQuik->setCurrentCell(2, 1);
  QCOMPARE(k.d->tQuestionQuik.filter(), std::string("nquest=2 and id_tema=1"));
  QCOMPARE(tab->DBMemo1->toPlainText(), QString("Вопрос 2 о дробях"));

  // A column with no question of that number leaves the panel empty.
  tab->sgQuik->setCurrentCell(1, 30);
  QCOMPARE(tab->DBMemo1->toPlainText(), QString());
  QCOMPARE(k.d->tQuestionQuik.filter(), std::string("nquest=29 and id_tema=1"));
}

void ReportsGui::matrixSecondFillLeavesNothingOfTheFirst() {
  Desk k;
  // Twenty-four attempts of 60 lines each: more rows and columns than the least grid.
  for (int a = 0; a < 24; ++a) {
    std::vector<Line> lines;
    for (int q = 1; q <= 60; ++q) lines.push_back({q, q % 2 == 0, q % 5});
    k.s.attempt(100 + a, 1 + a % 2, 1, lines);
  }
  QVERIFY(k.start());
  k.main->pc2->setCurrentIndex(desk::Tmain::VseSrazu);
  auto* tab = k.tab<desk::MatrixReportTab>();
  tab->bCreatQuikClick();
  // 24 + 3 attempts and the heading make 28 rows; 60 questions and the two fixed columns make 62
  // columns. The topic has just five questions on file, so the columns follow the answer lines and
  // not the question table.
  QCOMPARE(tab->sgQuik->gridRows(), 28);
  QCOMPARE(tab->sgQuik->gridColumns(), 62);
  int longest = 0;
  // Question 60 is even and so answered right, and it stands in column 61. The school's three
  // short attempts have no mark there.
  for (int r = 1; r < 28; ++r) longest += tab->sgQuik->text(r, 61) == "1";
  QCOMPARE(longest, 24);
  QCOMPARE(tab->sgQuik->text(0, 61), QString("60"));

  {
    auto answer = xbase::Table::open(k.s.dir(), "answer.dbf");
    // Record numbers start at 1 and the last one counts too. Deleting marks the record and leaves
    // its number, so the loop can go on over marked records. The answer lines stay in koment and
    // must not appear without their attempt.
    for (uint32_t rec = 1; rec <= answer->recordCount(); ++rec) {
      if (answer->read(rec).integer(answer->requireField("idans")) >= 100) {
        answer->setDeleted(rec, true);
      }
    }
  }
  tab->bCreatQuikClick();
  QCOMPARE(tab->sgQuik->gridRows(), 20);
  QCOMPARE(tab->sgQuik->gridColumns(), 50);
  // Counts over the whole grid, so a cell left anywhere from the larger first fill breaks the
  // total.
  int filled = 0;
  for (int r = 0; r < 20; ++r) {
    for (int c = 0; c < 50; ++c) filled += !tab->sgQuik->text(r, c).isEmpty();
  }
  // Three attempts: 3 ordinals, 3 names, 5 question numbers and 2 + 5 + 3 marks.
  QCOMPARE(filled, 3 + 3 + 5 + 10);
}

// "kvestar-db report" prints the cells the tabs show (the cells of CSV lines without quotes).
void ReportsGui::commandLinePrintsWhatTheTabsShow() {
  Desk k;
  QVERIFY(k.start());
  auto csv = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {testing_support::dbTool(), "report"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testing_support::run(argv);
    std::vector<QStringList> rows;
    // Blank lines are dropped but empty cells within a line are kept; without them a blank answer
    // would shift the cells after it.
    for (const QString& line : QString::fromStdString(r.out).split("\r\n", Qt::SkipEmptyParts)) {
      rows.push_back(line.split(','));
    }
    return rows;
  };
  auto* byClass = k.tab<desk::ClassResultsTab>();
  byClass->DBGrid14->setFocus();
  QTRY_VERIFY(k.d->qOcenki.isOpen());
  {
    // The first attempt of the list claims more questions than it has lines: unfinished.
    const int64_t first = k.d->qOcenki.asInteger("IDANS");
    auto answer = xbase::Table::open(k.s.dir(), "answer.dbf");
    for (uint32_t n = 1; n <= answer->recordCount(); ++n) {
      xbase::Record r = answer->read(n);
      if (r.integer(answer->requireField("idans")) != first) continue;
      // For attempt 2 this makes nf 6 beside nt 1: seven questions claimed against two stored
      // lines. In the grid its grade gives way to a note.
      r.setInteger(answer->requireField("nf"), r.integer(answer->requireField("nf")) + 5);
      answer->update(r);
    }
  }
  // The list is a snapshot, so it has to be refreshed before the change on file shows.
  byClass->Button1Click();
  QCOMPARE(shown(byClass->DBGrid14)[0].value(1), QString("не дописана"));
  QCOMPARE(shown(byClass->DBGrid14)[1].value(1), QString("4"));
  std::vector<QStringList> shownByClass = {kAttemptTitles};
  for (const QStringList& row : shown(byClass->DBGrid14)) shownByClass.push_back(row);
  QCOMPARE(csv({"by-class", k.s.dir()}), shownByClass);
  // Row 1 is attempt 1, the same one the command line is asked for by idans=1.
  byClass->DBGrid14->selectRow(1);
  std::vector<QStringList> shownLines = {{"№", "Верность", "Ответ1", "Ответ2", "Время"}};
  for (const QStringList& row : shown(byClass->DBGrid6)) shownLines.push_back(row);
  QCOMPARE(csv({"attempt", k.s.dir(), "--param", "idans=1"}), shownLines);

  k.main->pc2->setCurrentIndex(desk::Tmain::VseSrazu);
  auto* matrix = k.tab<desk::MatrixReportTab>();
  matrix->bCreatQuikClick();
  const auto printed = csv({"matrix", k.s.dir()});
  // The heading and three attempts; the unfinished one keeps its row in the matrix.
  QCOMPARE(printed.size(), size_t(4));
  for (int r = 0; r < matrix->sgQuik->gridRows(); ++r) {
    for (int c = 0; c < matrix->sgQuik->gridColumns(); ++c) {
      // The row is tested first, because printed[r] may not be read past its end. Grid cells
      // beyond the printed ones must be empty, so the tab can show nothing the command leaves out.
      const bool inside = r < int(printed.size()) && c < printed[r].size();
      QCOMPARE(matrix->sgQuik->text(r, c), inside ? printed[r][c] : QString());
    }
  }
}

// Supplies main() with the application object and runs the slots. The .moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(ReportsGui)
#include "reports_gui.moc"
