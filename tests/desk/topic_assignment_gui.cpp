// The topic list of "Темы" and the page "Задачи" driven as the teacher uses them, in the real
// main window over a school database of its own; every expectation is read back from the files.
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "desk/content/assignment.h"
#include "desk/content/assignment_page.h"
#include "desk/content/question_page.h"
#include "desk/content/topic_exchange.h"
#include "desk/content/topic_exchange_page.h"
#include "desk/content/topic_page.h"
#include "desk/reports/matrix_report_tab.h"
#include "desk/reports/report_tab.h"
#include "desk/reports/topic_tab.h"
#include "shared/ui/db_lookup.h"
#include "tests/desk/content_support.h"
#include "tests/gui_support.h"

using content_test::click;
using content_test::clickRow;
using content_test::column;
using content_test::Desk;
using content_test::School;
using content_test::type;
using desk::Tmain;
using gui_test::ModalDriver;
using kui::DbNavigator;

// Most tests fill the tables of a School, open a Desk over them and call begin(); what was stored
// is then read from the files through the school, not from the console's cursors. A slot ending in
// _data supplies the rows that QTest feeds one by one to the slot of the same name, so each row
// runs on a fresh school and console.
class TopicAssignmentGui : public QObject {
  Q_OBJECT

 private slots:
  void topicKeysCountUpAndAreGivenAgainAfterDeletingTheLargest();
  void typingIntoTheTopicGridChangesNothingUntilEdit_data();
  void typingIntoTheTopicGridChangesNothingUntilEdit();
  void deletingATopicLeavesItsQuestions();
  void topicListAsTheTeacherSeesIt();
  void setAssignmentTwiceKeepsOneRow_data();
  void setAssignmentTwiceKeepsOneRow();
  void assignmentEditsTheFirstOfSeveralRows();
  void restartShowsTheFirstModeWhateverIsStored();
  void reportTabsListTopicsAndQuestionsPostedSince_data();
  void reportTabsListTopicsAndQuestionsPostedSince();
  void exchangeGridsShowTopicNamesWhole_data();
  void exchangeGridsShowTopicNamesWhole();
  void firstPageIsFilledAndHighlightsTheAssignment_data();
  void firstPageIsFilledAndHighlightsTheAssignment();
  void newTopicTakesWhatIsTypedAfterPlus_data();
  void newTopicTakesWhatIsTypedAfterPlus();
  void topicCopyKeepsTheNumbersOfItsQuestions_data();
  void topicCopyKeepsTheNumbersOfItsQuestions();
};

// A new key is one more than the largest still present. With 1 to 4 stored and 4 deleted, the next
// topic gets 4 again, so a key is not unique over time.
void TopicAssignmentGui::topicKeysCountUpAndAreGivenAgainAfterDeletingTheLargest() {
  School school;
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::TopicPage>(Tmain::Temy);
  QVERIFY(page);
  for (const char* title : {"Дроби", "Проценты", "Уравнения", "Графики"})
    content_test::enterTopic(page, title);
  QCOMPARE(school.numbers("tema.dbf", "idtema"), (QStringList{"1", "2", "3", "4"}));
  QCOMPARE(school.texts("tema.dbf", "name"),
           (QStringList{"Дроби", "Проценты", "Уравнения", "Графики"}));

  // The question editor's chooser lists the posted topics.
  auto* questions = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  // The question page has its own grid of topics, so this checks that posting on one page reaches
  // the other.
  QCOMPARE(column(questions->DBGrid2, 1).size(), 4);
  QCOMPARE(column(questions->DBGrid2, 1).last(), QString("Графики"));

  page = desk.show<desk::TopicPage>(Tmain::Temy);
  clickRow(page->DBGrid8, 3);
  ModalDriver modal;
  // The answer is queued before the key press because the confirmation is modal and has to be
  // closed while the key press is still being handled.
  modal.expect([](QWidget* w) { gui_test::press(w, QMessageBox::Yes); });
  // Taken before the box opens, since boxClosed() is given this count as its starting point.
  const int before = desk.main().activations();
  QTest::keyClick(page->DBGrid8, Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(modal.seen(), 1);
  QCOMPARE(modal.texts.back(), QString("Delete record?"));
  QVERIFY(desk.boxClosed(before));
  page = desk.show<desk::TopicPage>(Tmain::Temy);
  content_test::enterTopic(page, "Функции");
  // Deleted rows are not listed: four topics were left after one deletion and one addition, and
  // the new one stands last.
  QCOMPARE(school.numbers("tema.dbf", "idtema"), (QStringList{"1", "2", "3", "4"}));
  QCOMPARE(school.texts("tema.dbf", "name").last(), QString("Функции"));
}

void TopicAssignmentGui::typingIntoTheTopicGridChangesNothingUntilEdit_data() {
  QTest::addColumn<bool>("pressEdit");
  QTest::addColumn<QString>("stored");
  QTest::newRow("without edit") << false << "Дроби";
  QTest::newRow("after edit") << true << "Десятичные дроби";
}

// The same keys are sent in both runs, and only the press of the edit button differs. Without it
// the grid must swallow the typing and leave the table out of edit state.
void TopicAssignmentGui::typingIntoTheTopicGridChangesNothingUntilEdit() {
  QFETCH(bool, pressEdit);
  QFETCH(QString, stored);
  School school;
  school.tema(1, "Дроби");
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::TopicPage>(Tmain::Temy);
  if (pressEdit) {
    click(page->DBNavigator4, DbNavigator::Edit);
    // The click on the navigator may leave the focus elsewhere, so the grid is given it back
    // before any key is sent.
    page->DBGrid8->setFocus();
  }
  clickRow(page->DBGrid8, 0);
  QTest::keyClick(page->DBGrid8, Qt::Key_F2);  // the edit key opens nothing either
  // Focus on something other than the grid means that a cell editor is open. Its text is selected
  // first so that the typing replaces the old name and is not added to it.
  if (QApplication::focusWidget() != page->DBGrid8) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  }
  type(QApplication::focusWidget(), "Десятичные дроби");
  content_test::key(page->DBGrid8, Qt::Key_Return);
  // In the run without edit nothing is being edited and there is nothing to post, so the button is
  // pressed only when needed.
  if (desk.data().tTema.isEditing()) click(page->DBNavigator4, DbNavigator::Post);
  QCOMPARE(school.texts("tema.dbf", "name"), QStringList{stored});
  QCOMPARE(desk.data().tTema.isEditing(), false);
}

// Questions are tied to a topic by its key alone. Deleting the topic keeps them, and a later topic
// that gets the same key takes them over.
void TopicAssignmentGui::deletingATopicLeavesItsQuestions() {
  School school;
  school.tema(1, "Дроби");
  school.tema(2, "Проценты");
  school.question(2, 1, "Сколько процентов в целом?");
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::TopicPage>(Tmain::Temy);
  clickRow(page->DBGrid8, 1);
  ModalDriver modal;
  modal.expect([](QWidget* w) { gui_test::press(w, QMessageBox::Yes); });
  const int before = desk.main().activations();
  QTest::keyClick(page->DBGrid8, Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(school.texts("tema.dbf", "name"), QStringList{"Дроби"});
  QVERIFY(desk.boxClosed(before));
  page = desk.show<desk::TopicPage>(Tmain::Temy);
  // The question still carries topic key 2, although no topic has that key now.
  QCOMPARE(school.count("questions.dbf"), 1);

  // A new topic taking the key 2 again shows the question in the editor.
  content_test::enterTopic(page, "Снова проценты");
  auto* questions = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  // Topic 1 is the largest left, so the new topic got key 2 and stands in the second row.
  clickRow(questions->DBGrid2, 1);
  QCOMPARE(questions->deVopros->toPlainText(), QString("Сколько процентов в целом?"));
}

void TopicAssignmentGui::topicListAsTheTeacherSeesIt() {
  School school;
  school.tema(1, "Дроби");
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::TopicPage>(Tmain::Temy);
  QCOMPARE(page->DBGrid8->model()->headerData(0, Qt::Horizontal).toString(),
           QString("Название темы"));
  QCOMPARE(page->DBGrid8->columnWidth(0), 449);
  QVERIFY(page->DBGrid8->verticalHeader()->isHidden());
  // With the button hidden, deletion is done with Ctrl+Delete in the grid, as the tests above do
  // it.
  QVERIFY(page->DBNavigator4->button(DbNavigator::Delete)->isHidden());
  // The room below the list takes the exchange part.
  auto* part = new QPushButton("part");
  page->addExchangePart(part);
  // The part sits in a container of its own, and that container is a direct child of the page. As
  // a child in the widget tree the button is deleted along with the page.
  QCOMPARE(part->parentWidget()->parentWidget(), page);
  QVERIFY(part->parentWidget()->geometry().top() > page->DBNavigator4->geometry().top());
}

// The three numbers are positions on the screen, counted from 0, not keys. The expected class
// names start with the blank with which they are stored.
void TopicAssignmentGui::setAssignmentTwiceKeepsOneRow_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<int>("topicRow");
  QTest::addColumn<int>("classRow");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("className");
  QTest::newRow("mode 1") << 0 << 0 << 0 << "Дроби"
                          << " 5Б";
  QTest::newRow("mode 2") << 1 << 1 << 1 << "Проценты"
                          << " 7А";
  QTest::newRow("mode 3") << 2 << 1 << 0 << "Проценты"
                          << " 5Б";
}

void TopicAssignmentGui::setAssignmentTwiceKeepsOneRow() {
  QFETCH(int, mode);
  QFETCH(int, topicRow);
  QFETCH(int, classRow);
  QFETCH(QString, title);
  QFETCH(QString, className);
  School school;
  // Parallel 7 is stored first on purpose. The grid sorts by parallel, so row 0 is 5Б with key 2
  // and row 1 is 7А with key 1; code that took the row for the key would store the wrong class.
  school.klassNamed(1, 7, "А");
  school.klassNamed(2, 5, "Б");
  school.tema(1, "Дроби");
  school.tema(2, "Проценты");
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::AssignmentPage>(Tmain::Zadachi);
  QVERIFY(page);
  QCOMPARE(school.count("zadacha.dbf"), 0);

  // The first press makes the one row, with the first topic, class and mode.
  QTest::mouseClick(page->BitBtn1, Qt::LeftButton);
  // The table was empty, so this press had to add the row. The next one must find that row and not
  // add a second.
  QCOMPARE(school.count("zadacha.dbf"), 1);
  QCOMPARE(page->DBText1->text(), QString("Дроби"));
  QCOMPARE(page->DBText2->text(), QString(" 5Б"));

  // The second press overwrites it with what is chosen now.
  page->DBLookupListBox2->setCurrentIndex(page->DBLookupListBox2->model()->index(topicRow, 0));
  clickRow(page->DBGrid4, classRow);
  // The click goes near the left edge, onto the round mark. A radio button reacts only on its mark
  // and text, so the middle of a wide one could miss.
  QTest::mouseClick(page->rgRegimItems[mode], Qt::LeftButton, {},
                    QPoint(8, page->rgRegimItems[mode]->height() / 2));
  QCOMPARE(page->itemIndex(), mode);
  // The display texts keep the stored assignment until it is set again.
  QCOMPARE(page->DBText1->text(), QString("Дроби"));
  QTest::mouseClick(page->BitBtn1, Qt::LeftButton);

  QCOMPARE(school.count("zadacha.dbf"), 1);
  QCOMPARE(school.texts("zadacha.dbf", "name"), QStringList{title});
  QCOMPARE(school.texts("zadacha.dbf", "klassname"), QStringList{className});
  // The stored mode counts from 1 and the buttons from 0: the third button, index 2, is stored as
  // 3.
  QCOMPARE(school.numbers("zadacha.dbf", "regim"), QStringList{QString::number(mode + 1)});
  // Topics were stored with keys 1 and 2 in the order shown, so here the key is the row plus one.
  QCOMPARE(school.numbers("zadacha.dbf", "tema"), QStringList{QString::number(topicRow + 1)});
  QCOMPARE(school.numbers("zadacha.dbf", "klass"),
           QStringList{classRow == 0 ? QString("2") : QString("1")});
  QCOMPARE(page->DBText1->text(), title);
  QCOMPARE(page->DBText2->text(), className);
}

// Even if the table holds more than one row, setting the assignment changes the first and leaves
// the others as they were.
void TopicAssignmentGui::assignmentEditsTheFirstOfSeveralRows() {
  School school;
  school.klassNamed(1, 7, "А");
  school.tema(1, "Дроби");
  for (int i = 0; i < 2; ++i) {
    school.add("zadacha.dbf", [i](xbase::Record& r, xbase::Table& t) {
      r.setText(t.requireField("name"), i == 0 ? "первая" : "вторая");
      r.setInteger(t.requireField("regim"), 2);
    });
  }
  Desk desk(school);
  QVERIFY(desk.begin());
  // Puts the cursor on the wrong row, so the test fails if the page edits whichever row happens to
  // be current.
  desk.data().tZadacha.last();  // another page may have moved it
  auto* page = desk.show<desk::AssignmentPage>(Tmain::Zadachi);
  QTest::mouseClick(page->BitBtn1, Qt::LeftButton);
  // The first row takes the first topic and mode 1 in place of its name and mode 2. The second
  // keeps both of its values.
  QCOMPARE(school.texts("zadacha.dbf", "name"), (QStringList{"Дроби", "вторая"}));
  QCOMPARE(school.numbers("zadacha.dbf", "regim"), (QStringList{"1", "2"}));
}

void TopicAssignmentGui::restartShowsTheFirstModeWhateverIsStored() {
  School school;
  school.klassNamed(1, 7, "А");
  school.tema(1, "Дроби");
  {
    // The inner block ends the first console completely before the second one opens the same
    // tables, as a restart would.
    Desk desk(school);
    QVERIFY(desk.begin());
    auto* page = desk.show<desk::AssignmentPage>(Tmain::Zadachi);
    for (int i = 0; i < 3; ++i) QCOMPARE(page->rgRegimItems[i]->text(), desk::kTestModes[i]);
    QCOMPARE(page->rgRegim->title(), QString("Режим тестирования"));
    page->setItemIndex(2);
    QTest::mouseClick(page->BitBtn1, Qt::LeftButton);
    QCOMPARE(school.numbers("zadacha.dbf", "regim"), QStringList{"3"});
    desk.main().close();
  }
  Desk again(school);
  QVERIFY(again.begin());
  auto* page = again.show<desk::AssignmentPage>(Tmain::Zadachi);
  // Mode 3 is in the file, yet the page starts on the first button; the stored topic and class are
  // still shown in the labels.
  QCOMPARE(page->itemIndex(), 0);
  QVERIFY(page->rgRegimItems[0]->isChecked());
  QCOMPARE(page->DBText1->text(), QString("Дроби"));
  QCOMPARE(page->DBText2->text(), QString(" 7А"));
  QTest::mouseClick(page->BitBtn1, Qt::LeftButton);
  // Pressing the button after a restart without choosing a mode therefore changes the stored 3 to
  // 1.
  QCOMPARE(school.numbers("zadacha.dbf", "regim"), QStringList{"1"});
}

// The tests defined below this line run as well: QTest finds them through the class's meta-object,
// where the slots are listed by their declarations.
QTEST_MAIN(TopicAssignmentGui)
// A topic and its question made after the console started are listed on "По теме" and shown in
// the question panel of "Все сразу" without a restart: typed on the content pages, imported on
// "Темы", or imported by a second console over the same tables.
void TopicAssignmentGui::reportTabsListTopicsAndQuestionsPostedSince_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("typed on the content pages") << "typed";
  QTest::newRow("imported here") << "import";
  QTest::newRow("imported by a second console") << "second console";
}

// The lists are looked at before and after the topic is made, in the same tab widgets. They must
// therefore read the tables again; filling them once on the first showing would not pass.
void TopicAssignmentGui::reportTabsListTopicsAndQuestionsPostedSince() {
  QFETCH(QString, how);
  const QString asked = "Что показывает график?";
  School school;
  school.tema(1, "Дроби");
  school.question(1, 1, "Сколько будет половина от двух?");
  // The assignment names the topic about to be made (it takes the next key, 2).
  school.add("zadacha.dbf", [](xbase::Record& r, xbase::Table& t) {
    // No topic 2 exists yet. All three ways of making it have to end with this key, or the
    // question panel would stay empty.
    r.setInteger(t.requireField("tema"), 2);
    r.setText(t.requireField("name"), "Графики");
  });
  const std::string importDir = schema::exchangeDir(school.dir(), "import");
  // Puts one topic with one question into the import copy. It is a lambda because only two of the
  // three runs want it, and it must run after the tabs were first seen.
  auto toImport = [&] {
    auto topics = xbase::Table::open(importDir, "tema.dbf");
    xbase::Record t = topics->blankRecord();
    // Key 7 differs from the 2 that the topic gets in the main tables, so the import has to give
    // the question the new key as well.
    t.setInteger(topics->requireField("idtema"), 7);
    t.setText(topics->requireField("name"), "Графики");
    topics->append(t);
    auto questions = xbase::Table::open(importDir, "questions.dbf");
    xbase::Record q = questions->blankRecord();
    q.setInteger(questions->requireField("id_tema"), 7);
    q.setInteger(questions->requireField("nquest"), 1);
    q.setText(questions->requireField("question"), asked.toStdString());
    questions->append(q);
  };
  Desk desk(school);
  QVERIFY(desk.begin());

  // The report tabs seen once before: their lists are open from then on.
  desk.main().pc1->setCurrentIndex(Tmain::Otchety);
  desk.main().pc2->setCurrentIndex(Tmain::PoTeme);
  auto* topicTab = desk.main().findChild<desk::TopicTab*>();
  QCOMPARE(column(topicTab->DBGrid3, 1), QStringList{"Дроби"});
  desk.main().pc2->setCurrentIndex(Tmain::VseSrazu);
  auto* matrix = desk.main().findChild<desk::MatrixReportTab*>();
  matrix->sgQuik->setCurrentCell(1, 2);
  // The assigned topic has no question yet, so the panel is empty. This is the state that must
  // change below.
  QCOMPARE(matrix->DBMemo1->toPlainText(), QString());

  if (how == "typed") {
    content_test::enterTopic(desk.show<desk::TopicPage>(Tmain::Temy), "Графики");
    auto* questions = desk.show<desk::QuestionPage>(Tmain::Voprosy);
    // The second row is the new topic; the question inserted next is tied to the topic that is
    // current here.
    clickRow(questions->DBGrid2, 1);
    click(questions->DBNavigator3, DbNavigator::Insert);
    questions->deVopros->setFocus();
    type(questions->deVopros, asked);
    click(questions->DBNavigator3, DbNavigator::Post);
  } else if (how == "import") {
    toImport();
    auto* temy = desk.show<desk::TopicPage>(Tmain::Temy);
    auto* exchange = temy->findChild<desk::TopicExchangePage*>();
    // As "Импорт из архива" leaves them: the copy's tables read afresh.
    desk.data().tTemaImport.refresh();
    desk.data().tQestionImport.refresh();
    // Checks that the cursors see the appended rows before the button is pressed. Otherwise an
    // import of nothing would only show up later as a missing topic.
    QCOMPARE(desk.data().tTemaImport.recordCount(), 1);
    QCOMPARE(desk.data().tQestionImport.recordCount(), 1);
    QTest::mouseClick(exchange->bImport_, Qt::LeftButton);
  } else {
    toImport();
    // A second set of cursors over the same files. The first console gets no signal from it and
    // can learn of the new rows only by reading the tables.
    desk::Tdata second;
    second.openAll(school.dir());
    QCOMPARE(desk::importTopics(second), 1);
    second.closeAll();
  }
  QCOMPARE(school.texts("tema.dbf", "name"), (QStringList{"Дроби", "Графики"}));
  QCOMPARE(school.texts("questions.dbf", "question").last(), asked);

  desk.main().pc1->setCurrentIndex(Tmain::Otchety);
  desk.main().pc2->setCurrentIndex(Tmain::PoTeme);
  QCOMPARE(column(topicTab->DBGrid3, 1), (QStringList{"Дроби", "Графики"}));
  desk.main().pc2->setCurrentIndex(Tmain::VseSrazu);
  // Row 2 is used because cell (1, 2) is already current, and setting the current cell again sends
  // no change signal.
  matrix->sgQuik->setCurrentCell(2, 2);  // question 1 of the assigned topic
  QCOMPARE(matrix->DBMemo1->toPlainText(), asked);
}

// The topics' names in the exchange copies' grids are read whole, as far as the grid's width
// allows.
void TopicAssignmentGui::exchangeGridsShowTopicNamesWhole_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("a name wider than the default column") << "Дроби и действия с ними";
  QTest::newRow("a name wider than the grid")
      << "Десятичные дроби, проценты и пропорции в задачах на движение";
}

void TopicAssignmentGui::exchangeGridsShowTopicNamesWhole() {
  QFETCH(QString, name);
  School school;
  // Both copies get the topic, since each of the two grids shows a copy of its own.
  for (const char* copy : {"import", "export"}) {
    auto topics = xbase::Table::open(schema::exchangeDir(school.dir(), copy), "tema.dbf");
    xbase::Record r = topics->blankRecord();
    r.setInteger(topics->requireField("idtema"), 3);
    r.setText(topics->requireField("name"), name.toStdString());
    topics->append(r);
  }
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* exchange = desk.show<desk::TopicPage>(Tmain::Temy)->findChild<desk::TopicExchangePage*>();
  for (kui::DbGrid* grid : {exchange->DBGrid9, exchange->DBGrid12}) {
    // The column is looked up by field name, so the test does not depend on the order of the
    // columns.
    const int c = grid->datasetModel()->columnOfField("NAME");
    QCOMPARE(grid->model()->index(0, c).data().toString(), name);
    const int needed = grid->fontMetrics().horizontalAdvance(name);
    const int room = grid->viewport()->width();
    // With a text of 150 pixels in a room of 300 the column must be wider than 150. With a text of
    // 500 it must be wider than 288, that is, fill the room but for less than 12 pixels.
    QVERIFY2(grid->columnWidth(c) > std::min(needed, room - 12),
             qPrintable(QString("%1: %2 of %3, room %4")
                            .arg(grid->objectName())
                            .arg(grid->columnWidth(c))
                            .arg(needed)
                            .arg(room)));
    // The other bound: a long name must not push the column past the visible width.
    QVERIFY(grid->columnWidth(c) <= room);
  }
}

namespace {
// Keeps a window from ever learning that it became active, as where no window manager runs.
class NoActivation : public QObject {
  bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::WindowActivate; }
};
}  // namespace

// "Задачи" has its lists filled once the main window is shown, also when it never becomes the
// active window, and its class and topic lists highlight what its labels name.
void TopicAssignmentGui::firstPageIsFilledAndHighlightsTheAssignment_data() {
  QTest::addColumn<bool>("activated");
  QTest::newRow("shown and activated") << true;
  QTest::newRow("shown, never activated") << false;
}

// The assignment names the second topic and the class with key 3, neither of them first in its
// list, so a highlight left on the first row would be noticed.
void TopicAssignmentGui::firstPageIsFilledAndHighlightsTheAssignment() {
  QFETCH(bool, activated);
  School school;
  school.klassNamed(1, 5, "А");
  school.klassNamed(2, 7, "Б");
  school.klassNamed(3, 6, "В");
  school.tema(1, "Дроби");
  school.tema(2, "Проценты");
  school.tema(3, "Уравнения");
  school.add("zadacha.dbf", [](xbase::Record& r, xbase::Table& t) {
    r.setInteger(t.requireField("tema"), 2);
    r.setText(t.requireField("name"), "Проценты");
    r.setInteger(t.requireField("klass"), 3);
    r.setText(t.requireField("klassname"), " 6В");
    r.setInteger(t.requireField("regim"), 1);
  });
  Desk desk(school);
  NoActivation filter;
  // Installed before begin(), so that the very first activation is held back too. The filter is
  // declared after the desk and destroyed before it, and Qt then drops it from the window by
  // itself.
  if (!activated) desk.main().installEventFilter(&filter);
  QVERIFY(desk.begin());
  // The count is 1 in both runs, although the activation event never reaches the window in the
  // second.
  QCOMPARE(desk.main().activations(), 1);
  auto* page = desk.main().page(Tmain::Zadachi)->findChild<desk::AssignmentPage*>();
  QCOMPARE(desk.main().pc1->currentIndex(), int(Tmain::Zadachi));
  QVERIFY(page->isVisible());
  // Sorted by parallel, not by file order: the classes were stored as 5, 7, 6.
  QCOMPARE(column(page->DBGrid4), (QStringList{" 5А", " 6В", " 7Б"}));
  QCOMPARE(page->DBLookupListBox2->model()->rowCount(), 3);
  QCOMPARE(page->DBText1->text(), QString("Проценты"));
  QCOMPARE(page->DBText2->text(), QString(" 6В"));
  // Class key 3 is 6В, which the sorting puts in row 1.
  QCOMPARE(content_test::currentRow(page->DBGrid4), 1);
  QCOMPARE(page->DBLookupListBox2->currentIndex().data().toString(), QString("Проценты"));
}

// After "+" on "Темы" the typing goes into the new row; Enter and one press of post store it.
// A new topic left with nothing typed is dropped, not stored blank.
void TopicAssignmentGui::newTopicTakesWhatIsTypedAfterPlus_data() {
  // The column named leave tells how the new row is left: by the post button, by a click on
  // another topic, or by a second press of plus.
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("leave");
  QTest::addColumn<QStringList>("stored");
  QTest::newRow("typed, Enter, one press of post") << "Графики"
                                                   << "post" << QStringList{"Дроби", "Графики"};
  QTest::newRow("typed, Enter, another topic") << "Графики"
                                               << "row" << QStringList{"Дроби", "Графики"};
  QTest::newRow("nothing typed, another topic") << ""
                                                << "row" << QStringList{"Дроби"};
  QTest::newRow("nothing typed, plus again") << ""
                                             << "plus" << QStringList{"Дроби"};
}

void TopicAssignmentGui::newTopicTakesWhatIsTypedAfterPlus() {
  QFETCH(QString, typed);
  QFETCH(QString, leave);
  QFETCH(QStringList, stored);
  School school;
  school.tema(1, "Дроби");
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::TopicPage>(Tmain::Temy);
  click(page->DBNavigator4, DbNavigator::Insert);
  // The grid has the focus straight after the button, so the teacher can type without clicking the
  // row first.
  QCOMPARE(QApplication::focusWidget(), page->DBGrid8);
  if (!typed.isEmpty()) {
    type(QApplication::focusWidget(), typed);
    // Enter ends the typing in the cell. The post button below must then store the row with a
    // single press.
    content_test::key(page->DBGrid8, Qt::Key_Return);
  }
  // A row of another topic: the new row stands before the topic that was current.
  auto other = [&] { return desk.data().tTema.currentIndex() == 0 ? 1 : 0; };
  if (leave == "post") {
    click(page->DBNavigator4, DbNavigator::Post);
  } else if (leave == "row") {
    // Leaving the row decides its fate: a row with a name is posted, an untouched one is dropped.
    clickRow(page->DBGrid8, other());
  } else {
    // The second plus leaves the first blank row and opens another, which the click then leaves in
    // turn. Neither may reach the file.
    click(page->DBNavigator4, DbNavigator::Insert);
    clickRow(page->DBGrid8, other());
  }
  QCOMPARE(school.texts("tema.dbf", "name"), stored);
  // No row may stay open for editing, whichever way it was left.
  QVERIFY(!desk.data().tTema.isEditing());
}

// "Копия темы" gives the copy's questions the numbers they have in the topic copied, whatever
// their stored order.
void TopicAssignmentGui::topicCopyKeepsTheNumbersOfItsQuestions_data() {
  QTest::addColumn<QList<int>>("numbers");  // of topic 1's questions, in file order
  QTest::newRow("ascending") << QList<int>{1, 2, 3};
  QTest::newRow("not ascending") << QList<int>{3, 1, 2};
  QTest::newRow("descending with gaps") << QList<int>{9, 4, 1};
  // Numbers are copied even when they repeat: 2, 1, 2 must give two questions numbered 2, not a
  // renumbered 3.
  QTest::newRow("a number twice") << QList<int>{2, 1, 2};
}

// The copy is recognised by its topic key. Topic 1 is the only one at first, so its copy gets key
// 2.
void TopicAssignmentGui::topicCopyKeepsTheNumbersOfItsQuestions() {
  QFETCH(QList<int>, numbers);
  School school;
  school.tema(1, "Дроби");
  QStringList expected;
  for (int n : numbers) {
    // The number is written into the text as well, so that after copying it can be seen whether a
    // question kept its own number.
    school.question(1, n, "Вопрос " + std::to_string(n));
    expected << QString::number(n);
  }
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::TopicPage>(Tmain::Temy);
  clickRow(page->DBGrid8, 0);
  QTest::mouseClick(page->findChild<desk::TopicExchangePage*>()->Button2, Qt::LeftButton);

  QCOMPARE(school.texts("tema.dbf", "name"), (QStringList{"Дроби", "Дроби"}));
  // Opened only to look up the positions of the fields; the rows themselves come from the school.
  auto t = xbase::Table::open(school.dir(), "questions.dbf");
  QStringList copied, copiedTexts, texts;
  for (const xbase::Record& r : school.rows("questions.dbf")) {
    const QString n = QString::number(r.integer(t->requireField("nquest")));
    const QString text = QString::fromStdString(r.text(t->requireField("question")));
    if (r.integer(t->requireField("id_tema")) == 2) {
      copied << n;
      copiedTexts << text;
    } else {
      texts << text;
    }
  }
  // As many questions, each with its own number and text (the copy may list them in the
  // order of the topic's index).
  QStringList sortedCopy = copied, sortedExpected = expected;
  // The numbers are sorted as text, which need not be numeric order. Both lists are sorted the
  // same way, so they can still be compared.
  sortedCopy.sort();
  sortedExpected.sort();
  QCOMPARE(sortedCopy, sortedExpected);
  for (int i = 0; i < copied.size(); ++i) {
    // Pairs each copied number with its text: a question numbered 9 must read "Вопрос 9". The list
    // comparison above has already shown that the copy is not empty, so this loop does check
    // something.
    QCOMPARE(copiedTexts[i], "Вопрос " + copied[i]);
  }
  copiedTexts.sort();
  texts.sort();
  // Compares the copy with the original topic as stored now, so a question lost or changed in the
  // original shows up too.
  QCOMPARE(copiedTexts, texts);
}

#include "topic_assignment_gui.moc"
