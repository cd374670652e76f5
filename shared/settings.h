// The settings key of the school system: plain string values under one key, shared by the
// console and the client of one machine ("каталог", "rar", "архивы"), and the platform's
// defaults of those values and of the other places the programs name.
//
// On Windows the key is HKEY_LOCAL_MACHINE\Software\kvestar; on Linux it is the system-scope INI
// file of QSettings. A pupil's account may not write the machine-wide key: a value that cannot be
// written there goes to the user's own settings, which are read first, so a program never fails
// for that reason. Tests move both files with QSettings::setPath.
//
// On Linux an administrator may write the machine-wide file (/etc/xdg/kvestar.ini) by hand with
// the keys as they read ("каталог=/mnt/kvestar/"): QSettings reads such UTF-8 keys as well as
// the "%U043A..." form it writes itself, and a program writing a value later keeps the others.
#pragma once

#include <QString>

namespace settings {

inline const QString kDatabaseDir = QStringLiteral("каталог");
inline const QString kArchiverDir = QStringLiteral("rar");
inline const QString kArchiveDir = QStringLiteral("архивы");

// Whether the key exists, in either scope, even when it holds no value: on Linux its INI file
// is there, on Windows the registry key is.
bool keyExists();
// The value, from the user's settings first, then the machine's; empty text when missing.
QString value(const QString& name);
// Writes the value to the machine's settings, or to the user's where that is not possible.
// Returns false only when neither could be written.
bool setValue(const QString& name, const QString& text);

// Adds a closing path separator to a directory text that lacks one (an empty text stays empty).
QString withSeparator(const QString& dir);

// The platform's defaults, each in one place (Windows | Linux):
//  - the console's database directory: "c:\kvestar\" | the home folder followed by "kvestar/";
//  - the client's database directory: "s:\" | "/mnt/kvestar/";
//  - the archiver's directory: "c:\Program Files\WinRAR\" | the folder of the bundled archiver
//    beside the program's folder (archiverDirBeside), and its program: "winrar.exe" | "rar";
//  - the archive directory: "c:\" | the home folder followed by "/";
//  - the floppy topic archive: "a:\export.rar" | the home folder followed by "/export.rar";
//  - the folder save dialogs open at: "c:\Мои документы" | the user's documents folder.
QString consoleDatabaseDirDefault();
QString clientDatabaseDirDefault();
QString archiverDirDefault();
QString archiverProgram();
// The folder of the bundled archiver for a program in programDir: programDir/../tools/rar/ (the
// build tree) or programDir/../lib/kvestar/ (installed), whichever holds the archiver program,
// otherwise programDir itself; always with a closing separator.
QString archiverDirBeside(const QString& programDir);
QString archiveDirDefault();
QString floppyArchive();
QString documentsDir();

}  // namespace settings
