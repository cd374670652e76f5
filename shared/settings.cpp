/*
 * Keeps named text values in two QSettings scopes, machine and user, and supplies the platform's
 * default folders and program names. Reading asks the user scope first while writing tries the
 * machine scope first, so a successful machine write must also clear a user value of the same
 * name. The default functions don't consult the stored values; choosing between the two is left to
 * the caller.
 */
#include "shared/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace settings {

namespace {

// QSettings can be neither copied nor moved. Returning the temporary directly relies on C++17 copy
// elision, so a named local here would not compile.
QSettings machine() {
#ifdef Q_OS_WIN
  return QSettings(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\kvestar"),
                   QSettings::NativeFormat);
#else
  return QSettings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("kvestar"));
#endif
}

QSettings user() {
#ifdef Q_OS_WIN
  return QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\kvestar"), QSettings::NativeFormat);
#else
  return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kvestar"));
#endif
}

}  // namespace

bool keyExists() {
#ifdef Q_OS_WIN
  for (const char* root : {"HKEY_LOCAL_MACHINE\\Software", "HKEY_CURRENT_USER\\Software"}) {
    QSettings software(QLatin1String(root), QSettings::NativeFormat);
    // Listing the parent's subkeys finds the key even when it holds no values.
    if (software.childGroups().contains(QStringLiteral("kvestar"), Qt::CaseInsensitive)) {
      return true;
    }
  }
  return false;
#else
  return QFileInfo::exists(machine().fileName()) || QFileInfo::exists(user().fileName());
#endif
}

QString value(const QString& name) {
  QSettings u = user();
  // Tests for presence, not for text: an empty value stored for the user still hides the
  // machine's.
  if (u.contains(name)) return u.value(name).toString();
  QSettings m = machine();
  return m.value(name).toString();
}

bool setValue(const QString& name, const QString& text) {
  {
    QSettings m = machine();
    if (m.isWritable()) {
      m.setValue(name, text);
      // setValue() changes only memory; sync() does the writing, so status() means something only
      // after it. On an error control falls through to the user scope.
      m.sync();
      if (m.status() == QSettings::NoError) {
        // A value the user's settings held would otherwise hide the new one. Where both scopes
        // are one file (a private configuration folder given as both), that value is the one
        // just written.
        QSettings u = user();
        if (u.fileName() != m.fileName() && u.contains(name)) {
          u.remove(name);
          u.sync();
        }
        return true;
      }
    }
  }
  QSettings u = user();
  u.setValue(name, text);
  u.sync();
  return u.status() == QSettings::NoError;
}

QString withSeparator(const QString& dir) {
  if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))) {
    return dir;
  }
  return dir + QDir::separator();
}

QString consoleDatabaseDirDefault() {
#ifdef Q_OS_WIN
  return QStringLiteral("c:\\kvestar\\");
#else
  return QDir::homePath() + QStringLiteral("/kvestar/");
#endif
}

QString clientDatabaseDirDefault() {
#ifdef Q_OS_WIN
  return QStringLiteral("s:\\");
#else
  return QStringLiteral("/mnt/kvestar/");
#endif
}

QString archiverProgram() {
#ifdef Q_OS_WIN
  return QStringLiteral("winrar.exe");
#else
  return QStringLiteral("rar");
#endif
}

QString archiverDirDefault() {
#ifdef Q_OS_WIN
  return QStringLiteral("c:\\Program Files\\WinRAR\\");
#else
  // applicationDirPath() needs the QCoreApplication object to exist already.
  return archiverDirBeside(QCoreApplication::applicationDirPath());
#endif
}

QString archiverDirBeside(const QString& programDir) {
  // Built to build/tools/rar/ next to the build folders of the programs; installed as
  // /usr/lib/kvestar/rar next to /usr/bin.
  for (const char* relative : {"/../tools/rar", "/../lib/kvestar"}) {
    // cleanPath() resolves the ".." and leaves no closing slash, hence the one added: "/usr/bin"
    // gives "/usr/lib/kvestar/" on the second pass.
    QString bundled = QDir::cleanPath(programDir + QLatin1String(relative)) + QLatin1Char('/');
    if (QFileInfo(bundled + archiverProgram()).isFile()) return bundled;
  }
  return programDir + QLatin1Char('/');
}

QString archiveDirDefault() {
#ifdef Q_OS_WIN
  return QStringLiteral("c:\\");
#else
  return QDir::homePath() + QLatin1Char('/');
#endif
}

QString floppyArchive() {
#ifdef Q_OS_WIN
  return QStringLiteral("a:\\export.rar");
#else
  return QDir::homePath() + QStringLiteral("/export.rar");
#endif
}

QString documentsDir() {
#ifdef Q_OS_WIN
  // Unlike the folder defaults above, this has no closing separator; pass it through
  // withSeparator() before appending a file name.
  return QStringLiteral("c:\\Мои документы");
#else
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
#endif
}

}  // namespace settings
