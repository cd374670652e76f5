// The screenshots of the documentation are made by the real windows.
#include <QApplication>
#include <QImage>
#include <QTest>

#include "tests/test_support.h"
#include "tools/screenshots/pupil_screenshots.h"

class ScreenshotsGui : public QObject {
  Q_OBJECT
 private slots:
  // Otherwise Qt quits the application when the last visible window closes, which could come
  // between two pictures.
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void threeWindowsAreSaved() {
    testing_support::TempDir out;
    const QString dir = QString::fromStdString(out.path());
    QString error;
    QVERIFY2(pupil::savePupilScreenshots(dir, &error), qPrintable(error));
    for (const char* name : {"pupil-list.png", "pupil-test.png", "pupil-result.png"}) {
      QImage img(dir + QString::fromLatin1(name));
      QVERIFY2(!img.isNull(), name);
      // An image can load and still show a collapsed window, so its size has a lower bound as
      // well.
      QVERIFY(img.width() > 200 && img.height() > 100);
    }
  }
};

QTEST_MAIN(ScreenshotsGui)
#include "pupil_screenshots_gui.moc"
