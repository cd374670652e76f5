// The test run state machine: the three modes, the countdown, the stopwatch, the repeat passes.
#include "pupil/logic/quiz_run.h"

#include <gtest/gtest.h>

#include "tests/pupil/pupil_test_support.h"

namespace {

using pupil::QuizRun;
using pupil::Regim;
using pupil::RunState;
using pupil_test::FakeClock;
using pupil_test::makeQuestion;
using pupil_test::ScriptedRandom;

// Three questions: a choice (right answer 2), a typed one ("Волга"), a choice (right answer 1).
std::vector<pupil::Question> three() {
  // The question numbers 11 to 13 differ from the positions 1 to 3, so an expectation on questNo
  // cannot be met by a position. Question 12 has no listed answers and is answered only in the
  // typed box.
  return {makeQuestion(11, {"a", "b", "c"}, 2), makeQuestion(12, {}, 0, QStringLiteral("Волга")),
          makeQuestion(13, {"x", "y"}, 1)};
}

// GoogleTest builds a new fixture for each test, so a test starts with its own clock, random
// script and run. The run reads the clock and random it is given here, so they must stay declared
// above it: members are initialised in order of declaration.
struct Run : ::testing::Test {
  FakeClock clock;
  ScriptedRandom random;
  QuizRun run{clock, random};

  // The item that shows answer number i of the current question.
  int itemOf(int i) const { return run.choicePos()[i - 1]; }
  // Tests name an answer by its number in the question; choicePos() turns that into the item it
  // was shuffled to. A test may therefore pick the right answer without knowing the order on
  // screen.
  void choose(int answer) { run.choiceClicked(itemOf(answer)); }
  // Moves only the clock, not the countdown, which needs tick(). The stopwatch takes its seconds
  // from the clock, so a press 7.9 s later is recorded without a single tick.
  void pressAfter(double seconds) {
    clock.advanceSeconds(seconds);
    run.answerPressed();
  }
  // The text is set before Enter is released, the order in which the form would deliver them;
  // after both, the Next button is visible.
  void type(const QString& s) {
    run.setTypedText(s);
    run.enterReleased();
  }
};

TEST_F(Run, PresentsShuffledAnswersBlankItemsAndDontKnow) {
  // With this script answer 1 (a) lands on item 1, answer 2 (b) on item 2 and answer 3 (c) on item
  // 0. The question has three answers, so items 3 and 4 stay blank and item 5 holds the refusal to
  // answer.
  random.script = {1, 2, 0};
  run.startPass(three(), Regim::Testing, false);
  ASSERT_EQ(run.state(), RunState::Answering);
  EXPECT_EQ(run.caption(), QStringLiteral("Вопрос: 1"));
  auto items = run.itemTexts();
  EXPECT_EQ(items[1], "a");
  EXPECT_EQ(items[2], "b");
  EXPECT_EQ(items[0], "c");
  EXPECT_EQ(items[3], "");
  EXPECT_EQ(items[4], "");
  EXPECT_EQ(items[5], QStringLiteral("Я НЕ ЗНАЮ ОТВЕТ."));
  EXPECT_EQ(run.selectedItem(), -1);
  EXPECT_TRUE(run.choicesVisible());
  EXPECT_FALSE(run.typedVisible());
  EXPECT_FALSE(run.nextVisible());
  run.choiceClicked(4);
  EXPECT_TRUE(run.nextVisible()) << "a click in the group shows Дальше, even on a blank item";
}

TEST_F(Run, ModeOneRightWrongAndExpiredWithTimes) {
  run.startPass(three(), Regim::Testing, false);
  EXPECT_TRUE(run.countdownRunning());
  choose(2);
  // The 7.9 seconds are cut to whole seconds, not rounded: the result below is 7.
  pressAfter(7.9);
  ASSERT_EQ(run.questPos(), 2);
  EXPECT_FALSE(run.choicesVisible());
  EXPECT_TRUE(run.typedVisible());
  type(QStringLiteral("Дон"));
  EXPECT_TRUE(run.nextVisible());
  pressAfter(3);
  ASSERT_EQ(run.questPos(), 3);
  EXPECT_EQ(run.typedText(), "") << "the typed box is emptied for the next question";
  // Nothing done for a minute: the countdown answers.
  for (int s = 59; s >= 1; --s) {
    // Both steps are needed. tick() takes a second off the countdown, and the clock gives the
    // stopwatch the time that ends up as 60 seconds in the third result.
    clock.advanceSeconds(1);
    run.tick();
    ASSERT_EQ(run.secondsLeft(), s);
  }
  // The sixtieth tick brings the countdown to zero and answers the question itself. As this is the
  // last question, the pass finishes without a call of answerPressed().
  clock.advanceSeconds(1);
  run.tick();
  ASSERT_EQ(run.state(), RunState::Finished);
  EXPECT_FALSE(run.countdownRunning());
  EXPECT_EQ(run.questCount(), 3);
  EXPECT_EQ(run.correctCount(), 1);
  // Two presses by the pupil and one by the expired countdown: the expiry counts like a press.
  EXPECT_EQ(run.pressCount(), 3);
  const auto& r = run.results();
  EXPECT_EQ(r[0].questNo, 11);
  EXPECT_TRUE(r[0].correct);
  // The answer's own number in the question is kept, not the item it was shown on.
  EXPECT_EQ(r[0].chosenNo, 2);
  EXPECT_EQ(r[0].seconds, 7);
  EXPECT_EQ(r[1].questNo, 12);
  EXPECT_FALSE(r[1].correct);
  // A typed question has no chosen number, and neither has one that ran out of time; an empty
  // optional stands for both.
  EXPECT_EQ(r[1].chosenNo, std::nullopt);
  EXPECT_EQ(r[1].typedAnswer, QStringLiteral("Дон"));
  EXPECT_EQ(r[1].seconds, 3);
  EXPECT_FALSE(r[2].correct);
  EXPECT_EQ(r[2].chosenNo, std::nullopt);
  EXPECT_EQ(r[2].seconds, 60);
  for (const auto& x : r) EXPECT_EQ(x.tries, 1);
  EXPECT_EQ(run.grade(), 2) << "1 of 3 is 33 percent";
}

TEST_F(Run, ModeOnePressResetsTheCountdown) {
  run.startPass(three(), Regim::Testing, false);
  // The clock stands still here, so this shows that the countdown depends on ticks alone: 60 - 50
  // = 10.
  for (int i = 0; i < 50; ++i) run.tick();
  EXPECT_EQ(run.secondsLeft(), 10);
  // Answer 1 is wrong (the right one is 2), yet in mode 1 the run moves on and the next question
  // gets its full 60 seconds.
  choose(1);
  run.answerPressed();
  EXPECT_EQ(run.secondsLeft(), 60);
}

TEST_F(Run, ModeTwoRepeatsAWrongQuestionAfterTheHelp) {
  auto qs = three();
  // The path set on the question is what helpPath() must give back while the run waits for the
  // ready button.
  qs[0].ssilka = QStringLiteral("/help/1.html");
  run.startPass(qs, Regim::Training, false);
  ASSERT_EQ(run.state(), RunState::WaitingForReady) << "help before the first question";
  EXPECT_FALSE(run.takeWrongNotice());
  EXPECT_EQ(run.helpPath(), "/help/1.html");
  // The stopwatch of question 1 starts only at readyPressed(), so these 30 seconds are missing
  // from its total of 6 below.
  clock.advanceSeconds(30);  // reading the first help does not count
  run.readyPressed();
  ASSERT_EQ(run.state(), RunState::Answering);
  EXPECT_FALSE(run.countdownRunning());
  for (int i = 0; i < 5; ++i) run.tick();
  EXPECT_EQ(run.secondsLeft(), 60) << "no countdown in mode 2";
  choose(3);
  pressAfter(4);
  ASSERT_EQ(run.state(), RunState::WaitingForReady);
  EXPECT_TRUE(run.takeWrongNotice());
  EXPECT_FALSE(run.takeWrongNotice()) << "the message is shown once";
  // presentCount() goes up when a question is laid out anew. Comparing it before and after the
  // help shows that the repeated question kept its order, even if a new shuffle happened to give
  // the same one.
  const int shown = run.presentCount();
  run.readyPressed();
  EXPECT_EQ(run.questPos(), 1) << "the same question again";
  EXPECT_EQ(run.presentCount(), shown) << "answers not shuffled again";
  EXPECT_EQ(run.selectedItem(), itemOf(3)) << "the selection stays";
  EXPECT_TRUE(run.nextVisible());
  choose(2);
  pressAfter(2);
  // The next question: help first, then its answers.
  ASSERT_EQ(run.state(), RunState::WaitingForReady);
  EXPECT_FALSE(run.takeWrongNotice());
  EXPECT_EQ(run.questPos(), 2);
  // Unlike the first help, this one is opened by a right answer while the stopwatch of question 2
  // already runs: 10 s of reading and 1 s of answering give the 11 expected below.
  clock.advanceSeconds(10);  // reading this help counts
  run.readyPressed();
  // The case of the letters does not matter: this matches the right answer, which is written with
  // only its first letter in upper case.
  type(QStringLiteral("ВОЛГА"));
  pressAfter(1);
  run.readyPressed();
  choose(1);
  pressAfter(1);
  ASSERT_EQ(run.state(), RunState::Finished);
  EXPECT_EQ(run.correctCount(), 3);
  // Four presses for three questions: question 1 took two, the others one each. The grade still
  // counts questions, so 3 of 3 gives a 5 in spite of the wrong try.
  EXPECT_EQ(run.pressCount(), 4);
  EXPECT_EQ(run.results()[0].tries, 2);
  EXPECT_EQ(run.results()[0].seconds, 6) << "the time runs across the wrong tries";
  EXPECT_EQ(run.results()[1].seconds, 11);
  EXPECT_EQ(run.grade(), 5);
}

TEST_F(Run, ModeThreeRepeatPassAsksOnlyTheWrongQuestions) {
  // Pass 1: question 1 wrong, 2 and 3 right.
  run.newRun();
  // The last argument marks a repeat pass that opens the help. It is false for the first pass, and
  // the later calls in this test pass true without another newRun(), because the marks of the
  // earlier pass decide which questions are asked.
  run.startPass(three(), Regim::Analysis, false);
  ASSERT_EQ(run.state(), RunState::Answering) << "no help in the first pass";
  choose(1);
  run.answerPressed();
  type(QStringLiteral("волга"));
  run.answerPressed();
  choose(1);
  run.answerPressed();
  ASSERT_EQ(run.state(), RunState::Finished);
  EXPECT_EQ(run.correctCount(), 2);
  EXPECT_EQ(run.grade(), 3) << "2 of 3 is 67 percent";

  // Pass 2 with help: only question 1 is asked; 2 and 3 are counted once each.
  run.startPass(three(), Regim::Analysis, true);
  ASSERT_EQ(run.state(), RunState::WaitingForReady);
  EXPECT_EQ(run.questPos(), 1);
  run.readyPressed();
  choose(3);  // wrong again
  run.answerPressed();
  ASSERT_EQ(run.state(), RunState::Finished) << "the pass ends after the one question";
  // Questions 2 and 3 are counted as right when they are skipped, and the wrong answer to question
  // 1 adds nothing, so the count stays at 2.
  EXPECT_EQ(run.correctCount(), 2);
  // The press counter starts again with each pass; the three presses of pass 1 are not in it.
  EXPECT_EQ(run.pressCount(), 1);
  EXPECT_EQ(run.results()[1].tries, 1) << "skipped questions keep their earlier outcome";
  EXPECT_TRUE(run.results()[1].correct);

  // Pass 3: right at last.
  run.startPass(three(), Regim::Analysis, true);
  run.readyPressed();
  choose(2);
  run.answerPressed();
  ASSERT_EQ(run.state(), RunState::Finished);
  EXPECT_EQ(run.correctCount(), 3);
  EXPECT_EQ(run.grade(), 5);
}

// The rows a finished pass gives to record: counters, mode, one line per position; a position
// skipped in a repeat pass repeats its first outcome.
TEST_F(Run, AttemptOfEachPassOfAModeThreeRun) {
  run.newRun();
  run.startPass(three(), Regim::Analysis, false);
  choose(1);  // wrong
  pressAfter(4);
  type(QStringLiteral("ВОЛГА"));
  pressAfter(6);
  choose(1);
  // Cut to 2 seconds in the attempt's line, as with the stopwatch results.
  pressAfter(2.5);
  ASSERT_EQ(run.state(), RunState::Finished);
  const xbase::Date day{2024, 5, 20};
  pupil::Attempt first = run.attempt(42, 9, day);
  EXPECT_EQ(first.pupilId, 42);
  EXPECT_EQ(first.temaId, 9);
  EXPECT_EQ(first.date, day);
  EXPECT_EQ(first.grade, 3);
  // nt counts right questions and nf wrong ones, so together they make the three positions; kp
  // counts presses.
  EXPECT_EQ(first.nt, 2);
  EXPECT_EQ(first.nf, 1);
  EXPECT_EQ(first.kp, 3);
  EXPECT_EQ(first.regim, 3);
  ASSERT_EQ(first.lines.size(), 3u);
  EXPECT_EQ(first.lines[0].questNo, 11);
  EXPECT_FALSE(first.lines[0].correct);
  EXPECT_EQ(first.lines[0].chosenNo, std::optional<int>(1));
  EXPECT_EQ(first.lines[0].seconds, 4);
  EXPECT_EQ(first.lines[1].questNo, 12);
  EXPECT_TRUE(first.lines[1].correct);
  EXPECT_EQ(first.lines[1].chosenNo, std::nullopt);
  // The text is recorded as the pupil typed it, although the comparison ignores case.
  EXPECT_EQ(first.lines[1].typed, "ВОЛГА");
  EXPECT_EQ(first.lines[1].seconds, 6);
  EXPECT_EQ(first.lines[2].seconds, 2);
  EXPECT_TRUE(run.laterPassesOpenHelp());
  EXPECT_TRUE(run.anotherPassDue());

  run.startPass(three(), Regim::Analysis, true);
  run.readyPressed();
  choose(2);
  pressAfter(30);
  ASSERT_EQ(run.state(), RunState::Finished);
  pupil::Attempt second = run.attempt(42, 9, day);
  // One question answered now and two carried over as right make 3, while kp is 1 because only the
  // one question was pressed.
  EXPECT_EQ(second.nt, 3);
  EXPECT_EQ(second.nf, 0);
  EXPECT_EQ(second.kp, 1);
  EXPECT_EQ(second.grade, 5);
  ASSERT_EQ(second.lines.size(), 3u);
  EXPECT_TRUE(second.lines[0].correct);
  EXPECT_EQ(second.lines[0].chosenNo, std::optional<int>(2));
  EXPECT_EQ(second.lines[0].seconds, 30);
  for (size_t i : {size_t(1), size_t(2)}) {
    EXPECT_EQ(second.lines[i].questNo, first.lines[i].questNo);
    EXPECT_EQ(second.lines[i].correct, first.lines[i].correct);
    EXPECT_EQ(second.lines[i].typed, first.lines[i].typed);
    EXPECT_EQ(second.lines[i].seconds, first.lines[i].seconds);
  }
  EXPECT_FALSE(run.anotherPassDue()) << "every question is right now";
}

// Whether another pass follows a recorded one, by mode and by what the pass left wrong.
TEST_F(Run, AnotherPassOnlyInModeThreeWhileAQuestionIsWrong) {
  // The last two rows use stored mode values outside 1 to 3. They behave like mode 1 here: one
  // pass, whatever was wrong.
  struct Case {
    Regim regim;
    bool firstWrong;
    bool another;
  } cases[] = {
      {Regim::Testing, true, false},           {Regim::Testing, false, false},
      {Regim::Analysis, true, true},           {Regim::Analysis, false, false},
      {pupil::regimFromField(0), true, false}, {pupil::regimFromField(7), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << pupil::regimField(c.regim) << ", first "
                                    << (c.firstWrong ? "wrong" : "right"));
    std::vector<pupil::Question> qs{makeQuestion(1, {"a", "b"}, 1), makeQuestion(2, {"a"}, 1)};
    // The same run object serves each case, so the marks of the case before must be cleared first.
    run.newRun();
    run.startPass(qs, c.regim, false);
    for (int q = 0; q < 2; ++q) {
      // Only question 1 can be wrong. Question 2 has a single answer, which is the right one.
      choose(q == 0 && c.firstWrong ? 2 : 1);
      run.answerPressed();
    }
    ASSERT_EQ(run.state(), RunState::Finished);
    EXPECT_EQ(run.anotherPassDue(), c.another);
    // This depends on the mode alone, while anotherPassDue() also looks at what was left wrong.
    EXPECT_EQ(run.laterPassesOpenHelp(), c.regim == Regim::Analysis);
    EXPECT_EQ(run.attempt(1, 1, {}).regim, pupil::regimField(c.regim)) << "the mode as stored";
  }
}

TEST_F(Run, ModeThreeSkipsAtTheStartAndInTheMiddle) {
  std::vector<pupil::Question> qs;
  for (int i = 1; i <= 5; ++i) qs.push_back(makeQuestion(i, {"a", "b"}, 1));
  run.newRun();
  run.startPass(qs, Regim::Analysis, false);
  // Right: 1, 2, 4. Wrong: 3, 5.
  for (int i = 1; i <= 5; ++i) {
    choose(i == 3 || i == 5 ? 2 : 1);
    run.answerPressed();
  }
  ASSERT_EQ(run.correctCount(), 3);
  run.startPass(qs, Regim::Analysis, true);
  EXPECT_EQ(run.questPos(), 3) << "1 and 2 skipped at the start";
  // Only the two questions already skipped are counted. Question 4 was right too, but it enters
  // the count when the run reaches it: after question 3 the count goes from 2 to 4.
  EXPECT_EQ(run.correctCount(), 2);
  run.readyPressed();
  choose(1);
  run.answerPressed();
  ASSERT_EQ(run.state(), RunState::WaitingForReady);
  EXPECT_EQ(run.questPos(), 5) << "4 skipped";
  EXPECT_EQ(run.correctCount(), 4);
  run.readyPressed();
  choose(1);
  run.answerPressed();
  EXPECT_EQ(run.state(), RunState::Finished);
  EXPECT_EQ(run.correctCount(), 5);
}

TEST_F(Run, NewRunClearsTheMarksOfTheLastPupil) {
  run.newRun();
  run.startPass(three(), Regim::Analysis, false);
  choose(2);
  run.answerPressed();
  // Called in the middle of a pass, with question 1 marked right. The next pupil's pass must begin
  // at question 1 with nothing counted.
  run.newRun();
  run.startPass(three(), Regim::Analysis, false);
  EXPECT_EQ(run.questPos(), 1);
  EXPECT_EQ(run.correctCount(), 0);
}

// A question without listed answers and without a typed answer cannot be got wrong: a press with
// nothing chosen counts as right, so the pupil is not stuck on it.
TEST_F(Run, AQuestionWithNothingToAnswerOffersDalsheAtOnce) {
  std::vector<pupil::Question> qs{makeQuestion(1, {"a"}, 1), makeQuestion(2, {}, 0)};
  run.startPass(qs, Regim::Testing, false);
  choose(1);
  run.answerPressed();
  ASSERT_EQ(run.questPos(), 2);
  EXPECT_FALSE(run.choicesVisible());
  EXPECT_FALSE(run.typedVisible());
  EXPECT_TRUE(run.nextVisible());
  run.answerPressed();
  EXPECT_EQ(run.state(), RunState::Finished);
  EXPECT_EQ(run.correctCount(), 2);
}

// An empty list ends in a state of its own rather than in Finished, so a caller can tell it from a
// pass that has results and a grade.
TEST_F(Run, ATopicWithoutQuestionsHasNothingToGrade) {
  run.startPass({}, Regim::Testing, false);
  EXPECT_EQ(run.state(), RunState::NoQuestions);
  EXPECT_FALSE(run.countdownRunning());
}

TEST_F(Run, MoreThanAHundredQuestions) {
  std::vector<pupil::Question> qs;
  for (int i = 1; i <= 150; ++i) qs.push_back(makeQuestion(i, {"a", "b"}, 2));
  run.startPass(qs, Regim::Testing, false);
  for (int i = 1; i <= 150; ++i) {
    ASSERT_EQ(run.questPos(), i);
    // The first 135 are answered right and the last 15 wrong.
    choose(i <= 135 ? 2 : 1);
    run.answerPressed();
  }
  ASSERT_EQ(run.state(), RunState::Finished);
  ASSERT_EQ(run.results().size(), 150u);
  EXPECT_EQ(run.results()[149].questNo, 150);
  EXPECT_EQ(run.correctCount(), 135);
  EXPECT_EQ(run.grade(), 5) << "135 of 150 is 90 percent";
}

TEST_F(Run, StopwatchIsMonotonicAcrossMidnightAndCappedAt255) {
  std::vector<pupil::Question> qs{makeQuestion(1, {"a"}, 1), makeQuestion(2, {"a"}, 1),
                                  makeQuestion(3, {"a"}, 1)};
  // A day has 86400000 ms, so the time of day starts 20 s before midnight. After 45 s it reads
  // 00:00:25, and a difference of times of day would be negative; the result must still be 45.
  clock.timeOfDay = 86400000 - 20000;  // 23:59:40
  run.startPass(qs, Regim::Analysis, false);
  choose(1);
  pressAfter(45);  // the wall clock went past midnight meanwhile
  choose(1);
  // Longer than the cap, so 255 is stored instead of 300. The 255.9 further down reaches the same
  // value by dropping the fraction.
  pressAfter(300);
  choose(1);
  pressAfter(255.9);
  EXPECT_EQ(run.results()[0].seconds, 45);
  EXPECT_EQ(run.results()[1].seconds, 255);
  EXPECT_EQ(run.results()[2].seconds, 255);
}

TEST_F(Run, OtherModeValuesHaveNoCountdownNoHelpOnePass) {
  run.startPass(three(), pupil::regimFromField(7), false);
  EXPECT_EQ(run.state(), RunState::Answering);
  EXPECT_FALSE(run.countdownRunning());
  // A wrong answer neither opens the help nor repeats the question in such a mode; the run goes
  // straight on to question 2.
  choose(1);
  run.answerPressed();
  EXPECT_EQ(run.state(), RunState::Answering);
  EXPECT_EQ(run.questPos(), 2);
}

// Grades of whole passes at the borders of the scale: right answers out of questions put.
TEST_F(Run, GradeOfAPassAtTheBorders) {
  // The pairs lie close to the borders: 13 of 40 is 32.5 percent and gives 1, while 1 of 3 is 33.3
  // percent and gives 2. In the same way 7 of 8 (87.5 percent) gives 4 and 9 of 10 (90 percent)
  // gives 5.
  struct Case {
    int right, total, grade;
  } cases[] = {{1, 3, 2},  {2, 3, 3}, {5, 8, 3},   {3, 8, 2},
               {9, 10, 5}, {0, 4, 1}, {13, 40, 1}, {7, 8, 4}};
  for (const Case& c : cases) {
    std::vector<pupil::Question> qs;
    for (int i = 0; i < c.total; ++i) qs.push_back(makeQuestion(i + 1, {"a", "b"}, 1));
    // No newRun() is needed between the cases: in mode 1 a new pass starts its counters again and
    // asks every question.
    run.startPass(qs, Regim::Testing, false);
    for (int i = 0; i < c.total; ++i) {
      choose(i < c.right ? 1 : 2);
      run.answerPressed();
    }
    ASSERT_EQ(run.state(), RunState::Finished);
    EXPECT_EQ(run.correctCount(), c.right);
    EXPECT_EQ(run.grade(), c.grade) << c.right << " of " << c.total;
  }
}

}  // namespace
