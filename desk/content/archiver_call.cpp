/*
 * Builds the archiver's command lines and list files, runs the program and reports its outcome.
 * ArchiveOperations ties these together: each operation hands perform a step that prepares files
 * and returns a command, and perform closes the tables, runs that command, tells the user the
 * result and opens the tables again. Restoring also checks first that no other program holds a
 * table. Directory settings are joined to names as they are, so they have to end with a separator.
 */
#include "desk/content/archiver_call.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>

#include "desk/model/tdata.h"
#include "shared/data/open_probe.h"
#include "shared/settings.h"
#include "shared/xbase/error.h"

namespace desk {

namespace {

// The seven tables in the order of the backup's list file.
const char* const kTables[] = {"questions", "tema",   "klass", "pupils",
                               "zadacha",   "koment", "answer"};

// The last line with any text stands for the whole output in messages: "error\r\n\r\n" gives
// "error". Trimming also drops the carriage return that splitting at the line feed leaves.
QString lastLine(const QByteArray& output) {
  const QStringList lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'));
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    QString line = it->trimmed();
    if (!line.isEmpty()) return line;
  }
  return {};
}

}  // namespace

QString directorySeparator() { return QString(QDir::separator()); }

QString floppyArchivePath() { return settings::floppyArchive(); }

// No separator is added: "/db/" gives "/db/save.lst", while "/db" would give "/dbsave.lst".
QString listFilePath(const QString& databaseDir) {
  return databaseDir + QStringLiteral("save.lst");
}

// Takes the two tables from the export folder, not from the live database. The ".*" brings a
// table's companion files, such as its index, along with it.
QStringList exportListLines(const QString& databaseDir) {
  QString dir = databaseDir + QStringLiteral("export") + directorySeparator();
  return {dir + QStringLiteral("questions.*"), dir + QStringLiteral("tema.*")};
}

QStringList backupListLines(const QString& databaseDir) {
  QStringList lines;
  for (const char* table : kTables) lines << databaseDir + QLatin1String(table) + ".*";
  return lines;
}

// Replaces any earlier list, so no lines of another operation remain. Names are written in the
// system's local 8-bit encoding, one to a line. A failure throws, and perform turns that into the
// user's message.
void writeListFile(const QString& path, const QStringList& lines) {
  QFile file(path);
  auto fail = [&] {
    throw xbase::Error(path.toStdString(),
                       "не удаётся записать файл списка: " + file.errorString().toStdString());
  };
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) fail();
  for (const QString& line : lines) {
    QByteArray bytes = line.toLocal8Bit() + '\n';
    // A short write and the -1 of an error both differ from the size, so either one counts as
    // failure.
    if (file.write(bytes) != bytes.size()) fail();
  }
  // Writes are buffered, so a full disk may show only here; without this check the archiver could
  // be started on a cut list.
  if (!file.flush()) fail();
}

QString archivePath(const QString& pathBox, const QString& fileName) {
  return pathBox + directorySeparator() + fileName;
}

// "-ep1" leaves the base folder out of the stored names, and "@" marks the argument as a list
// file, which must have been written before the command runs.
ArchiverCommand exportCommand(const ConsoleSettings& s) {
  return {s.archiverDir + settings::archiverProgram(),
          {QStringLiteral("a"), QStringLiteral("-ep1"), floppyArchivePath(),
           QLatin1Char('@') + listFilePath(s.databaseDir)}};
}

// "-o+" overwrites existing files without asking, which matters because runArchiver gives the
// program no input to answer with. The closing separator marks the last argument as the target
// folder.
ArchiverCommand importCommand(const ConsoleSettings& s) {
  return {s.archiverDir + settings::archiverProgram(),
          {QStringLiteral("x"), QStringLiteral("-o+"), floppyArchivePath(),
           s.databaseDir + QStringLiteral("import") + directorySeparator()}};
}

ArchiverCommand saveCommand(const ConsoleSettings& s, const QString& archive) {
  // The archive path is the teacher's text: "--" ends the switches, so that a path box that
  // begins with "-" names the archive instead of being read as a switch.
  return {s.archiverDir + settings::archiverProgram(),
          {QStringLiteral("a"), QStringLiteral("--"), archive,
           QLatin1Char('@') + listFilePath(s.databaseDir)}};
}

// "e" unpacks without the folders stored in the archive, so the files land directly in the
// database directory wherever they were saved from.
ArchiverCommand restoreCommand(const ConsoleSettings& s, const QString& archive) {
  return {s.archiverDir + settings::archiverProgram(),
          {QStringLiteral("e"), archive, s.databaseDir}};
}

// Waits for the program in a local event loop instead of blocking, so that windows stay alive.
// Failure to start, a crash and a non-zero exit code each give a failed outcome, with the
// program's own last line preferred for the latter two.
ArchiverOutcome runArchiver(const ArchiverCommand& command) {
  QProcess process;
  // Joins error output to normal output, so that lastLine sees whichever the program wrote last.
  process.setProcessChannelMode(QProcess::MergedChannels);
  // With the null device as input, a question from the archiver meets the end of the input instead
  // of waiting for an answer nobody can type.
  process.setStandardInputFile(QProcess::nullDevice());
  QEventLoop loop;
  bool ended = false;
  QObject::connect(&process, &QProcess::finished, &loop, [&] {
    ended = true;
    loop.quit();
  });
  // A program that fails to start never emits finished, so the loop has to be ended from here.
  // Other errors are ignored because finished still follows a crash.
  QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) {
      ended = true;
      loop.quit();
    }
  });
  process.start(command.program, command.arguments);
  // The start can fail inside start() itself, before the loop runs; quit() would then have no
  // effect and exec() would wait forever, hence the flag.
  if (!ended) loop.exec();

  if (process.error() == QProcess::FailedToStart) {
    return {false, QStringLiteral("Не удаётся запустить архиватор %1: %2")
                       .arg(command.program, process.errorString())};
  }
  QString message = lastLine(process.readAll());
  if (process.exitStatus() == QProcess::CrashExit) {
    return {false, message.isEmpty() ? QStringLiteral("Архиватор аварийно завершился.") : message};
  }
  if (process.exitCode() != 0) {
    if (message.isEmpty())
      message = QStringLiteral("Архиватор завершился с кодом %1.").arg(process.exitCode());
    return {false, message};
  }
  return {true, message};
}

// Returns the path of the first held file, or nothing when all are free. Companion files are
// probed too, since a restore replaces them as well.
std::optional<QString> tableOpenElsewhere(const QString& databaseDir) {
  QDir dir(databaseDir);
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const char* table : kTables) {
    // The dot is part of the prefix, so that "tema." does not match a file such as "tema2.dbf".
    QString prefix = QLatin1String(table) + QLatin1Char('.');
    // The table's own file first, so that the message names the table.
    for (bool dbf : {true, false}) {
      for (const QString& name : names) {
        if (!name.startsWith(prefix, Qt::CaseInsensitive)) continue;
        if (name.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive) != dbf) continue;
        QString path = databaseDir + name;
        // The console's own datasets are closed when this is asked.
        if (kdata::isOpenElsewhere(path.toStdString())) return path;
      }
    }
  }
  return std::nullopt;
}

ArchiveOperations::ArchiveOperations(const ConsoleSettings& settings, Tdata& data, Inform inform,
                                     Run run)
    : settings_(settings), data_(data), inform_(std::move(inform)), run_(std::move(run)) {}

// The tables are closed before prepare runs, so that files can be read or replaced, and opened
// again after success and failure alike. The message comes before the reopening, so an error in
// openAll still reaches the caller after the result was shown.
void ArchiveOperations::perform(const std::function<std::optional<ArchiverCommand>()>& prepare,
                                const QString& failedText, const QString& doneText) {
  data_.closeAll();
  ArchiverOutcome outcome{true, {}};
  try {
    // Exceptions of prepare and of the run become a failed outcome here; otherwise they would skip
    // the reopening below.
    if (std::optional<ArchiverCommand> command = prepare()) outcome = run_(*command);
  } catch (const std::exception& e) {
    outcome = {false, QString::fromUtf8(e.what())};
  }
  if (outcome.ok) {
    inform_(doneText);
  } else {
    inform_(failedText + QLatin1Char('\n') + outcome.message);
  }
  data_.openAll(settings_.databaseDir.toStdString());
}

void ArchiveOperations::exportToFloppy() {
  // Checked before perform, so a missing archiver leaves the tables open and untouched.
  if (!settings_.archiverPresent) return inform_(kNoArchiverText);
  perform(
      [&]() -> std::optional<ArchiverCommand> {
        QString old = floppyArchivePath();
        // The "a" command adds to an existing archive, so an old one left in place would keep its
        // former contents. An absent file is no error, as the first test shows.
        if (QFile::exists(old) && !QFile::remove(old)) {
          throw xbase::Error(old.toStdString(), "не удаётся удалить старый архив");
        }
        writeListFile(listFilePath(settings_.databaseDir), exportListLines(settings_.databaseDir));
        return exportCommand(settings_);
      },
      kCreateFailedText, kCreatedText);
}

void ArchiveOperations::importFromFloppy() {
  if (!settings_.archiverPresent) return inform_(kNoArchiverText);
  perform([&]() -> std::optional<ArchiverCommand> { return importCommand(settings_); },
          kExtractFailedText, kExtractedText);
}

void ArchiveOperations::save(const QString& pathBox, const QString& fileName) {
  if (!settings_.archiverPresent) return inform_(kNoArchiverText);
  // Without a name the path would name the folder itself; nothing is started.
  if (fileName.trimmed().isEmpty()) return inform_(kNoFileNameText);
  perform(
      [&]() -> std::optional<ArchiverCommand> {
        QString archive = archivePath(pathBox, fileName);
        writeListFile(listFilePath(settings_.databaseDir), backupListLines(settings_.databaseDir));
        return saveCommand(settings_, archive);
      },
      kCreateFailedText, kCreatedText);
}

void ArchiveOperations::restore(const QString& pathBox, const ChooseArchive& choose) {
  if (!settings_.archiverPresent) return inform_(kNoArchiverText);
  // Closed already here and not only in perform, because the check below must not find the
  // console's own open tables.
  data_.closeAll();
  QString archive = choose(pathBox);
  if (!archive.isEmpty()) {
    if (std::optional<QString> held = openElsewhere(settings_.databaseDir)) {
      inform_(QStringLiteral("Архив не распакован: таблицу %1 держит открытой другая программа "
                             "(клиент ученика). Закройте программы учеников на всех "
                             "компьютерах и загрузите архив снова. База данных не изменена.")
                  .arg(*held));
      // This way out does not reach perform, so it has to reopen what was closed above.
      data_.openAll(settings_.databaseDir.toStdString());
      return;
    }
  }
  perform(
      [&]() -> std::optional<ArchiverCommand> {
        if (archive.isEmpty()) return std::nullopt;  // cancelled: start nothing
        return restoreCommand(settings_, archive);
      },
      kExtractFailedText, kExtractedText);
}

}  // namespace desk
