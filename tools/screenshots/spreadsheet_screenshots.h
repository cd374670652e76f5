// Screenshots of the console's spreadsheet report tabs, "По теме" and "По группам", filled for
// the assignment of the database the console has open.
#pragma once

#include <QString>

namespace desk {
class Console;
}

namespace screenshots {

// Fills both tabs for the assigned topic (the topic report for the assigned class's parallel)
// and writes "report-topic.png" and "report-groups.png" of the main window into outDir.
// REQUIRES: the main window has run its first activation. False when a picture was not written.
bool saveSpreadsheetTabScreenshots(desk::Console& console, const QString& outDir);

}  // namespace screenshots
