// The archive operations of the console: list files, archive paths, command lines, the
// archiver started and waited for (the bundled one, and stand-ins that fail or record their
// arguments), and the restore refused while another program holds a table open.
#include "desk/content/archiver_call.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <filesystem>

#include "desk/model/tdata.h"
#include "tests/shared/data/data_test_support.h"

namespace {

using data_test::SchoolDb;
using desk::ArchiveOperations;
using desk::ArchiverCommand;
using desk::ArchiverOutcome;
using desk::ConsoleSettings;
using desk::Tdata;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// runArchiver runs an event loop, which needs the application object.
QCoreApplication& app() {
  // QCoreApplication takes argc by reference and needs argc and argv valid for as long as it
  // exists, so all three are static like the instance itself. The first call builds it and later
  // calls return the same one.
  static int argc = 1;
  static char name[] = "archiver_call_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// A stand-in archiver: a script named "rar" in its own folder.
std::string standIn(const TempDir& dir, const std::string& body) {
  // The body is written over the previous script, so one folder can serve a series of cases, and
  // the mode 0755 lets the script be started as a program.
  std::string path = dir.file("rar");
  writeFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  // The folder is returned with its closing slash, which is the form archiverDir takes; a caller
  // that needs the program itself appends "rar".
  return dir.path();
}

TEST(ArchiverCall, ListFilesHoldExactlyTheirLines) {
  TempDir dir;
  QString db = q(dir.path());
  desk::writeListFile(desk::listFilePath(db), desk::exportListLines(db));
  EXPECT_EQ(readFile(dir.file("save.lst")),
            dir.path() + "export/questions.*\n" + dir.path() + "export/tema.*\n");
  // The second list goes to the same path as the first, so the comparison below also fails if
  // lines of the earlier list survive.
  desk::writeListFile(desk::listFilePath(db), desk::backupListLines(db));
  std::string expected;
  for (const char* t : {"questions", "tema", "klass", "pupils", "zadacha", "koment", "answer"})
    expected += dir.path() + t + ".*\n";
  EXPECT_EQ(readFile(dir.file("save.lst")), expected) << "rewritten, the exchange copies left out";

  // The parent folder does not exist, so the file cannot be created, and that has to surface as an
  // exception.
  EXPECT_THROW(desk::writeListFile(q(dir.file("missing/save.lst")), {"x"}), xbase::Error);
}

// The two parts are joined by one slash with no normalising: a box of "/" gives "//first.rar", and
// two empty parts give "/".
TEST(ArchiverCall, ArchivePathIsPathBoxSeparatorAndFileName) {
  struct Case {
    const char* box;
    const char* name;
    const char* path;
  };
  for (Case c : {Case{"/home/t/Backup", "first.rar", "/home/t/Backup/first.rar"},
                 Case{"/", "first.rar", "//first.rar"},
                 Case{"/home/t/Backup/", "first.rar", "/home/t/Backup//first.rar"},
                 Case{"/home/t/Backup", "копия 1", "/home/t/Backup/копия 1"}, Case{"", "", "/"}}) {
    EXPECT_EQ(desk::archivePath(QString::fromUtf8(c.box), QString::fromUtf8(c.name)),
              QString::fromUtf8(c.path));
  }
}

TEST(ArchiverCall, EveryArgumentReachesTheArchiverAsItStands) {
  app();
  TempDir dir;
  ConsoleSettings s;
  // The script writes its arguments to "rar.args" beside itself, one to a line. The "|" closes
  // each of them, so a trailing space or a split argument shows up in the comparison.
  s.archiverDir =
      q(standIn(dir, "for a in \"$@\"; do printf '%s|\\n' \"$a\"; done > \"$0.args\"\n"));
  s.databaseDir = q(dir.path() + "школа 'a' $HOME; rm -rf x/");
  QString archive = q(dir.path() + "копия \"1\" `date` *.rar");
  struct Case {
    ArchiverCommand command;
    std::vector<std::string> args;
  };
  std::string db = s.databaseDir.toStdString(), home = QDir::homePath().toStdString();
  for (const Case& c :
       {Case{desk::saveCommand(s, archive),
             {"a", "--", archive.toStdString(), "@" + db + "save.lst"}},
        Case{desk::restoreCommand(s, archive), {"e", archive.toStdString(), db}},
        Case{desk::exportCommand(s), {"a", "-ep1", home + "/export.rar", "@" + db + "save.lst"}},
        Case{desk::importCommand(s), {"x", "-o+", home + "/export.rar", db + "import/"}}}) {
    ArchiverOutcome outcome = desk::runArchiver(c.command);
    ASSERT_TRUE(outcome.ok) << outcome.message.toStdString();
    // The script's ">" truncates rar.args on each run, so the file holds the arguments of this
    // command alone.
    std::string expected;
    for (const std::string& a : c.args) expected += a + "|\n";
    EXPECT_EQ(readFile(dir.file("rar.args")), expected);
  }
}

// The message comes from standard output on success and from standard error on failure: the second
// case prints "строка" too, yet only "диск полон" is expected. A silent failure is reported by its
// exit code, and death by a signal has a text of its own.
TEST(ArchiverCall, OutcomeOfAFailingMissingOrCrashingArchiver) {
  app();
  TempDir dir;
  struct Case {
    std::string body;
    bool ok;
    const char* message;
  };
  for (const Case& c : {Case{"echo 'предупреждение'\nexit 0\n", true, "предупреждение"},
                        Case{"echo 'строка'\necho 'диск полон' >&2\nexit 1\n", false, "диск полон"},
                        Case{"exit 5\n", false, "Архиватор завершился с кодом 5."},
                        Case{"kill -KILL $$\n", false, "Архиватор аварийно завершился."}}) {
    ArchiverOutcome outcome = desk::runArchiver({q(standIn(dir, c.body) + "rar"), {}});
    EXPECT_EQ(outcome.ok, c.ok) << c.body;
    EXPECT_EQ(outcome.message, QString::fromUtf8(c.message)) << c.body;
  }
  // The program cannot be started at all here, which must come back as an outcome and not as an
  // exception; only the start of the message is compared.
  ArchiverOutcome missing = desk::runArchiver({q(dir.file("nowhere/rar")), {}});
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.message.startsWith(QStringLiteral("Не удаётся запустить архиватор ")))
      << missing.message.toStdString();
}

// An operation over a school database, its messages and archiver runs recorded.
struct Operations {
  SchoolDb db;
  TempDir tools;
  ConsoleSettings settings;
  Tdata data;
  QStringList messages;
  std::vector<ArchiverCommand> runs;
  // What the recording runner returns: success with no message unless a test replaces it before
  // calling an operation.
  ArchiverOutcome outcome{true, {}};
  // Declared last, because it is built from the members above and its callbacks write to them. The
  // constructor body and the tests change settings afterwards, and count on the operations seeing
  // those changes.
  ArchiveOperations ops{settings, data, [this](const QString& t) { messages << t; },
                        [this](const ArchiverCommand& c) {
                          runs.push_back(c);
                          // Checked on every recorded run, so each test that gets as far as the
                          // archiver also proves that the tables were closed for it.
                          EXPECT_FALSE(data.tTema.isOpen()) << "datasets closed meanwhile";
                          return outcome;
                        }};
  Operations() {
    settings.databaseDir = q(db.dir());
    settings.archiverDir = q(tools.path());
    settings.archiverPresent = true;
    data.openAll(db.dir());
  }
};

TEST(ArchiveOperations, WithoutTheArchiverNothingIsDone) {
  Operations o;
  o.settings.archiverPresent = false;
  o.ops.exportToFloppy();
  o.ops.importFromFloppy();
  o.ops.save(q(o.tools.path()), "first.rar");
  // The chooser would return a name, so the refusal cannot be mistaken for a cancelled choice.
  o.ops.restore(q(o.tools.path()), [](const QString&) { return QStringLiteral("x.rar"); });
  // One identical message for each of the four calls.
  EXPECT_EQ(o.messages, QStringList(4, desk::kNoArchiverText));
  EXPECT_TRUE(o.runs.empty());
  EXPECT_FALSE(QFile::exists(q(o.db.dir() + "save.lst")));
  EXPECT_TRUE(o.data.tTema.isOpen()) << "the datasets stay open";
}

TEST(ArchiveOperations, FailureShowsTheErrorTextAndTheArchiversMessage) {
  Operations o;
  o.outcome = {false, QStringLiteral("нет места на диске")};
  // The same outcome gets a different first line from each operation, one for creating and one for
  // unpacking, with the archiver's own message on the line after it.
  o.ops.save(q(o.tools.path()), "first.rar");
  o.ops.importFromFloppy();
  EXPECT_EQ(o.messages,
            (QStringList{QStringLiteral("Ошибка создания архива!\nнет места на диске"),
                         QStringLiteral("Ошибка распаковки архива!\nнет места на диске")}));
  EXPECT_TRUE(o.data.tTema.isOpen()) << "reopened after a failure as well";

  // A list file that cannot be written is a failure too, and no archiver starts.
  Operations bad;
  // A folder already bearing the list file's name makes opening it for writing fail.
  std::filesystem::create_directory(bad.db.dir() + "save.lst");
  bad.ops.save(q(bad.tools.path()), "first.rar");
  ASSERT_EQ(bad.messages.size(), 1);
  EXPECT_TRUE(bad.messages[0].startsWith(desk::kCreateFailedText + "\n" + q(bad.db.dir())))
      << bad.messages[0].toStdString();
  EXPECT_TRUE(bad.runs.empty());
}

TEST(ArchiveOperations, SaveWithoutAFileNameAsksForOne) {
  Operations o;
  // A name of nothing but spaces counts as no name, and the refusal comes before the list file is
  // written or the datasets are closed for good.
  o.ops.save(q(o.tools.path()), "  ");
  EXPECT_EQ(o.messages, QStringList{desk::kNoFileNameText});
  EXPECT_TRUE(o.runs.empty());
  EXPECT_FALSE(QFile::exists(q(o.db.dir() + "save.lst")));
  EXPECT_TRUE(o.data.tTema.isOpen());
}

TEST(ArchiveOperations, CancelledRestoreStartsNothingAndStillSaysSo) {
  Operations o;
  QString askedIn;
  o.ops.restore(QStringLiteral("/home/t/Backup"), [&](const QString& start) {
    askedIn = start;
    // An empty string from the chooser stands for a cancelled choice.
    return QString();
  });
  EXPECT_EQ(askedIn, QStringLiteral("/home/t/Backup"));
  EXPECT_TRUE(o.runs.empty());
  EXPECT_EQ(o.messages, QStringList{desk::kExtractedText});
  EXPECT_TRUE(o.data.tTema.isOpen());
}

TEST(ArchiveOperations, RestoreIsRefusedWhileAPupilClientHoldsATableOpen) {
  Operations o;
  o.db.koment(1, 1);
  std::string before = readFile(o.db.dir() + "koment.dbf");
  data_test::TableHeldElsewhere pupil(o.db.dir(), "koment.dbf");
  // Without a table really held open the refusal below would not be put to the test, so the test
  // stops here.
  ASSERT_TRUE(pupil.opened());
  // The archive need not exist, as the runner only records the command.
  o.ops.restore(q(o.tools.path()), [](const QString&) { return QStringLiteral("/tmp/first.rar"); });
  pupil.release();

  EXPECT_TRUE(o.runs.empty()) << "the archiver is not started";
  ASSERT_EQ(o.messages.size(), 1);
  EXPECT_TRUE(o.messages[0].contains(q(o.db.dir() + "koment.dbf"))) << o.messages[0].toStdString();
  EXPECT_TRUE(o.messages[0].contains(QStringLiteral("Закройте программы учеников")));
  // The refused restore must leave the held table byte for byte as it was.
  EXPECT_EQ(readFile(o.db.dir() + "koment.dbf"), before);
  EXPECT_TRUE(o.data.tTema.isOpen());

  // Once the client has gone, the same restore starts the archiver.
  o.messages.clear();
  o.ops.restore(q(o.tools.path()), [](const QString&) { return QStringLiteral("/tmp/first.rar"); });
  ASSERT_EQ(o.runs.size(), 1u);
  EXPECT_EQ(o.runs[0].arguments, (QStringList{"e", "/tmp/first.rar", q(o.db.dir())}));
  EXPECT_EQ(o.messages, QStringList{desk::kExtractedText});
}

TEST(ArchiveOperations, ExportDeletesTheOldFloppyArchiveAndWritesTwoLines) {
  Operations o;
  TempDir home;
  QByteArray oldHome = qgetenv("HOME");
  // QDir::homePath() follows HOME, so the archive path moves into the temporary folder and the
  // user's own export.rar is not touched. The closing slash of path() is cut off first.
  qputenv("HOME", QByteArray::fromStdString(home.path().substr(0, home.path().size() - 1)));
  // The runner creates no archive, so if the file is gone afterwards the operation itself deleted
  // it.
  writeFile(home.file("export.rar"), "old");
  o.ops.exportToFloppy();
  // Put back before the checks, because a failed ASSERT leaves the test at once and would pass the
  // temporary HOME on to later tests.
  qputenv("HOME", oldHome);
  EXPECT_FALSE(QFile::exists(q(home.file("export.rar"))));
  EXPECT_EQ(readFile(o.db.dir() + "save.lst"),
            o.db.dir() + "export/questions.*\n" + o.db.dir() + "export/tema.*\n");
  ASSERT_EQ(o.runs.size(), 1u);
  // The archive comes third, after "a" and "-ep1"; the list file follows it.
  EXPECT_EQ(o.runs[0].arguments[2], q(home.file("export.rar")));
  EXPECT_EQ(o.messages, QStringList{desk::kCreatedText});
}

}  // namespace
