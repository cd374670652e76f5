#include "shared/settings.h"

#include <QDir>
#include <QSettings>

namespace settings {

namespace {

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
  QSettings m = machine();
  QSettings u = user();
  return !m.allKeys().isEmpty() || !u.allKeys().isEmpty();
}

QString value(const QString& name) {
  QSettings u = user();
  if (u.contains(name)) return u.value(name).toString();
  QSettings m = machine();
  return m.value(name).toString();
}

bool setValue(const QString& name, const QString& text) {
  {
    QSettings m = machine();
    if (m.isWritable()) {
      m.setValue(name, text);
      m.sync();
      if (m.status() == QSettings::NoError) {
        // A value the user's settings held would otherwise hide the new one.
        QSettings u = user();
        if (u.contains(name)) {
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

}  // namespace settings
