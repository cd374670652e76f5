// Which help documents are handed to the desktop.
#include "pupil/logic/help_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/test_support.h"

namespace {

// Each path below reaches the check as a plain string, and the answer must come from both the name
// and what is on disk: a missing file, a folder with a document's name, a device, and an empty or
// blank path are all refused.
TEST(HelpFile, OnlyExistingDocumentsThatAreNoPrograms) {
  testing_support::TempDir tmp;
  testing_support::writeFile(tmp.file("урок.html"), "<p>help</p>");
  testing_support::writeFile(tmp.file("run.sh"), "#!/bin/sh\n");
  testing_support::writeFile(tmp.file("tool"), "binary");
  // With no suffix to judge by, the execute bits are what mark this file as a program; "урок" in
  // the next test has no suffix either, gets no such bits and is opened.
  chmod(tmp.file("tool").c_str(), 0755);
  testing_support::writeFile(tmp.file("SETUP.EXE"), "MZ");
  testing_support::writeFile(tmp.file("script.Bat"), "echo");
  std::filesystem::create_directory(tmp.file("folder.html"));
  // A link counts as what it leads to, so this one is accepted like the document itself.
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

// The types Windows runs, opens as a program or installs, whatever their letter case, and a name
// that Windows shortens to one of them; documents of other types are opened.
TEST(HelpFile, EveryTypeWindowsRunsIsRefused) {
  testing_support::TempDir tmp;
  // The names ending in dots and blanks are here because Windows drops those from the end of a
  // name: "урок.bat . ." would become "урок.bat".
  const char* refused[] = {
      "урок.hta",  "урок.REG",       "урок.vbe",    "урок.jse",        "урок.wsh",  "урок.msc",
      "урок.scf",  "урок.url",       "урок.inf",    "урок.msp",        "урок.ps1",  "урок.jar",
      "урок.Lnk",  "урок.appref-ms", "урок.msix",   "урок.library-ms", "урок.psm1", "урок.pyw",
      "урок.exe.", "урок.bat . .",   "урок.desktop"};
  // "урок.exe.html" shows that only the last suffix decides.
  const char* opened[] = {"урок.htm", "урок.pdf", "урок.doc",      "урок.txt",
                          "урок.chm", "урок.jpg", "урок.exe.html", "урок"};
  for (const char* name : refused) {
    // The file has to exist first, or the refusal would prove only that it is missing.
    testing_support::writeFile(tmp.file(name), "x");
    EXPECT_FALSE(pupil::isOpenableHelpFile(QString::fromStdString(tmp.file(name)))) << name;
  }
  for (const char* name : opened) {
    testing_support::writeFile(tmp.file(name), "x");
    EXPECT_TRUE(pupil::isOpenableHelpFile(QString::fromStdString(tmp.file(name)))) << name;
  }
}

}  // namespace
