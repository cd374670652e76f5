#include "pupil/logic/help_file.h"

#include <QFileInfo>

namespace pupil {

const QStringList& programSuffixes() {
  static const QStringList suffixes = {
      // Programs and the types PATHEXT lists, with every script host of Windows.
      "exe", "com", "bat", "cmd", "scr", "pif", "cpl", "msc", "vbs", "vbe", "vb", "js", "jse",
      "wsf", "wsh", "ws", "wsc", "sct", "hta", "ps1", "ps1xml", "ps2", "ps2xml", "psc1", "psc2",
      "psd1", "psm1", "msh", "msh1", "msh2", "mshxml", "msh1xml", "msh2xml", "jar", "jnlp", "py",
      "pyw", "pyz", "pyzw", "pyc", "pyo", "pl",
      // Installers and packages.
      "msi", "msp", "mst", "msu", "appx", "appxbundle", "msix", "msixbundle", "application",
      "appref-ms", "xbap", "gadget", "diagcab", "cab", "vsix",
      // Shortcuts, links and shell commands, which start whatever they name.
      "lnk", "url", "website", "scf", "shb", "shs", "xnk", "library-ms", "searchconnector-ms",
      "settingcontent-ms",
      // Registry and setup files, add-ins and Office macro projects that run code.
      "reg", "inf", "ins", "isp", "xll", "ade", "adp", "mda", "mde", "mdt", "mdw", "mdz", "ops",
      "prf", "grp", "crt", "cer", "der",
      // Disk images that the shell mounts and opens.
      "iso", "img", "vhd", "vhdx",
      // Linux desktops.
      "sh", "bash", "csh", "ksh", "run", "desktop", "appimage", "deb", "rpm", "flatpakref"};
  return suffixes;
}

bool isOpenableHelpFile(const QString& path) {
  if (path.trimmed().isEmpty()) return false;
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile()) return false;
  if (info.isExecutable()) return false;
  // Windows drops trailing dots and blanks from a name: "урок.exe. " runs as "урок.exe".
  QString name = info.fileName();
  while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) name.chop(1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
  return !programSuffixes().contains(suffix, Qt::CaseInsensitive);
}

}  // namespace pupil
