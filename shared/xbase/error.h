// The one exception type of the storage engine.
//
// Every failure of the engine (a missing file, a damaged header, a lock that cannot be had, an
// absent tag) is thrown as xbase::Error. what() is the engine's own message in English, for the
// tools and logs; file() names the file concerned, when there is one; kind() says what sort of
// failure it is, so that a program's windows can tell the user in their language what happened
// and what to do (shared/ui/message_box.h) without reading the English text.
#pragma once

#include <stdexcept>
#include <string>

namespace xbase {

enum class ErrorKind {
  Other,
  Locked,        // another program holds the file or the lock needed
  NotFound,      // the file (table, index, memo, directory) is not there
  AccessDenied,  // the system refuses access to the file
  ReadOnly,      // the file or the table was opened for reading only, or lies on a read-only disk
  Damaged,       // the file's contents are not what the format allows
  Full,          // the file has reached the largest size its format allows (a table's 2 GB)
};

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
  Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Error(const std::string& file, const std::string& message)
      : std::runtime_error(file.empty() ? message : file + ": " + message), file_(file) {}
  Error(ErrorKind kind, const std::string& file, const std::string& message)
      : std::runtime_error(file.empty() ? message : file + ": " + message),
        kind_(kind),
        file_(file) {}

  ErrorKind kind() const { return kind_; }
  const std::string& file() const { return file_; }

  // Names the file concerned without putting it into what() (for messages whose text callers
  // already rely on, such as SQL's "no such table: NAME").
  Error& about(const std::string& file) {
    file_ = file;
    return *this;
  }

 private:
  ErrorKind kind_ = ErrorKind::Other;
  std::string file_;
};

}  // namespace xbase
