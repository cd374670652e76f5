// The commands "kvestar-db import-questions DIR TOPIC FILE... [--format
// text|gift|aiken|moodle-xml]" and "kvestar-db export-topic DIR TOPIC FILE [--format
// gift|moodle-xml]".
//
// import-questions appends the questions of each file to the topic whose idtema is TOPIC in the
// database directory DIR, read by the console's readers (desk/content/question_exchange.h): the
// text import's form, GIFT, Aiken or Moodle XML, named by --format or found from each file's
// content; UTF-8 or Windows-1251 by the share of valid UTF-8. Per file: the file is read and
// decoded whole first (at most desk::kMaxQuestionFileBytes, lines of at most
// desk::kMaxLineBytes); then, holding the question table's append lock, the questions are
// appended numbered after the topic's largest number, in file order, in bulk appends
// (desk::appendToTopic): a file that cannot be read or parsed adds nothing. One line per file on
// out says how many were added, how many were left out, the format and the decoding; one line per
// note on err says "FILE:LINE: reason".
//
// export-topic writes the questions of the topic to FILE as GIFT or Moodle XML (--format, or by
// the extension: .xml Moodle XML, .gift or .txt GIFT), through a temporary file renamed into
// place; one line on out says how many were written, one line per note on err
// ("FILE:NUMBER: reason", NUMBER the question's).
//
// Both return 0 when done (every file read); 2 (with the usage on err) for arguments that make
// no command; 3 when the topic does not exist (nothing is added), a file could not be read at all
// or stored (nothing added from it; its line on err names it and says why; the other files are
// imported), or the file could not be written.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kvestar_db {

// args: the arguments after "import-questions".
int runImportQuestions(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// args: the arguments after "export-topic".
int runExportTopic(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Whether tema.dbf of dir holds a topic (a row not deleted) with this idtema.
bool topicExists(const std::string& dir, int64_t topic);

}  // namespace kvestar_db
