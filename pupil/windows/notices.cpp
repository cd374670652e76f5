#include "notices.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace pupil {

void centreOnScreen(QWidget* w) {
  w->adjustSize();
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    QRect r = w->frameGeometry();
    r.moveCenter(s->availableGeometry().center());
    w->move(r.topLeft());
  }
}

void paintNow() {
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

namespace {
Qt::WindowFlags noticeFlags() {
  return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
}
}  // namespace

Tpause::Tpause(QWidget* parent) : QWidget(parent, noticeFlags()) {
  setObjectName(QStringLiteral("pause"));
  setWindowTitle(QStringLiteral("Загружаются данные..."));
  auto* layout = new QVBoxLayout(this);
  lText = new QLabel(QStringLiteral("Ждите. Загружаются данные..."), this);
  QFont f = lText->font();
  f.setPointSize(14);
  f.setBold(true);
  lText->setFont(f);
  lText->setAlignment(Qt::AlignCenter);
  layout->addWidget(lText);
  layout->setContentsMargins(32, 24, 32, 24);
  centreOnScreen(this);
}

Tsave::Tsave(QWidget* parent) : QWidget(parent, noticeFlags()) {
  setObjectName(QStringLiteral("save"));
  setWindowTitle(QStringLiteral("Сохранение результатов..."));
  auto* layout = new QVBoxLayout(this);
  lText = new QLabel(QStringLiteral("Сохранение результатов..."), this);
  QFont f = lText->font();
  f.setPointSize(18);
  f.setBold(true);
  lText->setFont(f);
  lText->setAlignment(Qt::AlignCenter);
  layout->addWidget(lText);
  layout->setContentsMargins(32, 24, 32, 24);
  centreOnScreen(this);
}

TfHelpOk::TfHelpOk(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("fHelpOk"));
  setModal(true);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::red);
  setPalette(p);
  auto* layout = new QVBoxLayout(this);
  bReady = new QPushButton(QStringLiteral("Я готов!"), this);
  bReady->setObjectName(QStringLiteral("bReady"));
  QFont f = bReady->font();
  f.setBold(true);
  f.setPointSize(12);
  bReady->setFont(f);
  bReady->setMinimumSize(140, 40);
  layout->addWidget(bReady);
  layout->setContentsMargins(20, 20, 20, 20);
  connect(bReady, &QPushButton::clicked, this, &QDialog::accept);
  centreOnScreen(this);
}

}  // namespace pupil
