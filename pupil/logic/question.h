// One question of a topic as the test form puts it, and the routines that check an answer.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kdata {
class TableDataset;
}

namespace pupil {

class Random;

// The text of the sixth radio item, offered with every question.
inline const QString kDontKnow = QStringLiteral("Я НЕ ЗНАЮ ОТВЕТ.");
// Radio items: five for answers, the sixth for kDontKnow.
inline constexpr int kItemCount = 6;
inline constexpr int kDontKnowItem = 5;

struct Question {
  int nquest = 0;
  QString text;
  std::string picture;  // bitmap file bytes; empty for none
  std::array<QString, 5> answers;
  int trueAnsN = 0;  // 1 to 5; 0 when the question offers no list of answers
  QString trueAnsS;  // blank when no typed answer is asked
  QString ssilka;    // help document; may be blank

  bool hasChoicePart() const { return trueAnsN != 0; }
  bool hasTypedPart() const { return !trueAnsS.isEmpty(); }
};

// The questions of one topic from the question table, in the table's order: sets the filter
// "id_tema=" + tema on the open dataset and reads every row. The answer texts are the sixth to
// tenth fields. Throws xbase::Error when a field is missing.
std::vector<Question> loadQuestions(kdata::TableDataset& questions, int tema);

// The number of non-empty answers among the five, or 1 when all are empty; the first that many
// answers are shown.
int countChoices(const Question& q);

// For answers 1 to n (index 0 to n - 1 of the result), the radio item 0 to n - 1 that shows it:
// a random permutation drawn by rejection after reseeding the generator.
std::array<int, 5> shuffleChoices(int n, Random& random);

// Texts compared after both are brought to upper case (Cyrillic included); nothing is trimmed.
bool sameAnswerText(const QString& typed, const QString& expected);

// The answer number 1 to n whose item is the selected one, or none (a blank item, the
// kDontKnow item, nothing selected).
std::optional<int> chosenNumber(const std::array<int, 5>& choicePos, int n, int selectedItem);

// An answer is right when the choice part is absent or the selected item shows the right answer
// (an answer number beyond n is never right), and the typed part is absent or typed the same.
bool isCorrect(const Question& q, const std::array<int, 5>& choicePos, int n, int selectedItem,
               const QString& typed);

}  // namespace pupil
