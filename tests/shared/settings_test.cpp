// Where the console looks for the bundled archiver: beside its own folder, in the build tree's
// layout and in the installed layout. Values written and read back through the two scopes.
#include "shared/settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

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

// The machine's file takes a value and the user's own copy of it goes, so it cannot hide the new
// one; where both scopes are one file every value written stays.
TEST(Settings, ValuesWrittenStayWhetherTheScopesAreOneFileOrTwo) {
  for (bool oneFile : {false, true}) {
    SCOPED_TRACE(oneFile ? "one file" : "two files");
    testing_support::TempDir dir;
    const QString machine = QString::fromStdString(dir.path()) + "machine";
    const QString user = oneFile ? machine : QString::fromStdString(dir.path()) + "user";
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, machine);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, user);
    {
      QSettings u(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("kvestar"));
      u.setValue(settings::kDatabaseDir, QStringLiteral("/old/"));
    }
    ASSERT_TRUE(settings::setValue(settings::kDatabaseDir, QStringLiteral("/mnt/kvestar/")));
    ASSERT_TRUE(settings::setValue(QStringLiteral("rar"), QStringLiteral("/usr/lib/kvestar/rar/")));
    EXPECT_EQ(settings::value(settings::kDatabaseDir), QStringLiteral("/mnt/kvestar/"));
    EXPECT_EQ(settings::value(QStringLiteral("rar")), QStringLiteral("/usr/lib/kvestar/rar/"));
  }
}

}  // namespace
