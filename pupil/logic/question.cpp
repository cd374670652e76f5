/*
 * Loads the questions of one tema into memory and judges answers to them. shuffleChoices() maps
 * each stored answer to a displayed item; chosenNumber() and isCorrect() need that same array and
 * the same n to relate a selected item to its stored answer.
 */
#include "pupil/logic/question.h"

#include "pupil/logic/clock.h"
#include "shared/data/table_dataset.h"

namespace pupil {

namespace {
QString text(const kdata::TableDataset& ds, int field) {
  return QString::fromStdString(ds.asText(field));
}
}  // namespace

std::vector<Question> loadQuestions(kdata::TableDataset& ds, int tema) {
  ds.setFilter("id_tema=" + std::to_string(tema));
  ds.setFiltered(true);
  const int fNquest = ds.requireField("nquest");
  const int fText = ds.requireField("question");
  const int fPicture = ds.requireField("questole");
  const int fTrueN = ds.requireField("trueansn");
  const int fTrueS = ds.requireField("trueanss");
  const int fHelp = ds.requireField("ssilka");
  // The answers are read by position, 5 to 9 counted from zero, so the table needs at least ten
  // fields.
  if (ds.fieldCount() < 10) {
    throw xbase::Error(ds.directory() + ds.tableName(), "the answer fields 6 to 10 are missing");
  }
  std::vector<Question> out;
  for (ds.first(); !ds.eof(); ds.next()) {
    Question q;
    q.nquest = static_cast<int>(ds.asInteger(fNquest));
    q.text = text(ds, fText);
    q.picture = ds.blob(fPicture);
    for (int i = 0; i < 5; ++i) q.answers[i] = text(ds, 5 + i);
    q.trueAnsN = static_cast<int>(ds.asInteger(fTrueN));
    q.trueAnsS = text(ds, fTrueS);
    q.ssilka = text(ds, fHelp);
    out.push_back(std::move(q));
  }
  ds.first();
  return out;
}

int countChoices(const Question& q) {
  int n = 0;
  for (const QString& a : q.answers) {
    if (!a.isEmpty()) ++n;
  }
  // Never 0, because Random::uniform() requires n >= 1.
  return n == 0 ? 1 : n;
}

std::array<int, 5> shuffleChoices(int n, Random& random) {
  std::array<int, 5> pos{0, 1, 2, 3, 4};
  random.reseed();
  for (int i = 0; i < n; ++i) {
    int v;
    bool taken;
    // Draws again until the value is unused; one is always free, as i < n. For n = 3 the result
    // can be {2, 0, 1, 3, 4}: entries from n on keep their own index.
    do {
      v = random.uniform(n);
      taken = false;
      for (int j = 0; j < i; ++j) taken = taken || pos[j] == v;
    } while (taken);
    pos[i] = v;
  }
  return pos;
}

bool sameAnswerText(const QString& typed, const QString& expected) {
  return typed.toUpper() == expected.toUpper();
}

std::optional<int> chosenNumber(const std::array<int, 5>& choicePos, int n, int selectedItem) {
  if (selectedItem < 0) return std::nullopt;
  for (int i = 0; i < n; ++i) {
    if (choicePos[i] == selectedItem) return i + 1;
  }
  return std::nullopt;
}

bool isCorrect(const Question& q, const std::array<int, 5>& choicePos, int n, int selectedItem,
               const QString& typed) {
  // With choicePos {2, 0, 1, 3, 4} and n = 3, d = 2 needs selectedItem 0, while d = 4 is never
  // right. A d of 0 or an empty trueAnsS sets no condition.
  const int d = q.trueAnsN;
  const bool choiceRight =
      d == 0 || (d >= 1 && d <= n && selectedItem >= 0 && choicePos[d - 1] == selectedItem);
  const bool typedRight = q.trueAnsS.isEmpty() || sameAnswerText(typed, q.trueAnsS);
  return choiceRight && typedRight;
}

}  // namespace pupil
