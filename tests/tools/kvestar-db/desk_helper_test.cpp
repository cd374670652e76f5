// kvestar-db without Qt: the console's commands run through the built program give what the
// library gives, the program loads no Qt library while its helper does, and the helper is found
// where the package installs it, or its absence is said.
#include "tools/kvestar-db/desk_helper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/test_support.h"
#include "tools/kvestar-db/command_line.h"

namespace {

using testing_support::RunResult;
using testing_support::TempDir;

RunResult inProcess(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  RunResult r;
  r.exitCode = kvestar_db::run(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

RunResult program(const std::string& path, std::vector<std::string> args) {
  args.insert(args.begin(), path);
  return testing_support::run(args);
}

// The libraries the dynamic loader maps for a program, as ldd lists them.
std::string loadedLibraries(const std::string& path) {
  RunResult r = testing_support::run({"/usr/bin/ldd", path});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

struct DeskHelper : testing::Test {
  TempDir tmp;
  std::string db = tmp.path() + "school/";
  void SetUp() override {
    RunResult demo = inProcess({"demo", db, "--size", "small"});
    ASSERT_EQ(demo.exitCode, kvestar_db::kExitOk) << demo.err;
  }
};

TEST_F(DeskHelper, ConsoleCommandsThroughTheProgramGiveWhatTheLibraryGives) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const std::string gift = tmp.path() + "topic1.gift";
  const std::vector<Case> cases = {
      {{"report", "by-class", db}, kvestar_db::kExitOk},
      {{"report", "by-pupil", db, "--param", "idpupil=1", "--param", "idtema=1"},
       kvestar_db::kExitOk},
      {{"report", "by-questions", db}, kvestar_db::kExitUsage},
      {{"report"}, kvestar_db::kExitUsage},
      {{"live", db}, kvestar_db::kExitOk},
      {{"live", tmp.path() + "no-such-folder/"}, kvestar_db::kExitFailed},
      {{"export-topic", db, "1", gift}, kvestar_db::kExitOk},
      {{"import-questions", db, "999", gift}, kvestar_db::kExitFailed},
  };
  for (const Case& c : cases) {
    const std::string line = testing::PrintToString(c.args);
    const RunResult viaProgram = program(testing_support::dbTool(), c.args);
    const RunResult viaLibrary = inProcess(c.args);
    EXPECT_EQ(viaProgram.exitCode, c.exitCode) << line << '\n' << viaProgram.err;
    EXPECT_EQ(viaProgram.exitCode, viaLibrary.exitCode) << line;
    EXPECT_EQ(viaProgram.out, viaLibrary.out) << line;
    EXPECT_EQ(viaProgram.err, viaLibrary.err) << line;
    // Either the command printed something or said why not: two empty runs prove nothing.
    EXPECT_FALSE(viaProgram.out.empty() && viaProgram.err.empty()) << line;
  }
}

TEST_F(DeskHelper, TheProgramLoadsNoQtAndItsHelperDoes) {
  const std::string tool = loadedLibraries(testing_support::dbTool());
  EXPECT_TRUE(contains(tool, "libc.so.6")) << tool;
  EXPECT_TRUE(contains(tool, "libsqlite3.so")) << tool;
  for (const char* qtOrItsOwn : {"libQt6", "libicu", "libglib-2.0", "libpcre2-16"}) {
    EXPECT_FALSE(contains(tool, qtOrItsOwn)) << qtOrItsOwn << " in\n" << tool;
  }
  const std::string helper = loadedLibraries(KVESTAR_DB_DESK_HELPER);
  EXPECT_TRUE(contains(helper, "libQt6Core.so")) << helper;
}

TEST_F(DeskHelper, FoundWhereThePackageInstallsItOrSaidToBeMissing) {
  // A copy of the program, so that its own file is in the installed layout (a link would resolve
  // to the build tree).
  const std::string root = tmp.path() + "usr/";
  std::filesystem::create_directories(root + "bin");
  std::filesystem::create_directories(root + "lib/kvestar");
  const std::string tool = root + "bin/kvestar-db";
  std::filesystem::copy_file(testing_support::dbTool(), tool);
  const std::vector<std::string> report = {"report", "by-class", db};

  RunResult missing = program(tool, report);
  EXPECT_EQ(missing.exitCode, kvestar_db::kExitFailed);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "kvestar-db: the command report runs in the program kvestar-db-desk, which is missing "
            "(looked for " +
                root + "lib/kvestar/kvestar-db-desk and " + root +
                "bin/kvestar-db-desk). Install the package kvestar again to restore it.\n");
  RunResult engine = program(tool, {"query", db, "SELECT 1 AS one"});
  EXPECT_EQ(engine.exitCode, kvestar_db::kExitOk) << engine.err;
  EXPECT_EQ(engine.out, inProcess({"query", db, "SELECT 1 AS one"}).out);

  // A file that cannot be run, in the place looked at first.
  const std::string helper = root + "lib/kvestar/kvestar-db-desk";
  testing_support::writeFile(helper, "not a program");
  std::filesystem::permissions(helper, std::filesystem::perms::owner_read);
  RunResult broken = program(tool, report);
  EXPECT_EQ(broken.exitCode, kvestar_db::kExitFailed);
  EXPECT_EQ(broken.err, "kvestar-db: cannot start " + helper +
                            ", which runs the command report: Permission denied. Install the "
                            "package kvestar again to restore it.\n");

  // kvestar-db itself under the helper's name does not start itself again and again (bounded,
  // so that a program that does fails the test instead of hanging it).
  const std::string impostor = tmp.path() + "impostor/kvestar-db-desk";
  std::filesystem::create_directories(tmp.path() + "impostor");
  std::filesystem::copy_file(testing_support::dbTool(), impostor);
  RunResult itself =
      testing_support::run({"/usr/bin/timeout", "60", impostor, "report", "by-class", db});
  EXPECT_EQ(itself.exitCode, kvestar_db::kExitFailed) << itself.err;
  EXPECT_TRUE(contains(itself.err, "which is missing")) << itself.err;

  std::filesystem::remove(helper);
  std::filesystem::create_symlink(KVESTAR_DB_DESK_HELPER, helper);
  RunResult installed = program(tool, report);
  EXPECT_EQ(installed.exitCode, kvestar_db::kExitOk) << installed.err;
  EXPECT_EQ(installed.out, inProcess(report).out);
  EXPECT_TRUE(contains(installed.out, "ФИО,Оценка,Дата")) << installed.out;
}

}  // namespace
