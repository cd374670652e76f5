/*
 * Reads a whole file of choice questions in one pass over its lines and returns the good questions
 * together with a note for each refused one. The state between lines is the current question's
 * first line number, its text, its options and a pending refusal; an answer line settles the
 * question and clears them all. Text after the options, or the end of the input, closes a question
 * without its answer line.
 */
#include "desk/content/aiken_format.h"

#include <cctype>

namespace desk {

namespace {

// The letter of an option line "A) text" or "A. text" (any capital letter; the caller refuses
// those past E), with its text; 0 for any other line.
char optionLetter(std::string_view line, std::string& text) {
  if (line.size() < 2 || line[0] < 'A' || line[0] > 'Z' || (line[1] != ')' && line[1] != '.')) {
    return 0;
  }
  // "A)" needs a blank or the line's end after it: "A.B is longer" stays question text, while a
  // bare "A)" is an option with empty text.
  if (line.size() > 2 && line[2] != ' ' && line[2] != '\t') return 0;
  text = trimmed(line.substr(2));
  return line[0];
}

bool answerLine(std::string_view line, std::string& letter) {
  static constexpr std::string_view kAnswer = "ANSWER:";
  if (line.size() < kAnswer.size()) return false;
  for (size_t i = 0; i < kAnswer.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) != kAnswer[i]) return false;
  }
  letter = trimmed(line.substr(kAnswer.size()));
  return true;
}

}  // namespace

QuestionFileContents readAiken(std::string_view bytes) {
  QuestionFileContents out;
  out.decoded = decodeText(bytes);
  int questionLine = 0;  // 0: no question being read
  std::string text;
  std::vector<std::pair<char, std::string>> options;
  std::string refusal;  // set when the question is already refused; its lines are skipped
  auto reset = [&] {
    questionLine = 0;
    text.clear();
    options.clear();
    refusal.clear();
  };
  // Reads questionLine, so it has to be called before reset().
  auto refuse = [&](std::string reason) {
    out.notes.push_back({questionLine, std::move(reason), true});
  };
  forEachLine(out.decoded.text, [&](std::string_view raw, int number) {
    const std::string line = trimmed(raw);
    if (line.empty()) return;
    std::string optionText, letter;
    // With no question open, an answer line or "A) ..." is taken as the first line of a question's
    // text.
    if (questionLine != 0 && answerLine(line, letter)) {
      if (!refusal.empty()) {
        refuse(refusal);
      } else if (options.empty()) {
        refuse("нет вариантов ответа A) … перед строкой ANSWER");
      } else {
        // The key is the option's place from 1, not its letter: options A and C with "ANSWER: c"
        // give 2. A repeated letter gives the last one's place; "AB" matches none.
        int key = 0;
        for (size_t k = 0; k < options.size(); ++k) {
          if (letter.size() == 1 &&
              options[k].first == std::toupper(static_cast<unsigned char>(letter[0]))) {
            key = static_cast<int>(k) + 1;
          }
        }
        if (key == 0) {
          refuse("буквы «" + letter + "» из строки ANSWER нет среди вариантов ответа");
        } else {
          ExchangeQuestion q;
          q.question = cutToWidth(text, kQuestionWidth);
          for (auto& o : options) {
            q.answers.push_back(cutToWidth(std::move(o.second), QuestionReader::kAnswerWidth));
          }
          q.trueansn = key;
          out.questions.push_back(std::move(q));
        }
      }
      reset();
      return;
    }
    const char option = questionLine != 0 ? optionLetter(line, optionText) : 0;
    if (option != 0) {
      // Only noted here, so that the remaining options are still consumed and the refusal is
      // reported once, at the answer line.
      if (option > 'E' && refusal.empty()) {
        refusal = "вариант " + std::string(1, option) + ": вариантов больше пяти (A–E)";
      }
      options.emplace_back(option, std::move(optionText));
      return;
    }
    if (questionLine != 0 && !options.empty()) {
      // A new question's text after the options: the one before had no ANSWER line.
      refuse("нет строки ANSWER: X после вариантов ответа");
      reset();
    }
    if (questionLine == 0) {
      questionLine = number;
      text = line;
    } else {
      text += ' ' + line;
    }
  });
  if (questionLine != 0) refuse("нет строки ANSWER: X после вариантов ответа");
  out.decoded.text.clear();
  return out;
}

}  // namespace desk
