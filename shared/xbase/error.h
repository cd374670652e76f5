// The one exception type of the storage engine.
//
// Every failure of the engine (a missing file, a damaged header, a lock that cannot be had, an
// absent tag) is thrown as xbase::Error. what() is the full message for the user; file() names
// the file concerned, when there is one.
#pragma once

#include <stdexcept>
#include <string>

namespace xbase {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
  Error(const std::string& file, const std::string& message)
      : std::runtime_error(file.empty() ? message : file + ": " + message), file_(file) {}

  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

}  // namespace xbase
