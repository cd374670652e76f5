// Screenshots of the console's report tabs that save workbooks, "По теме", "По группам" and
// "Анализ заданий", filled for the assignment of the database the console has open.
#pragma once

#include <QString>

namespace desk {
class Console;
}

namespace screenshots {

// Fills the tabs for the assigned topic (the topic report for the assigned class's parallel,
// the item analysis for the assigned class) and writes "report-topic.png", "report-groups.png"
// and "report-items.png" of the main window into outDir.
// REQUIRES: the main window has run its first activation. False when a picture was not written.
bool saveSpreadsheetTabScreenshots(desk::Console& console, const QString& outDir);

}  // namespace screenshots
