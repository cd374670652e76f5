// The console's settings as it holds them for its whole run: the database directory, the
// archiver's directory and whether the archiver is there. Every directory text ends with a
// path separator; names are appended to it with nothing between.
//
// The stored values live under the settings key (shared/settings.h); this file gives the
// console's first-start defaults for this platform and the archiver's program name.
#pragma once

#include <QString>

namespace desk {

// The archiver program the console starts from the archiver directory.
#ifdef Q_OS_WIN
inline const QString kArchiverProgram = QStringLiteral("winrar.exe");
#else
inline const QString kArchiverProgram = QStringLiteral("rar");
#endif

struct ConsoleSettings {
  QString databaseDir;
  QString archiverDir;
  // True exactly when archiverDir followed by kArchiverProgram is an existing file (relative to
  // the current directory of the process when archiverDir is empty).
  bool archiverPresent = false;

  // Works out archiverPresent again from archiverDir.
  void updateArchiverPresent();
};

// First-start defaults: the home folder followed by "kvestar/"; the folder of the bundled
// archiver (the build's tools/rar/ or the installed lib/kvestar/ beside the program's folder,
// whichever holds the program, otherwise the program's own folder); the home folder followed
// by "/".
QString defaultDatabaseDir();
QString defaultArchiverDir();
QString defaultArchiveDir();

// The folder of the bundled archiver for a program in programDir: programDir/../tools/rar/ (the
// build tree) or programDir/../lib/kvestar/ (installed), whichever holds the archiver program,
// otherwise programDir itself; always with a closing separator.
QString archiverDirBeside(const QString& programDir);

}  // namespace desk
