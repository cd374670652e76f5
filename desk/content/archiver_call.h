// Starting the archiver for the four archive operations of the console: the export copy to the
// floppy archive and back into the import copy ("Темы"), the database into an archive and back
// ("Архивы").
//
// The program is the archiver directory followed by its name (settings::archiverProgram()); its
// arguments are a list, each one argument whatever it holds, and no shell ever sees them. The save,
// whose archive path the teacher types, ends the switches with "--" before it. The console waits
// for the archiver to end and reads its exit status; a failure is reported with the operation's
// error text followed by the archiver's own message, and success with the operation's information
// text.
//
// ArchiveOperations runs one operation as the teacher starts it:
//   1. without the archiver (the settings' flag false) it shows "WinRar не установлен, функция
//      недоступна." and stops, the datasets left open;
//   2. it closes every dataset of the data module (a save without a file name says so first and
//      stops);
//   3. it prepares: the export deletes the old floppy archive and writes the list file with the
//      export copy's two masks, the save writes the list file with the seven tables' masks, the
//      restore asks for the archive (a cancelled choice starts nothing);
//   4. before a restore it checks that no other program holds a table of the database open
//      (pupil clients record into them; a file replaced under them would swallow their later
//      writes) and refuses, naming the table, when one does: nothing is changed;
//   5. it runs the archiver and shows the outcome;
//   6. it opens every dataset again (an error of that is thrown to the caller).
//
// Not safe for concurrent use; it belongs to the user-interface thread.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "desk/model/console_settings.h"

namespace desk {

class Tdata;

// The path separator that ends a directory text on this platform.
QString directorySeparator();
// The floppy archive: "a:\export.rar" on Windows, the home folder followed by "/export.rar".
QString floppyArchivePath();
// The list file: the database directory followed by "save.lst".
QString listFilePath(const QString& databaseDir);
// The masks of the export copy ("questions.*", "tema.*") and of the seven tables.
QStringList exportListLines(const QString& databaseDir);
QStringList backupListLines(const QString& databaseDir);
// Writes the list file anew, one line each. Throws xbase::Error naming the file.
void writeListFile(const QString& path, const QStringList& lines);
// The archive path of a save: the path box's text, the separator and the file name, with
// nothing else added.
QString archivePath(const QString& pathBox, const QString& fileName);

struct ArchiverCommand {
  QString program;
  QStringList arguments;
};
ArchiverCommand exportCommand(const ConsoleSettings& settings);
ArchiverCommand importCommand(const ConsoleSettings& settings);
ArchiverCommand saveCommand(const ConsoleSettings& settings, const QString& archive);
ArchiverCommand restoreCommand(const ConsoleSettings& settings, const QString& archive);

struct ArchiverOutcome {
  bool ok = false;
  // The archiver's message (its last line of output), or why it could not run.
  QString message;
};
// Starts the program with its arguments and waits for it to end, running the event loop of the
// calling thread meanwhile (so a progress window stays painted). ok is true when it ran and
// exited with status 0.
ArchiverOutcome runArchiver(const ArchiverCommand& command);

// The path of the first table of the database directory (the seven ".dbf" files and their
// index and memo files) that another program holds open, if any: the engine's open probe
// (kdata::isOpenElsewhere), asked while the console's own datasets are closed.
std::optional<QString> tableOpenElsewhere(const QString& databaseDir);

inline const QString kNoArchiverText = QStringLiteral("WinRar не установлен, функция недоступна.");
inline const QString kCreateFailedText = QStringLiteral("Ошибка создания архива!");
inline const QString kExtractFailedText = QStringLiteral("Ошибка распаковки архива!");
inline const QString kCreatedText = QStringLiteral("Нажмите Оk, когда архив будет создан.");
inline const QString kNoFileNameText =
    QStringLiteral("Введите имя файла архива в поле «Имя файла архива:».");
inline const QString kExtractedText = QStringLiteral("Нажмите Оk, когда архив будет распакован.");

class ArchiveOperations {
 public:
  using Inform = std::function<void(const QString& text)>;
  using Run = std::function<ArchiverOutcome(const ArchiverCommand&)>;
  // The archive the teacher chooses for a restore, starting in the given folder; empty when
  // the choice was cancelled.
  using ChooseArchive = std::function<QString(const QString& startFolder)>;
  using OpenElsewhere = std::function<std::optional<QString>(const QString& databaseDir)>;

  ArchiveOperations(const ConsoleSettings& settings, Tdata& data, Inform inform, Run run);

  void exportToFloppy();                                              // bExportRarClick
  void importFromFloppy();                                            // bImportRarClick
  void save(const QString& pathBox, const QString& fileName);         // bSaveClick
  void restore(const QString& pathBox, const ChooseArchive& choose);  // bLoadClick

  // For tests: the check of step 4 (tableOpenElsewhere by default).
  OpenElsewhere openElsewhere = tableOpenElsewhere;

 private:
  // Steps 5 and 6 around a prepared command; prepare may throw (reported as the failure).
  void perform(const std::function<std::optional<ArchiverCommand>()>& prepare,
               const QString& failedText, const QString& doneText);

  const ConsoleSettings& settings_;
  Tdata& data_;
  Inform inform_;
  Run run_;
};

}  // namespace desk
