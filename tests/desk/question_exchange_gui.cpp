// Questions in and out as GIFT, Aiken and Moodle XML in the real main window: the question
// page's "Импорт из GIFT, Aiken, XML…" with its open dialog and summary box, and the topic
// page's "Сохранить тему в файл…" with its save dialog.
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "desk/content/moodle_xml.h"
#include "desk/content/question_exchange.h"
#include "desk/content/question_page.h"
#include "desk/content/topic_exchange_page.h"
#include "shared/ui/message_box.h"
#include "tests/desk/content_support.h"
#include "tests/gui_support.h"

using content_test::clickRow;
using content_test::Desk;
using content_test::School;
using desk::Tmain;
using gui_test::ModalDriver;

namespace {

// GIFT with two questions and one the reader refuses (on line 5).
const char kGift[] =
    "// тема: календарь\n"
    "Сколько дней в неделе? {~пять =семь ~десять}\n"
    "\n"
    "Месяцев в году? {=12}\n"
    "\n"
    "Соедините {=январь -> зима =июль -> лето}\n";

const char kAiken[] =
    "Какой месяц первый?\n"
    "A) Март\n"
    "B) Январь\n"
    "ANSWER: B\n";

// Topic 1 with 5 questions, topic 2 "Календарь" with questions 1 to 3, the first with a picture.
void calendar(School& s) {
  // Topic 1 is written first, so its questions are records 1 to 5 and those of topic 2 are records
  // 6 to 8. The tests rely on both the total of 8 and these record numbers.
  s.tema(1, "Другая");
  s.tema(2, "Календарь");
  for (int n = 1; n <= 5; ++n) s.question(1, n, "чужой");
  for (int n = 1; n <= 3; ++n) s.question(2, n, "старый " + std::to_string(n));
}

// The columns an import is checked by. The defaulted comparison lets a whole vector of rows be
// compared at once.
struct Row {
  int64_t topic, nquest, trueansn;
  std::string question, ans1, trueanss;
  bool operator==(const Row&) const = default;
};

// The rows of questions.dbf from index count on, in file order. With count set to the rows present
// before an import, what remains is what the import appended; if nothing was added the result is
// empty. The table is opened here only to look up fields by name.
std::vector<Row> rowsAfter(const School& s, size_t count) {
  auto t = xbase::Table::open(s.dir(), "questions.dbf");
  std::vector<Row> out;
  const auto rows = s.rows("questions.dbf");
  for (size_t i = count; i < rows.size(); ++i) {
    const xbase::Record& r = rows[i];
    out.push_back({r.integer(t->requireField("id_tema")), r.integer(t->requireField("nquest")),
                   r.integer(t->requireField("trueansn")), r.text(t->requireField("question")),
                   r.text(t->requireField("ans1")), r.text(t->requireField("trueanss"))});
  }
  return out;
}

// A handler of the summary box: keeps its text and whether it can be selected, presses OK.
ModalDriver::Handler summary(QString* text, bool* selectable) {
  // The pointers are captured by value, so the caller's variables must still exist when the box
  // opens. A failed check returns from this lambda only, before OK is pressed.
  return [text, selectable](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    QVERIFY(box);
    QCOMPARE(box->objectName(), QString(desk::kSummaryBox));
    *text = box->text();
    // Qt gives the text label of a message box this object name. If no such label is found,
    // selectable becomes false and the caller's check fails.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    *selectable = label && (label->textInteractionFlags() & Qt::TextSelectableByMouse);
    gui_test::press(w, QMessageBox::Ok);
  };
}

}  // namespace

// QtTest runs each private slot as a test. Each one builds its own school and desk, so they share
// no data and may run in any order.
class QuestionExchangeGui : public QObject {
  Q_OBJECT

 private slots:
  void giftGoesAfterTheTopicsQuestionsWithItsKeysAndASummary();
  void allFilesFindsTheFormatFromTheContent();
  void cancellingAddsNothingAndShowsNoBox();
  void aTopicIsSavedAsMoodleXmlByTheChosenFilter();
};

void QuestionExchangeGui::giftGoesAfterTheTopicsQuestionsWithItsKeysAndASummary() {
  School school;
  calendar(school);
  const std::string file = school.tmp.file("неделя.gift");
  testing_support::writeFile(file, kGift);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  QVERIFY(page);
  QCOMPARE(page->bImportExchange->text(), QString("Импорт из GIFT, Aiken, XML…"));
  QCOMPARE(page->bImportExchange->parentWidget(), page->bImport->parentWidget());
  // Rows count from 0, so this picks the second topic, the one the new questions must join.
  clickRow(page->DBGrid2, 1);

  ModalDriver modal;
  QStringList filters;
  QString text;
  bool selectable = false;
  // Handlers are registered before the click and in the order the windows appear: the file dialog
  // first, then the summary box.
  modal.expect(gui_test::chooseFileHandler(
      QString::fromStdString(file), [&](QFileDialog* d) { filters = d->nameFilters(); },
      QString::fromUtf16(desk::kGiftFilter)));
  modal.expect(summary(&text, &selectable));
  QTest::mouseClick(page->bImportExchange, Qt::LeftButton);
  // Waits, with events being processed, until both windows were handled; filters, text and
  // selectable are filled only by then.
  QTRY_COMPARE(modal.seen(), 2);

  QCOMPARE(filters, QStringList({"GIFT (*.gift *.txt)", "Aiken (*.txt)", "Moodle XML (*.xml)",
                                 "Все файлы (*)"}));
  // The reported line counts comments and blank lines too: the matching question is the sixth line
  // of kGift.
  QCOMPARE(text, QString("Добавлено вопросов: 2.\nКодировка файла: UTF-8.\n\nПропущены (1):\n"
                         "строка 6: вопрос на соответствие (->) не поддерживается"));
  QVERIFY(selectable);
  // Skipping the 8 existing rows leaves the two added ones. Topic 2 ended at number 3, so they get
  // 4 and 5. In "{~пять =семь ~десять}" the second answer has the "=", hence key 2; "{=12}" offers
  // nothing to choose, hence key 0, an empty ans1 and "12" as the typed answer.
  QCOMPARE(rowsAfter(school, 8), (std::vector<Row>{{2, 4, 2, "Сколько дней в неделе?", "пять", ""},
                                                   {2, 5, 0, "Месяцев в году?", "", "12"}}));
  // The page shows the last question added.
  QCOMPARE(page->deNomer->text(), QString("5"));
  QCOMPARE(page->deOTa->text(), QString("12"));
}

void QuestionExchangeGui::allFilesFindsTheFormatFromTheContent() {
  School school;
  calendar(school);
  // Windows-1251 Aiken under a .txt name, chosen with "Все файлы".
  const std::string file = school.tmp.file("месяцы.txt");
  // The Cyrillic letters are spelled as bytes because an ordinary literal here would be UTF-8, and
  // the test needs a file that is not. Lines end in CR LF.
  testing_support::writeFile(
      file,
      "\xCA\xE0\xEA\xEE\xE9 \xEC\xE5\xF1\xFF\xF6 \xEF\xE5\xF0\xE2\xFB\xE9?\r\n"
      "A) \xCC\xE0\xF0\xF2\r\nB) \xDF\xED\xE2\xE0\xF0\xFC\r\nANSWER: B\r\n");
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  QVERIFY(page);
  clickRow(page->DBGrid2, 1);
  ModalDriver modal;
  QString text;
  bool selectable = false;
  // The empty second argument means that the dialog is not inspected before the file is chosen.
  modal.expect(gui_test::chooseFileHandler(QString::fromStdString(file), {},
                                           QString::fromUtf16(desk::kAllFilesFilter)));
  modal.expect(summary(&text, &selectable));
  QTest::mouseClick(page->bImportExchange, Qt::LeftButton);
  QTRY_COMPARE(modal.seen(), 2);
  QCOMPARE(text, QString("Добавлено вопросов: 1.\nКодировка файла: Windows-1251."));
  // "ANSWER: B" becomes key 2, and answer A goes to ans1.
  QCOMPARE(rowsAfter(school, 8), (std::vector<Row>{{2, 4, 2, "Какой месяц первый?", "Март", ""}}));

  // The same file under the GIFT filter: the filter is taken at its word, nothing is added, and
  // the box says which filter would read it.
  modal.expect(gui_test::chooseFileHandler(QString::fromStdString(file), {},
                                           QString::fromUtf16(desk::kGiftFilter)));
  modal.expect(summary(&text, &selectable));
  QTest::mouseClick(page->bImportExchange, Qt::LeftButton);
  // The same driver is used again and its count goes on: two windows from the first import and two
  // from this one.
  QTRY_COMPARE(modal.seen(), 4);
  QCOMPARE(text, QString("Добавлено вопросов: 0.\nКодировка файла: Windows-1251.\n\n"
                         "Пропущены (1):\nстрока 1: нет блока ответов в фигурных скобках { }\n\n"
                         "Похоже, это файл Aiken: выберите фильтр «Aiken» или «Все файлы»."));
  // The 8 original rows and the one from the first import; the second import left the table as it
  // was.
  QCOMPARE(school.count("questions.dbf"), 9);
}

void QuestionExchangeGui::cancellingAddsNothingAndShowsNoBox() {
  School school;
  calendar(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  QVERIFY(page);
  ModalDriver modal;
  // Only the file dialog is expected. Rejecting it is what pressing Cancel does.
  modal.expect([](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    QVERIFY(d);
    d->reject();
  });
  QTest::mouseClick(page->bImportExchange, Qt::LeftButton);
  // One window in all: a summary box after the cancelled dialog would raise the count.
  QCOMPARE(modal.seen(), 1);
  QCOMPARE(school.count("questions.dbf"), 8);
}

void QuestionExchangeGui::aTopicIsSavedAsMoodleXmlByTheChosenFilter() {
  School school;
  calendar(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* topics = desk.show<desk::TopicPage>(Tmain::Temy);
  QVERIFY(topics);
  auto* exchange = desk.main().findChild<desk::TopicExchangePage*>();
  QVERIFY(exchange);
  QCOMPARE(exchange->bSaveTopicFile->text(), QString("Сохранить тему в файл…"));
  clickRow(topics->DBGrid8, 1);  // "Календарь"
  // Its questions get right answers to write.
  {
    // t lives in its own block, so it is gone before the save starts. Records 6 to 8 are the
    // questions of topic 2, after the five of topic 1.
    auto t = xbase::Table::open(school.dir(), "questions.dbf");
    for (uint32_t recno = 6; recno <= 8; ++recno) {
      xbase::Record r = t->read(recno);
      r.setText(t->requireField("ans1"), "да");
      r.setText(t->requireField("ans2"), "нет");
      r.setInteger(t->requireField("trueansn"), 2);
      t->update(r);
    }
  }
  // The name has no extension on purpose: the ".xml" expected below must come from the chosen
  // filter.
  const std::string base = school.tmp.file("календарь");
  ModalDriver modal;
  QStringList filters;
  QString text;
  bool selectable = false;
  modal.expect(gui_test::chooseFileHandler(
      QString::fromStdString(base), [&](QFileDialog* d) { filters = d->nameFilters(); },
      QString::fromUtf16(desk::kMoodleFilter)));
  modal.expect(summary(&text, &selectable));
  QTest::mouseClick(exchange->bSaveTopicFile, Qt::LeftButton);
  QTRY_COMPARE(modal.seen(), 2);
  // Saving offers two formats, without the Aiken and "Все файлы" entries of the import dialog.
  QCOMPARE(filters, QStringList({"GIFT (*.gift)", "Moodle XML (*.xml)"}));
  QCOMPARE(text, QString::fromStdString("Записано вопросов: 3 в файл " + base + ".xml."));
  QVERIFY(selectable);
  // The saved file is read back with the program's own Moodle XML reader, so the check is on the
  // questions that survive the round trip, not on the exact markup.
  const desk::QuestionFileContents back =
      desk::readMoodleXml(testing_support::readFile(base + ".xml"));
  QCOMPARE(back.questions.size(), size_t(3));
  // Index 2 is the third question, record 8, whose key was set to 2 above.
  QCOMPARE(back.questions[2].question, std::string("старый 3"));
  QCOMPARE(back.questions[2].trueansn, 2);
}

// Supplies main() with a GUI application object. The .moc file is included after it because the
// Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(QuestionExchangeGui)
#include "question_exchange_gui.moc"
