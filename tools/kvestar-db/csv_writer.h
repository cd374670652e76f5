// CSV output as RFC 4180 has it: fields separated by commas, lines ended by CRLF, and a field
// quoted with double quotes (its quotes doubled) when it holds a comma, a quote, a line break or
// leading or trailing blanks. Text is written as given (UTF-8).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kvestar_db {

class CsvWriter {
 public:
  explicit CsvWriter(std::ostream& out) : out_(out) {}

  void writeRow(const std::vector<std::string>& fields);

  // The field as it appears in a CSV line.
  static std::string quote(std::string_view field);

 private:
  std::ostream& out_;
};

}  // namespace kvestar_db
