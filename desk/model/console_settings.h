// The console's settings as it holds them for its whole run: the database directory, the
// archiver's directory and whether the archiver is there. Every directory text ends with a
// path separator; names are appended to it with nothing between.
//
// The stored values and the platform's defaults live in shared/settings.h.
#pragma once

#include <QString>

namespace desk {

struct ConsoleSettings {
  QString databaseDir;
  QString archiverDir;
  // True exactly when archiverDir followed by settings::archiverProgram() is an existing file
  // (relative to the current directory of the process when archiverDir is empty).
  bool archiverPresent = false;

  // Works out archiverPresent again from archiverDir.
  void updateArchiverPresent();
};

}  // namespace desk
