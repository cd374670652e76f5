/*
 * Writes rows as comma-separated text ending in CRLF, with writeRow() passing each field through
 * quote().
 */
#include "tools/kvestar-db/csv_writer.h"

namespace kvestar_db {

std::string CsvWriter::quote(std::string_view field) {
  // Outer blanks are quoted so readers keep them; an inner quote is doubled, so a"b becomes
  // "a""b".
  bool needs = field.find_first_of(",\"\r\n") != std::string_view::npos ||
               (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!needs) return std::string(field);
  std::string q = "\"";
  for (char c : field) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

void CsvWriter::writeRow(const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out_ << ',';
    out_ << quote(fields[i]);
  }
  out_ << "\r\n";
}

}  // namespace kvestar_db
