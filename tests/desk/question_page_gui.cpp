// The page "Вопросы" driven as the teacher uses it, in the real main window over a school
// database of its own: numbering, the topic chooser, the field limits, the hints, and the
// picture box's keys, menu, file loading and dropping. Pictures are read back from the files,
// by the engine and by python3-dbfread.
#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include "desk/content/question_page.h"
#include "shared/ui/db_image.h"
#include "shared/ui/message_box.h"
#include "tests/desk/content_support.h"
#include "tests/gui_support.h"

using content_test::click;
using content_test::clickRow;
using content_test::Desk;
using content_test::School;
using content_test::type;
using desk::Tmain;
using gui_test::ModalDriver;
using kui::DbNavigator;

namespace {

// A new QImage has undefined pixels, so the fill is what makes the picture predictable. The
// default format has no alpha; a transparent colour needs a format with alpha passed in.
QImage filled(QSize size, QColor colour, QImage::Format format = QImage::Format_RGB32) {
  QImage image(size, format);
  image.fill(colour);
  return image;
}

// Uses the program's own encoder, so the pictures laid down by the tests have the form that the
// picture box stores.
std::string bmpOf(const QImage& image) { return kui::bitmapBytes(image); }

// Topics 1 "Дроби" (questions 1 and 2, the first with a red 10x10 picture) and 2 "Проценты".
void twoTopics(School& s) {
  // The order of the rows matters: storedPicture and picturesByPeer address questions by their
  // place in the file, 0 for the one with the picture and 1 for the one without. Topic 2 is left
  // without questions so that a test can see the editor go empty.
  s.tema(1, "Дроби");
  s.tema(2, "Проценты");
  s.add("questions.dbf", [](xbase::Record& r, xbase::Table& t) {
    r.setInteger(t.requireField("id_tema"), 1);
    r.setInteger(t.requireField("nquest"), 1);
    r.setText(t.requireField("question"), "С рисунком");
    r.setBlob(t.requireField("questole"), bmpOf(filled({10, 10}, Qt::red)));
  });
  s.question(1, 2, "Без рисунка");
}

// The picture of the question row (file order) as the engine reads it: null when none.
QImage storedPicture(const School& s, int row) {
  // Opened afresh at each call, so it reads what is in the file at that moment. A row number past
  // the end throws from at().
  auto t = xbase::Table::open(s.dir(), "questions.dbf");
  std::string bytes = t->blob(s.rows("questions.dbf").at(row), t->requireField("questole"));
  QImage image;
  // The format is recognised from the bytes themselves. Bytes that cannot be decoded also leave
  // the image null, so a null result alone does not tell a damaged picture from a missing one.
  if (!bytes.empty()) image.loadFromData(QByteArray::fromStdString(bytes));
  return image;
}

// What python3-dbfread reads of every picture: "<first two bytes>:<length>" or "-".
QStringList picturesByPeer(const School& s) {
  // Prints one line for each row, with "-" holding the place of a row without a picture, so the
  // list index equals the row number. Latin-1 turns any byte into one character, so the first two
  // bytes can always be printed.
  const std::string script =
      "import sys, dbfread\n"
      "for r in dbfread.DBF(sys.argv[1], encoding='cp866'):\n"
      "    v = r['QUESTOLE']\n"
      "    print('%s:%d' % (v[:2].decode('latin1'), len(v)) if v else '-')\n";
  // The path is handed over as an argument and is not pasted into the script, so no character in
  // it needs quoting.
  auto r = testing_support::run({"/usr/bin/python3", "-c", script, s.dir() + "questions.dbf"});
  // The error text is returned as the only entry, so the comparison in the calling test fails and
  // shows why the peer did not run.
  if (r.exitCode != 0) return {QString::fromStdString("peer failed: " + r.err)};
  // Skipping empty parts removes the one after the last line feed.
  return QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
}

// The data of a clipboard case.
QMimeData* clipboardOf(const QString& kind, const QString& dir) {
  // The caller takes over the object; QClipboard::setMimeData becomes its owner. A kind not listed
  // below, such as "empty", gives an object with no data at all.
  auto* mime = new QMimeData;
  if (kind == "text") {
    mime->setText("просто текст");
  } else if (kind == "files") {
    // Only the path is put on the clipboard; the picture it names is not written by the test.
    mime->setUrls({QUrl::fromLocalFile(dir + "picture.png")});
  } else if (kind == "image") {
    mime->setImageData(filled({30, 20}, Qt::blue));
  } else if (kind == "png") {
    // Gives encoded bytes under the type image/png, unlike the case above, which sets a ready
    // image.
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    // The format has to be named, since a buffer has no file suffix to take it from. The buffer
    // writes straight into the byte array, which is then complete.
    filled({30, 20}, Qt::blue).save(&b, "PNG");
    mime->setData("image/png", png);
  }
  return mime;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot with the suffix _data fills the table of the
// test it is named after. Without Q_OBJECT, and the moc file included at the end for a class
// declared in a .cpp file, no slot would be found.
class QuestionPageGui : public QObject {
  Q_OBJECT

 private slots:
  void newQuestionNumbers_data();
  void newQuestionNumbers();
  void newQuestionTakesTheChosenTopic();
  void pastingStoresOnlyImages_data();
  void pastingStoresOnlyImages();
  void pictureKeys_data();
  void pictureKeys();
  void menuLoadsFilesAndDropsAreLoaded();
  void fieldsKeepToTheirWidthAndKind_data();
  void fieldsKeepToTheirWidthAndKind();
  void controlsAsTheTeacherSeesThem();
  void textAndPictureGrowWithThePage();
  void escDropsTypingThenTheRow_data();
  void escDropsTypingThenTheRow();
  void typedQuestionNumberIsKept_data();
  void typedQuestionNumberIsKept();
  void fastTypingGoesIntoTheFieldClicked_data();
  void fastTypingGoesIntoTheFieldClicked();
};

// The expected numbers follow one rule, the largest in the topic plus one: 1, 2 and 5 give 6 and
// not the free 3, and once 6 is deleted the number 6 is given again.
void QuestionPageGui::newQuestionNumbers_data() {
  QTest::addColumn<QList<int>>("existing");  // numbers of the chosen topic, in file order
  QTest::addColumn<bool>("deleteLast");
  QTest::addColumn<int>("expected");
  QTest::newRow("first question of a topic") << QList<int>{} << false << 1;
  QTest::newRow("after 1 to 5") << QList<int>{1, 2, 3, 4, 5} << false << 6;
  QTest::newRow("after deleting 6") << QList<int>{1, 2, 3, 4, 5, 6} << true << 6;
  QTest::newRow("after 1, 2 and 5") << QList<int>{1, 2, 5} << false << 6;
}

// The other topic's question has number 9, so counting over the whole table would propose 10 in
// place of the expected number.
void QuestionPageGui::newQuestionNumbers() {
  QFETCH(QList<int>, existing);
  QFETCH(bool, deleteLast);
  QFETCH(int, expected);
  School school;
  school.tema(1, "Дроби");
  school.tema(2, "Проценты");
  school.question(2, 9, "Чужой вопрос");  // another topic's numbers do not count
  for (int n : existing) school.question(1, n, "Вопрос " + std::to_string(n));
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  QVERIFY(page);
  if (deleteLast) {
    // Moves to the question with the largest number, the one whose deletion has to change the
    // proposal.
    click(page->DBNavigator3, DbNavigator::Last);
    ModalDriver modal;
    // The answer is arranged before the click, because the click does not return while the box is
    // open.
    modal.expect([](QWidget* w) { gui_test::press(w, QMessageBox::Yes); });
    // Taken before the click, so that boxClosed has a count from before the box to compare with.
    const int before = desk.main().activations();
    click(page->DBNavigator3, DbNavigator::Delete);
    QCOMPARE(modal.texts.back(), QString("Delete record?"));
    QVERIFY(desk.boxClosed(before));
    // The page is shown and fetched again after the box, before the test goes on pressing its
    // buttons.
    page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  }
  click(page->DBNavigator3, DbNavigator::Insert);
  // The number stands in the field right after the insert, before anything is typed.
  QCOMPARE(page->deNomer->text(), QString::number(expected));
  page->deVopros->setFocus();
  type(page->deVopros, "Новый вопрос");
  click(page->DBNavigator3, DbNavigator::Post);

  // The lists are in file order, so the question just posted is the last entry of each.
  QStringList questions = school.texts("questions.dbf", "question");
  QStringList numbers = school.numbers("questions.dbf", "nquest");
  QStringList topics = school.numbers("questions.dbf", "id_tema");
  QCOMPARE(questions.last(), QString("Новый вопрос"));
  QCOMPARE(numbers.last(), QString::number(expected));
  QCOMPARE(topics.last(), QString("1"));
  // One question of the other topic, the existing ones and the new one, less the deleted one. For
  // the deletion case this is 1 + 6 + 1 - 1 = 7.
  QCOMPARE(questions.size(), 1 + existing.size() + 1 - (deleteLast ? 1 : 0));
}

// The topic of a new question comes from the row chosen in the grid; nothing in the editor names
// it.
void QuestionPageGui::newQuestionTakesTheChosenTopic() {
  School school;
  twoTopics(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  // Rows count from 0, so this chooses topic 2.
  clickRow(page->DBGrid2, 1);
  QCOMPARE(page->deVopros->toPlainText(), QString());  // topic 2 has no question yet
  click(page->DBNavigator3, DbNavigator::Insert);
  page->deVopros->setFocus();
  type(page->deVopros, "Сколько процентов в целом?");
  // The array counts from 0 and the fields from 1: deO[0] edits ans1.
  page->deO[0]->setFocus();
  type(page->deO[0], "100");
  page->deOTs->setFocus();
  type(page->deOTs, "1");
  click(page->DBNavigator3, DbNavigator::Post);

  auto t = xbase::Table::open(school.dir(), "questions.dbf");
  // The new question is appended at the end of the file, whatever its topic.
  const xbase::Record added = school.rows("questions.dbf").back();
  QCOMPARE(added.integer(t->requireField("id_tema")), int64_t{2});
  QCOMPARE(added.integer(t->requireField("nquest")), int64_t{1});  // 1 is taken in topic 1 only
  QCOMPARE(added.integer(t->requireField("trueansn")), int64_t{1});
  QCOMPARE(QString::fromStdString(added.text(t->requireField("ans1"))), QString("100"));
  QVERIFY(added.integer(t->requireField("id")) == 0);  // never written
  // Back in topic 1 the editor shows its first question again.
  clickRow(page->DBGrid2, 0);
  QCOMPARE(page->deVopros->toPlainText(), QString("С рисунком"));
}

// A refused clipboard has to leave two things alone: the red 10x10 picture and the browsing state.
// An accepted one puts the question into editing by itself, with no button pressed first.
void QuestionPageGui::pastingStoresOnlyImages_data() {
  QTest::addColumn<QString>("clipboard");
  QTest::addColumn<QSize>("stored");  // the first question's picture afterwards
  QTest::addColumn<bool>("editing");
  QTest::newRow("text") << "text" << QSize(10, 10) << false;
  QTest::newRow("a list of files") << "files" << QSize(10, 10) << false;
  QTest::newRow("nothing") << "empty" << QSize(10, 10) << false;
  QTest::newRow("a bitmap") << "image" << QSize(30, 20) << true;
  QTest::newRow("a PNG from a screenshot tool") << "png" << QSize(30, 20) << true;
}

void QuestionPageGui::pastingStoresOnlyImages() {
  QFETCH(QString, clipboard);
  QFETCH(QSize, stored);
  QFETCH(bool, editing);
  School school;
  twoTopics(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  // The clipboard takes ownership of the data, so nothing is deleted here.
  QGuiApplication::clipboard()->setMimeData(
      clipboardOf(clipboard, QString::fromStdString(school.dir())));
  page->DBImage1->setFocus();
  QTest::keyClick(page->DBImage1, Qt::Key_V, Qt::ControlModifier);
  // Checked before the post, as posting ends the editing.
  QCOMPARE(desk.data().tQestions.isEditing(), editing);
  QCOMPARE(page->DBImage1->image().size(), stored);
  // Pressed in the refused cases as well, where it has nothing to store and must not change the
  // picture.
  click(page->DBNavigator3, DbNavigator::Post);

  QCOMPARE(storedPicture(school, 0).size(), stored);
  // The point (5, 5) lies inside both the old 10x10 and the new 30x20 picture, so the colour tells
  // which of them was stored.
  if (editing) QCOMPARE(storedPicture(school, 0).pixelColor(5, 5), QColor(Qt::blue));
  const QStringList peer = picturesByPeer(school);
  QCOMPARE(peer.size(), 2);
  // "BM" opens a bitmap file. It is expected for the pasted PNG as well, which shows that the
  // picture is converted and its original bytes are not kept.
  QVERIFY2(peer[0].startsWith("BM:"), qPrintable(peer[0]));
  // The second question has no picture and must not receive one from the paste into the first.
  QCOMPARE(peer[1], QString("-"));
  if (editing) {
    // A 24-bit bitmap of 30x20: 54 bytes of headers and 20 rows of 92 bytes (padded to 4).
    QCOMPARE(peer[0], QString("BM:%1").arg(54 + 20 * 92));
  }
}

// The clipboard holds a 30x20 picture at the start and the question a 10x10 one, so the two sizes
// tell where a picture came from. A copied size of 30x20 means that the keys left the clipboard as
// it was.
void QuestionPageGui::pictureKeys_data() {
  QTest::addColumn<QString>("keys");  // V paste, C copy, N Ctrl+Insert, X cut,
                                      // I Shift+Insert, D Shift+Delete, R Enter, E Esc
  QTest::addColumn<QSize>("stored");  // the first question's picture after post (0x0: none)
  QTest::addColumn<QSize>("copied");  // the clipboard's image afterwards
  QTest::newRow("Ctrl+C copies") << "C" << QSize(10, 10) << QSize(10, 10);
  QTest::newRow("Ctrl+Insert copies") << "N" << QSize(10, 10) << QSize(10, 10);
  QTest::newRow("Ctrl+X cuts") << "X" << QSize(0, 0) << QSize(10, 10);
  QTest::newRow("Shift+Delete cuts") << "D" << QSize(0, 0) << QSize(10, 10);
  QTest::newRow("Shift+Insert pastes") << "I" << QSize(30, 20) << QSize(30, 20);
  // The paste starts the editing and Esc takes it back, so the stored 10x10 picture is in the box
  // again while the clipboard keeps its 30x20 one.
  QTest::newRow("Esc drops the pasted picture") << "VE" << QSize(10, 10) << QSize(30, 20);
  QTest::newRow("Enter reloads the stored picture") << "VR" << QSize(10, 10) << QSize(30, 20);
  // Esc restores the question's picture but not the clipboard, which now holds the 10x10 picture
  // that was cut.
  QTest::newRow("Esc after a cut brings it back") << "XE" << QSize(10, 10) << QSize(10, 10);
}

void QuestionPageGui::pictureKeys() {
  QFETCH(QString, keys);
  QFETCH(QSize, stored);
  QFETCH(QSize, copied);
  School school;
  twoTopics(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  // Set after the desk has begun and before any key, so every case starts from the same clipboard.
  QGuiApplication::clipboard()->setImage(filled({30, 20}, Qt::blue));
  page->DBImage1->setFocus();
  struct Press {
    char letter;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Press presses[] = {
      {'V', Qt::Key_V, Qt::ControlModifier},      {'C', Qt::Key_C, Qt::ControlModifier},
      {'N', Qt::Key_Insert, Qt::ControlModifier}, {'X', Qt::Key_X, Qt::ControlModifier},
      {'I', Qt::Key_Insert, Qt::ShiftModifier},   {'D', Qt::Key_Delete, Qt::ShiftModifier},
      {'R', Qt::Key_Return, Qt::NoModifier},      {'E', Qt::Key_Escape, Qt::NoModifier},
  };
  // Plays the keys in the order of the letters. A letter that is not in the table presses nothing
  // and raises no error, so a new letter needs a row in the table too.
  for (QChar k : keys) {
    for (const Press& p : presses) {
      if (p.letter == k.toLatin1()) QTest::keyClick(page->DBImage1, p.key, p.modifiers);
    }
  }
  // The box is compared before the post and the file after it against the same size, so what the
  // teacher sees and what is stored have to agree.
  QCOMPARE(page->DBImage1->image().size(), stored);
  // Copying starts no editing and Esc ends it, so there is not a change to post in every case.
  if (desk.data().tQestions.isEditing()) click(page->DBNavigator3, DbNavigator::Post);
  // After a cut there is no picture; a null QImage has the size 0x0, which is what the table
  // expects.
  QCOMPARE(storedPicture(school, 0).size(), stored);
  QCOMPARE(QGuiApplication::clipboard()->image().size(), copied);
}

void QuestionPageGui::menuLoadsFilesAndDropsAreLoaded() {
  School school;
  twoTopics(school);
  const QString dir = QString::fromStdString(school.dir());
  // A half-transparent PNG: stored over white, as a bitmap has no transparency.
  QImage png = filled({16, 8}, QColor(0, 0, 255, 0), QImage::Format_ARGB32);
  // The files are written before the page is opened, and each save is checked, so a missing image
  // plugin fails here and not in the loading below.
  QVERIFY(png.save(dir + "clear.png"));
  QVERIFY(filled({12, 6}, Qt::green).save(dir + "green.jpg", "JPEG", 100));
  // The suffix says PNG but the content is text, so the refusal has to come from the content.
  testing_support::writeFile((dir + "not-a-picture.png").toStdString(), "просто текст");
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);

  // The caller owns the menu that makeMenu returns. It is examined without being shown, so no
  // modal loop has to be driven.
  std::unique_ptr<QMenu> menu(page->DBImage1->makeMenu());
  QStringList texts;
  for (QAction* a : menu->actions()) {
    // An action's text may carry its shortcut after a tab; the part before the tab is the caption.
    if (!a->isSeparator()) texts << a->text().section('\t', 0, 0);
  }
  // The comparison covers the order of the entries as well as their captions.
  QCOMPARE(texts, (QStringList{"Вставить", "Копировать", "Вырезать", "Вернуть сохранённый рисунок",
                               "Загрузить из файла…"}));

  // Loading by itself makes the change; the post further down is what brings it into the file.
  QVERIFY(page->DBImage1->loadFile(dir + "clear.png"));
  // The pixels of this file have alpha 0, so nothing of their blue is left over the white ground.
  QCOMPARE(page->DBImage1->image().pixelColor(3, 3), QColor(Qt::white));
  click(page->DBNavigator3, DbNavigator::Post);
  QCOMPARE(storedPicture(school, 0).size(), QSize(16, 8));

  // A file that holds no picture: the error box names it, the picture stays.
  ModalDriver modal;
  // Must be set before the loading, as the error box would otherwise hold the test inside
  // loadFile.
  modal.acceptBoxes();
  QVERIFY(!page->DBImage1->loadFile(dir + "not-a-picture.png"));
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  QVERIFY2(modal.texts.back().contains("not-a-picture.png"), qPrintable(modal.texts.back()));
  // Still the 16x8 picture loaded before, so a failed loading does not clear the box.
  QCOMPARE(page->DBImage1->image().size(), QSize(16, 8));

  // Dropping a JPEG file on the box loads it.
  page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  QMimeData drop;
  // The dragged data is a file address, as a file manager gives it, and not the picture itself. It
  // lives on the stack, which is enough because sendEvent returns after the event has been
  // handled.
  drop.setUrls({QUrl::fromLocalFile(dir + "green.jpg")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(page->DBImage1, &enter);
  // In a real drag Qt delivers the drop only to a widget that has accepted the drag, so this
  // acceptance is part of what makes dropping work.
  QVERIFY(enter.isAccepted());
  QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(page->DBImage1, &dropped);
  click(page->DBNavigator3, DbNavigator::Post);
  QCOMPARE(storedPicture(school, 0).size(), QSize(12, 6));
  // The JPEG too is stored as a bitmap.
  QVERIFY(picturesByPeer(school).at(0).startsWith("BM:"));
}

// The widget is named by its object name and the field by its column. The kinds of limit are
// length, with the rest cut off, and characters, with those not allowed left out while the typing
// goes on.
void QuestionPageGui::fieldsKeepToTheirWidthAndKind_data() {
  QTest::addColumn<QString>("widget");
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("stored");
  // A letter that takes two bytes in UTF-8, so a limit counted in bytes would stop the typing too
  // early.
  const QString long300(300, QChar(u'Ж'));
  QTest::newRow("question text") << "deVopros"
                                 << "question" << long300 << long300.left(254);
  QTest::newRow("answer") << "deO3"
                          << "ans3" << long300 << long300.left(254);
  // The limit is 15 characters: ten letters, a blank and four letters fill it exactly, and the
  // rest is not taken.
  QTest::newRow("typed answer") << "deOTa"
                                << "trueanss"
                                << "Пятнадцать букв и ещё"
                                << "Пятнадцать букв";
  QTest::newRow("help file") << "deSsilka"
                             << "ssilka" << long300 << long300.left(254);
  // The letters are dropped and the digits around them close up, giving 12.
  QTest::newRow("number with letters") << "deNomer"
                                       << "nquest"
                                       << "1x2y"
                                       << "12";
  // The minus is kept, so the number fields filter by character and do not demand a positive
  // value.
  QTest::newRow("negative group") << "deGrupa"
                                  << "grupa"
                                  << "-5"
                                  << "-5";
  // The comma is refused like a letter, so the two digits join to 35; there is no rounding to 3 or
  // 4.
  QTest::newRow("right number") << "deOTs"
                                << "trueansn"
                                << "3,5"
                                << "35";
}

void QuestionPageGui::fieldsKeepToTheirWidthAndKind() {
  QFETCH(QString, widget);
  QFETCH(QString, field);
  QFETCH(QString, typed);
  QFETCH(QString, stored);
  School school;
  twoTopics(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  auto* w = page->findChild<QWidget*>(widget);
  QVERIFY(w);
  w->setFocus();
  // The selection makes the typing replace the old value. Without it the digits typed into the
  // number field would be added to the 1 already there, and the question text would be added to "С
  // рисунком".
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->selectAll();
  type(w, typed);
  click(page->DBNavigator3, DbNavigator::Post);
  // Text columns and number columns are read by different helpers, so a new row of the table with
  // another text field has to be added to this condition.
  const QStringList values =
      field == "question" || field.startsWith("ans") || field == "trueanss" || field == "ssilka"
          ? school.texts("questions.dbf", field.toStdString())
          : school.numbers("questions.dbf", field.toStdString());
  // The page opens on the first question, so its row is the one edited.
  QCOMPARE(values.first(), stored);
}

// Covers what the teacher reads and reaches by keyboard. The captions and hints are compared
// letter for letter, so a change of wording in the page has to be made here too.
void QuestionPageGui::controlsAsTheTeacherSeesThem() {
  School school;
  twoTopics(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  const std::pair<const char*, const char*> hints[] = {
      {"DBGrid2", "Окно выбора темы, вопросы которой отображаются на этой форме"},
      {"deNomer", "Порядковый номер вопроса в тесте"},
      {"deGrupa", "Номер группы вопросов (используется для отчета). Можно оставить пустым."},
      {"DBNavigator3", "Перемещение по базе с вопросами данной темы"},
      {"deVopros", "Текст вопроса"},
      {"DBImage1", "Вставьте рисунок из буфера обмена (Ctrl+C)"},
      {"deO1", "Текст ответа №1"},
      {"deO5", "Текст ответа №5"},
      {"deOTs", "Номер верного ответа из списка"},
      {"deOTa", "Ответ на вопрос, который должен ввести ученик (регистр значения не имеет)"},
      {"deSsilka",
       "Полное имя файла подсказки, ипсользуется в режимах 2 и 3. Можно оставить пустым."},
      {"bImport", "Импорт вопросов теста из текстового файла"},
  };
  for (const auto& [name, hint] : hints) {
    auto* w = page->findChild<QWidget*>(name);
    // Names the missing widget, which a plain null check in a loop would not.
    QVERIFY2(w, name);
    QCOMPARE(w->toolTip(), QString(hint));
  }
  QCOMPARE(page->bImport->text(), QString("Импорт из файла"));
  // The same start text that the import tests feed to importQuestions, where it yields no
  // question; a different text here would no longer be covered by them.
  QCOMPARE(page->Memo1->toPlainText(), QString("Memo1"));
  QVERIFY(!page->Memo1->isReadOnly());
  QCOMPARE(page->DBGrid2->columnWidth(0), 25);
  QCOMPARE(page->DBGrid2->columnWidth(1), 320);
  QVERIFY(page->DBGrid2->horizontalHeader()->isHidden());
  QVERIFY(!(page->DBGrid2->focusPolicy() & Qt::TabFocus));
  // Tab from the number field never lands on the chooser; Alt+T and the arrows choose a topic.
  page->deNomer->setFocus();
  // Thirty presses take the focus around the page. The focus widget is asked for again at each
  // press, since the Tab before has moved it.
  for (int i = 0; i < 30; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != page->DBGrid2);
  }
  // The grid is out of the Tab order, so this shortcut is its way in from the keyboard.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
  QCOMPARE(QApplication::focusWidget(), page->DBGrid2);
  QTest::keyClick(page->DBGrid2, Qt::Key_Down);
  // The arrow moves the topic dataset itself and not just the highlight, and the editor follows it
  // to the empty topic 2.
  QCOMPARE(desk.data().tTema1.currentIndex(), 1);
  QCOMPARE(page->deVopros->toPlainText(), QString());  // topic 2 has no question
  for (QLineEdit* e : {page->deOTs, page->deOTa}) {
    QCOMPARE(e->palette().color(QPalette::Base), QColor(0x80, 0, 0));
    QCOMPARE(e->palette().color(QPalette::Text), QColor(Qt::white));
  }
  // Typing into the chooser changes no topic.
  clickRow(page->DBGrid2, 0);
  type(page->DBGrid2, "Икс");
  // Nor does Ctrl+Del there remove a topic: the chooser only chooses.
  ModalDriver modal;
  // Would accept a question about deleting if one came up, so the topic would really go. Together
  // with the count of 0 boxes and the unchanged names in the file, this rules out both an asked
  // and a silent deletion.
  modal.acceptBoxes();
  QTest::keyClick(page->DBGrid2, Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(modal.seen(), 0);
  QCOMPARE(school.texts("tema.dbf", "name"), (QStringList{"Дроби", "Проценты"}));
  // isHidden tells whether a button was hidden by itself, whatever the state of the windows around
  // it.
  for (int b = 0; b < DbNavigator::kButtonCount; ++b) {
    QVERIFY(!page->DBNavigator3->button(static_cast<DbNavigator::Button>(b))->isHidden());
  }
}

// The main window has a fixed size, but a page laid out larger (a larger font, another window)
// gives the room to the question text, the picture and the import box, not to blank space.
void QuestionPageGui::textAndPictureGrowWithThePage() {
  // The page is built without the main window, whose fixed size would not allow the resizing.
  School school;
  twoTopics(school);
  desk::Tdata data;
  data.openAll(school.dir());
  // Takes the data module by reference and stands after it, so it is destroyed first and never
  // outlives the tables it shows.
  desk::QuestionPage page(data);
  page.resize(780, 580);
  page.show();
  // Sizes mean something only once the window is shown and laid out; measured earlier they could
  // be defaults.
  QVERIFY(QTest::qWaitForWindowExposed(&page));
  const QSize text = page.deVopros->size(), picture = page.DBImage1->size(),
              memo = page.Memo1->size(), answer = page.deO[0]->size();
  page.resize(1000, 760);
  // Polls, because the new layout arrives with later events. When the question text has grown the
  // layout has been applied, so the checks that follow need no waiting.
  QTRY_VERIFY(page.deVopros->height() > text.height());
  QVERIFY(page.deVopros->width() > text.width());
  QVERIFY(page.DBImage1->width() > picture.width());
  QVERIFY(page.DBImage1->height() > picture.height());
  QVERIFY(page.Memo1->height() > memo.height());
  QVERIFY(page.deO[0]->width() > answer.width());
  // An answer is a single line, so it gains width but must not take height from the text, the
  // picture and the import box.
  QCOMPARE(page.deO[0]->height(), answer.height());
  page.hide();
}

// The first Esc takes back the typing in the field and leaves the question in editing; the second
// cancels the row. The list of answers has one entry for each question, so its length also shows
// whether an inserted row remained.
void QuestionPageGui::escDropsTypingThenTheRow_data() {
  QTest::addColumn<bool>("insert");
  QTest::addColumn<int>("escapes");
  QTest::addColumn<QStringList>("answers");  // ans1 of every question after post
  QTest::addColumn<bool>("editing");         // still editing after the escapes
  QTest::newRow("typing dropped by one Esc") << false << 1 << QStringList{"", ""} << true;
  QTest::newRow("row cancelled by the second Esc") << false << 2 << QStringList{"", ""} << false;
  QTest::newRow("new question gone after two Esc") << true << 2 << QStringList{"", ""} << false;
  QTest::newRow("no Esc: the typing is kept") << false << 0 << QStringList{"Четыре", ""} << true;
}

void QuestionPageGui::escDropsTypingThenTheRow() {
  QFETCH(bool, insert);
  QFETCH(int, escapes);
  QFETCH(QStringList, answers);
  QFETCH(bool, editing);
  School school;
  twoTopics(school);
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  if (insert) click(page->DBNavigator3, DbNavigator::Insert);
  // The Esc keys go to the same field that received the typing, as the first of them concerns that
  // field's text.
  page->deO[0]->setFocus();
  type(page->deO[0], "Четыре");
  for (int i = 0; i < escapes; ++i) QTest::keyClick(page->deO[0], Qt::Key_Escape);
  QCOMPARE(desk.data().tQestions.isEditing(), editing);
  // Both the stored question and the inserted one have an empty first answer, so after an Esc the
  // field is empty in either case.
  QCOMPARE(page->deO[0]->text(), escapes > 0 ? QString() : QString("Четыре"));
  // After one Esc the row is still open and is posted with its old value; after two there is
  // nothing left to post.
  if (editing) click(page->DBNavigator3, DbNavigator::Post);
  QCOMPARE(school.texts("questions.dbf", "ans1"), answers);
}

// Supplies main with a QApplication and runs the slots declared in the class, including those
// whose bodies follow below.
QTEST_MAIN(QuestionPageGui)
// A number typed over the proposed one is stored as typed, even below the largest or taken
// already (questions are numbered within their topic and the teacher may renumber them).
void QuestionPageGui::typedQuestionNumberIsKept_data() {
  // The topic holds 1, 2 and 5, so 6 is proposed. The rows cover a free number below the largest,
  // one in use, one above the proposal and the proposal itself.
  QTest::addColumn<QString>("typed");
  QTest::newRow("below the largest, free") << "3";
  QTest::newRow("taken by another question") << "2";
  QTest::newRow("above the proposed") << "9";
  QTest::newRow("the proposed one") << "6";
}

void QuestionPageGui::typedQuestionNumberIsKept() {
  QFETCH(QString, typed);
  School school;
  school.tema(1, "Дроби");
  for (int n : {1, 2, 5}) school.question(1, n, "Вопрос " + std::to_string(n));
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  click(page->DBNavigator3, DbNavigator::Insert);
  QCOMPARE(page->deNomer->text(), QString("6"));
  // The click comes before the selection, as a click into the field would clear it. The keys then
  // replace the proposed 6 instead of being added to it.
  QTest::mouseClick(page->deNomer, Qt::LeftButton);
  page->deNomer->selectAll();
  QTest::keyClicks(page->deNomer, typed);
  // Takes the focus from the number field, so the typed number has to survive leaving the field
  // and the typing of the question text as well.
  QTest::mouseClick(page->deVopros, Qt::LeftButton);
  type(page->deVopros, "Новый вопрос");
  click(page->DBNavigator3, DbNavigator::Post);
  // Comparing the whole column also shows that the other questions are not renumbered: typing 2
  // gives 1, 2, 5, 2.
  QCOMPARE(school.numbers("questions.dbf", "nquest"), (QStringList{"1", "2", "5", typed}));
  QCOMPARE(school.texts("questions.dbf", "question").last(), QString("Новый вопрос"));
}

// Typing at once after a click into the next field goes into that field and no other, on a new
// question and on a stored one, with or without Enter after each line.
void QuestionPageGui::fastTypingGoesIntoTheFieldClicked_data() {
  // The two flags give four cases. A stored question and a new one start the editing in different
  // ways: the first by the typing itself, the second by the insert button.
  QTest::addColumn<bool>("newQuestion");
  QTest::addColumn<bool>("enter");
  QTest::newRow("new question") << true << false;
  QTest::newRow("new question, Enter after each line") << true << true;
  QTest::newRow("stored question") << false << false;
  QTest::newRow("stored question, Enter after each line") << false << true;
}

void QuestionPageGui::fastTypingGoesIntoTheFieldClicked() {
  QFETCH(bool, newQuestion);
  QFETCH(bool, enter);
  School school;
  school.tema(1, "Drobi");
  school.question(1, 1, "");  // a stored question with every field empty
  Desk desk(school);
  QVERIFY(desk.begin());
  auto* page = desk.show<desk::QuestionPage>(Tmain::Voprosy);
  // Without the insert the page stands on the one stored question, and the first key typed has to
  // open it for editing.
  if (newQuestion) click(page->DBNavigator3, DbNavigator::Insert);
  struct Typing {
    QWidget* widget;
    const char* field;
    QString text;
  };
  // Each field gets a text of its own, so letters that land in a neighbouring field spoil two
  // comparisons and show where they went.
  const std::vector<Typing> typing = {
      {page->deVopros, "question", "How much is a half of two"},
      {page->deO[0], "ans1", "one"},
      {page->deO[1], "ans2", "two"},
      {page->deO[2], "ans3", "three"},
      {page->deO[3], "ans4", "four"},
      {page->deO[4], "ans5", "five"},
      {page->deOTa, "trueanss", "uno"},
      {page->deSsilka, "ssilka", "/help/half.html"},
  };
  for (const Typing& t : typing) {
    QTest::mouseClick(t.widget, Qt::LeftButton);  // no pause: the keys follow at once
    QTest::keyClicks(t.widget, t.text);
    // Enter goes to the single-line fields only; in the question text, a QPlainTextEdit, it would
    // add a line break to the stored text.
    if (enter && qobject_cast<QLineEdit*>(t.widget)) QTest::keyClick(t.widget, Qt::Key_Return);
  }
  // Kept out of the list because its column is a number and is read back by another helper.
  QTest::mouseClick(page->deOTs, Qt::LeftButton);
  QTest::keyClicks(page->deOTs, "1");
  click(page->DBNavigator3, DbNavigator::Post);

  // A new question makes two rows and a stored one stays a single row, so no Enter may have posted
  // or added a row of its own.
  QCOMPARE(school.count("questions.dbf"), newQuestion ? 2 : 1);
  for (const Typing& t : typing) {
    // The last row is the edited one in both cases: the new question is appended at the end, and a
    // stored one is the only row.
    QCOMPARE(school.texts("questions.dbf", t.field).last(), t.text);
  }
  QCOMPARE(school.numbers("questions.dbf", "trueansn").last(), QString("1"));
}

#include "question_page_gui.moc"
