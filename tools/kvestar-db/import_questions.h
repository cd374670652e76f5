// The command "kvestar-db import-questions DIR TOPIC FILE...": appends the questions of each text
// file to the topic whose idtema is TOPIC in the database directory DIR, read exactly as the
// console's import reads them (desk/content/question_import.h: the same form, UTF-8 or
// Windows-1251, any line ends).
//
// Per file: the file is read and decoded whole first; then, holding the question table's append
// lock (the lock the console's question editor holds from numbering a question to posting it),
// the largest number among the topic's questions is read through the tags and the questions are
// appended numbered after it, in file order, under one header write: a failure leaves none of
// that file's questions in the table. One line per file says how many were added.
//
// Returns 0 when every file was imported; 2 (with the usage on err) for arguments that make no
// command; 3 when the topic does not exist (nothing is added) or a file could not be read or
// stored (its line on err names it and the engine's message; the other files are imported).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kvestar_db {

// args: the arguments after "import-questions".
int runImportQuestions(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Appends the questions of the file to the topic; returns how many. Throws xbase::Error naming
// the file that cannot be read or the table that cannot be written; nothing of the file is then
// added. REQUIRES: the topic exists (see topicExists).
int importQuestionFile(const std::string& dir, int64_t topic, const std::string& file);

// Whether tema.dbf of dir holds a topic (a row not deleted) with this idtema.
bool topicExists(const std::string& dir, int64_t topic);

}  // namespace kvestar_db
