// Helpers shared by the test programs: temporary directories, fixture paths, child processes.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system temp folder, removed when the object dies. path() ends
// with '/'.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// tests/fixtures/<rel> (copied into the project with its licence line).
std::string fixture(const std::string& rel);
// Copies a fixture file into dir under the given name (or its own name).
std::string copyFixture(const std::string& rel, const std::string& dir, const std::string& as = "");
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs a program with arguments (no shell), capturing its output.
RunResult run(const std::vector<std::string>& argv);
// The kvestar-db tool built with the tests.
std::string dbTool();
// The bundled archiver built with the tests.
std::string rarTool();

// For its lifetime the process runs with LC_NUMERIC in a Russian locale, whose decimal separator
// is ',' (as a Qt program takes the user's locale). The locale is made with localedef into a
// directory of its own, so the machine needs none installed. ok() tells whether it took.
class CommaDecimalLocale {
 public:
  CommaDecimalLocale();
  ~CommaDecimalLocale();
  bool ok() const { return ok_; }
  // Why ok() is false.
  const std::string& failure() const { return failure_; }

 private:
  TempDir dir_;
  bool hadLocPath_ = false;
  std::string savedLocPath_;
  bool ok_ = false;
  std::string failure_;
};

}  // namespace testing_support
