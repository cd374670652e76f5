// Which help documents are handed to the desktop.
#include "pupil/logic/help_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/test_support.h"

namespace {

TEST(HelpFile, OnlyExistingDocumentsThatAreNoPrograms) {
  testing_support::TempDir tmp;
  testing_support::writeFile(tmp.file("урок.html"), "<p>help</p>");
  testing_support::writeFile(tmp.file("run.sh"), "#!/bin/sh\n");
  testing_support::writeFile(tmp.file("tool"), "binary");
  chmod(tmp.file("tool").c_str(), 0755);
  testing_support::writeFile(tmp.file("SETUP.EXE"), "MZ");
  testing_support::writeFile(tmp.file("script.Bat"), "echo");
  std::filesystem::create_directory(tmp.file("folder.html"));
  std::filesystem::create_symlink(tmp.file("урок.html"), tmp.file("link.html"));
  struct Case {
    std::string path;
    bool open;
  } cases[] = {
      {tmp.file("урок.html"), true},
      {tmp.file("link.html"), true},
      {tmp.file("missing.html"), false},
      {tmp.file("folder.html"), false},
      {tmp.file("tool"), false},
      {tmp.file("run.sh"), false},
      {tmp.file("SETUP.EXE"), false},
      {tmp.file("script.Bat"), false},
      {"", false},
      {"   ", false},
      {"/dev/null", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pupil::isOpenableHelpFile(QString::fromStdString(c.path)), c.open) << c.path;
  }
}

}  // namespace
