// Screenshots of a run continued after a crash and of the console's page "Класс сейчас": a few
// progress files written into the demo database's folder "progress", the page showing them, and
// the pupil's client asking "Продолжить тест с вопроса J из N?" over its pupil list.
#pragma once

#include <QString>

namespace desk {
class Console;
}

namespace screenshots {

// Writes "main-window-class-now.png" and "pupil-continue.png" into out (ending with '/'); db is
// the console's database directory. REQUIRES: the console's main window has been activated.
bool saveProgressScreenshots(desk::Console& console, const QString& db, const QString& out);

}  // namespace screenshots
