// Rows of one table as text: the `dump` and `seek` commands of kvestar-db.
//
// A table is named by its file name with or without ".dbf", in any letter case, and may lie in a
// subdirectory of the database directory ("export/tema"). Rows marked deleted are skipped.
//
// Plain text: a line of field names, then one line per row, values separated by tabs.
// CSV (csv_writer.h): a header line of field names, then one line per row. Either way logical
// values are T or F, dates YYYY-MM-DD, a blank number, date or logical value is empty, and a
// memo or picture field shows the size of its contents ("[822 bytes]") or nothing.
//
// Throws xbase::Error for a missing table, an unknown tag, or a value that does not fit the key.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shared/xbase/table.h"

namespace kvestar_db {

// How the text fields of a dumped file are read. The tables of a database are CP866 whatever
// their header's code page mark says, as the programs read them; a file outside a database may
// be read by its mark, or in a code page chosen.
enum class DumpCoding { Default, ByMark, Cp866, Cp1251, Cp1252, Cp437, Cp850 };

// The coding named on the command line: "mark", "866", "1251", "1252", "437" or "850";
// std::nullopt for any other text.
std::optional<DumpCoding> dumpCodingNamed(const std::string& text);

// The code page a file is read in (std::nullopt: by its mark). Default: CP866 for a file named
// as one of the database's tables or exchange copies ("klass.dbf" ... "zadacha.dbf"), the mark
// for any other.
std::optional<xbase::CodePage> codePageFor(DumpCoding coding, const std::string& fileName);

struct DumpOptions {
  bool csv = false;
  std::string tag;  // rows in the order of this tag; file order when empty
  DumpCoding coding = DumpCoding::Default;
};

// Whether the field points into the memo file (M, G, P, W and 10-byte B fields).
bool isMemoField(const xbase::FieldDef& field);

// Opens dir/name for reading ("koment", "koment.DBF", "export/tema").
std::unique_ptr<xbase::Table> openTableForReading(const std::string& dir, const std::string& name,
                                                  DumpCoding coding = DumpCoding::Default);

// The value of one field as the dump shows it.
std::string fieldText(const xbase::Table& table, const xbase::Record& rec, int field);

// Writes the table's rows; returns how many were written. Rows whose deletion flag is neither
// blank nor '*' are left out, and when there were any it throws xbase::Error (ErrorKind::Damaged)
// naming their number and the first, after the other rows are written.
size_t dumpTable(const std::string& dir, const std::string& name, const DumpOptions& options,
                 std::ostream& out);

// Writes the rows whose key in the tag equals value (given as the key field's value: a number,
// a date YYYY-MM-DD, T or F, or a text), in tag order; returns how many. The tag must be keyed
// on one field.
size_t seekRows(const std::string& dir, const std::string& name, const std::string& tag,
                const std::string& value, bool csv, std::ostream& out);

}  // namespace kvestar_db
