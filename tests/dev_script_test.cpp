// The project's entry script, ./dev: its usage and exit codes, and how the first run gets root
// for the Debian packages. The script runs with a PATH of stand-ins only (dpkg-query saying
// that nothing is installed, id saying an ordinary user, apt-get and sudo recording how they
// were called), so nothing is installed and nothing is built.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/test_support.h"

namespace {

using testing_support::TempDir;

// The script of this checkout, beside the tests folder.
std::string devScript() { return std::string(KVESTAR_TESTS_DIR) + "/../dev"; }

void script(const std::string& path, const std::string& body) {
  testing_support::writeFile(path, "#!/bin/bash\n" + body + "\n");
  chmod(path.c_str(), 0755);
}

// A folder of stand-ins; with sudo when withSudo. Calls are recorded into calls.
struct StandIns {
  TempDir dir;
  explicit StandIns(bool withSudo) {
    for (const char* tool : {"dirname", "grep"}) {
      script(dir.file(tool), std::string("exec /usr/bin/") + tool + " \"$@\"");
    }
    script(dir.file("id"), "echo 1000");
    script(dir.file("dpkg-query"), "exit 1");
    script(dir.file("apt-get"), "echo \"apt-get $*\" >> " + calls());
    script(dir.file("env"), "exec /usr/bin/env \"$@\"");
    if (withSudo) script(dir.file("sudo"), "echo \"sudo $*\" >> " + calls() + "; exec \"$@\"");
  }
  std::string calls() const { return dir.file("calls"); }
  testing_support::RunResult dev(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/env", "PATH=" + dir.path(), "/bin/bash",
                                     devScript()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(argv);
  }
};

TEST(DevScript, UsageAndExitCodes) {
  StandIns none(false);
  struct Case {
    std::vector<std::string> args;
    int code;
    bool usageOnStdout;
  } cases[] = {
      {{}, 2, false},
      {{"help"}, 0, true},
      {{"bogus"}, 2, false},
      {{"run", "nope"}, 2, false},  // refused before anything is built
  };
  for (const Case& c : cases) {
    auto r = none.dev(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.exitCode, c.code) << what << r.err;
    EXPECT_NE((c.usageOnStdout ? r.out : r.err).find("usage: ./dev"), std::string::npos) << what;
  }
}

TEST(DevScript, WithoutSudoOneMessageSaysWhatToRunAsRoot) {
  StandIns none(false);
  auto r = none.dev({"deps"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("su -c './dev deps'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("command not found"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(none.calls())) << "apt-get never ran";
}

TEST(DevScript, SudoKeepsTheNonInteractiveFrontEnd) {
  StandIns withSudo(true);
  auto r = withSudo.dev({"deps"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string calls = testing_support::readFile(withSudo.calls());
  EXPECT_NE(calls.find("sudo env DEBIAN_FRONTEND=noninteractive apt-get -o "
                       "DPkg::Lock::Timeout=600 update"),
            std::string::npos)
      << calls;
  EXPECT_NE(calls.find("sudo env DEBIAN_FRONTEND=noninteractive apt-get -o "
                       "DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends"),
            std::string::npos)
      << calls;
}

}  // namespace

// ./dev fuzz runs every target even when one fails, reports each with its runs, and fails at the
// end. The script runs from a copy of itself beside a build-fuzz folder of stand-in targets.
TEST(DevScript, FuzzRunsEveryTargetAndReportsEach) {
  StandIns tools(false);
  for (const char* tool : {"basename", "mkdir", "tail", "cat"}) {
    script(tools.dir.file(tool), std::string("exec /usr/bin/") + tool + " \"$@\"");
  }
  script(tools.dir.file("cmake"), "exit 0");
  script(tools.dir.file("nproc"), "echo 1");
  TempDir root;
  testing_support::writeFile(root.file("dev"), testing_support::readFile(devScript()));
  std::filesystem::create_directories(root.file("build-fuzz"));
  std::filesystem::create_directories(root.file("tests/fuzz/corpus"));
  testing_support::writeFile(root.file("build-fuzz/build.ninja"), "");
  script(root.file("build-fuzz/fuzz_a"), "echo 'Done 12 runs in 1 second(s)' >&2");
  script(root.file("build-fuzz/fuzz_b"), "echo 'deadly signal' >&2; exit 1");
  script(root.file("build-fuzz/fuzz_c"), "echo 'Done 34 runs in 1 second(s)' >&2");
  auto r = testing_support::run(
      {"/usr/bin/env", "PATH=" + tools.dir.path(), "/bin/bash", root.file("dev"), "fuzz", "1"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("fuzz_a: ok, Done 12 runs in 1 second(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fuzz_b: FAILED"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fuzz_c: ok, Done 34 runs in 1 second(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("fuzz targets failed: fuzz_b"), std::string::npos) << r.err;
}
