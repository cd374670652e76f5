// The client's start-up: the settings value "каталог", the retry loop through the directory
// dialog, the tables and the assignment.
#include "pupil/logic/client_session.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <deque>
#include <filesystem>

#include "shared/settings.h"
#include "shared/xbase/error.h"
#include "shared/xbase/mdx_index.h"
#include "shared/xbase/table.h"
#include "tests/pupil/pupil_test_support.h"

namespace {

using pupil::ClientSession;
using testing_support::TempDir;

// Answers the dialog from a script and counts the messages.
struct ScriptedUi : pupil::StartupUi {
  // With `ok` false the dialog counts as quit, and `text` is ignored.
  struct Answer {
    bool ok;
    QString text;
  };
  // Used up from the front, one entry for each dialog. Answers left over are not reported, so
  // tests that care about the number of dialogs check `offered`.
  std::deque<Answer> answers;
  std::vector<QString> offered;  // what the dialog showed each time
  int errors = 0;
  void showOpenError() override { ++errors; }
  // `dir` goes both ways: it comes in as the directory to show and is recorded before any change.
  // It is overwritten only on an accepted answer, so after a quit the caller still holds the
  // directory it offered.
  bool runDirectoryDialog(QString& dir) override {
    offered.push_back(dir);
    // The session asks again after each failed opening, so a script that runs out has to stop the
    // test here rather than feed the loop for ever.
    if (answers.empty()) throw std::runtime_error("unexpected dialog");
    Answer a = answers.front();
    answers.pop_front();
    if (a.ok) dir = a.text;
    return a.ok;
  }
};

QString q(const std::string& s) { return QString::fromStdString(s); }

struct Session : ::testing::Test {
  TempDir config;
  pupil_test::SchoolDb db;
  ScriptedUi ui;
  void SetUp() override {
    std::filesystem::create_directories(config.file("system"));
    std::filesystem::create_directories(config.file("user"));
    // setPath acts for the whole process and only on QSettings objects made afterwards, so both
    // scopes are redirected before a test builds a session. Without this the tests would read and
    // change the real settings of the machine they run on.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, q(config.file("system")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, q(config.file("user")));
    db.klass(1, 5, "А");
    db.klass(2, 6, "Б");
    db.pupil(1, 2, "Петров Пётр");
    db.pupil(2, 1, "Иванов Иван");
    db.pupil(3, 2, "Сидорова Анна");
    // The assignment gives topic 4 to class 2. Pupils 1 and 3 are in that class and should be
    // listed; pupil 2 is in class 1 and should not.
    db.assignment(4, 2, "Дроби", 3);
  }
  // Reads the system scope alone, so a value that reached only the user's settings does not show
  // up here. A missing key gives an empty string.
  QString machineValue() {
    QSettings s(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("kvestar"));
    return s.value(settings::kDatabaseDir).toString();
  }
};

TEST_F(Session, FirstStartOffersTheDefaultAndStoresTheChoice) {
  // The default does not exist, yet no error is expected below: with nothing stored, the dialog
  // comes before the first attempt to open tables.
  ClientSession s(q(db.dir()) + "nowhere/");
  ui.answers = {{true, q(db.dir())}};
  ASSERT_TRUE(s.showList(ui));
  ASSERT_EQ(ui.offered.size(), 1u);
  EXPECT_EQ(ui.offered[0], q(db.dir()) + "nowhere/");
  EXPECT_EQ(ui.errors, 0);
  EXPECT_EQ(machineValue(), q(db.dir()));
  EXPECT_EQ(s.state.assignTemaName, QStringLiteral("Дроби"));
  EXPECT_EQ(s.state.assignKlass, 2);
  EXPECT_EQ(s.state.assignTema, 4);
  EXPECT_EQ(s.state.assignRegim, pupil::Regim::Analysis);
  ASSERT_EQ(s.tPupils.recordCount(), 2);
  EXPECT_EQ(s.tPupils.asText("fio"), "Петров Пётр") << "the cursor on the first pupil";
  EXPECT_EQ(s.tPupils.row(1).asText(s.tPupils.requireField("fio")), "Сидорова Анна");
  EXPECT_TRUE(s.canStart());
  // Row positions count from 0, so this is the second listed pupil, whose id is 3.
  s.tPupils.moveTo(1);
  // Set beforehand so that the check below shows takePupil clearing it, not just finding it false.
  s.state.repeatPass = true;
  s.takePupil();
  EXPECT_EQ(s.state.pupilId, 3);
  EXPECT_EQ(s.state.pupilFio, QStringLiteral("Сидорова Анна"));
  EXPECT_FALSE(s.state.repeatPass);

  // The second showing reads the stored value and asks nothing.
  ASSERT_TRUE(s.showList(ui));
  // The script is empty by now, so another dialog would also have thrown.
  EXPECT_EQ(ui.offered.size(), 1u);
}

TEST_F(Session, TheDefaultDirectoryIsTheMappedNetworkDrive) {
  ClientSession s;
  ui.answers = {{true, q(db.dir())}};
  ASSERT_TRUE(s.showList(ui));
  EXPECT_EQ(ui.offered.at(0), QStringLiteral("/mnt/kvestar/"));
}

TEST_F(Session, AdirectoryTypedWithoutItsSeparatorIsCompleted) {
  ClientSession s(QStringLiteral("/nowhere/"));
  QString typed = q(db.dir());
  // Drops the final separator that db.dir() carries. Both the session's directory and the stored
  // value must have it again, since file names are appended straight to the directory.
  typed.chop(1);
  ui.answers = {{true, typed}};
  ASSERT_TRUE(s.showList(ui));
  EXPECT_EQ(s.state.dbDir, q(db.dir()));
  EXPECT_EQ(machineValue(), q(db.dir()));
}

TEST_F(Session, QuitAtFirstStartStoresTheDefaultAndEndsWhenItOpens) {
  ClientSession s(q(db.dir()));
  // Quitting leaves the offered default in place, and it is stored and opened like a chosen one.
  // It is a good directory, so no error is shown, but showList still returns false because of the
  // quit.
  ui.answers = {{false, {}}};
  EXPECT_FALSE(s.showList(ui)) << "the tables opened, but the dialog ended as quit";
  EXPECT_EQ(ui.errors, 0);
  EXPECT_EQ(machineValue(), q(db.dir()));
}

TEST_F(Session, QuitAtFirstStartThenTheErrorAndTheDialogAgain) {
  ClientSession s(QStringLiteral("/nowhere/kvestar/"));
  // The first quit stores the default, which fails to open and gives the one error. The dialog
  // then returns, and the second quit ends the loop.
  ui.answers = {{false, {}}, {false, {}}};
  EXPECT_FALSE(s.showList(ui));
  EXPECT_EQ(ui.errors, 1);
  EXPECT_EQ(ui.offered.size(), 2u);
  EXPECT_EQ(machineValue(), QStringLiteral("/nowhere/kvestar/"));
}

TEST_F(Session, FailingDirectoryRetriedUntilOneOpens) {
  settings::setValue(settings::kDatabaseDir, QStringLiteral("/nowhere/"));
  ClientSession s;
  TempDir empty;
  // A stored value skips the opening dialog, so "/nowhere/" fails first and is then offered. The
  // empty folder chosen next fails as well, making two errors, and is offered in its turn before
  // the school's directory opens.
  ui.answers = {{true, q(empty.path())}, {true, q(db.dir())}};
  ASSERT_TRUE(s.showList(ui));
  EXPECT_EQ(ui.errors, 2);
  EXPECT_EQ(ui.offered, (std::vector<QString>{QStringLiteral("/nowhere/"), q(empty.path())}));
  EXPECT_EQ(machineValue(), q(db.dir())) << "stored before each try";
}

TEST_F(Session, ChangeDirectoryQuitWritesTheDirectoryBackAndEnds) {
  settings::setValue(settings::kDatabaseDir, q(db.dir()));
  ClientSession s;
  ASSERT_TRUE(s.showList(ui));
  // Scripted only now, because the first showing has to open the stored directory without asking.
  ui.answers = {{false, {}}};
  s.changeDirectory(ui);
  EXPECT_EQ(ui.offered.at(0), q(db.dir()));
  EXPECT_EQ(machineValue(), q(db.dir()));
  // The stored directory would still open, so the false result comes from the quit in
  // changeDirectory, which the session remembers.
  EXPECT_FALSE(s.showList(ui));
}

TEST_F(Session, AMissingFieldIsAnOpeningFailure) {
  TempDir bad;
  schema::createMissingTables(bad.path(), [](const std::string&) {});
  std::filesystem::remove(bad.file("zadacha.dbf"));
  // The full set of tables exists, but this replacement has no `name` field, from which the
  // topic's name is read. A table file that is present is therefore not enough for the opening to
  // succeed.
  xbase::Table::create(bad.file("zadacha.dbf"), {{"tema", 'N'}, {"klass", 'N'}}, {});
  settings::setValue(settings::kDatabaseDir, q(bad.path()));
  ClientSession s;
  ui.answers = {{true, q(db.dir())}};
  ASSERT_TRUE(s.showList(ui));
  EXPECT_EQ(ui.errors, 1);
  EXPECT_EQ(s.state.dbDir, q(db.dir()));
}

TEST_F(Session, AnEmptyAssignmentListsNobody) {
  TempDir empty;
  schema::createMissingTables(empty.path(), [](const std::string&) {});
  settings::setValue(settings::kDatabaseDir, q(empty.path()));
  ClientSession s;
  // Tables without rows open normally, so there is no error or dialog. The assignment then reads
  // as an empty name and class 0.
  ASSERT_TRUE(s.showList(ui));
  EXPECT_EQ(s.state.assignTemaName, "");
  EXPECT_EQ(s.state.assignKlass, 0);
  EXPECT_FALSE(s.canStart()) << "nobody to start";
}

TEST_F(Session, ANewAssignmentTakesEffectAtTheNextShowing) {
  settings::setValue(settings::kDatabaseDir, q(db.dir()));
  ClientSession s;
  ASSERT_TRUE(s.showList(ui));
  {
    auto t = xbase::Table::open(db.dir(), "zadacha.dbf");
    // Record numbers count from 1, unlike the row positions of `tPupils`; this is the only
    // assignment row. The enclosing block closes the table before the session shows the list
    // again.
    xbase::Record r = t->read(1);
    r.setInteger(t->requireField("klass"), 1);
    r.setText(t->requireField("name"), "Степени");
    t->update(r);
  }
  ASSERT_TRUE(s.showList(ui));
  EXPECT_EQ(s.state.assignTemaName, QStringLiteral("Степени"));
  ASSERT_EQ(s.tPupils.recordCount(), 1);
  EXPECT_EQ(s.tPupils.asText("fio"), "Иванов Иван");
}

// The machine-wide file an administrator writes by hand for a classroom, with its keys as they
// read ("каталог", not the "%U043A..." QSettings writes): the client opens the database it
// names without a dialog, and a later write by a program keeps the other values readable.
TEST_F(Session, AMachineFileWrittenByHandWithReadableKeysIsRead) {
  // The name and place must match what QSettings looks up: the organisation name plus ".ini" in
  // the redirected system folder. Keys without a group belong under [General].
  testing_support::writeFile(config.file("system/kvestar.ini"),
                             "[General]\n"
                             "каталог=" +
                                 db.dir() +
                                 "\n"
                                 "rar=/usr/lib/kvestar/\n"
                                 "архивы=/home/teacher/\n");
  // The default cannot be opened, so success below can come only from the directory named in the
  // file.
  ClientSession s(QStringLiteral("/nowhere/"));
  ASSERT_TRUE(s.showList(ui));
  EXPECT_TRUE(ui.offered.empty()) << "no dialog";
  EXPECT_EQ(s.state.dbDir, q(db.dir()));
  EXPECT_EQ(settings::value(settings::kArchiverDir), QStringLiteral("/usr/lib/kvestar/"));

  // Changing one key makes QSettings write the file anew, so the hand-written keys are read back
  // afterwards to show that they survived.
  ASSERT_TRUE(settings::setValue(settings::kArchiveDir, QStringLiteral("/srv/archives/")));
  EXPECT_EQ(settings::value(settings::kDatabaseDir), q(db.dir()));
  EXPECT_EQ(settings::value(settings::kArchiverDir), QStringLiteral("/usr/lib/kvestar/"));
  EXPECT_EQ(settings::value(settings::kArchiveDir), QStringLiteral("/srv/archives/"));
}

// Where the machine's settings cannot be written (a pupil's account), the value goes to the
// user's settings, which are read first; nothing fails.
TEST_F(Session, UnwritableMachineSettingsFallBackToTheUsersOwn) {
  // A plain file standing where a folder is needed blocks the write even for an account that
  // ignores permission bits, such as root.
  testing_support::writeFile(config.file("blocked"), "a file, so no folder can be made in it");
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                     q(config.file("blocked")) + "/system");
  {
    ClientSession s(QStringLiteral("/nowhere/"));
    ui.answers = {{true, q(db.dir())}};
    ASSERT_TRUE(s.showList(ui));
    EXPECT_EQ(ui.errors, 0);
  }
  QSettings user(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kvestar"));
  EXPECT_EQ(user.value(settings::kDatabaseDir).toString(), q(db.dir()));
  // A new session, with no answers left in the script, has to find the directory in the user's
  // settings; its own default would not open.
  ClientSession again(QStringLiteral("/nowhere/"));
  ASSERT_TRUE(again.showList(ui)) << "the next start reads the user's value without a dialog";
  EXPECT_EQ(ui.offered.size(), 1u);
  EXPECT_EQ(again.state.dbDir, q(db.dir()));
}

TEST(QuestionIndex, MdxBeforeCdxInAnyLetterCase) {
  TempDir dir;
  // The folder is empty here: the CDX name is the fallback and does not mean that such a file
  // exists.
  EXPECT_EQ(pupil::questionIndexFile(q(dir.path())), "questions.cdx");
  testing_support::writeFile(dir.file("Questions.MDX"), "");
  // The result is the fixed lower-case name, not the spelling found on disk.
  EXPECT_EQ(pupil::questionIndexFile(q(dir.path())), "questions.mdx");
  QString noSeparator = q(dir.path());
  noSeparator.chop(1);
  EXPECT_EQ(pupil::questionIndexFile(noSeparator), "questions.mdx");
}

// The topic's questions through the tag ntest_qust with the topic filter.
TEST(QuestionIndex, QuestionsOfTheTopicInStoredOrder) {
  pupil_test::SchoolDb db;
  // Number 5 is stored before number 2, so sorting by `nquest` would swap the two and fail the
  // checks below. The third question belongs to topic 4 and has to be filtered out.
  db.question(3, {5, "Первый", {"a"}, 1});
  db.question(3, {2, "Второй", {"a"}, 1});
  db.question(4, {1, "Чужой", {"a"}, 1});
  ClientSession s;
  // Set directly instead of through showList, because these tests do not use the fixture that
  // redirects the settings.
  s.state.dbDir = q(db.dir());
  // Chooses the index file for `tQuestions`, which is why the name can be checked before that
  // table is opened.
  s.openTables();
  EXPECT_EQ(s.tQuestions.indexFile(), "questions.cdx");
  s.tQuestions.open();
  auto qs = pupil::loadQuestions(s.tQuestions, 3);
  ASSERT_EQ(qs.size(), 2u);
  EXPECT_EQ(qs[0].text, QStringLiteral("Первый")) << "stored order, whatever the nquest";
  EXPECT_EQ(qs[0].nquest, 5);
  EXPECT_EQ(qs[1].text, QStringLiteral("Второй"));
  EXPECT_EQ(qs[0].answers[0], "a");
  EXPECT_EQ(qs[0].trueAnsN, 1);
}

// With both a production MDX and the structural CDX beside the question table, the client reads
// the questions through the MDX: here the two disagree, so the rows show which one was used.
TEST(QuestionIndex, QuestionsAreReadThroughTheMdxWhenBothExist) {
  pupil_test::SchoolDb db;
  db.question(3, {1, "Первый", {"a"}, 1});
  db.question(3, {2, "Второй", {"a"}, 1});
  {
    auto t = xbase::Table::open(db.dir(), "questions.dbf");
    auto mdx = xbase::createMdx(db.dir() + "Questions.mdx", t->fieldListPtr());
    int idTema = t->requireField("id_tema");
    // The MDX lists only the second question, as if it had been made before the first existed.
    bool given = false;
    // Supplies the rows for the tag: true with a record in `out`, then false at the end. `given`
    // makes it hand over record 2 once and stop.
    auto rows = [&](xbase::Record& out) {
      if (given) return false;
      out = t->read(2);
      given = true;
      return true;
    };
    mdx->beginWrite();
    mdx->addTag("NTEST_QUST", idTema, t->fields(), rows);
    mdx->endWrite();
  }
  ClientSession s;
  s.state.dbDir = q(db.dir());
  s.openTables();
  EXPECT_EQ(s.tQuestions.indexFile(), "questions.mdx");
  s.tQuestions.open();
  auto qs = pupil::loadQuestions(s.tQuestions, 3);
  // Both questions are in topic 3, so reading through the CDX would give two rows; the MDX holds a
  // key for just one.
  ASSERT_EQ(qs.size(), 1u) << "read through the MDX, not the CDX";
  EXPECT_EQ(qs[0].text, QStringLiteral("Второй"));
}

}  // namespace
