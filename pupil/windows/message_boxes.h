// The client's standard message boxes, with Russian button texts.
#pragma once

#include <QString>

class QWidget;

namespace pupil {

// Information with one OK button.
void showInfo(QWidget* parent, const QString& text);
// An error, carrying the engine's or the platform's message, with one OK button.
void showError(QWidget* parent, const QString& text);
// A confirmation with the buttons "Да" and "Нет"; true for "Да".
bool confirm(QWidget* parent, const QString& text);

}  // namespace pupil
