// Waiting for the windows of the screenshots: the event loop runs until a condition holds.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <functional>

namespace screenshots {

// Runs the event loop until done() holds (or timeout milliseconds have passed); returns done().
inline bool waitFor(const std::function<bool()>& done, int timeout = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < timeout) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace screenshots
