// Checking an answer: the shown answers, their shuffle, the typed text, both parts together.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "pupil/logic/question.h"
#include "tests/pupil/pupil_test_support.h"

namespace {

using pupil::Question;
using pupil_test::makeQuestion;
using pupil_test::ScriptedRandom;

// The minimum of 1 applies even when a question has no answers to choose from, which is why the
// typed questions further down are checked with a count of 1.
TEST(CountChoices, CountsNonEmptyAnswersButAtLeastOne) {
  EXPECT_EQ(pupil::countChoices(makeQuestion(1, {"a", "b", "c"}, 1)), 3);
  EXPECT_EQ(pupil::countChoices(makeQuestion(1, {"a", "b", "c", "d", "e"}, 1)), 5);
  EXPECT_EQ(pupil::countChoices(makeQuestion(1, {}, 0)), 1);
  // A gap counts the filled ones; the first that many are shown (so the gap shows, "d" not).
  EXPECT_EQ(pupil::countChoices(makeQuestion(1, {"a", "", "c"}, 1)), 2);
}

TEST(ShuffleChoices, RejectsValuesAlreadyPlaced) {
  ScriptedRandom r;
  // n = 3: draws 2, then 2 (taken) and 0, then 0 and 2 (taken) and 1.
  r.script = {2, 2, 0, 0, 2, 1};
  auto pos = pupil::shuffleChoices(3, r);
  EXPECT_EQ(pos[0], 2);
  EXPECT_EQ(pos[1], 0);
  EXPECT_EQ(pos[2], 1);
  // One reseed serves the whole shuffle; rejected draws do not cause another.
  EXPECT_EQ(r.reseeds, 1);
  // An empty script shows that all six draws were used. The last position is drawn like the
  // others, although only one value is left for it.
  EXPECT_TRUE(r.script.empty());
}

TEST(ShuffleChoices, AlwaysAPermutationAndEveryOrderOccurs) {
  pupil_test::FakeClock clock;
  pupil::TimeSeededRandom r(clock);
  std::set<std::vector<int>> seen;
  for (int i = 0; i < 300; ++i) {
    // The generator takes its seed from the clock. If time stood still, a reseed would start the
    // same sequence again and the rounds would keep repeating one order.
    clock.advanceSeconds(0.001);
    auto pos = pupil::shuffleChoices(3, r);
    std::vector<int> p(pos.begin(), pos.begin() + 3);
    std::vector<int> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<int>{0, 1, 2}));
    seen.insert(p);
  }
  // Over 300 rounds, a fair shuffle would miss a given order with a chance of (5/6)^300, which is
  // practically zero.
  EXPECT_EQ(seen.size(), 6u) << "each of the six orders of three answers turns up";
}

// Ё and ё have their own rows because they lie outside the contiguous А-Я and а-я ranges of
// Unicode, so a comparison that merely shifts those ranges would miss them. Blanks count at either
// end, as nothing is trimmed.
TEST(SameAnswerText, CaseOfLatinAndCyrillicLettersIsIgnoredBlanksAreNot) {
  struct Case {
    const char* typed;
    const char* expected;
    bool same;
  } cases[] = {
      {"москва", "МОСКВА", true},   {"МоСкВа", "москва", true},
      {"ёлка", "ЁЛКА", true},       {"Paris", "PARIS", true},
      {"москва ", "москва", false}, {" москва", "москва", false},
      {"моска", "москва", false},   {"", "", true},
      {"12", "12", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pupil::sameAnswerText(QString::fromUtf8(c.typed), QString::fromUtf8(c.expected)),
              c.same)
        << c.typed << " / " << c.expected;
  }
}

// The answers are shown in items by choicePos: answer i in item pos[i-1].
const std::array<int, 5> kPos{2, 0, 1, 3, 4};

// The right answer's item comes from kPos: answer 2 is in kPos[1] = 0, answer 3 in kPos[2] = 1.
// Answer 4 of the last question maps to item 3, but only two answers are shown, so even selecting
// that item is wrong. A question with both parts needs both right, and one with neither is right
// whatever is selected.
TEST(IsCorrect, ChoiceTypedAndBothParts) {
  Question choice = makeQuestion(1, {"a", "b", "c"}, 2);  // right answer "b", shown in item 0
  Question typed = makeQuestion(2, {}, 0, QStringLiteral("Волга"));
  Question both = makeQuestion(3, {"a", "b", "c"}, 3, QStringLiteral("Волга"));  // item 1
  Question neither = makeQuestion(4, {}, 0);
  Question beyond = makeQuestion(5, {"a", "b"}, 4);  // names an answer that is not shown
  struct Case {
    const Question* q;
    int n;
    int item;
    const char* typed;
    bool right;
    const char* why;
  } cases[] = {
      {&choice, 3, 0, "", true, "the item that shows the right answer"},
      {&choice, 3, 1, "", false, "another answer"},
      {&choice, 3, -1, "", false, "nothing selected"},
      {&choice, 3, 3, "", false, "a blank item"},
      {&choice, 3, pupil::kDontKnowItem, "", false, "Я НЕ ЗНАЮ ОТВЕТ."},
      {&typed, 1, -1, "волга", true, "typed in another case"},
      {&typed, 1, -1, "Волга ", false, "an extra blank"},
      {&typed, 1, 2, "Дон", false, "wrong text"},
      {&both, 3, 1, "ВОЛГА", true, "both parts right"},
      {&both, 3, 1, "Дон", false, "choice right, text wrong"},
      {&both, 3, 0, "Волга", false, "text right, choice wrong"},
      {&neither, 1, -1, "", true, "nothing to answer counts right"},
      {&neither, 1, pupil::kDontKnowItem, "", true, "nothing to answer, any item"},
      {&beyond, 2, 3, "", false, "the named answer is not shown: never right"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pupil::isCorrect(*c.q, kPos, c.n, c.item, QString::fromUtf8(c.typed)), c.right)
        << c.why;
  }
}

// This is the inverse of kPos, limited to the first n answers and counted from 1. Item 2 is found
// at index 0 and gives 1, item 0 at index 1 gives 2. Item 3 does occur in kPos, at index 3, but
// with n = 3 that entry is past the shown answers and yields no number.
TEST(ChosenNumber, OnlyShownAnswersHaveANumber) {
  EXPECT_EQ(pupil::chosenNumber(kPos, 3, 2), 1);
  EXPECT_EQ(pupil::chosenNumber(kPos, 3, 0), 2);
  EXPECT_EQ(pupil::chosenNumber(kPos, 3, 1), 3);
  EXPECT_EQ(pupil::chosenNumber(kPos, 3, 3), std::nullopt) << "blank item";
  EXPECT_EQ(pupil::chosenNumber(kPos, 3, 4), std::nullopt) << "blank item";
  EXPECT_EQ(pupil::chosenNumber(kPos, 3, pupil::kDontKnowItem), std::nullopt);
  EXPECT_EQ(pupil::chosenNumber(kPos, 3, -1), std::nullopt) << "nothing selected";
}

}  // namespace
