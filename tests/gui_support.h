// Helpers of the QtTest GUI tests: private settings files and home folder, and a driver for the
// modal windows (dialogs, message boxes) that open while a test runs.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "tests/test_support.h"

namespace gui_test {

// Points both settings scopes and the home folder into a fresh temporary directory. The
// machine-wide scope is unwritable when systemWritable is false (its folder lies under a plain
// file, which no account can create).
class PrivateSettings {
 public:
  explicit PrivateSettings(bool systemWritable = true) {
    QDir().mkpath(QString::fromStdString(tmp_.file("home")));
    QDir().mkpath(QString::fromStdString(tmp_.file("user")));
    if (systemWritable) {
      QDir().mkpath(QString::fromStdString(tmp_.file("system")));
      system_ = QString::fromStdString(tmp_.file("system"));
    } else {
      testing_support::writeFile(tmp_.file("plain"), "not a folder");
      system_ = QString::fromStdString(tmp_.file("plain/system"));
    }
    oldHome_ = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(tmp_.file("home")));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, system_);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userDir());
    // Qt's own settings (the file dialog's QtProject.conf) too: their folder is otherwise taken
    // from the home folder of the first test once, and written there after that test's
    // temporary folder is gone, leaving it behind.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, system_);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userDir());
  }
  ~PrivateSettings() { qputenv("HOME", oldHome_); }
  // The home folder, ending with "/".
  QString home() const { return QString::fromStdString(tmp_.file("home/")); }
  QString userDir() const { return QString::fromStdString(tmp_.file("user")); }
  QString userFile() const { return userDir() + "/kvestar.ini"; }
  QString systemFile() const { return system_ + "/kvestar.ini"; }
  // A fresh folder inside the temporary directory, ending with "/".
  QString folder(const QString& name) const {
    QString p = QString::fromStdString(tmp_.path()) + name + "/";
    QDir().mkpath(p);
    return p;
  }
  std::string path() const { return tmp_.path(); }

 private:
  testing_support::TempDir tmp_;
  QString system_;
  QByteArray oldHome_;
};

// Handles the modal windows that open, one handler per window in order of appearance. Each
// handler gets the window and must close it. What the message boxes said is kept in texts.
//
// No window can hang a test: a window still open a bounded time after it came up (its handler
// did not close it, a message box nobody answers, a window no handler was left for) is closed
// and the test fails, naming the window, so the exec() that showed it returns.
class ModalDriver : public QObject {
 public:
  using Handler = std::function<void(QWidget*)>;
  // How long a message box without a handler, or any window after its handler ran, may stay
  // open; other windows (a progress window closing by itself) get kOtherLimitMs.
  static constexpr int kAnsweredLimitMs = 10000;
  static constexpr int kOtherLimitMs = 30000;

  ModalDriver() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
  }
  void expect(Handler h) { handlers_.push_back(std::move(h)); }
  // Closes any message box with its default button (OK, or No for a question).
  void acceptBoxes() { closeAnyBox_ = true; }
  int seen() const { return seen_; }
  std::vector<QString> texts;
  std::vector<QString> names;  // object names of the windows seen

 private:
  void poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) {
      last_ = nullptr;  // a dialog shown again later (they are reused) counts again
      return;
    }
    if (w == last_) {
      watch(w);
      return;
    }
    last_ = w;
    since_.start();
    ++seen_;
    names.push_back(w->objectName());
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box) texts.push_back(box->text());
    limitMs_ = box ? kAnsweredLimitMs : kOtherLimitMs;
    if (!handlers_.empty()) {
      Handler h = std::move(handlers_.front());
      handlers_.erase(handlers_.begin());
      limitMs_ = kAnsweredLimitMs;
      // Run from the event loop, not inside this timer's own call: a window the handler opens
      // (a box a dialog's accept() shows) is then seen by the next polls, which a timer's
      // nested call would not get.
      QPointer<QWidget> guard(w);
      QTimer::singleShot(0, this, [this, h, guard] {
        if (!guard) return;
        h(guard);
        if (guard && !guard->isVisible() && last_ == guard) last_ = nullptr;
      });
    } else if (box && closeAnyBox_) {
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
      } else if (QAbstractButton* no = box->button(QMessageBox::No)) {
        no->click();
      }
    }
    if (last_ && !last_->isVisible()) last_ = nullptr;
  }
  // Closes the window w and fails the test when it has been open past its limit.
  void watch(QWidget* w) {
    if (since_.elapsed() < limitMs_) return;
    QString what = w->metaObject()->className() + QStringLiteral(" \"") + w->objectName() +
                   QStringLiteral("\" \"") + w->windowTitle() + QStringLiteral("\"");
    if (auto* box = qobject_cast<QMessageBox*>(w)) what += QStringLiteral(": ") + box->text();
    last_ = nullptr;
    w->hide();  // a hidden dialog leaves its exec()
    QTest::qFail(qPrintable(QStringLiteral("a modal window stayed open %1 s and was closed: %2")
                                .arg(since_.elapsed() / 1000)
                                .arg(what)),
                 __FILE__, __LINE__);
  }

  QTimer timer_;
  std::vector<Handler> handlers_;
  QPointer<QWidget> last_;
  QElapsedTimer since_;
  qint64 limitMs_ = kOtherLimitMs;
  int seen_ = 0;
  bool closeAnyBox_ = false;
};

// Chooses path in a file dialog, open or save, as a teacher does, and accepts it: the name is
// typed into the dialog's name box, where it lands whatever has the focus (selectFile() leaves a
// focused box as it is), after the filter when one is given and with the list's selection
// cleared (a selected file would win over the typed name). A dialog still open after a bounded
// wait (the name refused, a box of its own answered "No") is closed and the test fails, so the
// exec() that showed it always returns.
inline void chooseFile(QWidget* w, const QString& path, const QString& filter = {}) {
  auto* dialog = qobject_cast<QFileDialog*>(w);
  if (!dialog) {
    if (w) w->hide();
    QTest::qFail(
        qPrintable(QStringLiteral("expected a file dialog, got ") +
                   (w ? w->metaObject()->className() + QStringLiteral(" ") + w->objectName()
                      : QStringLiteral("no window"))),
        __FILE__, __LINE__);
    return;
  }
  if (!filter.isEmpty()) dialog->selectNameFilter(filter);
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!name) {
    dialog->hide();
    QTest::qFail("the file dialog has no name box fileNameEdit (a native dialog?)", __FILE__,
                 __LINE__);
    return;
  }
  for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
    if (view->selectionModel()) view->selectionModel()->clearSelection();
  }
  name->setText(path);
  static_cast<QDialog*>(dialog)->accept();  // as the Open or Save button does
  if (QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 5000)) return;
  const QString typed = name->text();
  const QString chosen = dialog->selectedFiles().join(QStringLiteral(", "));
  dialog->hide();
  QTest::qFail(qPrintable(QStringLiteral("the file dialog did not close on %1 (name box: \"%2\", "
                                         "chosen: \"%3\"); it was closed")
                              .arg(path, typed, chosen)),
               __FILE__, __LINE__);
}

// A handler choosing path in the file dialog (see chooseFile); inspect, when given, first sees
// the dialog as it came up.
inline ModalDriver::Handler chooseFileHandler(const QString& path,
                                              std::function<void(QFileDialog*)> inspect = {},
                                              const QString& filter = {}) {
  return [=](QWidget* w) {
    if (auto* d = qobject_cast<QFileDialog*>(w); d && inspect) inspect(d);
    chooseFile(w, path, filter);
  };
}

// Presses a message box's button of that role.
inline void press(QWidget* w, QMessageBox::StandardButton which) {
  auto* box = qobject_cast<QMessageBox*>(w);
  if (!box) return;
  if (QAbstractButton* b = box->button(which)) b->click();
}

}  // namespace gui_test
