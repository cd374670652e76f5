/*
 * Gives the test programs their environment defaults, scratch directories, fixture copies, child
 * processes and a locale with a decimal comma. A static object sets the variables before main();
 * fixture(), dbTool() and rarTool() read them at every call. run() sends a child's output to files
 * in a TempDir and reads them once the child has ended. CommaDecimalLocale builds its locale
 * through run() and changes LOCPATH and LC_NUMERIC for the whole process.
 */
#include "tests/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

namespace {
// Runs before main(): the paths the build knows, for tests that read them with getenv().
struct DefaultEnvironment {
  DefaultEnvironment() {
    // The final 0 leaves a variable alone that is already set, so the caller's environment wins
    // over the build's paths.
    setenv("KVESTAR_FIXTURES", KVESTAR_FIXTURES_DIR, 0);
    setenv("KVESTAR_SHARED_FIXTURES", KVESTAR_SHARED_FIXTURES_DIR, 0);
#ifdef KVESTAR_DB_TOOL_PATH
    setenv("KVESTAR_DB_TOOL", KVESTAR_DB_TOOL_PATH, 0);
#endif
#ifdef KVESTAR_RAR_TOOL_PATH
    setenv("KVESTAR_RAR_TOOL", KVESTAR_RAR_TOOL_PATH, 0);
#endif
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
} defaultEnvironment;
}  // namespace

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "kvestar-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string fixture(const std::string& rel) {
  const char* dir = std::getenv("KVESTAR_FIXTURES");
  return std::string(dir ? dir : "tests/fixtures") + "/" + rel;
}

std::string copyFixture(const std::string& rel, const std::string& dir, const std::string& as) {
  std::string target = dir + (as.empty() ? fs::path(rel).filename().string() : as);
  fs::copy_file(fixture(rel), target, fs::copy_options::overwrite_existing);
  // copy_file() copies the mode too; a read-only fixture would otherwise give a copy the test
  // cannot alter.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  return target;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

RunResult run(const std::vector<std::string>& argv) {
  TempDir tmp;
  std::string outPath = tmp.file("out"), errPath = tmp.file("err");
  pid_t pid = fork();
  if (pid == 0) {
    // Files, unlike pipes, cannot fill up and block the child, so the parent may wait first and
    // read later.
    FILE* o = freopen(outPath.c_str(), "w", stdout);
    FILE* e = freopen(errPath.c_str(), "w", stderr);
    (void)o;
    (void)e;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv() searches no PATH and returns only on failure; _exit() then skips the exit handlers
    // and stdio buffers inherited from the parent.
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult r;
  // A child ended by a signal gives 128 plus its number, so SIGKILL (9) reads as 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

std::string dbTool() {
  const char* p = std::getenv("KVESTAR_DB_TOOL");
  return p ? p : "kvestar-db";
}

std::string rarTool() {
  const char* p = std::getenv("KVESTAR_RAR_TOOL");
  return p ? p : "rar";
}

CommaDecimalLocale::CommaDecimalLocale() {
  RunResult made =
      run({"/usr/bin/localedef", "-i", "ru_RU", "-f", "UTF-8", dir_.file("ru_RU.UTF-8")});
  if (made.exitCode != 0) {
    failure_ = "localedef failed: " + made.err;
    return;
  }
  const char* before = std::getenv("LOCPATH");
  hadLocPath_ = before != nullptr;
  if (before) savedLocPath_ = before;
  // The C library looks in LOCPATH when setlocale() loads a locale, so it must be set first.
  setenv("LOCPATH", dir_.path().c_str(), 1);
  if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) {
    failure_ = "setlocale(ru_RU.UTF-8) failed";
  } else if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
    failure_ = "the locale's decimal separator is not ','";
  } else {
    ok_ = true;
  }
}

CommaDecimalLocale::~CommaDecimalLocale() {
  // Goes back to "C", the locale a program starts in, whatever was set before the constructor.
  std::setlocale(LC_NUMERIC, "C");
  if (hadLocPath_) {
    setenv("LOCPATH", savedLocPath_.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
}

}  // namespace testing_support
