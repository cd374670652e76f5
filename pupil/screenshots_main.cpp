// kvestar-pupil-screenshots OUTDIR: saves the pictures of the client's windows for the
// documentation (a developer's tool, not part of the client).
#include <QApplication>
#include <cstdio>

#include "screenshots.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvestar-pupil-screenshots OUTDIR\n");
    return 2;
  }
  QString error;
  if (!pupil::savePupilScreenshots(QString::fromLocal8Bit(argv[1]), &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  return 0;
}
