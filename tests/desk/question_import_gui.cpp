// The import from a text file on the page "Вопросы", driven as the teacher uses it in the real
// main window: the open dialog od1, the box Memo1, and the questions read back from the files.
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "desk/content/archive_page.h"
#include "desk/content/question_import.h"
#include "desk/content/question_page.h"
#include "shared/ui/message_box.h"
#include "tests/desk/content_support.h"
#include "tests/gui_support.h"

using content_test::clickRow;
using content_test::Desk;
using content_test::School;
using desk::Tmain;
using gui_test::ModalDriver;

namespace {

// Windows-1251 with CR LF, as teachers' files are: "5. Сколько дней в неделе?", "а) Пять",
// "б) Семь", "в) Десять.", "1. Сколько месяцев в году?", "а) Двенадцать.".
const char kFile[] =
    "5. \xD1\xEA\xEE\xEB\xFC\xEA\xEE \xE4\xED\xE5\xE9 \xE2 \xED\xE5\xE4\xE5\xEB\xE5?\r\n"
    "\xE0) \xCF\xFF\xF2\xFC\r\n"
    "\xE1) \xD1\xE5\xEC\xFC\r\n"
    "\xE2) \xC4\xE5\xF1\xFF\xF2\xFC.\r\n"
    "1. \xD1\xEA\xEE\xEB\xFC\xEA\xEE \xEC\xE5\xF1\xFF\xF6\xE5\xE2 \xE2 \xE3\xEE\xE4\xF3?\r\n"
    "\xE0) \xC4\xE2\xE5\xED\xE0\xE4\xF6\xE0\xF2\xFC.\r\n";
const QString kFileText = QStringLiteral(
    "5. Сколько дней в неделе?\nа) Пять\nб) Семь\nв) Десять.\n1. Сколько месяцев в году?\n"
    "а) Двенадцать.");
const QString kFirst = QStringLiteral("Сколько дней в неделе?");
const QString kSecond = QStringLiteral("Сколько месяцев в году?");

// Topic 1 with 30 questions of its own, topic 2 "Календарь" with questions 1 to 10.
void calendar(School& s) {
  s.tema(1, "Другая");
  s.tema(2, "Календарь");
  for (int n = 1; n <= 30; ++n) s.question(1, n, "чужой");
  for (int n = 1; n <= 10; ++n) s.question(2, n, "старый " + std::to_string(n));
}

// The console at "Вопросы" over calendar(), topic 2 chosen, the teacher's file written.
struct AtCalendar {
  School school;
  std::string file = school.tmp.file("неделя.txt");
  Desk desk{school};
  desk::QuestionPage* page = nullptr;
  AtCalendar() {
    calendar(school);
    testing_support::writeFile(file, kFile);
  }
  bool begin() {
    if (!desk.begin()) return false;
    page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
    if (page) clickRow(page->DBGrid2, 1);
    return page != nullptr;
  }
  QString path() const { return QString::fromStdString(file); }
};

// Handlers of the open dialog: choose a file, or cancel.
ModalDriver::Handler choose(const QString& path, QStringList* filters = nullptr) {
  return gui_test::chooseFileHandler(path, [filters](QFileDialog* d) {
    if (filters) *filters = d->nameFilters() << d->objectName() << d->windowTitle();
  });
}
void cancel(QWidget* w) {
  auto* d = qobject_cast<QFileDialog*>(w);
  QVERIFY(d);
  d->reject();
}

}  // namespace

class QuestionImportGui : public QObject {
  Q_OBJECT

 private slots:
  void aFileGoesAfterTheTopicsQuestionsWithTheOtherFieldsEmpty();
  void cancellingAtStartStoresNothing();
  void aSecondPressAfterCancellingAddsASecondCopy();
  void textPastedIntoTheBoxIsImportedWhenTheDialogIsCancelled();
  void anEngineErrorPartWayShowsTheErrorBoxAndKeepsTheQuestionsBefore();
  void noTopicStoresNothingAndSaysWhy();
  void theDialogIsTheArchiveRestoresAndKeepsItsSettings();

 private:
  // (number, text) of the questions of topic 2 in file order.
  static QStringList topicTwo(const School& s) {
    QStringList out;
    const QStringList topics = s.numbers("questions.dbf", "id_tema");
    const QStringList numbers = s.numbers("questions.dbf", "nquest");
    const QStringList texts = s.texts("questions.dbf", "question");
    for (int i = 0; i < topics.size(); ++i) {
      if (topics[i] == "2") out << numbers[i] + " " + texts[i];
    }
    return out;
  }
  static QStringList oldTen() {
    QStringList out;
    for (int n = 1; n <= 10; ++n) out << QString("%1 старый %1").arg(n);
    return out;
  }
};

void QuestionImportGui::aFileGoesAfterTheTopicsQuestionsWithTheOtherFieldsEmpty() {
  AtCalendar c;
  QVERIFY(c.begin());
  auto* page = c.page;
  QCOMPARE(page->Memo1->toPlainText(), QString("Memo1"));

  ModalDriver modal;
  QStringList dialog;
  modal.expect(choose(c.path(), &dialog));
  QTest::mouseClick(page->bImport, Qt::LeftButton);

  QCOMPARE(dialog, QStringList({"*.txt", "od1", "Открыть"}));
  QCOMPARE(modal.seen(), 1);  // the dialog only: no message
  QCOMPARE(page->Memo1->toPlainText(), kFileText);
  QCOMPARE(topicTwo(c.school), oldTen() << "11 " + kFirst << "12 " + kSecond);
  // Answers as the file has them; the right answers, help file, group and picture empty.
  auto t = xbase::Table::open(c.school.dir(), "questions.dbf");
  const auto rows = c.school.rows("questions.dbf");
  const xbase::Record& first = rows[40];
  QCOMPARE(QString::fromStdString(first.text(t->requireField("ans1"))), QString("Пять"));
  QCOMPARE(QString::fromStdString(first.text(t->requireField("ans3"))), QString("Десять"));
  QCOMPARE(QString::fromStdString(rows[41].text(t->requireField("ans1"))), QString("Двенадцать"));
  for (const xbase::Record& r : {rows[40], rows[41]}) {
    for (const char* f : {"id", "trueansn", "grupa"}) QVERIFY(r.isBlank(t->requireField(f)));
    for (const char* f : {"ans4", "ans5", "trueanss", "ssilka"}) {
      QCOMPARE(QString::fromStdString(r.text(t->requireField(f))), QString());
    }
    QVERIFY(t->blob(r, t->requireField("questole")).empty());
  }
  // The page shows the last question imported.
  QCOMPARE(page->deNomer->text(), QString("12"));
  QCOMPARE(page->deVopros->toPlainText(), kSecond);
}

void QuestionImportGui::cancellingAtStartStoresNothing() {
  AtCalendar c;
  QVERIFY(c.begin());
  auto* page = c.page;
  ModalDriver modal;
  modal.expect(cancel);
  QTest::mouseClick(page->bImport, Qt::LeftButton);
  QCOMPARE(modal.seen(), 1);
  QCOMPARE(page->Memo1->toPlainText(), QString("Memo1"));
  QCOMPARE(c.school.count("questions.dbf"), 40);
}

void QuestionImportGui::aSecondPressAfterCancellingAddsASecondCopy() {
  AtCalendar c;
  QVERIFY(c.begin());
  auto* page = c.page;
  ModalDriver modal;
  modal.expect(choose(c.path()));
  modal.expect(cancel);
  QTest::mouseClick(page->bImport, Qt::LeftButton);
  QTest::mouseClick(page->bImport, Qt::LeftButton);
  QCOMPARE(modal.seen(), 2);
  QCOMPARE(page->Memo1->toPlainText(), kFileText);
  QCOMPARE(topicTwo(c.school),
           oldTen() << "11 " + kFirst << "12 " + kSecond << "13 " + kFirst << "14 " + kSecond);
}

void QuestionImportGui::textPastedIntoTheBoxIsImportedWhenTheDialogIsCancelled() {
  AtCalendar c;
  QVERIFY(c.begin());
  auto* page = c.page;
  page->Memo1->selectAll();
  page->Memo1->insertPlainText(
      QStringLiteral("1. «Вставленный» вопрос\nа) Да\u00A0— верно\nб) Нет."));
  ModalDriver modal;
  modal.expect(cancel);
  QTest::mouseClick(page->bImport, Qt::LeftButton);
  QCOMPARE(topicTwo(c.school), oldTen() << "11 \"Вставленный\" вопрос");
  auto t = xbase::Table::open(c.school.dir(), "questions.dbf");
  QCOMPARE(
      QString::fromStdString(c.school.rows("questions.dbf").back().text(t->requireField("ans1"))),
      QString("Да\u00A0- верно"));  // the no-break space as pasted
}

void QuestionImportGui::anEngineErrorPartWayShowsTheErrorBoxAndKeepsTheQuestionsBefore() {
  AtCalendar c;
  QVERIFY(c.begin());
  auto* page = c.page;
  // Once the first question is posted, the question table can no longer be written.
  kdata::TableDataset& questions = c.desk.data().tQestions;
  int posted = 0;
  auto rule = questions.afterPost;
  questions.afterPost = [&](kdata::Dataset& ds) {
    if (rule) rule(ds);  // the data module's own rule, when it has one
    if (++posted == 1) {
      questions.close();
      questions.setReadOnly(true);
      questions.open();
    }
  };
  ModalDriver modal;
  QString box;
  modal.expect(choose(c.path()));
  modal.expect([&box](QWidget* w) {
    box = w->objectName();
    gui_test::press(w, QMessageBox::Ok);
  });
  QTest::mouseClick(page->bImport, Qt::LeftButton);
  QTRY_COMPARE(modal.seen(), 2);
  QCOMPARE(box, QString(kui::kErrorBox));
  QCOMPARE(modal.texts.size(), size_t(1));
  QVERIFY2(modal.texts[0].contains("read-only"), qPrintable(modal.texts[0]));
  QCOMPARE(topicTwo(c.school), oldTen() << "11 " + kFirst);
  QVERIFY(!questions.isEditing());
}

void QuestionImportGui::noTopicStoresNothingAndSaysWhy() {
  School school;  // no topic yet
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  QVERIFY(page);
  page->Memo1->setPlainText(QStringLiteral("1. Вопрос\nа) Да."));
  ModalDriver modal;
  modal.expect(cancel);
  modal.acceptBoxes();
  QTest::mouseClick(page->bImport, Qt::LeftButton);
  QTRY_COMPARE(modal.seen(), 2);
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  QCOMPARE(modal.texts.back(), QString::fromUtf8(desk::kNoTopicForImport));
  QCOMPARE(school.count("questions.dbf"), 0);
}

void QuestionImportGui::theDialogIsTheArchiveRestoresAndKeepsItsSettings() {
  AtCalendar c;
  QVERIFY(c.begin());
  auto* archives = c.desk.main().page(Tmain::Arhivy)->findChild<desk::ArchivePage*>();
  QVERIFY(archives);
  QCOMPARE(archives->openDialog(), c.desk.main().od1);
  // As a restore leaves it: the archive filter and folder stay for the next import.
  const QString folder = QString::fromStdString(c.school.tmp.path());
  c.desk.main().od1->setNameFilter("*.rar");
  c.desk.main().od1->setDirectory(folder);
  ModalDriver modal;
  QStringList shown;
  modal.expect([&shown](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    QVERIFY(d);
    shown = d->nameFilters() << QDir(d->directory()).absolutePath();
    d->reject();
  });
  QTest::mouseClick(c.page->bImport, Qt::LeftButton);
  QCOMPARE(shown, QStringList({"*.rar", QDir(folder).absolutePath()}));
}

QTEST_MAIN(QuestionImportGui)
#include "question_import_gui.moc"
