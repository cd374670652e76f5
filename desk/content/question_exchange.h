// Questions in and out in the formats other testing systems read and write: GIFT and Aiken
// (plain text) and Moodle XML, with their right answers and pictures.
//
// Bytes in, questions out. Each reader (gift_format.h, aiken_format.h, moodle_xml.h) is a
// function from a file's bytes to the questions it holds, mapped onto the fields of a question
// row, and the notes on what it left out or changed, each with the file's line and the reason
// in Russian. Text is decoded as the text import decodes it (decodeText in question_import.h:
// UTF-8 or Windows-1251 by the share of valid UTF-8, any line ends) and read line by line with
// its bounded line length; every text is cut to its field's width. The readers hold no state,
// touch no file and need no application object; a picture is decoded with QImage into the
// stored form (kui::storedPicture).
//
// Topics out: writeGift() and writeMoodleXml() give a file's bytes; exportTopicFile() writes the
// questions of a topic of a database to a file through a temporary file beside it, renamed into
// place when complete (a failure leaves the old file as it was).
//
// Topics in: appendToTopic() appends questions to a topic of a database, numbered after the
// topic's questions under the question table's append lock, in one bulk write: the console's
// question page and kvestar-db import-questions both add through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desk/content/question_import.h"

namespace desk {

// The widths of the fields a reader fills, in characters.
inline constexpr size_t kQuestionWidth = 254;
inline constexpr size_t kTypedAnswerWidth = 15;

// One question as the fields of a question row carry it.
struct ExchangeQuestion {
  std::string question;              // `question`
  std::vector<std::string> answers;  // `ans1` ... in order, at most five
  int trueansn = 0;                  // the right one among answers (1 to 5), 0 for none
  std::string trueanss;              // the answer to type, empty for none
  std::string picture;               // `questole`: the bytes of a BMP file, or empty
  int64_t nquest = 0;                // the number (written as the question's name; read as 0)
  int64_t grupa = 0;                 // the group (written as a tag; read as 0)
  bool operator==(const ExchangeQuestion&) const = default;
};

// What a reader or writer says about one question: its line in the file (the question's number
// for a writer), the reason in Russian, and whether the question was left out (otherwise it
// went in with a change said in the reason).
struct QuestionNote {
  int line = 0;
  std::string reason;
  bool leftOut = true;
  bool operator==(const QuestionNote&) const = default;
};

struct QuestionFileContents {
  std::vector<ExchangeQuestion> questions;
  std::vector<QuestionNote> notes;
  // The decoding used, its text dropped (encodingSummary() tells it to the teacher).
  DecodedText decoded;
};

enum class QuestionFormat { Text, Gift, Aiken, MoodleXml };

// The format's name on the command line: "text", "gift", "aiken", "moodle-xml".
std::optional<QuestionFormat> formatNamed(std::string_view name);
std::string formatName(QuestionFormat format);

// The format the bytes are in: Moodle XML for a document whose root is <quiz>; Aiken when a line
// "ANSWER: X" follows lettered options; GIFT when an answer block in braces is found outside
// comments; otherwise the text import's form.
QuestionFormat detectFormat(std::string_view bytes);

// The text import's form (question_import.h) read into questions with answers only; it notes
// nothing, as the text import reports nothing.
QuestionFileContents readTextQuestions(std::string_view bytes);

// The reader of the format. Throws xbase::Error (no file named) for a file that cannot be read
// as a whole: a line longer than kMaxLineBytes, an XML document that is not well formed.
QuestionFileContents readQuestionsAs(QuestionFormat format, std::string_view bytes);

// Helpers the readers share. The characters of a UTF-8 text.
size_t charCount(std::string_view text);
// text cut to at most width characters (UTF-8).
std::string cutToWidth(std::string text, size_t width);
// HTML reduced to text: tags dropped (<br> and block ends as a blank), entities decoded (named
// ones of the common set, &#N;, &#xH;), runs of white space made one blank, ends trimmed.
std::string htmlToText(std::string_view html);
// Decodes the character entities only, keeping white space as it is.
std::string decodeEntities(std::string_view html);
// text with the blanks at both ends removed.
std::string trimmed(std::string_view text);

// How a writer writes a question: as its list (a choice question), as its typed answer, or not
// at all (no right answer it can carry). Adds the writers' shared notes: a list and a typed
// answer (the typed one not written), a right number outside the list, no right answer.
enum class WrittenAs { Choice, Typed, LeftOut };
WrittenAs writtenAs(const ExchangeQuestion& question, std::vector<QuestionNote>& notes);

// The bytes of a GIFT file (UTF-8) of the questions, one block per question (see gift_format.h).
std::string writeGift(const std::vector<ExchangeQuestion>& questions,
                      std::vector<QuestionNote>& notes);
// The bytes of a Moodle XML file of the questions under a category named after the topic.
std::string writeMoodleXml(const std::string& topicName,
                           const std::vector<ExchangeQuestion>& questions,
                           std::vector<QuestionNote>& notes);

// The format a file name asks for: Moodle XML for ".xml", GIFT for ".gift" and ".txt" (any
// letter case); none for any other.
std::optional<QuestionFormat> exportFormatOfName(std::string_view path);

// The name of the topic idtema of dir's tema.dbf; throws xbase::Error when there is none.
std::string topicName(const std::string& dir, int64_t topic);
// The questions of the topic in stored order (through the tag on id_tema when there is one).
std::vector<ExchangeQuestion> topicQuestions(const std::string& dir, int64_t topic);

struct ExportSummary {
  int written = 0;
  std::vector<QuestionNote> notes;
};
// Writes the topic's questions to path in format (Gift or MoodleXml). Throws xbase::Error naming
// the file, in Russian, when it cannot be written; the old file then stays as it was.
ExportSummary exportTopicFile(const std::string& dir, int64_t topic, const std::string& path,
                              QuestionFormat format);

// What the teacher reads after an import: how many were added, the decoding, then the questions
// left out and the changes made, one line each ("строка L: reason").
std::string importSummary(int added, const QuestionFileContents& contents);
// The same after a topic was written to a file: how many, where, and the notes ("вопрос N: ...").
std::string exportSummary(const ExportSummary& summary, const std::string& path);

// Appends the questions to topic of dir (its idtema), numbered after the topic's largest number
// in order, every field a reader fills set, the rest empty, in bulk appends of 4,096 rows under
// one hold of the append lock. Returns how many. Throws xbase::Error from the engine: nothing is
// added when the table cannot be opened or locked; a write failing part way keeps the runs
// written before it (as any bulk append of the engine does).
int appendToTopic(const std::string& dir, int64_t topic,
                  const std::vector<ExchangeQuestion>& questions);

}  // namespace desk
