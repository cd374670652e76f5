/*
 * Moves questions between a topic's database rows and question files. For import, the format is
 * guessed from the bytes or named, a reader turns the bytes into questions and notes, and the
 * questions are appended to the topic under fresh numbers. For export, the topic's rows are read,
 * a writer turns them into bytes and notes, and the target file is replaced in one step. The notes
 * feed the closing summaries, where questions left out are listed apart from those merely changed.
 * The text helpers in between count and cut by characters, not bytes, and reduce HTML to plain
 * text.
 */
#include "desk/content/question_exchange.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cctype>

#include "desk/content/aiken_format.h"
#include "desk/content/gift_format.h"
#include "desk/content/moodle_xml.h"
#include "shared/data/key_allocation.h"
#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"

namespace desk {

namespace {

// Compares byte by byte, so it suits ASCII prefixes such as "ANSWER:". The casts matter: tolower
// is undefined for a negative char, which bytes of Cyrillic text can be.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
  // The size test comes first, or the subtraction would wrap around for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() &&
         startsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

// Matches exactly, so "GIFT" in capitals gives nullopt. The names must stay in step with
// formatName, which is the inverse.
std::optional<QuestionFormat> formatNamed(std::string_view name) {
  if (name == "text") return QuestionFormat::Text;
  if (name == "gift") return QuestionFormat::Gift;
  if (name == "aiken") return QuestionFormat::Aiken;
  if (name == "moodle-xml") return QuestionFormat::MoodleXml;
  return std::nullopt;
}

std::string formatName(QuestionFormat format) {
  switch (format) {
    case QuestionFormat::Text:
      return "text";
    case QuestionFormat::Gift:
      return "gift";
    case QuestionFormat::Aiken:
      return "aiken";
    case QuestionFormat::MoodleXml:
      return "moodle-xml";
  }
  return {};
}

// The order of the tests decides mixed cases: XML first, then Aiken, then GIFT, with the plain
// text form as the fallback when nothing else is recognised.
QuestionFormat detectFormat(std::string_view bytes) {
  // Moodle XML: the document's first element is <quiz> (after the declaration and comments).
  std::string_view head = bytes.substr(0, 4096);
  // With the byte order mark left in, the first non-blank byte would be 0xEF and the test for '<'
  // would fail.
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  const size_t first = head.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && head[first] == '<' &&
      head.find("<quiz") != std::string_view::npos) {
    return QuestionFormat::MoodleXml;
  }
  bool options = false, answerLine = false, braces = false;
  try {
    forEachLine(bytes, [&](std::string_view line, int) {
      const std::string t = trimmed(line);
      // An option is a capital letter, a mark and a space, as in "A) Rome" or "B. Oslo". An
      // ANSWER: line counts only after such an option, so the word alone does not make a file
      // Aiken.
      if (t.size() >= 3 && t[0] >= 'A' && t[0] <= 'Z' && (t[1] == ')' || t[1] == '.') &&
          t[2] == ' ') {
        options = true;
      } else if (options && startsWithNoCase(t, "ANSWER:")) {
        answerLine = true;
      }
      // Comment lines are skipped before the brace test, so a brace in a comment does not suggest
      // GIFT.
      if (t.rfind("//", 0) == 0) return;
      const size_t open = t.find('{');
      // A brace after a backslash is literal text: "2+2={=4}" counts, "\{1, 2\}" does not. The
      // test for position 0 must come first, as there is no character before it to look at.
      if (open != std::string::npos && (open == 0 || t[open - 1] != '\\')) braces = true;
    });
  } catch (const xbase::Error&) {
    // A line too long to read line by line: the reader of the text form refuses the file.
  }
  // Aiken goes before GIFT because the text of an Aiken question may itself contain braces.
  if (answerLine) return QuestionFormat::Aiken;
  if (braces) return QuestionFormat::Gift;
  return QuestionFormat::Text;
}

// The reader keeps its state from line to line and hands over a question once it has one, so a
// single reader must see the lines in order. No right answer is set here and no notes are made.
QuestionFileContents readTextQuestions(std::string_view bytes) {
  QuestionFileContents out;
  out.decoded = decodeText(bytes);
  QuestionReader reader;
  forEachLine(out.decoded.text, [&](std::string_view line, int) {
    if (std::optional<ImportedQuestion> q = reader.readLine(line)) {
      ExchangeQuestion e;
      e.question = cutToWidth(std::move(q->question), kQuestionWidth);
      e.answers = std::move(q->answers);
      out.questions.push_back(std::move(e));
    }
  });
  // The text is no longer needed once read; the rest of decoded stays for the encoding line of
  // importSummary.
  out.decoded.text.clear();
  return out;
}

QuestionFileContents readQuestionsAs(QuestionFormat format, std::string_view bytes) {
  switch (format) {
    case QuestionFormat::Text:
      return readTextQuestions(bytes);
    case QuestionFormat::Gift:
      return readGift(bytes);
    case QuestionFormat::Aiken:
      return readAiken(bytes);
    case QuestionFormat::MoodleXml:
      return readMoodleXml(bytes);
  }
  return {};
}

// nextCodePoint moves pos past one character, so "Да" counts as 2 although it takes 4 bytes.
size_t charCount(std::string_view text) {
  size_t chars = 0;
  for (size_t pos = 0; pos < text.size(); ++chars) xbase::nextCodePoint(text, pos);
  return chars;
}

// Cuts on a character boundary, so a UTF-8 sequence is not split: "Привет" at width 3 is resized
// to 6 bytes, "При". A text of exactly width characters ends the loop first and comes back whole.
std::string cutToWidth(std::string text, size_t width) {
  size_t chars = 0;
  for (size_t pos = 0; pos < text.size();) {
    if (chars == width) {
      text.resize(pos);
      break;
    }
    xbase::nextCodePoint(text, pos);
    ++chars;
  }
  return text;
}

// A blank text gives an empty string. The non-breaking space is not among the characters stripped.
std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(first, last - first + 1));
}

// Decodes in a single pass, so "&amp;lt;" becomes "&lt;" and not "<". What is not recognised stays
// as written.
std::string decodeEntities(std::string_view html) {
  static const struct {
    const char* name;
    char32_t c;
  } kNamed[] = {{"amp", U'&'},        {"lt", U'<'},          {"gt", U'>'},
                {"quot", U'"'},       {"apos", U'\''},       {"nbsp", U'\u00A0'},
                {"laquo", U'\u00AB'}, {"raquo", U'\u00BB'},  {"mdash", U'\u2014'},
                {"ndash", U'\u2013'}, {"hellip", U'\u2026'}, {"times", U'\u00D7'},
                {"minus", U'\u2212'}, {"deg", U'\u00B0'},    {"copy", U'\u00A9'}};
  std::string out;
  out.reserve(html.size());
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] != '&') {
      out += html[i];
      continue;
    }
    const size_t semi = html.find(';', i);
    // At most 9 characters may stand between '&' and ';', so a plain ampersand is not paired with
    // a semicolon far along the sentence.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    const std::string_view name = html.substr(i + 1, semi - i - 1);
    char32_t c = 0;
    if (name.size() >= 2 && name[0] == '#') {
      // Both "#65" and "#x41" give 65, the letter A; the prefix to drop is one character or two.
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits(name.substr(hex ? 2 : 1));
      char* end = nullptr;
      const unsigned long v = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      // Trailing characters, as in "#12z", void the number, and so do zero, surrogates and values
      // above 0x10FFFF, which are not characters UTF-8 can carry.
      if (!digits.empty() && *end == '\0' && v > 0 && v <= 0x10FFFF &&
          !(v >= 0xD800 && v <= 0xDFFF)) {
        c = static_cast<char32_t>(v);
      }
    } else {
      for (const auto& n : kNamed) {
        if (name == n.name) c = n.c;
      }
    }
    // Zero means no match. Just the ampersand is copied; the loop then copies the rest, so "&foo;"
    // comes out unchanged.
    if (c == 0) {
      out += '&';
      continue;
    }
    xbase::appendUtf8(out, c);
    i = semi;
  }
  return out;
}

// Tags go first and entities are decoded afterwards, so "&lt;b&gt;" survives as the visible text
// "<b>" instead of being removed as a tag. Blanks are collapsed last: "<p>One</p><p>two</p>"
// becomes "One two".
std::string htmlToText(std::string_view html) {
  std::string text;
  text.reserve(html.size());
  for (size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    // A tag begins with a letter, '/' or '!' after '<'; "a < b" stays as it is.
    if (c == '<' && i + 1 < html.size() &&
        (std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/' ||
         html[i + 1] == '!')) {
      const size_t close = html.find('>', i);
      // Without a closing '>' the '<' is kept as ordinary text.
      if (close != std::string_view::npos) {
        // Block tags and <br> part words; inline ones (<b>, <span>, <img>) stand inside them.
        std::string name;
        // Reads the tag name in lower case, passing over a leading slash, so "</P>" gives "p". A
        // comment gives an empty name and thus parts words. The cap of 10 is longer than the
        // inline names below, so a cut name cannot match one.
        for (size_t k = i + 1; k < close && name.size() < 10; ++k) {
          const auto ch = static_cast<unsigned char>(html[k]);
          if (ch == '/' && name.empty()) continue;
          if (!std::isalnum(ch)) break;
          name += static_cast<char>(std::tolower(ch));
        }
        static const char* const kInline[] = {"b",    "i",  "u",     "s",   "em",   "strong",
                                              "span", "a",  "sub",   "sup", "font", "img",
                                              "code", "tt", "small", "big", "mark", "strike"};
        bool isInline = false;
        for (const char* t : kInline) isInline |= name == t;
        if (!isInline) text += ' ';
        i = close;
        continue;
      }
    }
    text += c;
  }
  const std::string decoded = decodeEntities(text);
  std::string out;
  out.reserve(decoded.size());
  // A run of blanks is only remembered and written as one space before the next character; hence
  // none appears at the start or the end.
  bool blank = false;
  for (char c : decoded) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Decides how a question is exported and adds at most one note. A valid number in the list wins
// over a typed answer, and a typed answer over a bad number: number 3 with two answers is left
// out, unless a typed answer exists.
WrittenAs writtenAs(const ExchangeQuestion& q, std::vector<QuestionNote>& notes) {
  // On export the note's line holds the question's number, which exportSummary prints after
  // "вопрос ".
  const int line = static_cast<int>(q.nquest);
  const int count = static_cast<int>(q.answers.size());
  if (q.trueansn >= 1 && q.trueansn <= count) {
    if (!q.trueanss.empty()) {
      notes.push_back({line,
                       "у вопроса есть и список, и вписываемый ответ: записан список, ответ «" +
                           q.trueanss + "» не записан",
                       false});
    }
    return WrittenAs::Choice;
  }
  if (!q.trueanss.empty()) {
    if (count > 0) {
      notes.push_back({line, "варианты ответов без номера верного не записаны", false});
    }
    return WrittenAs::Typed;
  }
  if (q.trueansn != 0) {
    notes.push_back({line,
                     "номер верного ответа " + std::to_string(q.trueansn) +
                         " вне списка ответов: вопрос не записан",
                     true});
  } else {
    notes.push_back({line, "у вопроса нет верного ответа: вопрос не записан", true});
  }
  return WrittenAs::LeftOut;
}

// A .txt file is written as GIFT, since exportTopicFile produces either Moodle XML or GIFT.
std::optional<QuestionFormat> exportFormatOfName(std::string_view path) {
  if (endsWithNoCase(path, ".xml")) return QuestionFormat::MoodleXml;
  if (endsWithNoCase(path, ".gift") || endsWithNoCase(path, ".txt")) return QuestionFormat::Gift;
  return std::nullopt;
}

std::string topicName(const std::string& dir, int64_t topic) {
  auto t = xbase::Table::open(dir, "tema.dbf", {.writable = false});
  const int id = t->requireField("idtema"), name = t->requireField("name");
  std::optional<std::string> found;
  t->forEach([&](const xbase::Record& r) {
    // A blank id is ruled out before it is read as a number, so such a row cannot pass for a
    // topic. The callback returns false once a match is found, which ends the scan.
    if (!r.deleted() && !r.isBlank(id) && r.integer(id) == topic) found = r.text(name);
    return !found;
  });
  if (!found) {
    throw xbase::Error(xbase::ErrorKind::NotFound, t->path(), "нет темы " + std::to_string(topic));
  }
  return *found;
}

// Gives the questions in the order the scan meets them. A topic without questions gives an empty
// list, not an error.
std::vector<ExchangeQuestion> topicQuestions(const std::string& dir, int64_t topic) {
  auto t = xbase::Table::open(dir, "questions.dbf", {.writable = false});
  const int nquest = t->requireField("nquest"), idTema = t->requireField("id_tema");
  const int question = t->requireField("question"), picture = t->requireField("questole");
  const int trueansn = t->requireField("trueansn"), trueanss = t->requireField("trueanss");
  const int grupa = t->requireField("grupa");
  int answers[5];
  for (int k = 0; k < 5; ++k) answers[k] = t->requireField("ans" + std::to_string(k + 1));
  std::vector<ExchangeQuestion> out;
  t->forEach([&](const xbase::Record& r) {
    if (r.deleted() || r.isBlank(idTema) || r.integer(idTema) != topic) return true;
    ExchangeQuestion q;
    q.nquest = r.integer(nquest);
    q.question = r.text(question);
    // Stopping at the gap keeps positions equal to answer numbers. With ans1, ans2 and ans4
    // filled, two answers remain, and a right number of 4 is then out of range for writtenAs.
    for (int k = 0; k < 5; ++k) {
      std::string a = r.text(answers[k]);
      if (a.empty()) break;  // the pupil's client offers the answers up to the first empty one
      q.answers.push_back(std::move(a));
    }
    q.trueansn = static_cast<int>(r.integer(trueansn));
    q.trueanss = r.text(trueanss);
    q.grupa = r.integer(grupa);
    q.picture = t->blob(r, picture);
    out.push_back(std::move(q));
    return true;
  });
  return out;
}

// The topic is looked up and the bytes are complete before the target is opened, so an unknown
// topic leaves the file untouched.
ExportSummary exportTopicFile(const std::string& dir, int64_t topic, const std::string& path,
                              QuestionFormat format) {
  const std::string name = topicName(dir, topic);
  const std::vector<ExchangeQuestion> questions = topicQuestions(dir, topic);
  ExportSummary summary;
  const std::string bytes = format == QuestionFormat::MoodleXml
                                ? writeMoodleXml(name, questions, summary.notes)
                                : writeGift(questions, summary.notes);
  summary.written = static_cast<int>(questions.size());
  // Relies on one leftOut note per omitted question: 10 questions with 2 such notes give 8
  // written.
  for (const QuestionNote& n : summary.notes) summary.written -= n.leftOut ? 1 : 0;

  const QString target = QString::fromStdString(path);
  // Throws on each call, so the code after a failed check is not reached.
  auto fail = [&](const QString& why) {
    throw xbase::Error(path, QStringLiteral("тема не сохранена: %1; выберите другое имя или папку")
                                 .arg(why)
                                 .toStdString());
  };
  if (QFileInfo(target).isDir()) fail(QStringLiteral("это папка, а не файл"));
  // Written beside the target and renamed into place once complete.
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
  // A short write counts as a failure. An uncommitted QSaveFile discards its temporary file when
  // destroyed, so an earlier file under this name survives.
  if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
      static_cast<qint64>(bytes.size())) {
    fail(file.errorString());
  }
  // The target changes only here, and errors met while flushing or renaming surface here too.
  if (!file.commit()) fail(file.errorString());
  return summary;
}

namespace {

// Lists the notes of one kind and adds nothing if there are none. The count needs a pass of its
// own because it stands in the heading, before the lines.
void listNotes(std::string& out, const std::vector<QuestionNote>& notes, bool leftOut,
               const char* heading, const char* where) {
  int count = 0;
  for (const QuestionNote& n : notes) count += n.leftOut == leftOut ? 1 : 0;
  if (count == 0) return;
  out += "\n\n" + std::string(heading) + " (" + std::to_string(count) + "):";
  for (const QuestionNote& n : notes) {
    if (n.leftOut == leftOut)
      out += "\n" + std::string(where) + std::to_string(n.line) + ": " + n.reason;
  }
}

}  // namespace

std::string importSummary(int added, const QuestionFileContents& contents) {
  std::string out = "Добавлено вопросов: " + std::to_string(added) +
                    ".\nКодировка файла: " + encodingSummary(contents.decoded) + ".";
  listNotes(out, contents.notes, true, "Пропущены", "строка ");
  listNotes(out, contents.notes, false, "Изменены при чтении", "строка ");
  return out;
}

std::string exportSummary(const ExportSummary& summary, const std::string& path) {
  std::string out =
      "Записано вопросов: " + std::to_string(summary.written) + " в файл " + path + ".";
  listNotes(out, summary.notes, true, "Не записаны", "вопрос ");
  listNotes(out, summary.notes, false, "Записаны не полностью", "вопрос ");
  return out;
}

// Returns the number of questions added. An empty list returns before the table is opened for
// writing.
int appendToTopic(const std::string& dir, int64_t topic,
                  const std::vector<ExchangeQuestion>& questions) {
  if (questions.empty()) return 0;
  auto t = xbase::Table::open(dir, "questions.dbf");
  const int nquest = t->requireField("nquest"), idTema = t->requireField("id_tema");
  const int question = t->requireField("question"), picture = t->requireField("questole");
  const int trueansn = t->requireField("trueansn"), trueanss = t->requireField("trueanss");
  int answers[5];
  for (int k = 0; k < 5; ++k) answers[k] = t->requireField("ans" + std::to_string(k + 1));

  // From the largest number to the last append no other program appends.
  kdata::KeyAllocation keys({{t.get(), nquest, idTema, topic}});
  // The number is fetched once and counted up here: if next() gives 41, three questions get 41, 42
  // and 43. That holds only while keys keeps others from appending, so it must stay in scope until
  // the last appendBulk.
  int64_t number = keys.next();
  // The rows are made and appended a run at a time, so that a large file does not hold a
  // row image of every question at once (a question row is about 1.8 KB).
  constexpr size_t kRun = 16 * xbase::Table::kAppendRun;
  std::vector<xbase::Record> rows;
  rows.reserve(std::min(questions.size(), kRun));
  for (const ExchangeQuestion& q : questions) {
    // A full run is flushed before the next row is made, so at least one row is left for the
    // append after the loop.
    if (rows.size() == kRun) {
      t->appendBulk(rows);
      rows.clear();
    }
    xbase::Record r = t->blankRecord();
    r.setInteger(nquest, number++);
    r.setInteger(idTema, topic);
    r.setText(question, q.question);  // cut to the field's width
    // The table has five answer fields, so further answers are not stored.
    for (size_t k = 0; k < q.answers.size() && k < 5; ++k) r.setText(answers[k], q.answers[k]);
    // With no right number the field stays blank rather than holding a zero.
    if (q.trueansn > 0) r.setInteger(trueansn, q.trueansn);
    r.setText(trueanss, q.trueanss);
    if (!q.picture.empty()) r.setBlob(picture, q.picture);
    rows.push_back(std::move(r));
  }
  t->appendBulk(rows);
  return static_cast<int>(questions.size());
}

}  // namespace desk
