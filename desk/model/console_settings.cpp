/*
 * Looks for the archiver on disk and keeps the answer until called again.
 */
#include "desk/model/console_settings.h"

#include <QFileInfo>

#include "shared/settings.h"

namespace desk {

void ConsoleSettings::updateArchiverPresent() {
  // A directory of that name counts as absent.
  archiverPresent = QFileInfo(archiverDir + settings::archiverProgram()).isFile();
}

}  // namespace desk
