// The assignment: the one row of zadacha naming the topic, the class and the test mode that the
// pupils' clients put, as "Установить" on the assignment page sets it.
#pragma once

#include <QString>
#include <array>

namespace kdata {
class Dataset;
}

namespace desk {

// The test modes in the order of the page's choice; mode i + 1 is stored as regim.
inline const std::array<QString, 3> kTestModes = {
    QStringLiteral(" - только тестирование"),
    QStringLiteral(" - обучение с закреплением"),
    QStringLiteral(" - тестирование с анализом"),
};

// Writes the first row of zadacha (the one the clients read), or its only row when the table is
// empty: the title and key of the current topic of topics, the display name and key of the
// current class of classes (empty texts and 0 when the list has no row) and regim = modeIndex
// + 1. The row is posted, then zadacha is closed and opened again so that every view of it
// shows the stored row. No other row is added or removed. A topic still being typed on "Темы"
// is posted first, so that the assignment never names a topic that is not stored.
// REQUIRES: the three datasets are open; 0 <= modeIndex < 3.
// Throws the engine's error; a row that cannot be posted is dropped first.
void setAssignment(kdata::Dataset& zadacha, kdata::Dataset& topics, const kdata::Dataset& classes,
                   int modeIndex);

// Makes the stored assignment's topic and class the current rows of topics and classes, so
// that the rows the assignment page highlights are the ones its labels name. A list that lacks
// the row (the topic or class is gone) or is closed, or an empty zadacha, moves nothing; a row
// being edited in topics is not left.
void chooseAssigned(const kdata::Dataset& zadacha, kdata::Dataset& topics, kdata::Dataset& classes);

}  // namespace desk
