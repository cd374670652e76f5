// The pages "Классы" and "Ученики" driven as the teacher uses them, in the real main window over
// a school database of its own; every expectation is read back from the files.
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "desk/content/assignment_page.h"
#include "desk/content/classes_page.h"
#include "desk/content/pupils_page.h"
#include "shared/ui/message_box.h"
#include "tests/desk/content_support.h"
#include "tests/gui_support.h"

using content_test::click;
using content_test::clickRow;
using content_test::column;
using content_test::currentRow;
using content_test::Desk;
using content_test::School;
using content_test::type;
using desk::Tmain;
using gui_test::ModalDriver;
using kui::DbNavigator;

// Lets QTest carry a navigator button in a data column. The macro has to stand outside any
// namespace and before the first addColumn or QFETCH of this type.
Q_DECLARE_METATYPE(DbNavigator::Button)

namespace {

// Class 1 " 5А" with pupils 1 and 2, class 2 " 7А" with pupil 9, class 3 " 5Б" with none.
void threeClasses(School& s) {
  // The keys are not in list order: the file holds " 5А", " 7А", " 5Б", while the pages list "
  // 5А", " 5Б", " 7А". Expectations read from the file use the first order and those read from a
  // grid the second.
  s.klassNamed(1, 5, "А");
  s.klassNamed(2, 7, "А");
  s.klassNamed(3, 5, "Б");
  s.pupil(1, 1, "Первый Ученик");
  s.pupil(2, 1, "Второй Ученик");
  s.pupil(9, 2, "Девятый Ученик");
}

// Answers the next "Delete record?" with yes or no.
ModalDriver::Handler answerDelete(bool yes, QString* text) {
  // The handler runs later, while the box is open, so it copies yes and the pointer; the string
  // behind text must outlive it. If the window is not a message box, the string stays as it was
  // and the caller's comparison fails.
  return [=](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) *text = box->text();
    gui_test::press(w, yes ? QMessageBox::Yes : QMessageBox::No);
  };
}

}  // namespace

// QTest calls a slot once for each row that its namesake ending in _data supplies. Each call
// builds its own School and then the Desk over it, so no test sees the records of another. As the
// class with Q_OBJECT is declared in a .cpp file, the .moc include at the end is needed.
class ClassPagesGui : public QObject {
  Q_OBJECT

 private slots:
  void newClassIsListedInParallelOrderEverywhere_data();
  void newClassIsListedInParallelOrderEverywhere();
  void newPupilTakesTheLargestKeyOfAllClassesAndTheChosenClass_data();
  void newPupilTakesTheLargestKeyOfAllClassesAndTheChosenClass();
  void deletingAClassTakesItsPupilsOnly_data();
  void deletingAClassTakesItsPupilsOnly();
  void classRemovedElsewhereDeletesNothing();
  void noClassAtAllShowsTheErrorAndDeletesNothing();
  void ctrlDelOnClassesRemovesOnlyTheClassRow_data();
  void ctrlDelOnClassesRemovesOnlyTheClassRow();
  void typingAfterANavigatorButtonGoesToTheClassGrid_data();
  void typingAfterANavigatorButtonGoesToTheClassGrid();
  void controlsAsTheTeacherSeesThem();
  void newPupilRowTakesWhatIsTypedAndNoBlankRow_data();
  void newPupilRowTakesWhatIsTypedAndNoBlankRow();
  void choosingAnotherClassPostsThePupilBeingEdited_data();
  void choosingAnotherClassPostsThePupilBeingEdited();
};

void ClassPagesGui::newClassIsListedInParallelOrderEverywhere_data() {
  QTest::addColumn<QString>("num");
  QTest::addColumn<QString>("bukva");
  QTest::addColumn<QStringList>("listed");
  // The stored name is a space, the parallel and the letter. A parallel left blank is stored as 0,
  // which gives " 0Г" and puts the class first.
  QTest::addColumn<QString>("stored");
  // Parallels are ordered as numbers: 10 comes after 5, 7 and 9, not between 1 and 5.
  QTest::newRow("10Б after lower parallels")
      << "10"
      << "Б" << QStringList{" 5А", " 7А", " 9В", " 10Б"} << " 10Б";
  QTest::newRow("letter order within a parallel")
      << "7"
      << "Б" << QStringList{" 5А", " 7А", " 7Б", " 9В"} << " 7Б";
  QTest::newRow("no parallel typed") << ""
                                     << "Г" << QStringList{" 0Г", " 5А", " 7А", " 9В"} << " 0Г";
}

void ClassPagesGui::newClassIsListedInParallelOrderEverywhere() {
  QFETCH(QString, num);
  QFETCH(QString, bukva);
  QFETCH(QStringList, listed);
  QFETCH(QString, stored);
  School school;
  // The classes are added as 9, 5, 7, so a list that merely followed the file would not match any
  // of the expected orders.
  school.klassNamed(1, 9, "В");
  school.klassNamed(2, 5, "А");
  school.klassNamed(3, 7, "А");
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* classes = desk.show<desk::ClassesPage>(Tmain::Klassy);
  QVERIFY(classes);

  content_test::enterClass(classes, num, bukva);

  // The new class is the last record of the file whatever its place in the sorted lists, which are
  // then read on two other pages.
  QCOMPARE(school.texts("klass.dbf", "name").last(), stored);
  auto* pupils = desk.show<desk::PupilsPage>(Tmain::Ucheniki);
  auto* assignment = desk.show<desk::AssignmentPage>(Tmain::Zadachi);
  QCOMPARE(column(pupils->DBGrid1), listed);
  QCOMPARE(column(assignment->DBGrid4), listed);
}

void ClassPagesGui::newPupilTakesTheLargestKeyOfAllClassesAndTheChosenClass_data() {
  // The largest pupil key in the school is 9, in class 2, so the new key must be 10 in each case.
  // Counting within the chosen class would give 3 for " 5А", whose keys are 1 and 2.
  QTest::addColumn<int>("row");  // of the class list " 5А", " 5Б", " 7А"
  QTest::addColumn<int>("klass");
  QTest::newRow("class holding keys 1 and 2") << 0 << 1;
  QTest::newRow("class without pupils") << 1 << 3;
  QTest::newRow("class holding key 9") << 2 << 2;
}

void ClassPagesGui::newPupilTakesTheLargestKeyOfAllClassesAndTheChosenClass() {
  QFETCH(int, row);
  QFETCH(int, klass);
  School school;
  threeClasses(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::PupilsPage>(Tmain::Ucheniki);
  clickRow(page->DBGrid1, row);
  // Choosing the class here chooses it on the assignment page too.
  QCOMPARE(currentRow(desk.show<desk::AssignmentPage>(Tmain::Zadachi)->DBGrid4), row);
  // Looking at the assignment page has left the pupils page, so it must be shown again before its
  // navigator is clicked.
  page = desk.show<desk::PupilsPage>(Tmain::Ucheniki);

  click(page->DBNavigator1, DbNavigator::Insert);
  type(page->gPupils, "Новый Ученик");
  // Enter only closes the cell's editor; the navigator's Post after it writes a record that is
  // still being edited.
  content_test::key(page->gPupils, Qt::Key_Return);
  click(page->DBNavigator1, DbNavigator::Post);

  // The new record is appended, so it is the last one. The table is opened just to find the
  // positions of the fields by name.
  auto rows = school.rows("pupils.dbf");
  auto t = xbase::Table::open(school.dir(), "pupils.dbf");
  const xbase::Record& added = rows.back();
  QCOMPARE(QString::fromStdString(added.text(t->requireField("fio"))), QString("Новый Ученик"));
  QCOMPARE(added.integer(t->requireField("idpupil")), int64_t{10});
  QCOMPARE(added.integer(t->requireField("id_klass")), int64_t{klass});
  QVERIFY(column(page->gPupils).contains("Новый Ученик"));
}

void ClassPagesGui::deletingAClassTakesItsPupilsOnly_data() {
  QTest::addColumn<int>("row");  // of the class list " 5А", " 5Б", " 7А"
  QTest::addColumn<bool>("byMenu");
  QTest::addColumn<QStringList>("classesLeft");
  QTest::addColumn<QStringList>("pupilsLeft");
  QTest::addColumn<QStringList>("listed");            // what DBGrid1 shows afterwards
  QTest::addColumn<QStringList>("firstClassPupils");  // and gPupils
  QTest::addColumn<bool>("yes");                      // the answer to the question
  QTest::addColumn<QString>("asked");
  const QStringList all = {"Первый Ученик", "Второй Ученик", "Девятый Ученик"};
  const QString fiveA = "Удалить класс 5А вместе с его учениками (2)?";
  // classesLeft and pupilsLeft are in file order, listed is in list order. For this row the file
  // keeps " 7А", " 5Б" while the grid shows " 5Б", " 7А", and the first class shown then has no
  // pupils.
  QTest::newRow("class with two pupils, button")
      << 0 << false << QStringList{" 7А", " 5Б"} << QStringList{"Девятый Ученик"}
      << QStringList{" 5Б", " 7А"} << QStringList{} << true << fiveA;
  QTest::newRow("class with two pupils, pop-up menu")
      << 0 << true << QStringList{" 7А", " 5Б"} << QStringList{"Девятый Ученик"}
      << QStringList{" 5Б", " 7А"} << QStringList{} << true << fiveA;
  QTest::newRow("class without pupils")
      << 1 << false << QStringList{" 5А", " 7А"} << all << QStringList{" 5А", " 7А"}
      << QStringList{"Первый Ученик", "Второй Ученик"} << true
      << "Удалить класс 5Б вместе с его учениками (0)?";
  QTest::newRow("answered no, button")
      << 0 << false << QStringList{" 5А", " 7А", " 5Б"} << all << QStringList{" 5А", " 5Б", " 7А"}
      << QStringList{"Первый Ученик", "Второй Ученик"} << false << fiveA;
  QTest::newRow("answered no, pop-up menu")
      << 2 << true << QStringList{" 5А", " 7А", " 5Б"} << all << QStringList{" 5А", " 5Б", " 7А"}
      << QStringList{"Девятый Ученик"} << false << "Удалить класс 7А вместе с его учениками (1)?";
}

void ClassPagesGui::deletingAClassTakesItsPupilsOnly() {
  QFETCH(int, row);
  QFETCH(bool, byMenu);
  QFETCH(QStringList, classesLeft);
  QFETCH(QStringList, pupilsLeft);
  QFETCH(QStringList, listed);
  QFETCH(QStringList, firstClassPupils);
  QFETCH(bool, yes);
  QFETCH(QString, asked);
  School school;
  threeClasses(school);
  // An attempt of pupil 1 and an assignment of class 1 both refer to records that some of the
  // cases delete, so the checks at the end show that the deletion does not reach these tables.
  school.add("answer.dbf", [](xbase::Record& r, xbase::Table& t) {
    r.setInteger(t.requireField("idans"), 1);
    r.setInteger(t.requireField("id_pupil"), 1);
  });
  school.add("zadacha.dbf", [](xbase::Record& r, xbase::Table& t) {
    r.setInteger(t.requireField("klass"), 1);
    r.setText(t.requireField("klassname"), " 5А");
  });
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::PupilsPage>(Tmain::Ucheniki);
  clickRow(page->DBGrid1, row);
  ModalDriver modal;
  // The handler must be in place before the click: the question is modal, and the click does not
  // return until it is answered.
  modal.expect([yes](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    QVERIFY(box);
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));  // a slip of Enter keeps all
    gui_test::press(w, yes ? QMessageBox::Yes : QMessageBox::No);
  });
  if (byMenu) {
    page->N2->trigger();
  } else {
    QTest::mouseClick(page->Button6, Qt::LeftButton);
  }

  QCOMPARE(modal.seen(), 1);  // the question only: nothing is said when it is done
  QCOMPARE(modal.texts.back(), asked);
  QCOMPARE(school.texts("klass.dbf", "name"), classesLeft);
  QCOMPARE(school.texts("pupils.dbf", "fio"), pupilsLeft);
  QCOMPARE(school.count("answer.dbf"), 1);  // attempts stay
  QCOMPARE(school.texts("zadacha.dbf", "klassname"), QStringList{" 5А"});
  // The class list starts again at its first class, whose pupils the grid shows; "Нет" leaves
  // the class chosen.
  QCOMPARE(column(page->DBGrid1), listed);
  // After a deletion the first class is current, whichever row was deleted: removing " 5Б" from
  // row 1 leads to row 0 and the two pupils of " 5А".
  QCOMPARE(currentRow(page->DBGrid1), yes ? 0 : row);
  QCOMPARE(column(page->gPupils), firstClassPupils);
}

void ClassPagesGui::classRemovedElsewhereDeletesNothing() {
  School school;
  threeClasses(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::PupilsPage>(Tmain::Ucheniki);
  clickRow(page->DBGrid1, 0);  // " 5А", key 1
  {
    // Another console removes the class (its pupils stay, as a Ctrl+Del there leaves them).
    auto t = xbase::Table::open(school.dir(), "klass.dbf");
    // Record 1 is " 5А", the first class added. The table is closed at the end of this block,
    // before the page tries its own deletion, while the page's list still shows the class.
    t->setDeleted(1, true);
  }
  ModalDriver modal;
  // The first box gets Yes and any later one is simply accepted. The order matters, since the
  // question's default button is No.
  modal.expect([](QWidget* w) { gui_test::press(w, QMessageBox::Yes); });
  modal.acceptBoxes();
  QTest::mouseClick(page->Button6, Qt::LeftButton);

  QCOMPARE(modal.seen(), 2);  // the question, then what was found
  QCOMPARE(modal.names.back(), QString(kui::kInformationBox));
  QVERIFY2(modal.texts.back().contains("5А") && modal.texts.back().contains("уже удалён"),
           qPrintable(modal.texts.back()));
  // All three pupils remain, the two of the vanished class included: Yes was pressed, yet the page
  // deletes pupils only together with a class it still finds. The list is read afresh, so the
  // stale row is gone.
  QCOMPARE(school.count("pupils.dbf"), 3);
  QCOMPARE(school.texts("klass.dbf", "name"), (QStringList{" 7А", " 5Б"}));
  QCOMPARE(column(page->DBGrid1), (QStringList{" 5Б", " 7А"}));
}

void ClassPagesGui::noClassAtAllShowsTheErrorAndDeletesNothing() {
  School school;
  // The class key 0 belongs to no class, so the class list is empty and the button has no current
  // class. An error box must come at once, without the question.
  school.pupil(1, 0, "Ученик без класса");
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::PupilsPage>(Tmain::Ucheniki);
  ModalDriver modal;
  modal.acceptBoxes();
  QTest::mouseClick(page->Button6, Qt::LeftButton);
  QCOMPARE(modal.seen(), 1);
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  QVERIFY(!modal.texts.back().isEmpty());
  QCOMPARE(school.count("pupils.dbf"), 1);
}

void ClassPagesGui::ctrlDelOnClassesRemovesOnlyTheClassRow_data() {
  QTest::addColumn<bool>("yes");
  QTest::addColumn<QStringList>("classesLeft");
  QTest::newRow("answered yes") << true << QStringList{" 7А", " 5Б"};
  QTest::newRow("answered no") << false << QStringList{" 5А", " 7А", " 5Б"};
}

void ClassPagesGui::ctrlDelOnClassesRemovesOnlyTheClassRow() {
  QFETCH(bool, yes);
  QFETCH(QStringList, classesLeft);
  School school;
  threeClasses(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::ClassesPage>(Tmain::Klassy);
  clickRow(page->gKlass1, 0);
  ModalDriver modal;
  QString asked;
  // If no box appears, asked stays empty and the comparison with the question below fails.
  modal.expect(answerDelete(yes, &asked));
  QTest::keyClick(page->gKlass1, Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(asked, QString("Delete record?"));
  QCOMPARE(school.texts("klass.dbf", "name"), classesLeft);
  QCOMPARE(school.count("pupils.dbf"), 3);  // the pupils of the class stay
  auto* pupils = desk.show<desk::PupilsPage>(Tmain::Ucheniki);
  QCOMPARE(column(pupils->DBGrid1).size(), classesLeft.size());
}

void ClassPagesGui::typingAfterANavigatorButtonGoesToTheClassGrid_data() {
  QTest::addColumn<DbNavigator::Button>("button");
  QTest::addColumn<QStringList>("parallels");  // stored after typing "8", Enter and post
  // The current class starts at the first, parallel 5. Edit and Refresh stay on it, so the 8
  // replaces the 5; Next and Last move to the second class and replace the 7; Insert leaves both
  // and appends a third record.
  QTest::newRow("insert") << DbNavigator::Insert << QStringList{"5", "7", "8"};
  QTest::newRow("edit") << DbNavigator::Edit << QStringList{"8", "7"};
  QTest::newRow("next") << DbNavigator::Next << QStringList{"5", "8"};
  QTest::newRow("last") << DbNavigator::Last << QStringList{"5", "8"};
  QTest::newRow("refresh") << DbNavigator::Refresh << QStringList{"8", "7"};
}

void ClassPagesGui::typingAfterANavigatorButtonGoesToTheClassGrid() {
  QFETCH(DbNavigator::Button, button);
  QFETCH(QStringList, parallels);
  School school;
  school.klassNamed(1, 5, "А");
  school.klassNamed(2, 7, "А");
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::ClassesPage>(Tmain::Klassy);
  click(page->DBNavigator2, button);
  // The click must hand the focus on to the grid; if it stayed on the button, a teacher's typing
  // would not reach the cell.
  QCOMPARE(QApplication::focusWidget(), page->gKlass1);
  type(page->gKlass1, "8");
  content_test::key(page->gKlass1, Qt::Key_Return);
  click(page->DBNavigator2, DbNavigator::Post);
  QCOMPARE(school.numbers("klass.dbf", "num"), parallels);
}

void ClassPagesGui::controlsAsTheTeacherSeesThem() {
  School school;
  threeClasses(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* classes = desk.show<desk::ClassesPage>(Tmain::Klassy);
  auto* model = classes->gKlass1->model();
  QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("Параллель"));
  QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("Буква"));
  QVERIFY(model->index(0, 0).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHCenter);
  QVERIFY(classes->gKlass1->columnWidth(0) >= 62);
  // isHidden tells whether the button itself was hidden, regardless of the page around it. The
  // classes page hides Delete, whereas the loop over the pupils page below expects every button.
  QVERIFY(classes->DBNavigator2->button(DbNavigator::Delete)->isHidden());
  for (auto b : {DbNavigator::First, DbNavigator::Insert, DbNavigator::Edit, DbNavigator::Post,
                 DbNavigator::Refresh}) {
    QVERIFY(!classes->DBNavigator2->button(b)->isHidden());
  }

  auto* pupils = desk.show<desk::PupilsPage>(Tmain::Ucheniki);
  QCOMPARE(pupils->gPupils->model()->headerData(0, Qt::Horizontal).toString(),
           QString("Фамилия и Имя"));
  QCOMPARE(pupils->gPupils->columnWidth(0), 320);
  QCOMPARE(pupils->DBGrid1->columnWidth(0), 49);
  QVERIFY(pupils->DBGrid1->horizontalHeader()->isHidden());
  // Classes are only chosen here, so the list must not open an editor on a click or a key.
  QVERIFY(!pupils->DBGrid1->model()
               ->flags(pupils->DBGrid1->model()->index(0, 0))
               .testFlag(Qt::ItemIsEditable));
  QCOMPARE(pupils->Button6->text(), QString("Удалить класс"));
  QCOMPARE(pupils->N2->text(), QString("Удалить класс"));
  QCOMPARE(pupils->PopMenu2->actions().size(), 1);
  for (int b = 0; b < DbNavigator::kButtonCount; ++b) {
    QVERIFY(!pupils->DBNavigator1->button(static_cast<DbNavigator::Button>(b))->isHidden());
  }
}

// The macro supplies main, with a QApplication, and runs the slots. It needs only the class
// declaration, so the slots defined after it are run as well.
QTEST_MAIN(ClassPagesGui)
// After "+" the typing goes to the new row's cell; what is typed is stored once, and a new row
// left with nothing typed into it goes without a trace, however the teacher leaves it.
void ClassPagesGui::newPupilRowTakesWhatIsTypedAndNoBlankRow_data() {
  QTest::addColumn<QString>("typed");  // empty: nothing typed
  QTest::addColumn<int>("enters");     // Enter pressed after the typing
  // "post", "row" and "class" name the first three ways to leave; any other value means pressing
  // insert a second time.
  QTest::addColumn<QString>("leave");  // how the row is left
  QTest::addColumn<QStringList>("stored");
  const QStringList two = {"Первый Ученик", "Второй Ученик", "Девятый Ученик"};
  const QStringList three = {"Первый Ученик", "Второй Ученик", "Девятый Ученик", "Новый Ученик"};
  QTest::newRow("typed, Enter, one press of post") << "Новый Ученик" << 1 << "post" << three;
  QTest::newRow("typed, Enter twice, post") << "Новый Ученик" << 2 << "post" << three;
  QTest::newRow("typed, Enter, another pupil") << "Новый Ученик" << 1 << "row" << three;
  QTest::newRow("typed, Enter, another class") << "Новый Ученик" << 1 << "class" << three;
  QTest::newRow("typed, Enter, insert again") << "Новый Ученик" << 1 << "insert" << three;
  QTest::newRow("typed, no Enter, post") << "Новый Ученик" << 0 << "post" << three;
  QTest::newRow("nothing typed, another pupil") << "" << 0 << "row" << two;
  QTest::newRow("nothing typed, another class") << "" << 0 << "class" << two;
  QTest::newRow("nothing typed, insert again") << "" << 0 << "insert" << two;
  // Enter in an untouched cell must not count as typing, or a pupil without a name would be
  // stored.
  QTest::newRow("nothing typed, Enter, another pupil") << "" << 1 << "row" << two;
}

void ClassPagesGui::newPupilRowTakesWhatIsTypedAndNoBlankRow() {
  QFETCH(QString, typed);
  QFETCH(int, enters);
  QFETCH(QString, leave);
  QFETCH(QStringList, stored);
  School school;
  threeClasses(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::PupilsPage>(Tmain::Ucheniki);
  clickRow(page->DBGrid1, 0);  // " 5А"
  click(page->DBNavigator1, DbNavigator::Insert);
  // The focus is on the new row's first cell, as on "Классы".
  QCOMPARE(QApplication::focusWidget(), page->gPupils);
  // The new row need not be the first in the grid, so its place is taken from the dataset's
  // current index.
  QCOMPARE(page->gPupils->currentIndex(),
           page->gPupils->model()->index(desk.data().tPupils.currentIndex(), 0));
  QVERIFY(desk.data().tPupils.state() == kdata::DatasetState::Insert);

  // The text goes to whichever widget has the focus, not straight to the grid, so that a wrong
  // focus after Insert would lose it and fail the test.
  if (!typed.isEmpty()) type(QApplication::focusWidget(), typed);  // where the focus went
  for (int i = 0; i < enters; ++i) content_test::key(page->gPupils, Qt::Key_Return);
  // A row of another pupil: the new row stands before the pupil that was current.
  auto anotherPupil = [&] { return desk.data().tPupils.currentIndex() == 0 ? 1 : 0; };
  if (leave == "post") {
    click(page->DBNavigator1, DbNavigator::Post);  // once
  } else if (leave == "row") {
    // The row is worked out at the moment of the click, when the new row is part of the grid: if
    // it stands at index 0, the click goes to 1, otherwise to 0.
    clickRow(page->gPupils, anotherPupil());
  } else if (leave == "class") {
    clickRow(page->DBGrid1, 2);  // " 7А"
    QCOMPARE(currentRow(page->DBGrid1), 2);
  } else {
    // The second Insert leaves the first new row and opens another blank one. The click on a pupil
    // then leaves that one too, so in the "nothing typed" case two blank rows have to vanish.
    click(page->DBNavigator1, DbNavigator::Insert);
    clickRow(page->gPupils, anotherPupil());
  }
  // The file is read in its own order, where the new pupil comes last. Equality with the whole
  // list also rules out a name stored twice and a blank record.
  QCOMPARE(school.texts("pupils.dbf", "fio"), stored);
  QVERIFY(!desk.data().tPupils.isEditing());
}

// A click on another class while a pupil's name is being typed stores the name, then shows the
// other class: whether the cell's editor is still open or Enter has closed it.
void ClassPagesGui::choosingAnotherClassPostsThePupilBeingEdited_data() {
  QTest::addColumn<bool>("enter");
  QTest::newRow("editor open") << false;
  QTest::newRow("after Enter") << true;
}

void ClassPagesGui::choosingAnotherClassPostsThePupilBeingEdited() {
  QFETCH(bool, enter);
  School school;
  threeClasses(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::PupilsPage>(Tmain::Ucheniki);
  clickRow(page->DBGrid1, 0);  // " 5А"
  clickRow(page->gPupils, 1);  // "Второй Ученик"
  type(page->gPupils, "Вторая Ученица");
  if (enter) content_test::key(page->gPupils, Qt::Key_Return);
  // The change must still be pending here, with or without Enter; otherwise the click on the other
  // class would have nothing to store and the test would prove nothing.
  QVERIFY(desk.data().tPupils.isEditing());

  clickRow(page->DBGrid1, 2);  // " 7А"
  // The new name must land in the second record, the pupil that was edited. Had the class changed
  // before the post, the edit could be lost or reach a pupil of the other class.
  QCOMPARE(school.texts("pupils.dbf", "fio"),
           (QStringList{"Первый Ученик", "Вторая Ученица", "Девятый Ученик"}));
  QCOMPARE(currentRow(page->DBGrid1), 2);
  QCOMPARE(desk.data().tKlass.asInteger("IDKLASS"), 2);
  QCOMPARE(column(page->gPupils), QStringList{"Девятый Ученик"});
  QVERIFY(!desk.data().tPupils.isEditing());
}

#include "class_pages_gui.moc"
