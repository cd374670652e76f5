// The archiver's failures with the exit status each gives (the numbering other RAR tools use):
// every failure is one line for the user, and no failure leaves a half-made result behind.
#pragma once

#include <stdexcept>
#include <string>

namespace rar {

enum ExitCode {
  kSuccess = 0,
  kFatal = 2,         // a file could not be read or written, the archive could not be read
  kBadArchive = 3,    // a damaged archive: a CRC that does not match, a truncated file
  kUserError = 7,     // a wrong command line
  kNoFilesMatch = 10  // a mask that names no file
};

class Failure : public std::runtime_error {
 public:
  Failure(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ExitCode code() const { return code_; }

 private:
  ExitCode code_;
};

}  // namespace rar
