#include "tests/test_support.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <random>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

#ifdef _WIN32
// The C library of Windows has no setenv; overwrite = 0 keeps a value already set.
void setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name)) return;
  _putenv_s(name, value);
}

void unsetenv(const char* name) { _putenv_s(name, ""); }
#endif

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
#ifdef _WIN32
  // No mkdtemp: a random name, made with create_directory, which fails on a name taken.
  // Under Wine the host's /tmp (a path of the current drive, which Wine maps to the host's
  // root), so that the Linux peers the tests start (Perl, Python) read the same paths.
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  const fs::path base =
      wine && fs::is_directory("/tmp") ? fs::path("/tmp") : fs::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed() ^ GetCurrentProcessId());
  for (int tries = 0;; ++tries) {
    char name[32];
    snprintf(name, sizeof name, "kvestar-test-%08x", static_cast<unsigned>(random()));
    fs::path dir = base / name;
    if (fs::create_directory(dir)) {
      path_ = dir.generic_string() + "/";
      return;
    }
    if (tries > 100) throw std::runtime_error("cannot make a temporary directory");
  }
#else
  std::string tmpl = (fs::temp_directory_path() / "kvestar-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl + "/";
#endif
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

#ifdef _WIN32
namespace {

std::wstring wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// One argument quoted as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

HANDLE inheritableFile(const std::string& path) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// One argument for the POSIX shell.
std::string shellQuoted(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A program of the host (its path begins with '/') started from a Windows program under Wine:
// Wine starts it but cannot wait for it, so a shell writes its output and then its exit code to
// files, and the code's file is waited for (at most ten minutes).
RunResult runOnHost(const std::vector<std::string>& argv, const TempDir& tmp);

}  // namespace

// CreateProcess with the output going to files; a program that cannot be started gives exit
// code -1 and the reason on err.
RunResult run(const std::vector<std::string>& argv) {
  TempDir tmp;
  if (underWine() && !argv.empty() && argv[0].rfind('/', 0) == 0) return runOnHost(argv, tmp);
  std::string outPath = tmp.file("out"), errPath = tmp.file("err");
  std::wstring line;
  for (const auto& a : argv) line += (line.empty() ? L"" : L" ") + quoted(wide(a));
  HANDLE out = inheritableFile(outPath), err = inheritableFile(errPath);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  RunResult r;
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.exitCode = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  const DWORD startError = r.exitCode == -1 ? GetLastError() : 0;
  CloseHandle(out);
  CloseHandle(err);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  if (r.exitCode == -1)
    r.err += "cannot start " + argv[0] + ": error " + std::to_string(startError);
  return r;
}

namespace {

RunResult runOnHost(const std::vector<std::string>& argv, const TempDir& tmp) {
  const std::string code = tmp.file("code"), written = tmp.file("code.tmp");
  std::string script;
  for (const auto& a : argv) script += shellQuoted(a) + " ";
  script += ">" + shellQuoted(tmp.file("out")) + " 2>" + shellQuoted(tmp.file("err")) +
            "; echo $? >" + shellQuoted(written) + "; mv " + shellQuoted(written) + " " +
            shellQuoted(code);
  std::wstring line = quoted(L"/bin/sh") + L" -c " + quoted(wide(script));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  RunResult r;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    r.err = "cannot start /bin/sh: error " + std::to_string(GetLastError());
    return r;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  const ULONGLONG deadline = GetTickCount64() + 600000;
  while (!fs::exists(code)) {
    if (GetTickCount64() > deadline) {
      r.err = "the host program did not finish within ten minutes: " + argv[0];
      return r;
    }
    Sleep(5);
  }
  r.exitCode = std::stoi(readFile(code));
  r.out = readFile(tmp.file("out"));
  r.err = readFile(tmp.file("err"));
  return r;
}

}  // namespace
#else
RunResult run(const std::vector<std::string>& argv) {
  TempDir tmp;
  std::string outPath = tmp.file("out"), errPath = tmp.file("err");
  pid_t pid = fork();
  if (pid == 0) {
    FILE* o = freopen(outPath.c_str(), "w", stdout);
    FILE* e = freopen(errPath.c_str(), "w", stderr);
    (void)o;
    (void)e;
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) return {-1, "", "cannot start " + argv[0] + ": " + std::strerror(errno)};
  // Bounded, as every wait of a test is: a program still running after ten minutes is killed.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  bool late = false;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      late = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  RunResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  if (late) r.err += "the program did not finish within ten minutes and was killed: " + argv[0];
  return r;
}
#endif

std::string dbTool() {
  const char* p = std::getenv("KVESTAR_DB_TOOL");
  return p ? p : "kvestar-db";
}

std::string rarTool() {
  const char* p = std::getenv("KVESTAR_RAR_TOOL");
  return p ? p : "rar";
}

CommaDecimalLocale::CommaDecimalLocale() {
#ifdef _WIN32
  // Windows has its locales built in.
  for (const char* name : {"ru-RU", "Russian_Russia.1251", "Russian"}) {
    if (std::setlocale(LC_NUMERIC, name)) break;
  }
  if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
    failure_ = "no Russian locale with the decimal separator ','";
  } else {
    ok_ = true;
  }
#else
  RunResult made =
      run({"/usr/bin/localedef", "-i", "ru_RU", "-f", "UTF-8", dir_.file("ru_RU.UTF-8")});
  if (made.exitCode != 0) {
    failure_ = "localedef failed: " + made.err;
    return;
  }
  const char* before = std::getenv("LOCPATH");
  hadLocPath_ = before != nullptr;
  if (before) savedLocPath_ = before;
  setenv("LOCPATH", dir_.path().c_str(), 1);
  if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8")) {
    failure_ = "setlocale(ru_RU.UTF-8) failed";
  } else if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
    failure_ = "the locale's decimal separator is not ','";
  } else {
    ok_ = true;
  }
#endif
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
