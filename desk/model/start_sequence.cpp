/*
 * Settles the database and archiver directories in the shared ConsoleSettings, then has the schema
 * routines create the missing tables or rebuild the tags there. Both run() and chooseDirectory()
 * update settings_ before createTables(), which reads the directory from it. Table and tag work
 * passes through inBackground(), with log_ and progress_ carrying its reports back.
 */
#include "desk/model/start_sequence.h"

#include <QDir>

#include "shared/schema.h"
#include "shared/settings.h"
#include "shared/xbase/error.h"

namespace desk {

namespace {

// Only the last level is made: a directory whose parent is missing stays missing.
void makeLastLevel(const QString& dir) {
  if (dir.isEmpty() || QDir(dir).exists()) return;
  QDir().mkdir(dir);
}

}  // namespace

// Keeps a reference to settings and changes it in place, so that object must outlive this one.
StartSequence::StartSequence(ConsoleSettings& settings, AskDirectories ask, Log log)
    : settings_(settings), ask_(std::move(ask)), log_(std::move(log)) {}

void StartSequence::store(const QString& name, const QString& text) {
  // A false result becomes an exception, so the caller's remaining steps, table creation included,
  // are skipped.
  if (!settings::setValue(name, text)) {
    throw xbase::Error(
        QStringLiteral("Не удалось сохранить настройку \"%1\"").arg(name).toStdString());
  }
}

void StartSequence::inBackground(const std::function<void()>& work) {
  if (background_) {
    background_(work);
  } else {
    work();
  }
}

void StartSequence::createTables() {
  // The work captures its own copy of the path, so it doesn't read settings_ from another thread.
  const std::string dir = settings_.databaseDir.toStdString();
  inBackground([this, dir] {
    schema::createMissingTables(
        dir, [this](const std::string& line) { log_(QString::fromStdString(line)); }, progress_);
  });
}

void StartSequence::run() {
  if (settings::keyExists()) {
    settings_.databaseDir = settings::withSeparator(settings::value(settings::kDatabaseDir));
    settings_.archiverDir = settings::withSeparator(settings::value(settings::kArchiverDir));
    settings_.updateArchiverPresent();
    log_(QStringLiteral("Рабочий каталог: ") + settings_.databaseDir);
  } else {
    QString db = settings::consoleDatabaseDirDefault();
    QString rar = settings::archiverDirDefault();
    ask_(db, rar);  // closed without "Ok": the defaults stand
    settings_.databaseDir = settings::withSeparator(db);
    settings_.archiverDir = settings::withSeparator(rar);
    makeLastLevel(settings_.databaseDir);
    store(settings::kDatabaseDir, settings_.databaseDir);
    store(settings::kArchiverDir, settings_.archiverDir);
    store(settings::kArchiveDir, settings::archiveDirDefault());
    settings_.updateArchiverPresent();
  }
  // Needed for stored settings whose directory has since gone; after a first start that made it,
  // this does nothing.
  makeLastLevel(settings_.databaseDir);
  createTables();
}

void StartSequence::chooseDirectory() {
  QString db = settings_.databaseDir;
  QString rar = settings_.archiverDir;
  // The dialog edits copies, so cancelling leaves settings_ as it was, yet the steps below still
  // run with the old directories.
  if (ask_(db, rar)) {
    settings_.databaseDir = settings::withSeparator(db);
    settings_.archiverDir = settings::withSeparator(rar);
  }
  makeLastLevel(settings_.databaseDir);
  store(settings::kDatabaseDir, settings_.databaseDir);
  store(settings::kArchiverDir, settings_.archiverDir);
  settings_.updateArchiverPresent();
  log_(QString());
  createTables();
}

void StartSequence::reindex() {
  const std::string dir = settings_.databaseDir.toStdString();
  inBackground([this, dir] {
    schema::rebuildTags(
        dir, [this](const std::string& line) { log_(QString::fromStdString(line)); }, progress_);
  });
}

}  // namespace desk
