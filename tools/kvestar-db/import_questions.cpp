/*
 * Appends questions from text files to one topic of a database directory. runImportQuestions
 * checks the arguments, asks topicExists once and then calls importQuestionFile for each file in
 * turn. That order matters: importQuestionFile writes the topic number into its rows without
 * looking it up. Each file opens the question table anew and takes its own append lock, so a file
 * that fails leaves the files stored before it in place.
 */
#include "tools/kvestar-db/import_questions.h"

#include <cerrno>
#include <cstdlib>

#include "desk/content/question_import.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"

namespace kvestar_db {

namespace {

const char kUsage[] =
    "usage: kvestar-db import-questions DIR TOPIC FILE...\n"
    "  appends the questions of each text file to the topic whose idtema is TOPIC\n";

}  // namespace

bool topicExists(const std::string& dir, int64_t topic) {
  auto t = xbase::Table::open(dir, "tema.dbf", {.writable = false});
  const int field = t->requireField("idtema");
  const int tag = t->tagOfField(field);
  // Only an ascending tag is searched by key; with a descending one, or none, the code falls
  // through to the scan of all rows.
  if (tag >= 0 && !t->index()->tags()[tag].descending) {
    auto c = t->cursor(tag);
    const std::string key = t->keyForInteger(tag, topic);
    for (bool ok = c->seek(key); ok && t->index()->compare(tag, c->key(), key) == 0;
         ok = c->next()) {
      if (c->recno() < 1 || c->recno() > t->recordCount()) continue;
      xbase::Record r = t->read(c->recno());
      // The row itself decides, not the entry: a deleted row still has its key in the tag, so the
      // walk goes on through the equal keys.
      if (!r.deleted() && r.integer(field) == topic) return true;
    }
    return false;
  }
  bool found = false;
  t->forEach([&](const xbase::Record& r) {
    // The blank test comes before the number is read, so a row without an idtema is not taken for
    // a topic.
    found = !r.deleted() && !r.isBlank(field) && r.integer(field) == topic;
    return !found;
  });
  return found;
}

int importQuestionFile(const std::string& dir, int64_t topic, const std::string& file) {
  const std::vector<desk::ImportedQuestion> questions =
      desk::readQuestions(desk::splitLines(desk::readQuestionFile(file)));
  // A file without questions ends here, before the table is opened or locked.
  if (questions.empty()) return 0;

  auto t = xbase::Table::open(dir, "questions.dbf");
  const int nquest = t->requireField("nquest"), idTema = t->requireField("id_tema");
  const int questionField = t->requireField("question");
  int answerFields[5];
  for (int k = 0; k < 5; ++k) answerFields[k] = t->requireField("ans" + std::to_string(k + 1));

  // From the largest number to the last append no other program appends.
  xbase::Table::Lock lock = t->lockAppends();
  // If the topic's largest number is 12, the first new question gets 13, because the loop
  // increments before it writes.
  int64_t number = t->largestKeyWhere(nquest, idTema, topic);
  std::vector<xbase::Record> rows;
  rows.reserve(questions.size());
  for (const desk::ImportedQuestion& q : questions) {
    xbase::Record r = t->blankRecord();
    r.setInteger(nquest, ++number);
    r.setInteger(idTema, topic);
    r.setText(questionField, q.question);  // cut to the field's width
    for (size_t k = 0; k < q.answers.size(); ++k) r.setText(answerFields[k], q.answers[k]);
    rows.push_back(std::move(r));
  }
  t->appendBulk(rows);
  return static_cast<int>(rows.size());
}

int runImportQuestions(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 3) {
    err << "kvestar-db: import-questions needs a directory, a topic and at least one file\n"
        << kUsage;
    return 2;
  }
  const std::string& dir = args[0];
  char* end = nullptr;
  errno = 0;
  const long long topic = std::strtoll(args[1].c_str(), &end, 10);
  // strtoll stops at the first character it cannot use, so "12x" leaves end at the x; a number too
  // large for the type sets errno, which is why errno is cleared first.
  if (args[1].empty() || *end != '\0' || errno != 0) {
    err << "kvestar-db: the topic is a whole number (idtema), not \"" << args[1] << "\"\n"
        << kUsage;
    return 2;
  }
  try {
    if (!topicExists(dir, topic)) {
      err << "kvestar-db: " << dir << ": there is no topic " << topic << " in tema.dbf\n";
      return 3;
    }
  } catch (const xbase::Error& e) {
    err << "kvestar-db: " << e.what() << '\n';
    return 3;
  }
  int code = 0;
  for (size_t i = 2; i < args.size(); ++i) {
    try {
      const int added = importQuestionFile(dir, topic, args[i]);
      out << args[i] << ": " << added << (added == 1 ? " question" : " questions")
          << " added to topic " << topic << '\n';
    } catch (const xbase::Error& e) {
      // Flushing first keeps the report in file order when out and err go to the same terminal.
      out.flush();
      err << "kvestar-db: " << e.what() << "; nothing added from " << args[i] << '\n';
      code = 3;
    }
  }
  out.flush();
  return code;
}

}  // namespace kvestar_db
