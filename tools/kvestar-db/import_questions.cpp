/*
 * Copies questions between files and one topic of the database, in either direction. Both commands
 * follow the same path: parseArgs() splits the arguments, the format and topic number are checked,
 * requireTopic() looks the topic up through topicExists(), and only then does the exchange code in
 * desk do the reading and writing. Bad arguments therefore return 2 before the database is opened,
 * and later failures return 3. Results go to out, notes and errors to err.
 */
#include "tools/kvestar-db/import_questions.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "desk/content/question_exchange.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"

namespace kvestar_db {

namespace {

const char kUsage[] =
    "usage: kvestar-db import-questions DIR TOPIC FILE... [--format text|gift|aiken|moodle-xml]\n"
    "  appends the questions of each file to the topic whose idtema is TOPIC\n"
    "       kvestar-db export-topic DIR TOPIC FILE [--format gift|moodle-xml]\n"
    "  writes the questions of the topic to FILE\n";

struct Parsed {
  std::vector<std::string> positional;
  // Empty when no format was given; "--format=" with nothing after it counts the same.
  std::string format;
};

// The positional arguments and --format; nullopt (with the usage on err) for a bad one.
std::optional<Parsed> parseArgs(const std::vector<std::string>& args, std::ostream& err,
                                const char* command) {
  Parsed p;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--format") {
      if (i + 1 >= args.size()) {
        err << "kvestar-db: " << command << ": --format needs a value\n" << kUsage;
        return std::nullopt;
      }
      // Steps over the value so that it is not taken for a positional argument as well. When the
      // option is repeated, the last one wins.
      p.format = args[++i];
    } else if (args[i].rfind("--format=", 0) == 0) {
      p.format = args[i].substr(9);
    } else {
      p.positional.push_back(args[i]);
    }
  }
  return p;
}

std::optional<int64_t> topicArgument(const std::string& text, std::ostream& err) {
  char* end = nullptr;
  // strtoll() reports overflow through errno and does not clear it on success, so an old value
  // would make a good number look bad.
  errno = 0;
  const long long topic = std::strtoll(text.c_str(), &end, 10);
  // For "12a" the parse stops at the "a", so *end is not the terminator and the text is refused.
  // Empty text needs its own test, because there end already points at the terminator.
  if (text.empty() || *end != '\0' || errno != 0) {
    err << "kvestar-db: the topic is a whole number (idtema), not \"" << text << "\"\n" << kUsage;
    return std::nullopt;
  }
  return topic;
}

// 0 when the topic exists; 3 (said on err) when it does not or tema.dbf cannot be read.
int requireTopic(const std::string& dir, int64_t topic, std::ostream& err) {
  try {
    if (topicExists(dir, topic)) return 0;
    err << "kvestar-db: " << dir << ": there is no topic " << topic << " in tema.dbf\n";
  } catch (const xbase::Error& e) {
    err << "kvestar-db: " << e.what() << '\n';
  }
  return 3;
}

std::string count(int n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

}  // namespace

bool topicExists(const std::string& dir, int64_t topic) {
  auto t = xbase::Table::open(dir, "tema.dbf", {.writable = false});
  const int field = t->requireField("idtema");
  const int tag = t->tagOfField(field);
  // An ascending tag on idtema lets the lookup go straight to the key; with no such tag, or a
  // descending one, every row is scanned until a match.
  if (tag >= 0 && !t->index()->tags()[tag].descending) {
    auto c = t->cursor(tag);
    const std::string key = t->keyForInteger(tag, topic);
    // Several entries can share the key, for example when a deleted row and a live one hold the
    // same idtema, so the walk goes on through equal keys instead of judging by the first.
    for (bool ok = c->seek(key); ok && t->index()->compare(tag, c->key(), key) == 0;
         ok = c->next()) {
      // An entry may name a row the table does not have; it is skipped before the read.
      if (c->recno() < 1 || c->recno() > t->recordCount()) continue;
      xbase::Record r = t->read(c->recno());
      // The row's own value is compared again, so an entry with a stale key does not make a topic
      // exist.
      if (!r.deleted() && r.integer(field) == topic) return true;
    }
    return false;
  }
  bool found = false;
  t->forEach([&](const xbase::Record& r) {
    // A blank idtema matches no topic, not even 0. found is set anew for each row, so the scan
    // must stop at the first match or the next row would overwrite it.
    found = !r.deleted() && !r.isBlank(field) && r.integer(field) == topic;
    return !found;
  });
  return found;
}

int runImportQuestions(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::optional<Parsed> p = parseArgs(args, err, "import-questions");
  if (!p) return 2;
  if (p->positional.size() < 3) {
    err << "kvestar-db: import-questions needs a directory, a topic and at least one file\n"
        << kUsage;
    return 2;
  }
  std::optional<desk::QuestionFormat> format;
  // An unknown name leaves format empty and is refused here. Without the option it also stays
  // empty, and each file's format is then detected separately, so one call can mix formats.
  if (!p->format.empty() && !(format = desk::formatNamed(p->format))) {
    err << "kvestar-db: import-questions: unknown format \"" << p->format << "\"\n" << kUsage;
    return 2;
  }
  const std::string& dir = p->positional[0];
  const std::optional<int64_t> topic = topicArgument(p->positional[1], err);
  if (!topic) return 2;
  if (int code = requireTopic(dir, *topic, err)) return code;
  // Becomes 3 at the first file that fails and is not reset by later files that succeed.
  int code = 0;
  for (size_t i = 2; i < p->positional.size(); ++i) {
    const std::string& file = p->positional[i];
    try {
      desk::QuestionFileContents contents;
      desk::QuestionFormat used{};
      try {
        const std::string bytes = desk::readQuestionBytes(file);
        used = format ? *format : desk::detectFormat(bytes);
        contents = desk::readQuestionsAs(used, bytes);
      } catch (const xbase::Error& e) {
        // Errors raised while working on the bytes alone may carry no file name. They are thrown
        // again with it, so that the outer handler's message says which file failed; errors that
        // already name a file pass through unchanged.
        if (!e.file().empty()) throw;
        throw xbase::Error(file, e.what());
      }
      const int added = desk::appendToTopic(dir, *topic, contents.questions);
      int leftOut = 0;
      // Not every note means a lost question: with two notes of which one has leftOut set, the
      // line on out says "1 left out" while err gets both.
      for (const desk::QuestionNote& n : contents.notes) leftOut += n.leftOut ? 1 : 0;
      out << file << ": " << count(added, "question", "questions") << " added to topic " << *topic;
      if (leftOut > 0) out << ", " << leftOut << " left out";
      out << " (" << desk::formatName(used) << ", " << desk::encodingSummary(contents.decoded)
          << ")\n";
      // Flushed before the notes are written, so that the summary comes first when out and err
      // share a terminal.
      out.flush();
      for (const desk::QuestionNote& n : contents.notes) {
        err << file << ':' << n.line << ": " << n.reason << '\n';
      }
    } catch (const xbase::Error& e) {
      out.flush();
      err << "kvestar-db: " << e.what() << "; nothing added from " << file << '\n';
      code = 3;
    }
  }
  out.flush();
  return code;
}

int runExportTopic(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::optional<Parsed> p = parseArgs(args, err, "export-topic");
  if (!p) return 2;
  if (p->positional.size() != 3) {
    err << "kvestar-db: export-topic needs a directory, a topic and one file\n" << kUsage;
    return 2;
  }
  const std::string& dir = p->positional[0];
  const std::string& file = p->positional[2];
  std::optional<desk::QuestionFormat> format =
      p->format.empty() ? desk::exportFormatOfName(file) : desk::formatNamed(p->format);
  // Text and Aiken can be imported but not exported, so they are refused here even though they are
  // known formats. The message depends on whether the format came from --format or from the file's
  // extension.
  if (!format || *format == desk::QuestionFormat::Text || *format == desk::QuestionFormat::Aiken) {
    err << "kvestar-db: export-topic: "
        << (p->format.empty() ? "the file's extension names no format (.gift, .txt or .xml)"
                              : "the format is gift or moodle-xml, not \"" + p->format + "\"")
        << "\n"
        << kUsage;
    return 2;
  }
  const std::optional<int64_t> topic = topicArgument(p->positional[1], err);
  if (!topic) return 2;
  if (int code = requireTopic(dir, *topic, err)) return code;
  // Notes are printed only after the export has succeeded; an error skips the summary and gives
  // one line on err.
  try {
    const desk::ExportSummary s = desk::exportTopicFile(dir, *topic, file, *format);
    int leftOut = 0;
    for (const desk::QuestionNote& n : s.notes) leftOut += n.leftOut ? 1 : 0;
    out << file << ": " << count(s.written, "question", "questions") << " of topic " << *topic
        << " written";
    if (leftOut > 0) out << ", " << leftOut << " left out";
    out << " (" << desk::formatName(*format) << ")\n";
    out.flush();
    for (const desk::QuestionNote& n : s.notes)
      err << file << ':' << n.line << ": " << n.reason << '\n';
  } catch (const xbase::Error& e) {
    out.flush();
    err << "kvestar-db: " << e.what() << '\n';
    return 3;
  }
  return 0;
}

}  // namespace kvestar_db
