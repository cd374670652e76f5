#include "shared/ui/message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QWidget>

namespace kui {

namespace {

int run(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons, const char* objectName) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setObjectName(QLatin1String(objectName));
  if (QAbstractButton* yes = box.button(QMessageBox::Yes)) yes->setText(QStringLiteral("Да"));
  if (QAbstractButton* no = box.button(QMessageBox::No)) no->setText(QStringLiteral("Нет"));
  if (buttons & QMessageBox::No) box.setEscapeButton(QMessageBox::No);
  int answer = box.exec();
  // The focus goes back to the window the box stood over, whatever the window system does
  // (some hand it to no window at all).
  if (parent && parent->window()->isVisible()) parent->window()->activateWindow();
  return answer;
}

}  // namespace

void information(QWidget* parent, const QString& text) {
  run(parent, QMessageBox::Information, QStringLiteral("Информация"), text, QMessageBox::Ok,
      kInformationBox);
}

bool confirm(QWidget* parent, const QString& text) {
  return run(parent, QMessageBox::Question, QStringLiteral("Подтверждение"), text,
             QMessageBox::Yes | QMessageBox::No, kConfirmBox) == QMessageBox::Yes;
}

void showError(QWidget* parent, const QString& message) {
  run(parent, QMessageBox::Critical, QStringLiteral("Ошибка"), message, QMessageBox::Ok, kErrorBox);
}

void showError(QWidget* parent, const std::exception& e) {
  showError(parent, QString::fromUtf8(e.what()));
}

}  // namespace kui
