// kvestar-pupil: the pupil's client. It reads no command line: the database directory comes
// from the settings key.
#include <QApplication>

#include "pupil/windows/pupil_app.h"
#include "pupil/windows/tmain.h"
#include "shared/ui/qt_dialogs.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kui::loadQtTranslations(app);
  QCoreApplication::setApplicationName(QStringLiteral("kvestar-pupil"));
  QApplication::setQuitOnLastWindowClosed(false);
  pupil::PupilApp client;
  QObject::connect(client.mainWindow, &pupil::Tmain::ended, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  client.mainWindow->show();
  return app.exec();
}
