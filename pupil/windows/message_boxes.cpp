/*
 * Runs modal boxes that share one title and carry their own button texts, so the wording does not
 * depend on Qt's translations; each call returns once its box is closed.
 */
#include "message_boxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace pupil {

namespace {
const QString kTitle = QStringLiteral("Квестарь");

void showOk(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, kTitle, text, QMessageBox::NoButton, parent);
  box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.exec();
}
}  // namespace

void showInfo(QWidget* parent, const QString& text) {
  showOk(parent, QMessageBox::Information, text);
}

void showError(QWidget* parent, const QString& text) {
  showOk(parent, QMessageBox::Critical, text);
}

bool confirm(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, kTitle, text, QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
  box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.exec();
  // Compared by pointer, because exec() gives no usable code for custom buttons; Esc picks the
  // lone NoRole button and so gives false.
  return box.clickedButton() == yes;
}

}  // namespace pupil
