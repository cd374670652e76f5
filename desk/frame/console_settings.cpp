#include "desk/frame/console_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace desk {

void ConsoleSettings::updateArchiverPresent() {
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
  QString app = QCoreApplication::applicationDirPath();
  // The bundled archiver is built to build/tools/rar/, beside the programs' build folders.
  QString bundled = QDir::cleanPath(app + QStringLiteral("/../tools/rar")) + QLatin1Char('/');
  if (QFileInfo(bundled + kArchiverProgram).isFile()) return bundled;
  return app + QLatin1Char('/');
#endif
}

QString defaultArchiveDir() {
#ifdef Q_OS_WIN
  return QStringLiteral("c:\\");
#else
  return QDir::homePath() + QLatin1Char('/');
#endif
}

}  // namespace desk
