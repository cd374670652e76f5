/*
 * Drives the client's real windows from a test and answers the modal ones that block it. A 10 ms
 * timer keeps firing inside the event loop of an exec(), so the driver can handle a box while the
 * call that opened it is still waiting. Answers therefore have to be queued before the action that
 * brings the window up. The client side builds the application on temporary settings and a fake
 * clock, then reaches each state by pressing widgets and waiting up to five seconds for the
 * result. The school builders fill the database these steps run against.
 */
#include "tests/pupil/gui/gui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "pupil/windows/notices.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tfkatalog.h"
#include "pupil/windows/tmain.h"
#include "shared/settings.h"
#include "shared/ui/db_grid.h"

namespace gui_test {

ModalDriver::ModalDriver() : timer_(new QTimer(this)) {
  connect(timer_, &QTimer::timeout, this, &ModalDriver::poll);
  timer_->start(10);
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) {
    last_ = nullptr;
    return;
  }
  // One window uses up one step, however many ticks it stays up: last_ marks it as handled, and
  // since_ counts from the tick that first saw it.
  if (modal == last_) {  // still closing, or left open
    if (since_.elapsed() < kLimitMs) return;
    const QString what =
        modal->objectName() + QStringLiteral(" ") +
        (qobject_cast<QMessageBox*>(modal) ? qobject_cast<QMessageBox*>(modal)->text()
                                           : modal->windowTitle());
    problems << QStringLiteral("a modal window stayed open and was closed: ") + what;
    // Forgotten before hiding, so the same window shown again counts as new and takes a step of
    // its own.
    last_ = nullptr;
    modal->hide();  // a hidden dialog leaves its exec()
    QTest::qFail(qPrintable(problems.back()), __FILE__, __LINE__);
    return;
  }
  last_ = modal;
  since_.start();
  if (auto* box = qobject_cast<QMessageBox*>(modal)) seen << box->text();
  if (steps_.empty()) {
    problems << QStringLiteral("unexpected modal window: ") + modal->objectName() +
                    QStringLiteral(" ") +
                    (qobject_cast<QMessageBox*>(modal) ? qobject_cast<QMessageBox*>(modal)->text()
                                                       : QString());
    // Rejecting ends the dialog's exec(). A modal window that is not a QDialog stays up until the
    // time limit above hides it.
    if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    return;
  }
  // The step leaves the queue before it runs, so a second modal window opened by its click meets
  // the following step. For the same reason idle() means that every step was taken, not that the
  // last one has finished.
  Step s = std::move(steps_.front());
  steps_.pop_front();
  // Answer from the event loop, not from inside this timer's own call.
  QTimer::singleShot(0, modal, [this, s, modal] {
    s(modal);
    // The same window may come up again before the next poll sees it gone.
    if (!modal->isVisible() && last_ == modal) last_ = nullptr;
  });
}

namespace {
void clickButton(QWidget* w, const QString& text, QStringList& problems) {
  for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
    if (b->text() == text) {
      // A click through the window system may miss a window shown again while another is
      // minimised; the button's own click is what a press does.
      b->click();
      return;
    }
  }
  // Without the button the dialog is rejected, so the test goes on to report the problem instead
  // of waiting for the limit.
  problems << QStringLiteral("no button ") + text;
  if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
}
}  // namespace

void ModalDriver::message(const QString& text, const QString& button) {
  then([this, text, button](QWidget* m) {
    auto* box = qobject_cast<QMessageBox*>(m);
    if (!box) {
      problems << QStringLiteral("expected the message ") + text + QStringLiteral(", got ") +
                      m->objectName();
    } else if (box->text() != text) {
      problems << QStringLiteral("expected the message ") + text + QStringLiteral(", got ") +
                      box->text();
    }
    // Pressed even after a mismatch: the problem is already recorded, and the box must still
    // close.
    clickButton(m, button, problems);
  });
}

void ModalDriver::messageStartingWith(const QString& prefix, const QString& button,
                                      std::function<void()> before) {
  then([this, prefix, button, before](QWidget* m) {
    auto* box = qobject_cast<QMessageBox*>(m);
    if (!box || !box->text().startsWith(prefix)) {
      problems << QStringLiteral("expected a message starting ") + prefix +
                      QStringLiteral(", got ") + (box ? box->text() : m->objectName());
    }
    // Runs while the box is still up, even when its text was wrong, so a test can look at the
    // windows behind it.
    if (before) before();
    clickButton(m, button, problems);
  });
}

void ModalDriver::katalog(const QString& offered, bool ok, const QString& typed) {
  then([this, offered, ok, typed](QWidget* m) {
    auto* k = qobject_cast<pupil::TfKatalog*>(m);
    if (!k) {
      problems << QStringLiteral("expected the directory dialog");
      if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
      return;
    }
    if (k->eKatalog->text() != offered) {
      problems << QStringLiteral("the dialog offered ") + k->eKatalog->text() +
                      QStringLiteral(" instead of ") + offered;
    }
    // A null typed keeps the offered directory; with ok false, typed is ignored.
    if (ok && !typed.isNull()) {
      k->eKatalog->clear();
      typeText(k->eKatalog, typed);
    }
    (ok ? k->bOk : k->Button1)->click();
  });
}

void ModalDriver::ready() {
  then([this](QWidget* m) {
    if (m->objectName() != QStringLiteral("fHelpOk")) {
      problems << QStringLiteral("expected the ready window, got ") + m->objectName();
    }
    clickButton(m, QStringLiteral("Я готов!"), problems);
  });
}

Client::Client(const QString& defaultDir, bool storeDir) {
  std::filesystem::create_directories(config.file("system"));
  std::filesystem::create_directories(config.file("user"));
  // The paths apply to QSettings objects made afterwards, so they are set before the first value
  // is stored and before the application is built.
  QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                     QString::fromStdString(config.file("system")));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromStdString(config.file("user")));
  if (storeDir) settings::setValue(settings::kDatabaseDir, dir());
  pupil::PupilServices& s = services;
  s.clock = &clock;
  s.random = &random;
  // This callback and the next capture this, so a Client must stay at one address for its whole
  // life.
  s.openDocument = [this](const QString& p) { opened << p; };
  s.pause = [this](int ms) {
    // No real waiting: a pause of 1500 ms moves the fake clock by 1.5 s and handles the pending
    // events once.
    clock.advanceSeconds(ms / 1000.0);
    QApplication::processEvents();
  };
  if (!defaultDir.isNull()) s.defaultDir = defaultDir;
  s.pendingFolder = QString::fromStdString(config.file("pending"));
  app = std::make_unique<pupil::PupilApp>(s);
}

void Client::restart() {
  // Destroyed first, so that the old and the new application never exist together.
  app.reset();
  app = std::make_unique<pupil::PupilApp>(services);
}

Client::~Client() { app.reset(); }

bool Client::start() {
  // Read before show(), so a later start waits for a new showing and is not satisfied by an
  // earlier one.
  const int before = app->mainWindow->shownCount();
  app->mainWindow->show();
  return QTest::qWaitFor([&] { return app->mainWindow->shownCount() > before; }, 5000);
}

bool Client::confirmPupil(ModalDriver& d, int row, const QString& fio) {
  pupil::Tmain* m = app->mainWindow;
  chooseListRow(m, row);
  // Queued before the click, which may not return until the box has been answered.
  d.message(QStringLiteral("Отвечает: ") + fio, QStringLiteral("Да"));
  QTest::mouseClick(m->bOK, Qt::LeftButton);
  return QTest::qWaitFor([&] { return app->dialog->isVisible() && !m->isVisible(); }, 5000);
}

bool Client::onQuestion(int pos) {
  return QTest::qWaitFor(
      [&] {
        // The state is checked along with the title, since a title alone does not show that the
        // run is taking answers.
        return app->dialog->isVisible() && app->run().state() == pupil::RunState::Answering &&
               app->dialog->gbQuest->title() == QStringLiteral("Вопрос: %1").arg(pos);
      },
      5000);
}

bool Client::answerWith(const QString& text) {
  // Accepts whichever question is up; call onQuestion first when the position matters.
  if (!QTest::qWaitFor([&] { return app->run().state() == pupil::RunState::Answering; }, 5000)) {
    return false;
  }
  const int item = itemWithText(text);
  if (item < 0) return false;
  clickItem(item);
  pressNext();
  return true;
}

int Client::itemWithText(const QString& text) const {
  // The first exact match wins, hidden items included.
  for (int i = 0; i < pupil::kItemCount; ++i) {
    if (app->dialog->rgItems[i]->text() == text) return i;
  }
  return -1;
}

void Client::clickItem(int item) {
  // item must be a valid index, so check itemWithText for -1 first.
  QRadioButton* b = app->dialog->rgItems[item];
  // A stretched radio button takes the click near its left edge.
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
}

void Client::pressNext() { QTest::mouseClick(app->dialog->btAns, Qt::LeftButton); }

int listRows(pupil::Tmain* m) { return m->gPupils->model()->rowCount(); }

QString listText(pupil::Tmain* m, int row) {
  return m->gPupils->model()->index(row, 0).data().toString();
}

void chooseListRow(pupil::Tmain* m, int row) {
  m->gPupils->setCurrentIndex(m->gPupils->model()->index(row, 0));
}

int listCurrentRow(pupil::Tmain* m) { return m->gPupils->currentIndex().row(); }

void typeText(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    // The character travels as the event's text, with no real key code, which is how Cyrillic gets
    // through.
    QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
  }
}

void standardSchool(pupil_test::SchoolDb& db, int regim) {
  db.klass(1, 5, "А");
  db.klass(2, 6, "Б");
  db.pupil(7, 1, "Петров Пётр");
  // Stored between the two pupils of class 1 but in another class, so the list shows Петров in row
  // 0 and Иванова in row 1.
  db.pupil(9, 2, "Другой Класс");
  db.pupil(8, 1, "Иванова Анна");
  db.add("tema.dbf", [](xbase::Record& r, xbase::Table& t) {
    r.setInteger(t.requireField("idtema"), 1);
    r.setText(t.requireField("name"), "Дроби");
  });
  db.assignment(1, 1, "Дроби", regim);
}

void yesNoSchool(pupil_test::SchoolDb& db, int count) {
  standardSchool(db, 1);
  const char* texts[] = {"Первый", "Второй"};
  // Question numbers and the right answer count from 1: i = 0 gives question 1, "Первый", with
  // answer 1, "да".
  for (int i = 0; i < count; ++i) db.question(1, {i + 1, texts[i], {"да", "нет"}, 1});
}

}  // namespace gui_test
