// Which help documents the client hands to the desktop to open.
#pragma once

#include <QString>
#include <QStringList>

namespace pupil {

// The suffixes of files that Windows (or a Linux desktop) runs or installs rather than shows
// when asked to open them: programs and installers, scripts of every host Windows has, shortcuts
// and links, registry and setup files, control-panel items and consoles, application
// manifests. A question's help document with one of these is never opened.
const QStringList& programSuffixes();

// True for the path of an existing regular file that is not a program: not marked executable
// and not named with one of programSuffixes() (any letter case, trailing dots and blanks
// ignored as Windows ignores them). Blank paths, missing files,
// directories and devices are false.
bool isOpenableHelpFile(const QString& path);

}  // namespace pupil
