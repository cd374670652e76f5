// Which help documents the client hands to the desktop to open.
#pragma once

#include <QString>

namespace pupil {

// True for the path of an existing regular file that is not a program: not marked executable
// and not named like a Windows program or script (.exe, .com, .bat, .cmd, .scr, .pif, .msi,
// .lnk, .vbs, .js, .wsf, .ps1, .cpl, .jar, .sh, .desktop, .appimage). Blank paths, missing files,
// directories and devices are false.
bool isOpenableHelpFile(const QString& path);

}  // namespace pupil
