// The standard message boxes of both programs: information with one OK button, confirmation
// with Yes and No, and the error box.
//
// The error box of an exception is where the engine's failures reach the user, and the one
// place where they are put into Russian: errorText() says, from the error's kind
// (xbase::ErrorKind), what happened, to which file (its full path, broken after each separator
// so that the box wraps it and shows it whole) and what to do; the engine's own English text
// follows on the last line, for whoever reads it to an administrator. The engine keeps its
// English messages for the tools and logs.
//
// Each box is modal and returns when the user has closed it; the window of parent is then the
// active window again. A box with a parent is placed over the parent's window.
#pragma once

#include <QString>
#include <exception>

class QWidget;

namespace kui {

// Each box is at least as wide as its caption needs, so that the window system shows it whole.
void information(QWidget* parent, const QString& text);
// The answer a box's default button gives (what Enter answers at once).
enum class Answer { Yes, No };
// True when the user answered Yes; closing the box answers No. A question whose Yes destroys
// what cannot be got back has No as its default button.
bool confirm(QWidget* parent, const QString& text, Answer preferred = Answer::Yes);
void showError(QWidget* parent, const QString& message);
// The box of errorText(e).
void showError(QWidget* parent, const std::exception& e);

// What the user reads of a failure (see above). A failure of no kind whose text is Russian (a
// rule of the program refusing a change, a file it could not save) is shown as it stands; any
// other one without a kind or a file gets a general first line above its own text.
QString errorText(const std::exception& e);
// A path as errorText shows it: a zero-width space after each separator lets the line wrap
// there. shownPath(p).remove(QChar(0x200B)) == p.
QString shownPath(const QString& path);

// The object names the boxes carry, so that tests and callers can tell them apart.
inline constexpr const char* kInformationBox = "kuiInformation";
inline constexpr const char* kConfirmBox = "kuiConfirm";
inline constexpr const char* kErrorBox = "kuiError";

}  // namespace kui
