#include "shared/ui/window_fit.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace kui {

QRect placedInside(const QRect& area, const QSize& frame) {
  const QSize size = frame.boundedTo(area.size());
  QRect r(QPoint(0, 0), size);
  r.moveCenter(area.center());
  // QRect's centre rounds down; keep the frame inside on both sides.
  r.moveLeft(std::clamp(r.left(), area.left(), area.right() - size.width() + 1));
  r.moveTop(std::clamp(r.top(), area.top(), area.bottom() - size.height() + 1));
  return r;
}

void placeOnScreen(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The window system's frame, once the window has one (none before it is first shown).
  const QSize frameExtra = window->frameGeometry().size() - window->geometry().size();
  const QRect frame = placedInside(area, window->size() + frameExtra);
  const QSize client = frame.size() - frameExtra;
  if (client != window->size()) {
    if (window->minimumSize() == window->maximumSize()) {
      window->setFixedSize(client);
    } else {
      window->resize(client);
    }
  }
  window->move(frame.topLeft());
}

QRect keptInside(const QRect& area, const QRect& frame) {
  const QSize size = frame.size().boundedTo(area.size());
  QRect r(frame.topLeft(), size);
  r.moveLeft(std::clamp(r.left(), area.left(), area.right() - size.width() + 1));
  r.moveTop(std::clamp(r.top(), area.top(), area.bottom() - size.height() + 1));
  return r;
}

void placeFrameAt(QWidget* window, const QRect& frame) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect r = keptInside(screen->availableGeometry(), frame);
  // The window system's frame as it stands now; the client area is what is left inside it.
  const QSize frameExtra = window->frameGeometry().size() - window->geometry().size();
  window->resize((r.size() - frameExtra).expandedTo(window->minimumSize()));
  window->move(r.topLeft());  // a top-level window's position is its frame's
}

QSize sizeByText(QPushButton* button, QSize atLeast) {
  QSize size = atLeast.expandedTo(button->sizeHint());
  button->resize(size);
  return size;
}

}  // namespace kui
