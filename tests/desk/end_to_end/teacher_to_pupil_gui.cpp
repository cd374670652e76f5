// From the teacher to the pupil through the real windows of both programs, on one database that
// starts empty: the console's pages make a class, a pupil, a topic, two questions (one with a
// pasted picture and offered answers, one with a typed answer) and the assignment; then the
// pupil's client lists that pupil, puts both questions with the picture, and records the attempt.
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

#include "desk/content/assignment_page.h"
#include "desk/content/classes_page.h"
#include "desk/content/pupils_page.h"
#include "desk/content/question_page.h"
#include "desk/content/topic_page.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tmain.h"
#include "pupil/windows/trezult.h"
#include "shared/ui/db_image.h"
#include "shared/ui/db_lookup.h"
#include "tests/desk/content_support.h"
#include "tests/pupil/gui/gui_support.h"

using content_test::click;
using content_test::clickRow;
using content_test::Desk;
using content_test::School;
using content_test::type;
using desk::Tmain;
using kui::DbNavigator;

namespace {

// Types into a bound field of the question page and leaves it, as the teacher does.
void fill(QWidget* field, const QString& text) {
  field->setFocus();
  type(field, text);
}

// A picture a pupil can tell apart: red with a blue square in its top-left quarter.
QImage drawing() {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::red);
  QPainter p(&image);
  p.fillRect(0, 0, 20, 15, Qt::blue);
  return image;
}

}  // namespace

class TeacherToPupilGui : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
  void consolePagesMakeATestThePupilTakes();
};

void TeacherToPupilGui::consolePagesMakeATestThePupilTakes() {
  School school;
  {
    Desk desk(school);
    QVERIFY(desk.begin());

    auto* classes = desk.show<desk::ClassesPage>(Tmain::Klassy);
    content_test::enterClass(classes, "7", "А");

    auto* pupils = desk.show<desk::PupilsPage>(Tmain::Ucheniki);
    clickRow(pupils->DBGrid1, 0);
    click(pupils->DBNavigator1, DbNavigator::Insert);
    type(pupils->gPupils, "Петров Пётр");
    content_test::key(pupils->gPupils, Qt::Key_Return);
    click(pupils->DBNavigator1, DbNavigator::Post);

    auto* topics = desk.show<desk::TopicPage>(Tmain::Temy);
    content_test::enterTopic(topics, "Дроби");

    auto* questions = desk.show<desk::QuestionPage>(Tmain::Voprosy);
    clickRow(questions->DBGrid2, 0);
    click(questions->DBNavigator3, DbNavigator::Insert);
    fill(questions->deVopros, "Сколько будет 1/2 + 1/2?");
    fill(questions->deO[0], "1");
    fill(questions->deO[1], "2");
    fill(questions->deOTs, "1");
    QGuiApplication::clipboard()->setImage(drawing());
    questions->DBImage1->setFocus();
    QTest::keyClick(questions->DBImage1, Qt::Key_V, Qt::ControlModifier);
    click(questions->DBNavigator3, DbNavigator::Post);
    click(questions->DBNavigator3, DbNavigator::Insert);
    fill(questions->deVopros, "Напишите словом: 2 + 3");
    fill(questions->deOTa, "Пять");
    click(questions->DBNavigator3, DbNavigator::Post);

    auto* assignment = desk.show<desk::AssignmentPage>(Tmain::Zadachi);
    clickRow(assignment->DBGrid4, 0);
    assignment->DBLookupListBox2->setCurrentIndex(
        assignment->DBLookupListBox2->model()->index(0, 0));
    QTest::mouseClick(assignment->BitBtn1, Qt::LeftButton);
    QCOMPARE(assignment->DBText1->text(), QString("Дроби"));
    QCOMPARE(assignment->DBText2->text(), QString(" 7А"));
    desk.data().closeAll();
  }
  QCOMPARE(school.numbers("questions.dbf", "nquest"), (QStringList{"1", "2"}));

  // The pupil's machine, pointed at the same directory.
  gui_test::Client client(QString(), false);
  settings::setValue(settings::kDatabaseDir, QString::fromStdString(school.dir()));
  QVERIFY(client.start());
  pupil::Tmain* list = client.app->mainWindow;
  QCOMPARE(list->lTemaName->text(), QString("Тема: Дроби"));
  QCOMPARE(gui_test::listRows(list), 1);
  QCOMPARE(gui_test::listText(list, 0), QString("Петров Пётр"));

  gui_test::ModalDriver d;
  QVERIFY(client.confirmPupil(d, 0, "Петров Пётр"));
  pupil::Tdialog* f = client.app->dialog;
  auto onQuestion = [&](int pos) {
    return QTest::qWaitFor([&] {
      return f->isVisible() && client.app->run().state() == pupil::RunState::Answering &&
             f->gbQuest->title() == QStringLiteral("Вопрос: %1").arg(pos);
    });
  };
  QVERIFY(onQuestion(1));
  QCOMPARE(f->mQuestion->toPlainText(), QString("Сколько будет 1/2 + 1/2?"));
  QImage shown = f->picture->pixmap().toImage();
  QCOMPARE(shown.size(), QSize(40, 30));
  QCOMPARE(shown.pixelColor(5, 5), QColor(Qt::blue));
  QCOMPARE(shown.pixelColor(30, 20), QColor(Qt::red));
  client.clickItem(client.itemWithText("1"));
  client.pressNext();

  QVERIFY(onQuestion(2));
  QCOMPARE(f->mQuestion->toPlainText(), QString("Напишите словом: 2 + 3"));
  QVERIFY(f->picture->pixmap().isNull() || f->picture->pixmap().size().width() <= 1);
  QVERIFY(f->edAnsS->isVisible());
  gui_test::typeText(f->edAnsS, "пять");
  QTest::keyClick(f->edAnsS, Qt::Key_Return);
  client.pressNext();
  QVERIFY(QTest::qWaitFor([&] { return client.app->rezult->isVisible(); }));
  CHECK_DRIVER(d);

  // The attempt is recorded for that pupil and topic, both answers right.
  QCOMPARE(school.numbers("answer.dbf", "id_pupil"), QStringList{"1"});
  QCOMPARE(school.numbers("answer.dbf", "id_tema"), QStringList{"1"});
  QCOMPARE(school.numbers("answer.dbf", "nt"), QStringList{"2"});
  QCOMPARE(school.numbers("answer.dbf", "ocenka"), QStringList{"5"});
  QCOMPARE(school.numbers("koment.dbf", "id_quest"), (QStringList{"1", "2"}));
}

QTEST_MAIN(TeacherToPupilGui)
#include "teacher_to_pupil_gui.moc"
