/*
 * Prints the rows of one DBF table as tab-separated text or CSV, either all of them or those that
 * match a key. Both dumpTable() and seekRows() open the table read only through
 * openTableForReading(), which settles path, ending and code page, and send each record to a
 * RowWriter, which turns its fields into text with fieldText() and counts the rows. Deleted rows
 * are not printed, and the header line comes first even when no row follows.
 */
#include "tools/kvestar-db/table_dump.h"

#include "shared/schema.h"
#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "shared/xbase/field_kind.h"
#include "shared/xbase/platform_file.h"
#include "tools/kvestar-db/csv_writer.h"

namespace kvestar_db {

namespace {

// Keeps the choice between CSV and tabs in one place, line(), for header and rows alike. It holds
// references to the table and the stream, so both must outlive it.
class RowWriter {
 public:
  RowWriter(const xbase::Table& table, bool csv, std::ostream& out)
      : table_(table), csv_(csv), out_(out), writer_(out) {}

  void header() {
    std::vector<std::string> names;
    for (const auto& f : table_.fields().fields()) names.push_back(f.name);
    line(names);
  }

  void row(const xbase::Record& rec) {
    std::vector<std::string> values;
    for (size_t f = 0; f < table_.fields().size(); ++f) {
      values.push_back(fieldText(table_, rec, static_cast<int>(f)));
    }
    line(values);
    // The header goes through line() directly and is not counted.
    ++rows_;
  }

  size_t rows() const { return rows_; }

 private:
  void line(const std::vector<std::string>& values) {
    if (csv_) {
      writer_.writeRow(values);
      return;
    }
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) out_ << '\t';
      out_ << values[i];
    }
    out_ << '\n';
  }

  const xbase::Table& table_;
  bool csv_;
  std::ostream& out_;
  CsvWriter writer_;
  size_t rows_ = 0;
};

int requireTag(xbase::Table& table, const std::string& tag) {
  int t = table.tagIndex(tag);
  if (t < 0) {
    // The two messages tell a mistyped tag from a table that has no index open.
    throw xbase::Error(table.path(), table.index() ? "no tag " + tag : "the table has no index");
  }
  return t;
}

}  // namespace

// The length test matters to fieldText(): a field kept in the memo file but with another length is
// printed as its own text, not as a blob size.
bool isMemoField(const xbase::FieldDef& f) {
  return xbase::inMemoFile(f) && (f.length == 10 || f.length == 4);
}

// The match is exact and case counts. DumpCoding::Default has no name here; it stands for no
// choice made.
std::optional<DumpCoding> dumpCodingNamed(const std::string& text) {
  static const std::pair<const char*, DumpCoding> names[] = {
      {"mark", DumpCoding::ByMark}, {"866", DumpCoding::Cp866}, {"1251", DumpCoding::Cp1251},
      {"1252", DumpCoding::Cp1252}, {"437", DumpCoding::Cp437}, {"850", DumpCoding::Cp850}};
  for (const auto& [name, coding] : names) {
    if (text == name) return coding;
  }
  return std::nullopt;
}

// Nothing returned means that no code page is forced on Table::open(). With Default, files the
// schema knows get 866 and others get nothing; an explicit choice wins over the schema.
std::optional<xbase::CodePage> codePageFor(DumpCoding coding, const std::string& fileName) {
  switch (coding) {
    case DumpCoding::ByMark:
      return std::nullopt;
    case DumpCoding::Cp866:
      return xbase::CodePage::Cp866;
    case DumpCoding::Cp1251:
      return xbase::CodePage::Cp1251;
    case DumpCoding::Cp1252:
      return xbase::CodePage::Cp1252;
    case DumpCoding::Cp437:
      return xbase::CodePage::Cp437;
    case DumpCoding::Cp850:
      return xbase::CodePage::Cp850;
    case DumpCoding::Default:
      break;
  }
  // Both sides are folded, so a file spelled KOMENT.DBF on disk still matches its schema entry.
  const std::string folded = xbase::foldCase(fileName);
  for (const auto* defs : {&schema::tables(), &schema::exchangeTables()}) {
    for (const schema::TableDef& t : *defs) {
      if (xbase::foldCase(t.fileName) == folded) return xbase::CodePage::Cp866;
    }
  }
  return std::nullopt;
}

std::unique_ptr<xbase::Table> openTableForReading(const std::string& dir, const std::string& name,
                                                  DumpCoding coding) {
  std::string sub = dir, file = name;
  // A name may carry a folder: "a/b/koment" opens koment.dbf in the folder a/b under dir. A name
  // that ends in a slash leaves no file and is refused below.
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) {
    sub = xbase::joinPath(dir, name.substr(0, slash));
    file = name.substr(slash + 1);
  }
  if (file.empty()) throw xbase::Error(xbase::joinPath(dir, name), "no table name given");
  // The size is tested first because size() - 4 is unsigned and would wrap round for a shorter
  // name. "KOMENT.DBF" is kept as it is, "koment" gets the ending.
  if (file.size() < 4 || xbase::foldCase(file.substr(file.size() - 4)) != ".dbf") file += ".dbf";
  xbase::Table::Options options;
  options.writable = false;
  // Asked for after the ending is added, since the schema is compared by whole file name.
  options.codePage = codePageFor(coding, file);
  return xbase::Table::open(sub, file, options);
}

std::string fieldText(const xbase::Table& table, const xbase::Record& rec, int field) {
  const xbase::FieldDef& f = table.fields()[field];
  if (isMemoField(f)) {
    // Block 0 means that nothing is stored, which shows as an empty cell and not as "[0 bytes]".
    if (rec.memoBlock(field) == 0) return {};
    return "[" + std::to_string(table.blob(rec, field).size()) + " bytes]";
  }
  return rec.text(field);
}

size_t dumpTable(const std::string& dir, const std::string& name, const DumpOptions& options,
                 std::ostream& out) {
  auto table = openTableForReading(dir, name, options.coding);
  RowWriter w(*table, options.csv, out);
  // Rows whose deletion flag is neither blank nor '*' are damage (a file grown with zeros may
  // claim millions of them): left out, counted, and named once the good rows are written.
  size_t damaged = 0;
  uint32_t firstDamaged = 0;
  auto write = [&](const xbase::Record& r) {
    // The first byte of a record is its deletion flag. It is tested here directly because
    // deleted() answers yes or no and cannot report a third value.
    const char flag = r.bytes()[0];
    if (flag != ' ' && flag != '*') {
      // Holds the first damaged row met in reading order, which with a tag is key order and need
      // not be the lowest number.
      if (damaged++ == 0) firstDamaged = r.recno();
    } else if (!r.deleted()) {
      w.row(r);
    }
  };
  w.header();
  if (options.tag.empty()) {
    table->forEach([&](const xbase::Record& r) {
      write(r);
      return true;
    });
  } else {
    int tag = requireTag(*table, options.tag);
    auto cursor = table->cursor(tag);
    // Follows the index, so a row with no entry in this tag is not visited.
    for (bool ok = cursor->first(); ok; ok = cursor->next()) write(table->read(cursor->recno()));
  }
  if (damaged > 0) {
    out.flush();
    throw xbase::Error(xbase::ErrorKind::Damaged, table->path(),
                       std::to_string(damaged) + " rows (the first is row " +
                           std::to_string(firstDamaged) +
                           ") are damaged, their deletion flag neither blank nor '*', and were "
                           "left out; check names them");
  }
  return w.rows();
}

size_t seekRows(const std::string& dir, const std::string& name, const std::string& tagName,
                const std::string& value, bool csv, std::ostream& out) {
  auto table = openTableForReading(dir, name);
  int tag = requireTag(*table, tagName);
  const xbase::TagInfo& info = table->index()->tags()[tag];
  // An expression key has no single field whose type could tell how to turn the given text into a
  // key.
  if (info.keyField < 0) {
    throw xbase::Error(table->index()->path(), "tag " + info.name + " is keyed on the expression " +
                                                   info.expression +
                                                   "; seek needs a tag keyed on one field");
  }
  std::string key = table->keyForText(tag, value);
  RowWriter w(*table, csv, out);
  w.header();
  auto cursor = table->cursor(tag);
  for (bool ok = cursor->seek(key); ok; ok = cursor->next()) {
    // Equal keys lie side by side in the index, so the first different one ends the run: for key 5
    // among 3, 5, 5, 8 the loop prints two rows and stops at 8.
    if (table->index()->compare(tag, cursor->key(), key) != 0) break;
    xbase::Record r = table->read(cursor->recno());
    // The index can still hold entries of deleted rows; they are passed over without ending the
    // run.
    if (!r.deleted()) w.row(r);
  }
  return w.rows();
}

}  // namespace kvestar_db
