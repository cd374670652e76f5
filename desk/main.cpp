// kvestar-desk: the teacher's console.
#include <QApplication>

#include "desk/frame/console.h"
#include "desk/frame/tstart.h"
#include "shared/ui/qt_dialogs.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kui::loadQtTranslations(app);
  QApplication::setApplicationName(QStringLiteral("kvestar-desk"));
  app.setQuitOnLastWindowClosed(false);  // the start window's closing ends the program

  desk::Console console;
  QObject::connect(console.start.get(), &desk::TStart::closed, &app, &QCoreApplication::quit);
  console.start->show();
  return app.exec();
}
