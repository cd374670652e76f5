// The standard message boxes of both programs: information with one OK button, confirmation
// with Yes and No, and the error box that shows an engine's or the platform's message.
//
// Each box is modal and returns when the user has closed it; the window of parent is then the
// active window again.
#pragma once

#include <QString>
#include <exception>

class QWidget;

namespace kui {

void information(QWidget* parent, const QString& text);
// True when the user answered Yes; closing the box answers No.
bool confirm(QWidget* parent, const QString& text);
void showError(QWidget* parent, const QString& message);
// The message of the exception (what(), read as UTF-8).
void showError(QWidget* parent, const std::exception& e);

// The object names the boxes carry, so that tests and callers can tell them apart.
inline constexpr const char* kInformationBox = "kuiInformation";
inline constexpr const char* kConfirmBox = "kuiConfirm";
inline constexpr const char* kErrorBox = "kuiError";

}  // namespace kui
