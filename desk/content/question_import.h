// The question import from a text file: the teacher's plain-text test (numbered questions, each
// followed by lettered answers) read line by line into the question rows to append.
//
// Lines in, rows out. QuestionReader keeps the import state of one press of the import button
// (the part being read, the question text, five answers) and is fed one line at a time; a line
// that completes a question returns it. The rules are the ones teachers' existing files were
// written for, quirks included:
//  - a question line has a full stop at character 1, 2 or 3; an answer line a ")" at
//    character 2; the marker, the character after it, and what stands before the marker are
//    dropped (so "1.Текст" loses the "Т", and the numbers and letters of the file are unused);
//  - while the question text is read, a line of at least 2 characters whose second is not ")"
//    continues it after one blank (a second question line without answers in between too);
//    a shorter line empties it; a line without a marker read while an answer is read empties
//    that answer;
//  - a question is complete when a line ends with a full stop while an answer is read (the full
//    stop is not part of the answer); a question with six or more answers keeps five, each
//    answer is cut to 254 characters; the question text is kept whole (the field cuts it);
//  - «, » become '"' and the em dash '-' in every character read;
//  - the question text and the answers are not cleared after a question; only the answers its
//    own answer lines counted are part of it.
// A file that does not follow the form yields fewer questions or none; nothing is reported.
//
// Files: decodeText() decides between UTF-8 and Windows-1251 by the share of the non-ASCII
// sequences that are valid UTF-8 (a byte-order mark is dropped), so that one stray byte in a
// UTF-8 file does not turn the whole file into Windows-1251; the result says which decoding was
// used. readQuestionBytes() reads at most kMaxQuestionFileBytes of a file and refuses a larger
// one; forEachLine() cuts a text at CR LF, LF or CR without holding the lines, and refuses a line
// longer than kMaxLineBytes: the work on a hostile file stays bounded. The text import and the
// readers of GIFT, Aiken and Moodle XML (question_exchange.h) decode through the same function.
//
// Appending: importQuestions() feeds the reader and posts each question to tQestions as soon as
// it is complete; the page's bImportClick and the benchmark call it.
//
// Text is UTF-8 throughout; positions count characters, not bytes. The reader and the decoding
// hold no locks and touch no file; one reader belongs to one import. importQuestions belongs to
// the thread of the dataset (the user-interface thread).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kdata {
class TableDataset;
}

namespace desk {

// One question to append: its text and the answers for ans1 onwards (at most five).
struct ImportedQuestion {
  std::string question;
  std::vector<std::string> answers;
  bool operator==(const ImportedQuestion&) const = default;
};

class QuestionReader {
 public:
  // Width of an answer field: answers are cut to it when set.
  static constexpr size_t kAnswerWidth = 254;

  // Reads one line (without its line end); returns the question it completes, if any.
  std::optional<ImportedQuestion> readLine(std::string_view utf8Line);

 private:
  // 0 between questions; 1 question text; 2..6 answer part-1; 7 and more past the fifth.
  int part_ = 0;
  std::u32string question_;
  std::u32string answers_[5];
};

// Every question the lines yield, in order.
std::vector<ImportedQuestion> readQuestions(const std::vector<std::string>& lines);

// The largest question file read (room for a Moodle XML bank with its pictures), and the longest
// line of a file read line by line (bytes of UTF-8; a field holds 254 characters).
inline constexpr size_t kMaxQuestionFileBytes = 64u << 20;
inline constexpr size_t kMaxLineBytes = 64u << 10;

enum class TextEncoding { Utf8, Windows1251 };

// A file's text decoded to UTF-8, with the decoding used. replaced counts the bytes of a UTF-8
// file that formed no UTF-8 sequence; each became U+FFFD.
struct DecodedText {
  std::string text;
  TextEncoding encoding = TextEncoding::Utf8;
  size_t replaced = 0;
};

// The bytes of a question file decoded: after a leading byte-order mark is dropped, the bytes
// are UTF-8 when at least nine in ten of the non-ASCII sequences are valid UTF-8 (no overlong
// forms, no surrogates, none cut off), otherwise Windows-1251 (the mark then decoded too). Plain
// ASCII is UTF-8.
DecodedText decodeText(std::string_view bytes);
// decodeText(bytes).text.
std::string decodeQuestionFile(std::string_view bytes);

// The decoding in the teacher's words for the import's summary: "UTF-8" or "Windows-1251",
// followed by the count of bytes replaced, if any.
std::string encodingSummary(const DecodedText& text);

// The bytes of the file at path. Throws xbase::Error naming the file (with a Russian message
// saying why and what to do) when it cannot be read (missing, a directory, no right to read) or
// holds more than kMaxQuestionFileBytes; in that case at most one byte more than the limit is
// read.
std::string readQuestionBytes(const std::string& path);

// The text of the question file at path (UTF-8), decoded as decodeText does, each line checked
// as forEachLine checks it. Throws as readQuestionBytes does, or for a line over kMaxLineBytes.
std::string readQuestionFile(const std::string& path);

// Calls f(line, number) for each line of text (without its end, numbered from 1), cut at CR LF,
// LF or CR as splitLines cuts. Throws xbase::Error (Russian, naming the line) at the first line
// longer than kMaxLineBytes; the lines before it have been given to f.
void forEachLine(std::string_view text,
                 const std::function<void(std::string_view line, int number)>& f);

// The lines of a text whose lines end with CR LF, LF or CR. A line end after the last line
// makes no empty line of its own; an empty text has no lines.
std::vector<std::string> splitLines(std::string_view text);

// The import of the question page: reads the lines and appends each question to questions
// (the data module's tQestions) as soon as it is complete, posting it at once, so that it takes
// the topic of the link and the next number of the insert rule. Sets question and the first
// answers from ans1 on; every other field stays empty. Returns the number of questions posted.
// REQUIRES: questions open.
// Throws xbase::Error, storing nothing, when a question is found while the link has no topic to
// give (no topic chosen): such rows would belong to no topic and never be seen again. Throws the
// first error of the dataset or the engine: the row being made is dropped, the questions posted
// before it stay, and the lines after it are not read.
int importQuestions(kdata::TableDataset& questions, const std::vector<std::string>& lines);

// The message of the refusal above.
extern const char kNoTopicForImport[];

}  // namespace desk
