#include "desk/frame/tstart.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "desk/frame/console.h"
#include "desk/frame/tf_katalog.h"
#include "desk/frame/tmain.h"
#include "shared/ui/message_box.h"

namespace desk {

TStart::TStart(Console& console)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint),
      console_(console),
      sequence_(
          console.settings,
          [this](QString& db, QString& rar) { return console_.katalog->edit(db, rar); },
          [this](const QString& line) { say(line); }) {
  setObjectName(QStringLiteral("Start"));
  setWindowTitle(QStringLiteral("Квестарь v 0.9"));
  setFixedSize(415, 192);

  mSay = new QPlainTextEdit(this);
  mSay->setObjectName(QStringLiteral("mSay"));
  mSay->setReadOnly(true);
  mSay->setGeometry(8, 8, 282, 176);
  QPalette pal = mSay->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
  pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
  mSay->setPalette(pal);

  bIndex = new QPushButton(QStringLiteral("Переиндексация"), this);
  bIndex->setObjectName(QStringLiteral("bIndex"));
  bIndex->setGeometry(298, 8, 109, 28);
  bKatalog = new QPushButton(QStringLiteral("Задать каталог"), this);
  bKatalog->setObjectName(QStringLiteral("bKatalog"));
  bKatalog->setGeometry(298, 44, 109, 28);
  bBegin = new QPushButton(QStringLiteral("НАЧАТЬ"), this);
  bBegin->setObjectName(QStringLiteral("bBegin"));
  bBegin->setGeometry(298, 96, 109, 88);
  QFont bold = bBegin->font();
  bold.setBold(true);
  bBegin->setFont(bold);

  connect(bIndex, &QPushButton::clicked, this, &TStart::bIndexClick);
  connect(bKatalog, &QPushButton::clicked, this, &TStart::bKatalogClick);
  connect(bBegin, &QPushButton::clicked, this, &TStart::bBeginClick);
}

QStringList TStart::logLines() const { return lines_; }

void TStart::say(const QString& line) {
  lines_.append(line);
  mSay->appendPlainText(line);
}

void TStart::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // After the window is on the screen, so that the dialog and the error box stand over it.
  QTimer::singleShot(0, this, &TStart::FormShow);
}

void TStart::FormShow() {
  try {
    sequence_.run();
  } catch (const std::exception& e) {
    kui::showError(this, e);
    return;
  }
  bBegin->setFocus();
}

void TStart::bKatalogClick() {
  try {
    sequence_.chooseDirectory();
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

void TStart::bIndexClick() {
  try {
    sequence_.reindex();
  } catch (const std::exception& e) {
    kui::showError(this, e);
  }
}

void TStart::bBeginClick() {
  hide();
  console_.main->show();
}

void TStart::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  emit closed();
}

}  // namespace desk
