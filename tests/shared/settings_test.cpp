// Where the console looks for the bundled archiver: beside its own folder, in the build tree's
// layout and in the installed layout.
#include "shared/settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "tests/test_support.h"

namespace {

void touchProgram(const QString& path) {
  QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(ArchiverDirBeside, BuildTreeInstalledLayoutOrTheProgramsOwnFolder) {
  testing_support::TempDir tmp;
  const QString root = QString::fromStdString(tmp.path());
  const QString rar = settings::archiverProgram();

  // Nothing beside the program: its own folder.
  EXPECT_EQ(settings::archiverDirBeside(root + "usr/bin"), root + "usr/bin/");

  // Installed: /usr/bin/kvestar-desk finds /usr/lib/kvestar/rar.
  touchProgram(root + "usr/lib/kvestar/" + rar);
  EXPECT_EQ(settings::archiverDirBeside(root + "usr/bin"), root + "usr/lib/kvestar/");

  // Build tree: build/desk/kvestar-desk finds build/tools/rar/rar.
  touchProgram(root + "build/tools/rar/" + rar);
  EXPECT_EQ(settings::archiverDirBeside(root + "build/desk"), root + "build/tools/rar/");
}

}  // namespace
