// Helpers of the QtTest GUI tests: private settings files and home folder, and a driver for the
// modal windows (dialogs, message boxes) that open while a test runs.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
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
class ModalDriver : public QObject {
 public:
  using Handler = std::function<void(QWidget*)>;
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
    if (w == last_) return;
    last_ = w;
    ++seen_;
    names.push_back(w->objectName());
    if (auto* box = qobject_cast<QMessageBox*>(w)) texts.push_back(box->text());
    if (!handlers_.empty()) {
      Handler h = std::move(handlers_.front());
      handlers_.erase(handlers_.begin());
      h(w);
    } else if (auto* box = qobject_cast<QMessageBox*>(w); box && closeAnyBox_) {
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
      } else if (QAbstractButton* no = box->button(QMessageBox::No)) {
        no->click();
      }
    }
    if (last_ && !last_->isVisible()) last_ = nullptr;
  }

  QTimer timer_;
  std::vector<Handler> handlers_;
  QPointer<QWidget> last_;
  int seen_ = 0;
  bool closeAnyBox_ = false;
};

// Presses a message box's button of that role.
inline void press(QWidget* w, QMessageBox::StandardButton which) {
  auto* box = qobject_cast<QMessageBox*>(w);
  if (!box) return;
  if (QAbstractButton* b = box->button(which)) b->click();
}

}  // namespace gui_test
