/*
 * Builds the two notices and the ready window, sized and centred but not yet shown. The notices
 * share makeNotice and have no control of their own, so the code that shows one must also hide it,
 * and must call paintNow before blocking work or the notice may stay unpainted. The ready window
 * has a button that ends its modal loop.
 */
#include "pupil/windows/notices.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace pupil {

void centreOnScreen(QWidget* w) {
  // Centring uses the frame's size, which would not yet fit the contents without this call.
  w->adjustSize();
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    QRect r = w->frameGeometry();
    r.moveCenter(s->availableGeometry().center());
    w->move(r.topLeft());
  }
}

// Clicks and keys are held back until events are processed normally again, but timers can fire
// inside this call.
void paintNow() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

namespace {
// CustomizeWindowHint drops the default title bar buttons, so a notice asks for no close button.
Qt::WindowFlags noticeFlags() {
  return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
}

// A notice: the caption, the text in bold letters of the given size, centred.
QLabel* makeNotice(QWidget* w, const char* name, const QString& caption, const QString& text,
                   int pointSize) {
  w->setObjectName(QLatin1String(name));
  w->setWindowTitle(caption);
  auto* layout = new QVBoxLayout(w);
  auto* label = new QLabel(text, w);
  QFont f = label->font();
  f.setPointSize(pointSize);
  f.setBold(true);
  label->setFont(f);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  layout->setContentsMargins(32, 24, 32, 24);
  centreOnScreen(w);
  return label;
}
}  // namespace

Tpause::Tpause(QWidget* parent) : QWidget(parent, noticeFlags()) {
  lText = makeNotice(this, "pause", QStringLiteral("Загружаются данные..."),
                     QStringLiteral("Ждите. Загружаются данные..."), 14);
}

Tsave::Tsave(QWidget* parent) : QWidget(parent, noticeFlags()) {
  lText = makeNotice(this, "save", QStringLiteral("Сохранение результатов..."),
                     QStringLiteral("Сохранение результатов..."), 18);
}

TfHelpOk::TfHelpOk(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("fHelpOk"));
  setWindowTitle(kNoCaption);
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
  // accept ends the exec() in which the caller is waiting.
  connect(bReady, &QPushButton::clicked, this, &QDialog::accept);
  centreOnScreen(this);
}

}  // namespace pupil
