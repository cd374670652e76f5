// The lower part of "Темы" and the page "Архивы" driven through their buttons, with the bundled
// archiver (or a stand-in that fails or records its arguments), private settings and home
// folder, and a school database of their own.
#include <unistd.h>

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include "desk/content/archive_page.h"
#include "desk/content/archiver_call.h"
#include "desk/content/topic_exchange_page.h"
#include "desk/frame/console.h"
#include "desk/frame/tmain.h"
#include "desk/model/tdata.h"
#include "shared/settings.h"
#include "shared/ui/db_grid.h"
#include "shared/ui/message_box.h"
#include "shared/xbase/table.h"
#include "tests/gui_support.h"
#include "tests/shared/data/data_test_support.h"

using gui_test::ModalDriver;
using gui_test::PrivateSettings;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The folder of the bundled archiver, ending with "/".
QString bundledArchiverDir() {
  // absolutePath() returns the folder without a trailing separator, so one is added: the archiver
  // folder is handed around with its "/" at the end, as in dir + "rar" of standIn().
  return QFileInfo(q(testing_support::rarTool())).absolutePath() + "/";
}

// A stand-in archiver in its own folder of env; returns the folder.
QString standIn(PrivateSettings& env, const QString& body) {
  // The script runs under /bin/sh with the archiver's arguments as $1, $2 and so on. Its exit
  // status and what it prints to stderr are what the page gets to see as the archiver's result.
  QString dir = env.folder("standin");
  writeFile((dir + "rar").toStdString(), "#!/bin/sh\n" + body.toStdString());
  // The script is started as a program, so it needs the execute bit besides read and write.
  QFile::setPermissions(dir + "rar", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return dir;
}

// The console over a school database, its datasets open as after the main window's sequence,
// with the bundled archiver.
struct Desk {
  // Members are destroyed in reverse order: the console goes first, then the school database it
  // has open, then the private settings. Keep env and school above console. The two page pointers
  // own nothing; they point into the widget tree of console->main.
  PrivateSettings env;
  data_test::SchoolDb school;
  std::unique_ptr<desk::Console> console;
  desk::TopicExchangePage* topics = nullptr;
  desk::ArchivePage* archives = nullptr;

  // The two settings are stored before the Console is built, so that they are already there when
  // it starts up. The archiver folder is set before the datasets are opened, and the pages are
  // looked up last, in the finished main window.
  Desk() {
    settings::setValue(settings::kDatabaseDir, q(school.dir()));
    settings::setValue(settings::kArchiveDir, env.folder("archives"));
    console = std::make_unique<desk::Console>();
    console->settings.databaseDir = q(school.dir());
    useArchiver(bundledArchiverDir());
    console->data->openAll(school.dir());
    topics = console->main->findChild<desk::TopicExchangePage*>();
    archives = console->main->findChild<desk::ArchivePage*>();
  }
  // archiverPresent is a stored flag, so it has to be worked out again after each change of the
  // folder; otherwise the buttons would act on the previous archiver.
  void useArchiver(const QString& dir) {
    console->settings.archiverDir = dir;
    console->settings.updateArchiverPresent();
  }
  desk::Tdata& data() { return *console->data; }
  QString db() const { return q(school.dir()); }
  // Adds a topic and its questions numbered 1 to questions, with texts such as "Дроби 1", "Дроби
  // 2". The rows are written through school, past the console's datasets, hence the closing and
  // reopening at the end. Reopening can move the cursors, so tests place tTema themselves before
  // they export.
  void topic(int id, const std::string& name, int questions) {
    school.add("tema.dbf", [&](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("idtema"), id);
      r.setText(t.requireField("name"), name);
    });
    for (int n = 1; n <= questions; ++n) school.question(id, n, name + " " + std::to_string(n));
    data().closeAll();
    data().openAll(school.dir());
  }
};

// Chooses path in the open dialog and accepts it.
ModalDriver::Handler choose(const QString& path, QString* startFolder = nullptr,
                            QStringList* filters = nullptr) {
  // The two pointers are copied into the handler and written through while the dialog is up, so
  // the variables behind them must outlive that moment.
  return gui_test::chooseFileHandler(path, [=](QFileDialog* dialog) {
    if (startFolder) *startFolder = dialog->directory().absolutePath();
    if (filters) *filters = dialog->nameFilters();
  });
}

// Rows marked deleted in a table.
uint32_t deletedRows(const std::string& dir, const std::string& table) {
  // forEach also visits rows marked deleted, and recordCount() counts them. The number of live
  // rows is therefore recordCount() minus this result.
  uint32_t n = 0;
  xbase::Table::open(dir, table)->forEach([&](const xbase::Record& r) {
    if (r.deleted()) ++n;
    return true;
  });
  return n;
}

// kvestar-db dump of every table, for comparing databases row by row.
QString dumpAll(const QString& db) {
  // The tables are dumped in a fixed order and joined, so two databases with the same rows give
  // equal strings. Failed dumps could be equal too, being empty; the caller has to check that the
  // text has a sensible size.
  QString out;
  for (const char* t : {"klass", "pupils", "tema", "questions", "answer", "koment", "zadacha"}) {
    auto r = testing_support::run({testing_support::dbTool(), "dump", db.toStdString(), t});
    out += QString::fromStdString(r.out);
  }
  return out;
}

}  // namespace

// Qt Test runs each private slot as a test. Every slot builds its own Desk, so settings, database
// and windows start afresh and no test relies on rows left by another.
class ArchivesGui : public QObject {
  Q_OBJECT

 private slots:
  void pagesHaveTheirControls();
  void copyExportAndImportThroughTheButtons();
  void floppyArchiveCarriesTheExportCopyIntoTheImportCopy();
  void withoutTheArchiverTheButtonsSaySoAndWriteNothing();
  void failingArchiverIsReportedAsFailure();
  void archivePathIsThePathBoxTheSeparatorAndTheName();
  void treeFillsThePathBoxAndChangePathStoresIt();
  void restoreIsRefusedWhileAPupilClientHoldsKoment();
  void saveWipeAndRestoreTheSchool();
  void damagedArchiveRestoresNothing();
};

// The buttons and grids are looked up by object name, so renaming a widget breaks this test even
// if its caption stays. DBGrid12 and DBGrid11 show the topics and questions of the export copy,
// DBGrid9 and DBGrid10 those of the import copy.
void ArchivesGui::pagesHaveTheirControls() {
  Desk d;
  QVERIFY(d.topics && d.archives);
  // Under the topic list of "Темы".
  QCOMPARE(d.topics->parentWidget()->objectName(), QString("exchangeArea"));
  QVERIFY(d.console->main->page(desk::Tmain::Temy)->isAncestorOf(d.topics));
  struct Named {
    const char* name;
    const char* caption;
  };
  for (Named n :
       {Named{"Button2", "Копия темы"}, Named{"bImport_", "Импорт"},
        Named{"bImportRar", "Импорт из архива"}, Named{"bExport", "Экспорт"},
        Named{"bExportRar", "Экспорт в архив на дискету"}, Named{"bChengDir", "Изменить путь"},
        Named{"bSave", "Сохранить"}, Named{"bLoad", "Загрузить"}}) {
    auto* b = d.console->main->findChild<QPushButton*>(n.name);
    QVERIFY2(b, n.name);
    QCOMPARE(b->text(), QString(n.caption));
  }
  for (const char* grid : {"DBGrid9", "DBGrid10", "DBGrid11", "DBGrid12"})
    QVERIFY2(d.topics->findChild<kui::DbGrid*>(grid), grid);
  QCOMPARE(d.archives->eFileName->text(), QString("first.rar"));
  QCOMPARE(d.archives->Label8->text(), QString("Имя файла архива:"));
  // Every field of the exchange tables is a column.
  QCOMPARE(d.topics->DBGrid12->model()->columnCount(), 2);
  QCOMPARE(d.topics->DBGrid11->model()->columnCount(), 14);
}

// The copy takes the next free key: with topic 1 alone in the table it becomes topic 2. Its
// questions keep their numbers and order. Twelve questions go past one digit, so copying in text
// order would show up as 1, 10, 11, 12, 2.
void ArchivesGui::copyExportAndImportThroughTheButtons() {
  Desk d;
  d.topic(1, "Дроби", 12);
  ModalDriver modal;
  QTest::mouseClick(d.topics->Button2, Qt::LeftButton);
  QCOMPARE(d.school.column("tema.dbf", "idtema"), (std::vector<int64_t>{1, 2}));
  std::vector<int64_t> numbers;
  for (int i = 1; i <= 12; ++i) numbers.push_back(i);
  std::vector<int64_t> copied;
  for (const auto& r : d.school.rows("questions.dbf"))
    if (r.integer(2) == 2) copied.push_back(r.integer(1));
  QCOMPARE(copied, numbers);

  // Export the first topic twice: two rows of one key, each with the questions of both.
  d.data().tTema.first();
  // Export takes the topic under the cursor of tTema and adds to what is already in the export
  // copy. Two clicks thus give two topic rows with key 1 and 2 * 12 = 24 questions.
  QTest::mouseClick(d.topics->bExport, Qt::LeftButton);
  QTest::mouseClick(d.topics->bExport, Qt::LeftButton);
  QCOMPARE(d.topics->DBGrid12->model()->rowCount(), 2);
  QCOMPARE(d.topics->DBGrid12->model()->index(1, 0).data().toString(), QString("1"));
  QCOMPARE(d.topics->DBGrid11->model()->rowCount(), 24);
  QCOMPARE(modal.seen(), 0);  // no question, no report of success

  // Ctrl+Del on an export topic, after "Delete record?", takes the questions of its key with
  // it, those of the other row of that key too; the main tables keep theirs.
  d.data().tTemaExport.first();
  QString asked;
  // The handler is queued before the key press, because the question box blocks keyClick() until
  // it has been answered.
  modal.expect([&](QWidget* w) {
    asked = qobject_cast<QMessageBox*>(w)->text();
    gui_test::press(w, QMessageBox::Yes);
  });
  d.topics->DBGrid12->setFocus();
  QTest::keyClick(d.topics->DBGrid12, Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(asked, QString("Delete record?"));
  QCOMPARE(d.topics->DBGrid12->model()->rowCount(), 1);
  QCOMPARE(d.topics->DBGrid11->model()->rowCount(), 0);
  // Checked in the file as well as in the grid: rows marked deleted still count as records, so
  // they are subtracted and nothing live may remain.
  QCOMPARE(xbase::Table::open(d.school.dir() + "export/", "questions.dbf")->recordCount() -
               deletedRows(d.school.dir() + "export/", "questions.dbf"),
           0u);
  // 12 questions of the topic and 12 of its copy.
  QCOMPARE(d.school.rows("questions.dbf").size(), size_t(24));
}

void ArchivesGui::floppyArchiveCarriesTheExportCopyIntoTheImportCopy() {
  Desk d;
  d.topic(1, "Дроби", 3);
  d.topic(2, "Степени", 2);
  ModalDriver modal;
  modal.acceptBoxes();
  // Positions count from 0, so this is the second topic, "Степени".
  d.data().tTema.moveTo(1);
  QTest::mouseClick(d.topics->bExport, Qt::LeftButton);
  // A file of this name is already in the home folder, where the export archive goes. The listing
  // below can succeed only if it was replaced rather than kept.
  writeFile((d.env.home() + "export.rar").toStdString(), "an old archive");

  QTest::mouseClick(d.topics->bExportRar, Qt::LeftButton);
  QCOMPARE(modal.texts, std::vector<QString>{desk::kCreatedText});
  // The progress window is recorded in names but not in texts, which holds the one message box.
  // The two lists do not run in parallel.
  QVERIFY(std::find(modal.names.begin(), modal.names.end(), "archiverProgress") !=
          modal.names.end());
  // The list file has one mask per line. The masks are in lower case, while the archive listing
  // below shows "Questions.*" with a capital letter.
  QCOMPARE(q(readFile(d.school.dir() + "save.lst")),
           d.db() + "export/questions.*\n" + d.db() + "export/tema.*\n");
  QVERIFY(d.data().tTemaExport.isOpen());
  auto listed =
      testing_support::run({"/usr/bin/bsdtar", "-tf", (d.env.home() + "export.rar").toStdString()});
  QCOMPARE(q(listed.out),
           QString("Questions.cdx\nQuestions.dbf\nQuestions.fpt\ntema.cdx\ntema.dbf\n"));

  // An empty import copy to begin with means that the rows seen after the extraction came from the
  // archive.
  QVERIFY(d.data().tTemaImport.isEmpty());
  QTest::mouseClick(d.topics->bImportRar, Qt::LeftButton);
  QCOMPARE(modal.texts.back(), desk::kExtractedText);
  QCOMPARE(d.topics->DBGrid9->model()->rowCount(), 1);
  QCOMPARE(d.topics->DBGrid9->model()->index(0, 1).data().toString(), QString("Степени"));
  QCOMPARE(d.topics->DBGrid10->model()->rowCount(), 2);

  // Import gives the topic a new key: 1 and 2 are taken, so "Степени" arrives a second time as 3.
  // It shows no box, so texts still holds just the two archiver messages.
  QTest::mouseClick(d.topics->bImport_, Qt::LeftButton);
  QCOMPARE(d.school.column("tema.dbf", "idtema"), (std::vector<int64_t>{1, 2, 3}));
  QCOMPARE(modal.texts.size(), size_t(2));
}

void ArchivesGui::withoutTheArchiverTheButtonsSaySoAndWriteNothing() {
  Desk d;
  // A folder without a "rar" in it makes updateArchiverPresent() clear the flag.
  d.useArchiver(d.env.folder("empty"));
  QVERIFY(!d.console->settings.archiverPresent);
  ModalDriver modal;
  modal.acceptBoxes();
  for (QPushButton* b :
       {d.topics->bExportRar, d.topics->bImportRar, d.archives->bSave, d.archives->bLoad})
    QTest::mouseClick(b, Qt::LeftButton);
  QCOMPARE(modal.texts, std::vector<QString>(4, desk::kNoArchiverText));
  // The refusal comes before the list file is written, and the datasets stay open.
  QVERIFY(!QFile::exists(d.db() + "save.lst"));
  QVERIFY(d.data().tTema.isOpen());
}

// The failure text is the page's own line followed by what the archiver wrote to stderr. After a
// failed save or extraction the datasets must be open again, or the console would be left without
// data.
void ArchivesGui::failingArchiverIsReportedAsFailure() {
  Desk d;
  d.useArchiver(standIn(d.env, "echo 'Нет места на диске' >&2\nexit 1\n"));
  ModalDriver modal;
  modal.acceptBoxes();
  QTest::mouseClick(d.archives->bSave, Qt::LeftButton);
  QTest::mouseClick(d.topics->bImportRar, Qt::LeftButton);
  QCOMPARE(modal.texts, (std::vector<QString>{"Ошибка создания архива!\nНет места на диске",
                                              "Ошибка распаковки архива!\nНет места на диске"}));
  QVERIFY(d.data().tTema.isOpen());
  QVERIFY(d.data().tQestionImport.isOpen());

  // The bundled archiver with a table missing: no archive, the archiver's message names the
  // mask; reopening the datasets then reports the missing table.
  d.useArchiver(bundledArchiverDir());
  d.data().closeAll();
  for (const QString& f : QDir(d.db()).entryList({"zadacha.*"}, QDir::Files))
    QVERIFY(QFile::remove(d.db() + f));
  const QString backup = d.env.folder("backup");
  // The page puts a separator between the path box and the name, so the box gets the folder
  // without its last "/".
  d.archives->eDir->setText(backup.chopped(1));
  modal.texts.clear();
  QTest::mouseClick(d.archives->bSave, Qt::LeftButton);
  // First the archiver's failure, then the error box from reopening the datasets without zadacha.
  QCOMPARE(modal.texts.size(), size_t(2));
  QCOMPARE(modal.texts[0],
           "Ошибка создания архива!\n" + d.db() + "zadacha.*: нет файлов по этой маске");
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  QVERIFY(!QFile::exists(backup + "first.rar"));
  // Hidden files are listed too, so a temporary file left beside the missing archive would also
  // fail the test.
  QCOMPARE(QDir(backup).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void ArchivesGui::archivePathIsThePathBoxTheSeparatorAndTheName() {
  Desk d;
  d.useArchiver(standIn(d.env, "printf '%s\\n' \"$3\" > \"$0.archive\"\n"));
  const QString stored = settings::value(settings::kArchiveDir);
  const QString box = d.env.folder("backup");  // ends with the separator
  struct Case {
    QString box, name, archive;
  };
  // The separator is added even if the box already ends with one: "backup/" gives
  // "backup//first.rar", "backup" gives "backup/first.rar". The third name shows that spaces stay
  // within one argument and that no extension is appended.
  for (const Case& c : {Case{box, "first.rar", box + "/first.rar"},
                        Case{box.chopped(1), "first.rar", box + "first.rar"},
                        Case{box, "копия за май", box + "/копия за май"}}) {
    ModalDriver modal;
    modal.acceptBoxes();
    d.archives->eDir->setText(c.box);
    d.archives->eFileName->setText(c.name);
    QTest::mouseClick(d.archives->bSave, Qt::LeftButton);
    QCOMPARE(modal.texts, std::vector<QString>{desk::kCreatedText});
    QCOMPARE(q(readFile(d.env.path() + "standin/rar.archive")), c.archive + "\n");
  }
  // Saving uses the path box but does not store it; that is left to bChengDir.
  QCOMPARE(settings::value(settings::kArchiveDir), stored);
  // The list file of a save names the seven tables and nothing of the exchange copies.
  QCOMPARE(q(readFile(d.school.dir() + "save.lst")).split('\n', Qt::SkipEmptyParts),
           desk::backupListLines(d.db()));
  QCOMPARE(desk::backupListLines(d.db()).size(), 7);
}

void ArchivesGui::treeFillsThePathBoxAndChangePathStoresIt() {
  Desk d;
  const QString dir = d.env.folder("backup");
  writeFile((dir + "first.rar").toStdString(), "x");
  desk::ArchivePage* page = d.archives;
  page->eDir->setText(dir);
  page->eDirEnter();  // the tree is rooted at the path box
  QTreeView* tree = page->sTree;
  // QFileSystemModel reads folders in the background, so the root is polled for instead of being
  // checked once.
  QTRY_VERIFY(tree->rootIndex().isValid());
  QDir().mkpath(dir + "sub");
  auto* folders = qobject_cast<QFileSystemModel*>(tree->model());
  QVERIFY(folders);
  tree->setCurrentIndex(folders->index(dir + "sub"));
  QCOMPARE(page->eDir->text(), dir + "sub");
  QVERIFY2(page->viewRoot() != dir + "sub", "choosing a folder changes only the path box");

  QTest::mouseClick(page->bChengDir, Qt::LeftButton);
  QCOMPARE(settings::value(settings::kArchiveDir), dir + "sub");
  QCOMPARE(page->viewRoot(), dir + "sub");

  ModalDriver modal;
  modal.acceptBoxes();
  page->sViewDblClick();
  QCOMPARE(modal.texts, std::vector<QString>{dir + "sub"});

  // Settings that cannot be written at all: the teacher is told, the list still follows.
  writeFile(d.env.path() + "plain", "not a folder");
  // setPath() works for the whole process and affects QSettings objects created after it. A path
  // below a regular file cannot be created even by root, whom a read-only folder would not stop.
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, q(d.env.path() + "plain/s"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, q(d.env.path() + "plain/u"));
  page->eDir->setText(dir);
  QTest::mouseClick(page->bChengDir, Qt::LeftButton);
  QCOMPARE(modal.names.back(), QString(kui::kErrorBox));
  QVERIFY(modal.texts.back().startsWith("Путь к архивам не сохранён"));
  // The view root has no trailing separator, unlike the text put into the path box.
  QCOMPARE(page->viewRoot(), dir.chopped(1));
}

void ArchivesGui::restoreIsRefusedWhileAPupilClientHoldsKoment() {
  Desk d;
  d.school.koment(1, 1);
  const QString archive = d.env.folder("backup") + "first.rar";
  // With this text as the archive, a restore that went as far as the archiver would report a
  // broken archive instead of the busy table.
  writeFile(archive.toStdString(), "never read: the restore stops before the archiver");
  const std::string before = readFile(d.school.dir() + "koment.dbf");
  data_test::TableHeldElsewhere pupil(d.school.dir(), "koment.dbf");
  QVERIFY(pupil.opened());
  ModalDriver modal;
  // The queued handler serves the file dialog, which comes first; acceptBoxes() then takes care of
  // the message box after it.
  modal.expect(choose(archive));
  modal.acceptBoxes();
  QTest::mouseClick(d.archives->bLoad, Qt::LeftButton);
  pupil.release();
  QCOMPARE(modal.texts.size(), size_t(1));
  QVERIFY2(modal.texts[0].contains(d.db() + "koment.dbf"), qPrintable(modal.texts[0]));
  QVERIFY(modal.texts[0].contains("Закройте программы учеников"));
  QVERIFY(std::find(modal.names.begin(), modal.names.end(), "archiverProgress") ==
          modal.names.end());
  QCOMPARE(readFile(d.school.dir() + "koment.dbf"), before);
  QVERIFY(d.data().tKom.isOpen());
}

void ArchivesGui::saveWipeAndRestoreTheSchool() {
  Desk d;
  // The small fixture is replaced by a generated school. The datasets are closed before their
  // files are removed, and opened again once the new ones exist.
  d.data().closeAll();
  for (const QFileInfo& f : QDir(d.db()).entryInfoList(QDir::Files)) QFile::remove(f.filePath());
  QDir(d.db() + "export").removeRecursively();
  QDir(d.db() + "import").removeRecursively();
  auto demo =
      testing_support::run({testing_support::dbTool(), "demo", d.school.dir(), "--size", "school"});
  QVERIFY2(demo.exitCode == 0, demo.err.c_str());
  d.data().openAll(d.school.dir());
  const QString original = dumpAll(d.db());
  // Guards the comparison at the end: two empty dumps would be equal as well.
  QVERIFY(original.size() > 100000);
  // Taken before the save, so save.lst is not among the files. QDir::Files leaves out the export
  // and import folders, which therefore survive the wipe.
  std::map<QString, std::string> files;
  for (const QFileInfo& f : QDir(d.db()).entryInfoList(QDir::Files))
    files[f.fileName()] = readFile(f.filePath().toStdString());

  const QString backup = d.env.folder("backup");
  ModalDriver modal;
  modal.acceptBoxes();
  d.archives->eDir->setText(backup.chopped(1));
  QTest::mouseClick(d.archives->bSave, Qt::LeftButton);
  QCOMPARE(modal.texts, std::vector<QString>{desk::kCreatedText});
  QVERIFY(QFile::exists(backup + "first.rar"));

  // Wipe the tables (the exchange copies stay), then restore through the page.
  d.data().closeAll();
  for (const auto& [name, bytes] : files) QVERIFY(QFile::remove(d.db() + name));
  QString start;
  QStringList filters;
  modal.expect(choose(backup + "first.rar", &start, &filters));
  QTest::mouseClick(d.archives->bLoad, Qt::LeftButton);
  // The dialog opens in the folder of the path box.
  QCOMPARE(start, backup.chopped(1));
  QCOMPARE(filters, QStringList{"*.rar"});
  QCOMPARE(modal.texts.back(), desk::kExtractedText);
  QVERIFY(d.data().tKom.isOpen());

  auto check = testing_support::run({testing_support::dbTool(), "check", d.school.dir()});
  QVERIFY2(check.exitCode == 0, check.out.c_str());
  QCOMPARE(dumpAll(d.db()), original);
  // The bytes are compared on top of the rows, which also covers files the dump does not print,
  // such as the indexes.
  for (const auto& [name, bytes] : files)
    QVERIFY2(readFile((d.db() + name).toStdString()) == bytes, qPrintable(name));
}

void ArchivesGui::damagedArchiveRestoresNothing() {
  Desk d;
  d.topic(1, "Дроби", 3);
  const QString backup = d.env.folder("backup");
  ModalDriver modal;
  modal.acceptBoxes();
  d.archives->eDir->setText(backup);
  QTest::mouseClick(d.archives->bSave, Qt::LeftButton);
  QCOMPARE(modal.texts, std::vector<QString>{desk::kCreatedText});
  const std::string archive = (backup + "first.rar").toStdString();
  std::string bytes = readFile(archive);
  // Half of a real archive: it begins properly and breaks off in the middle, so extraction may get
  // some way before it fails.
  writeFile(archive, bytes.substr(0, bytes.size() / 2));

  // The archive knows topic 1 alone. If even tema were restored from it, topic 2 would vanish and
  // the comparisons below would fail.
  d.topic(2, "Степени", 1);  // changed since the save
  std::map<QString, std::string> before;
  for (const QFileInfo& f : QDir(d.db()).entryInfoList(QDir::Files))
    before[f.fileName()] = readFile(f.filePath().toStdString());
  modal.expect(choose(q(archive)));
  QTest::mouseClick(d.archives->bLoad, Qt::LeftButton);
  QVERIFY2(modal.texts.back().startsWith(desk::kExtractFailedText + "\n" + q(archive)),
           qPrintable(modal.texts.back()));
  // Hidden files are included here but not in before, so a temporary file left by the failed
  // extraction makes the maps differ.
  std::map<QString, std::string> after;
  for (const QFileInfo& f : QDir(d.db()).entryInfoList(QDir::Files | QDir::Hidden))
    after[f.fileName()] = readFile(f.filePath().toStdString());
  QVERIFY(after == before);
  QCOMPARE(d.school.column("tema.dbf", "idtema"), (std::vector<int64_t>{1, 2}));
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(ArchivesGui)
#include "archives_gui.moc"
