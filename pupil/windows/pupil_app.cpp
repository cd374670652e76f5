/*
 * Fills in the services the caller left out, then builds the shared logic objects and, last, the
 * windows that work on them. The windows find the logic and one another through the PupilApp, so
 * it must outlive them.
 */
#include "pupil/windows/pupil_app.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include "pupil/windows/notices.h"
#include "pupil/windows/tdialog.h"
#include "pupil/windows/tfkatalog.h"
#include "pupil/windows/tmain.h"
#include "pupil/windows/trezult.h"

namespace pupil {

PupilApp::PupilApp(PupilServices services) : services_(std::move(services)) {
  if (!services_.clock) systemClock_ = std::make_unique<SystemClock>();
  clock_ = services_.clock ? services_.clock : systemClock_.get();
  // Seeded from the clock chosen above, so clock_ must be set first.
  if (!services_.random) systemRandom_ = std::make_unique<TimeSeededRandom>(*clock_);
  random_ = services_.random ? services_.random : systemRandom_.get();
  if (!services_.openDocument) {
    services_.openDocument = [](const QString& path) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
  }
  if (!services_.pause) {
    services_.pause = [](int ms) {
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < ms) {
        // Repaints the windows but holds back clicks and keys, so the pupil cannot act in the
        // middle of a retry.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(10);
      }
    };
  }
  session_ = std::make_unique<ClientSession>(services_.defaultDir);
  run_ = std::make_unique<QuizRun>(*clock_, *random_);
  if (services_.pendingFolder.isEmpty()) {
    // Qt builds this path from the application name, which must therefore be set before the
    // PupilApp is made.
    services_.pendingFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  }
  pending_ = std::make_unique<PendingAttempts>(services_.pendingFolder);
  if (services_.machineName.isEmpty()) services_.machineName = QSysInfo::machineHostName();
  keeper_ = std::make_unique<RunKeeper>(*clock_, services_.machineName);

  mainWindow = new Tmain(*this);
  dialog = new Tdialog(*this);
  rezult = new TRezult(*this);
  pauseNotice = new Tpause();
  saveNotice = new Tsave();
  helpOk = new TfHelpOk();
  katalog = new TfKatalog();
}

PupilApp::~PupilApp() {
  // Deleted here, in reverse order of creation, while the session and run still exist; those
  // members go after this body.
  delete katalog;
  delete helpOk;
  delete saveNotice;
  delete pauseNotice;
  delete rezult;
  delete dialog;
  delete mainWindow;
}

}  // namespace pupil
