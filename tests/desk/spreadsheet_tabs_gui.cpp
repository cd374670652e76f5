// The tabs "По теме" and "По группам" driven as the teacher uses them: a parallel and a topic
// chosen, "Создать файл", "Создать" and "Сохранить" writing the file chosen in the save dialog,
// and cancelling the dialog writing nothing.
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include "desk/frame/console.h"
#include "desk/frame/tmain.h"
#include "desk/frame/tstart.h"
#include "desk/model/tdata.h"
#include "desk/reports/book/biff5_writer.h"
#include "desk/reports/book/book_file.h"
#include "desk/reports/group_tab.h"
#include "desk/reports/topic_tab.h"
#include "shared/settings.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/message_box.h"
#include "tests/desk/report_school.h"
#include "tests/gui_support.h"

using gui_test::ModalDriver;
using gui_test::PrivateSettings;

namespace {

// Parallel 10 with classes А (two attempts) and Б (one) on a topic of three questions in two
// groups; the assignment is that topic and class А.
struct School : report_test::ReportSchool {
  // School data must be complete before the console opens it, and the base class writes it
  // straight to the tables. Tests may add more rows through Desk::school until Desk::start() is
  // called.
  School() {
    parallelTen();
    // Topic 1 and the class with key 2, which is class А: the test with 49 attempts enters its
    // extra pupils under the same key 2.
    zadacha(1, 2);
  }
};

// A QVERIFY that fails inside the lambda leaves only the lambda, so the failure is recorded but
// the window is not rejected here.
ModalDriver::Handler cancel() {
  return [](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    QVERIFY(dialog);
    dialog->reject();
  };
}

// The console started on the school, its main window up, the reports page on tab.
struct Desk {
  // The member order matters. The private settings and the school exist before the console is
  // built, and C++ destroys members in reverse, so the console goes before the tables and settings
  // it works with.
  PrivateSettings env;
  School school;
  desk::Console c;
  // Both tab pointers stay null until start() has found the widgets, so a test may use them only
  // after start() returned true.
  desk::TopicTab* topic = nullptr;
  desk::GroupTab* groups = nullptr;

  // Returns false instead of failing the test itself, because QVERIFY could only leave this
  // method; callers wrap it in QVERIFY. The settings are written before the start window is shown,
  // then each stage is awaited before the next is triggered.
  bool start(desk::Tmain::ReportPage tab) {
    settings::setValue(settings::kDatabaseDir, QString::fromStdString(school.dir()));
    settings::setValue(settings::kArchiverDir, "/opt/rar/");
    settings::setValue(settings::kArchiveDir, "/archives/");
    c.start->show();
    // The test is for exactly two lines, not at least two. If the count does not reach that within
    // the default wait of qWaitFor, start() gives up.
    if (!QTest::qWaitFor([&] { return c.start->logLines().size() == 2; })) return false;
    c.start->bBeginClick();
    if (!QTest::qWaitFor([&] { return c.main->activations() == 1; })) return false;
    c.main->pc1->setCurrentIndex(desk::Tmain::Otchety);
    c.main->pc2->setCurrentIndex(tab);
    // findChild searches the whole widget tree, so both tabs are found whichever one is current.
    // The group tests need the topic tab too, since the saved book is read from it.
    topic = c.main->findChild<desk::TopicTab*>();
    groups = c.main->findChild<desk::GroupTab*>();
    return topic && groups;
  }
  // "Создать файл" for parallel 10 with the dialog cancelled: the book holds its topic report.
  void topicReportCancelled(ModalDriver& modal) {
    // Rows count from 0 and the list begins with parallel 1, so row 9 is parallel 10.
    topic->lbParalel->setCurrentRow(9);
    // The handler has to be queued before the click: the save dialog is modal, and the click does
    // not return until the dialog is closed.
    modal.expect(cancel());
    QTest::mouseClick(topic->Button3, Qt::LeftButton);
  }
  // The folder the tests save into.
  QString out() const { return env.folder("out"); }
};

// A dialog handler typing file (and the filter, when given) and accepting; what the dialog
// proposed is kept in proposed.
ModalDriver::Handler chooseFile(const QString& file, QString* proposed = nullptr,
                                const QString& filter = {}) {
  // The inner lambda copies the pointer, not the string, so the caller's QString must live until
  // the dialog has been handled. With no pointer given the proposal is not read.
  return gui_test::chooseFileHandler(
      file,
      [=](QFileDialog* dialog) {
        QCOMPARE(dialog->objectName(), QString("SaveDialog"));
        // fileNameEdit is a child of Qt's own file dialog. A native dialog has no such widget, and
        // the lookup would then give null.
        if (proposed) *proposed = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
      },
      filter);
}

// Hidden files are listed as well, so a temporary file left behind would also break the
// expectations. A folder that does not exist gives an empty list.
QStringList filesIn(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A file that cannot be opened gives an empty array, so a missing file turns up as a failed
// comparison and not as a crash.
QByteArray bytesOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Renders the book in memory again for a comparison byte by byte with the saved file. That works
// only while the writer gives the same bytes for the same cells. Conversion goes by length, so
// zero bytes survive.
QByteArray xlsOf(const book::CellBook& b) { return QByteArray::fromStdString(book::xlsFile(b)); }

}  // namespace

// Each test builds its own Desk, so none depends on another's files. The pattern is to check
// single cells of the book in memory and then compare the file with that whole book. Book cells
// count from 1, while the indexes of the views and grids count from 0.
class SpreadsheetTabsGui : public QObject {
  Q_OBJECT

 private slots:
  void topicTabShowsItsControls();
  void createFileWritesTheParallelsBookToTheChosenFile();
  void createFileInXlsxByTheChosenFilterAndReplacingAFile();
  void cancellingTheDialogWritesNothingAndKeepsTheBook();
  void groupsCreateFillsTheGridAndSaveWritesItThroughTheBook();
  void groupsSaveCancelledWritesNothing();
  void groupsOfAClassOf49AttemptsAllReachTheFile();
  void aCellChangedOnScreenIsSavedAsShown();
  void aFailedSaveIsShownNamingTheFile();
  void aMissingTableIsShownAndNoDialogOpens();
};

void SpreadsheetTabsGui::topicTabShowsItsControls() {
  Desk d;
  QVERIFY(d.start(desk::Tmain::PoTeme));
  QStringList entries;
  for (int i = 0; i < d.topic->lbParalel->count(); ++i)
    entries << d.topic->lbParalel->item(i)->text();
  QCOMPARE(entries, QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
  QCOMPARE(d.topic->Button3->text(), QString("Создать файл"));
  QCOMPARE(d.topic->DBGrid3->model()->rowCount(), 1);
  QCOMPARE(d.topic->DBGrid3->model()->index(0, 1).data().toString(), QString("Дроби"));
  // The sheet has its 200 rows before any report has been made.
  QCOMPARE(d.topic->book->model()->rowCount(), 200);
  QCOMPARE(d.topic->book->contextMenuPolicy(), Qt::ActionsContextMenu);
  QCOMPARE(d.topic->book->actions().value(0)->text(), QString("Сохранить книгу…"));
  QVERIFY(d.topic->SaveDialog->nameFilters() ==
          QStringList({"Excel 5.0 (*.xls)", "Excel 2007 (*.xlsx)"}));
  QCOMPARE(d.groups->bCreateReport->text(), QString("Создать"));
  QCOMPARE(d.groups->bSaveRaport->text(), QString("Сохранить"));
  // This is the size before a report. It is not a limit on the rows: 49 attempts make the same
  // grid 51 rows high.
  QCOMPARE(d.groups->sgRep->rowCount(), 20);
  QCOMPARE(d.groups->sgRep->columnCount(), 50);
}

void SpreadsheetTabsGui::createFileWritesTheParallelsBookToTheChosenFile() {
  Desk d;
  QVERIFY(d.start(desk::Tmain::PoTeme));
  // Focus alone chooses nothing; the parallel is chosen with the mouse, then the keyboard moves
  // to 11 and back to 10.
  QListWidget* list = d.topic->lbParalel;
  list->setFocus();
  QCOMPARE(d.c.data->tKlassO.recordCount(), 0);
  // Item views take mouse events on their viewport, and visualItemRect() is given in viewport
  // coordinates, so the click goes there and not to the list itself.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(9)).center());
  QCOMPARE(d.c.data->tKlassO.recordCount(), 2);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  // Parallel 11 has no classes in this school. The empty result shows that the class list follows
  // the keyboard and does not keep the two classes of parallel 10.
  QCOMPARE(d.c.data->tKlassO.recordCount(), 0);
  QTest::keyClick(list, Qt::Key_Up);
  QCOMPARE(d.c.data->tKlassO.recordCount(), 2);

  ModalDriver modal;
  QString proposed;
  const QString file = d.out() + "годовая.xls";
  modal.expect(chooseFile(file, &proposed));
  QTest::mouseClick(d.topic->Button3, Qt::LeftButton);
  QCOMPARE(modal.seen(), 1);
  // There are two blanks before 10А because class names are stored with a leading blank, as the
  // first cell of the book shows below.
  QCOMPARE(proposed, QString("Годовая (отчет)  10А"));
  const book::CellBook& b = d.topic->bookModel()->book();
  QCOMPARE(b.text(1, 1), QString(" 10А"));
  // Answers begin in column 3, so question 3 is headed in column 5.
  QCOMPARE(b.text(1, 5), QString("3"));
  QCOMPARE(b.text(2, 2), QString("Аверин Пётр"));
  QCOMPARE(b.text(3, 2), QString("Белова Анна"));
  // Class А has its heading in row 1 and its two attempts in rows 2 and 3. Class Б starts in row 5
  // and its one attempt is row 6, the last.
  QCOMPARE(b.rowCount(), 6);
  QCOMPARE(b.text(5, 1), QString(" 10Б"));
  // Model index (5, 1) is the book's cell (6, 2), so this also checks that the view shows what the
  // book holds.
  QCOMPARE(d.topic->book->model()->index(5, 1).data().toString(), QString("Волков Иван"));
  QCOMPARE(bytesOf(file), xlsOf(b));
  QCOMPARE(filesIn(d.out()), QStringList{"годовая.xls"});
}

void SpreadsheetTabsGui::createFileInXlsxByTheChosenFilterAndReplacingAFile() {
  Desk d;
  QVERIFY(d.start(desk::Tmain::PoTeme));
  d.topic->lbParalel->setCurrentRow(9);
  // The name has no extension, so the chosen filter must supply .xlsx.
  const QString bare = d.out() + "отчёт";
  QFile old(bare + ".xlsx");
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write("an older report");
  old.close();
  ModalDriver modal;
  modal.expect(chooseFile(bare, nullptr, QString::fromUtf16(book::kXlsxFilter)));
  QTest::mouseClick(d.topic->Button3, Qt::LeftButton);
  QCOMPARE(modal.seen(), 1);  // no question before replacing the file
  QCOMPARE(filesIn(d.out()), QStringList{"отчёт.xlsx"});
  // These four bytes open a zip archive, which an xlsx file is. The older text does not start with
  // them, so the file was really replaced.
  QVERIFY(bytesOf(bare + ".xlsx").startsWith("PK\x03\x04"));
  // A typed extension decides over the filter.
  modal.expect(chooseFile(d.out() + "второй.xls", nullptr, QString::fromUtf16(book::kXlsxFilter)));
  QTest::mouseClick(d.topic->Button3, Qt::LeftButton);
  QCOMPARE(bytesOf(d.out() + "второй.xls"), xlsOf(d.topic->bookModel()->book()));
}

void SpreadsheetTabsGui::cancellingTheDialogWritesNothingAndKeepsTheBook() {
  Desk d;
  QVERIFY(d.start(desk::Tmain::PoTeme));
  ModalDriver modal;
  d.topicReportCancelled(modal);
  QCOMPARE(modal.seen(), 1);
  QCOMPARE(d.topic->bookModel()->book().text(1, 1), QString(" 10А"));
  QVERIFY(filesIn(d.out()).isEmpty());
  // The home folder is looked at too, to notice a book written outside out(). This needs a home
  // folder that starts without files.
  QVERIFY(filesIn(QDir::homePath()).isEmpty());
}

void SpreadsheetTabsGui::groupsCreateFillsTheGridAndSaveWritesItThroughTheBook() {
  Desk d;
  QVERIFY(d.start(desk::Tmain::PoTeme));
  // A topic report first: its cells must not reach the group report's file.
  ModalDriver modal;
  d.topicReportCancelled(modal);
  // Proves that the topic report did fill this cell; without it the check for an empty cell after
  // the group report would prove nothing.
  QCOMPARE(d.topic->bookModel()->book().text(5, 1), QString(" 10Б"));

  d.c.main->pc2->setCurrentIndex(desk::Tmain::PoGruppam);
  QTest::mouseClick(d.groups->bCreateReport, Qt::LeftButton);
  QTableWidget* g = d.groups->sgRep;
  // A grid cell without an item reads as an empty string, the same as an item with no text.
  auto cell = [&](int r, int c) { return g->item(r, c) ? g->item(r, c)->text() : QString(); };
  QCOMPARE(cell(0, 1), QString("Номер группы"));
  QCOMPARE(cell(1, 1), QString("к-во вопросов"));
  QCOMPARE(cell(2, 1), QString("Аверин Пётр"));
  QCOMPARE(cell(2, 2), QString("50"));   // group 1: right, wrong
  QCOMPARE(cell(2, 3), QString("100"));  // group 2: right
  // Two right of three is 66.7 percent, shown rounded to 67.
  QCOMPARE(cell(2, 4), QString("67"));   // two of three
  QCOMPARE(cell(3, 1), QString("Белова Анна"));
  QCOMPARE(cell(3, 2), QString("0"));
  QCOMPARE(cell(4, 1), QString());  // class Б is not the assignment's

  const QString file = d.out() + "группы.xls";
  modal.expect(chooseFile(file));
  QTest::mouseClick(d.groups->bSaveRaport, Qt::LeftButton);
  const book::CellBook& b = d.topic->bookModel()->book();
  // The grid's cell (r, c) goes to the book's cell (r + 1, c + 1): the heading at (0, 1) is found
  // here at (1, 2).
  QCOMPARE(b.text(1, 2), QString("Номер группы"));
  QCOMPARE(b.text(3, 2), QString("Аверин Пётр"));
  QCOMPARE(b.text(5, 1), QString());  // nothing of the topic report
  // Two heading rows and two attempts; the six rows of the topic report are gone.
  QCOMPARE(b.rowCount(), 4);
  QCOMPARE(bytesOf(file), xlsOf(b));
}

void SpreadsheetTabsGui::groupsSaveCancelledWritesNothing() {
  Desk d;
  QVERIFY(d.start(desk::Tmain::PoGruppam));
  QTest::mouseClick(d.groups->bCreateReport, Qt::LeftButton);
  ModalDriver modal;
  modal.expect(cancel());
  QTest::mouseClick(d.groups->bSaveRaport, Qt::LeftButton);
  QCOMPARE(modal.seen(), 1);
  QVERIFY(filesIn(d.out()).isEmpty());
  QVERIFY(filesIn(QDir::homePath()).isEmpty());
}

void SpreadsheetTabsGui::groupsOfAClassOf49AttemptsAllReachTheFile() {
  Desk d;
  // Keys 10 to 56 are 47 pupils. They are added before start(), so the console opens tables that
  // already hold them.
  for (int p = 10; p < 10 + 47; ++p) {  // with Аверин and Белова: 49 attempts of class А
    d.school.pupil(p, 2, "Ученик " + std::to_string(p));
    d.school.attempt(p, 1, {{1, true}, {2, p % 2 == 0}, {3, false}});
  }
  QVERIFY(d.start(desk::Tmain::PoGruppam));
  QTest::mouseClick(d.groups->bCreateReport, Qt::LeftButton);
  QCOMPARE(d.groups->sgRep->rowCount(), 2 + 49);
  // Attempts start at grid row 2 with number 1, so row 50 holds number 49. In the book the same
  // cell is (51, 1).
  QCOMPARE(d.groups->sgRep->item(50, 0)->text(), QString("49"));
  ModalDriver modal;
  const QString file = d.out() + "49.xls";
  modal.expect(chooseFile(file));
  QTest::mouseClick(d.groups->bSaveRaport, Qt::LeftButton);
  const book::CellBook& b = d.topic->bookModel()->book();
  QCOMPARE(b.rowCount(), 51);
  QCOMPARE(b.text(51, 1), QString("49"));
  QCOMPARE(bytesOf(file), xlsOf(b));
}

void SpreadsheetTabsGui::aCellChangedOnScreenIsSavedAsShown() {
  Desk d;
  QVERIFY(d.start(desk::Tmain::PoTeme));
  ModalDriver modal;
  d.topicReportCancelled(modal);
  // The teacher types a mark over cell C3 (the second attempt's first answer) and presses Ctrl+S.
  QTableView* view = d.topic->book;
  view->setFocus();
  view->setCurrentIndex(view->model()->index(2, 2));
  // A plain key press on the current cell opens its editor with that character already in it.
  QTest::keyClick(view, Qt::Key_5);
  auto* editor = view->findChild<QLineEdit*>();
  QVERIFY(editor);
  QTest::keyClick(editor, Qt::Key_Return);
  QTRY_COMPARE(d.topic->bookModel()->book().text(3, 3), QString("5"));  // committed when queued
  const QString file = d.out() + "исправленный.xls";
  modal.expect(chooseFile(file));
  // Qt delivers a shortcut only in the active window, and the action belongs to the view, so the
  // window is activated and the view focused before Ctrl+S.
  QApplication::setActiveWindow(d.c.main.get());
  view->setFocus();
  QTRY_VERIFY(view->hasFocus());
  QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
  // The first window counted is the dialog cancelled at the start, the second is the one opened by
  // the shortcut.
  QTRY_COMPARE(modal.seen(), 2);
  book::CellBook expected = d.topic->bookModel()->book();
  QCOMPARE(expected.text(1, 1), QString(" 10А"));  // not filled again
  QCOMPARE(bytesOf(file), xlsOf(expected));
}

void SpreadsheetTabsGui::aFailedSaveIsShownNamingTheFile() {
  Desk d;
  QVERIFY(d.start(desk::Tmain::PoTeme));
  d.topic->lbParalel->setCurrentRow(9);
  ModalDriver modal;
  // The folder in this path does not exist, so the file cannot be created there.
  const QString file = d.out() + "нет такой папки/отчёт.xls";
  modal.expect(chooseFile(file));
  modal.acceptBoxes();
  QTest::mouseClick(d.topic->Button3, Qt::LeftButton);
  // The save dialog and the error box that follows it make two.
  QTRY_COMPARE(modal.seen(), 2);
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  QVERIFY2(modal.texts.back().startsWith(file + ": не удалось сохранить книгу"),
           qPrintable(modal.texts.back()));
  QVERIFY(filesIn(d.out()).isEmpty());
}

void SpreadsheetTabsGui::aMissingTableIsShownAndNoDialogOpens() {
  Desk d;
  QVERIFY(d.start(desk::Tmain::PoGruppam));
  // The table is removed only after start(), so the console opens normally and the failure comes
  // up while the report reads its results.
  QVERIFY(QFile::remove(QString::fromStdString(d.school.dir()) + "koment.dbf"));
  ModalDriver modal;
  modal.acceptBoxes();
  QTest::mouseClick(d.groups->bCreateReport, Qt::LeftButton);
  QTRY_COMPARE(modal.seen(), 1);
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  // The table's name is compared without regard to case, as the message may spell it differently
  // from the file.
  QVERIFY2(modal.texts.back().startsWith("Не удалось прочитать результаты для отчёта: ") &&
               modal.texts.back().contains("koment", Qt::CaseInsensitive),
           qPrintable(modal.texts.back()));
  d.c.main->pc2->setCurrentIndex(desk::Tmain::PoTeme);
  d.topic->lbParalel->setCurrentRow(9);
  QTest::mouseClick(d.topic->Button3, Qt::LeftButton);
  QTRY_COMPARE(modal.seen(), 2);  // the error box again, and no save dialog
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
}

QTEST_MAIN(SpreadsheetTabsGui)
#include "spreadsheet_tabs_gui.moc"
