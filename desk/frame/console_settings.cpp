/*
 * Supplies the default directories for each platform and checks that the archiver program exists.
 */
#include "desk/frame/console_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace desk {

void ConsoleSettings::updateArchiverPresent() {
  // Joined without a separator, so archiverDir must already end with one; a folder of that name
  // does not count.
  archiverPresent = QFileInfo(archiverDir + kArchiverProgram).isFile();
}

QString defaultDatabaseDir() {
#ifdef Q_OS_WIN
  return QStringLiteral("c:\\kvestar\\");
#else
  return QDir::homePath() + QStringLiteral("/kvestar/");
#endif
}

QString defaultArchiverDir() {
#ifdef Q_OS_WIN
  return QStringLiteral("c:\\Program Files\\WinRAR\\");
#else
  return archiverDirBeside(QCoreApplication::applicationDirPath());
#endif
}

QString archiverDirBeside(const QString& programDir) {
  // Built to build/tools/rar/ next to the build folders of the programs; installed as
  // /usr/lib/kvestar/rar next to /usr/bin.
  for (const char* relative : {"/../tools/rar", "/../lib/kvestar"}) {
    // cleanPath resolves the ".." and drops a closing slash, so the separator is added afterwards:
    // "/usr/bin" gives "/usr/lib/kvestar/" for the second candidate. The build folder is tried
    // first and wins if both hold the program.
    QString bundled = QDir::cleanPath(programDir + QLatin1String(relative)) + QLatin1Char('/');
    if (QFileInfo(bundled + kArchiverProgram).isFile()) return bundled;
  }
  return programDir + QLatin1Char('/');
}

QString defaultArchiveDir() {
#ifdef Q_OS_WIN
  return QStringLiteral("c:\\");
#else
  return QDir::homePath() + QLatin1Char('/');
#endif
}

}  // namespace desk
