/*
 * Parses the arguments of the query command, runs the SQL and prints the result. Arguments are
 * sorted into options and positionals first, so a usage error returns before the database is
 * opened. The parameters are then bound, the rows are stepped through and turned into text by
 * valueText(), and the whole result is held in memory. Only after the last row does it go to the
 * CSV writer or to printTable(), so a query that fails halfway prints none of its rows.
 */
#include "tools/kvestar-db/query_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "shared/sql/database.h"
#include "shared/xbase/c_numbers.h"
#include "tools/kvestar-db/csv_writer.h"

namespace kvestar_db {

namespace {

constexpr const char* kUsage = "usage: kvestar-db query DIR SQL [--param NAME=VALUE ...] [--csv]\n";

std::string valueText(const sql::Query& q, int i) {
  switch (q.type(i)) {
    case sql::Query::Type::Null:
      return "";
    case sql::Query::Type::Real:
      return xbase::formatGeneral(q.real(i));
    case sql::Query::Type::Blob:
      return "<blob " + std::to_string(q.text(i).size()) + " bytes>";
    default:
      return q.text(i);
  }
}

// Characters (code points) of a UTF-8 text, for the column widths.
size_t displayWidth(const std::string& s) {
  // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx). "Да" is the four
  // bytes D0 94 D0 B0, of which 94 and B0 are skipped, giving 2.
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void printTable(const std::vector<std::string>& header,
                const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& numeric,
                std::ostream& out) {
  std::vector<size_t> width(header.size());
  for (size_t c = 0; c < header.size(); ++c) width[c] = displayWidth(header[c]);
  for (const auto& r : rows) {
    for (size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], displayWidth(r[c]));
  }
  auto line = [&](const std::vector<std::string>& cells, bool header) {
    std::string s;
    for (size_t c = 0; c < cells.size(); ++c) {
      // width is the maximum over the header and all rows, so this subtraction cannot go below
      // zero. Cells must be no more than the header's columns.
      std::string pad(width[c] - displayWidth(cells[c]), ' ');
      if (c) s += "  ";
      // Numbers get the padding in front and other cells behind; the header and the rule under it
      // are passed as header lines and stay left-aligned.
      s += numeric[c] && !header ? pad + cells[c] : cells[c] + pad;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out << s << '\n';
  };
  line(header, true);
  std::vector<std::string> rule;
  for (size_t w : width) rule.push_back(std::string(w, '-'));
  line(rule, true);
  for (const auto& r : rows) line(r, false);
}

}  // namespace

int runQueryCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> params;
  bool csv = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--csv") {
      csv = true;
    } else if (a == "--param" || a.rfind("--param=", 0) == 0) {
      // Takes both "--param N=V" and "--param=N=V"; 8 is the length of "--param=". With nothing
      // after "--param" the text is empty and fails the check for '=' below.
      std::string p = a == "--param" ? (i + 1 < args.size() ? args[++i] : "") : a.substr(8);
      size_t eq = p.find('=');
      if (eq == std::string::npos || eq == 0) {
        err << "kvestar-db: --param needs NAME=VALUE\n" << kUsage;
        return 2;
      }
      std::string name = p.substr(0, eq);
      // The name may be typed as it stands in the SQL: ":id=5" and "id=5" give the same parameter.
      if (name[0] == ':') name.erase(0, 1);
      params.emplace_back(name, p.substr(eq + 1));
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      err << "kvestar-db: unknown option \"" << a << "\"\n" << kUsage;
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) {
    err << "kvestar-db: query needs a directory and one SQL text\n" << kUsage;
    return 2;
  }
  try {
    sql::Database db(positional[0]);
    sql::Query q(db, positional[1]);
    for (const auto& [name, value] : params) {
      char* end = nullptr;
      // strtoll reports overflow only through errno and does not clear it, so it has to be zeroed
      // before each call.
      errno = 0;
      long long v = std::strtoll(value.c_str(), &end, 10);
      // "12" is bound as an integer. "12a" stops at the letter and a number past 64 bits sets
      // errno, so both are bound as text, as is an empty value.
      if (!value.empty() && *end == '\0' && errno == 0) {
        q.setParam(name, static_cast<int64_t>(v));
      } else {
        q.setParam(name, std::string_view(value));
      }
    }
    std::vector<std::string> header;
    for (int i = 0; i < q.columnCount(); ++i) header.push_back(q.columnName(i));
    std::vector<std::vector<std::string>> rows;
    // A column counts as numeric until a text or blob turns up; NULLs do not change it. One text
    // value is enough to align the entire column left.
    std::vector<bool> numeric(header.size(), true);
    while (q.next()) {
      std::vector<std::string> row;
      for (int i = 0; i < q.columnCount(); ++i) {
        auto t = q.type(i);
        if (t != sql::Query::Type::Integer && t != sql::Query::Type::Real &&
            t != sql::Query::Type::Null) {
          numeric[i] = false;
        }
        row.push_back(valueText(q, i));
      }
      rows.push_back(std::move(row));
    }
    if (csv) {
      CsvWriter w(out);
      w.writeRow(header);
      for (const auto& r : rows) w.writeRow(r);
    } else {
      printTable(header, rows, numeric, out);
    }
    return 0;
  } catch (const std::exception& e) {
    out.flush();
    err << "kvestar-db: " << e.what() << '\n';
    return 3;
  }
}

}  // namespace kvestar_db
