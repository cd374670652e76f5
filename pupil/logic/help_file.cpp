#include "pupil/logic/help_file.h"

#include <QFileInfo>
#include <QStringList>

namespace pupil {

bool isOpenableHelpFile(const QString& path) {
  if (path.trimmed().isEmpty()) return false;
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile()) return false;
  if (info.isExecutable()) return false;
  static const QStringList programs = {
      QStringLiteral("exe"),     QStringLiteral("com"),     QStringLiteral("bat"),
      QStringLiteral("cmd"),     QStringLiteral("scr"),     QStringLiteral("pif"),
      QStringLiteral("msi"),     QStringLiteral("lnk"),     QStringLiteral("vbs"),
      QStringLiteral("js"),      QStringLiteral("wsf"),     QStringLiteral("ps1"),
      QStringLiteral("cpl"),     QStringLiteral("jar"),     QStringLiteral("sh"),
      QStringLiteral("desktop"), QStringLiteral("appimage")};
  return !programs.contains(info.suffix(), Qt::CaseInsensitive);
}

}  // namespace pupil
