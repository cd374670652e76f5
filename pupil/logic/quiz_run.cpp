/*
 * Drives a pass as a cursor, pos_, over parallel vectors of questions, results and shown orders,
 * sized alike when the pass starts. Clicks and typed text are only stored; answer(), reached by a
 * press or by the countdown running out, grades them and then waits on the same question, advances
 * or finishes. When advance() meets a question with help due, readyPressed() stands between
 * presentHead() and presentItems(). results_ outlives the pass, which is how a later Analysis pass
 * knows what to skip, so newRun() has to come before another pupil's first pass.
 */
#include "pupil/logic/quiz_run.h"

#include <algorithm>

#include "pupil/logic/clock.h"
#include "shared/grading.h"

namespace pupil {

void QuizRun::newRun() {
  // The vector keeps its size, and startPass() resizes it without resetting existing entries. A
  // correct mark left set would make an Analysis pass skip that position for the next pupil.
  for (TQuestResult& r : results_) r.correct = r.answered = false;
}

void QuizRun::startPass(std::vector<Question> questions, Regim regim, bool repeatPass) {
  questions_ = std::move(questions);
  regim_ = regim;
  repeatPass_ = repeatPass;
  results_.resize(questions_.size());
  shown_.assign(questions_.size(), ShownOrder{});
  correctCount_ = 0;
  pressCount_ = 0;
  pos_ = 0;
  secondsLeft_ = kSecondsPerQuestion;
  wrongNotice_ = false;
  selected_ = -1;
  typed_.clear();
  if (questions_.empty()) {
    state_ = RunState::NoQuestions;
    return;
  }
  if (regim_ == Regim::Analysis) {
    // Positions right in an earlier pass are counted without being asked, so correctCount_ covers
    // the whole topic. With positions 1 and 2 of 5 right, the pass opens at position 3 with
    // correctCount_ at 2.
    while (results_[pos_].correct) {
      ++correctCount_;
      if (pos_ + 1 == questCount()) {
        finish();
        return;
      }
      ++pos_;
    }
  }
  presentHead();
  presentItems();
  if (helpMode()) {
    state_ = RunState::WaitingForReady;
    // The answers are already filled in here, so readyPressed() has only the stopwatch to start;
    // reading the first help document is not timed.
    startStopwatchOnReady_ = true;
    presentOnReady_ = false;
  } else {
    state_ = RunState::Answering;
    questStart_ = clock_.monotonicMs();
  }
}

void QuizRun::continuePass(std::vector<Question> questions, Regim regim, bool repeatPass,
                           const Continued& c) {
  questions_ = std::move(questions);
  regim_ = regim;
  repeatPass_ = repeatPass;
  results_ = c.results;
  results_.resize(questions_.size());
  shown_ = c.shown;
  shown_.resize(questions_.size());
  pos_ = std::clamp(c.pos, 1, questCount()) - 1;
  pressCount_ = c.pressCount;
  secondsLeft_ = std::clamp(c.secondsLeft, 1, kSecondsPerQuestion);
  wrongNotice_ = false;
  selected_ = -1;
  typed_.clear();
  correctCount_ = 0;
  // The current position is left out because answer() adds it, and later ones because advance()
  // adds those it skips. A pos of 3 gives pos_ 2, so positions 1 and 2 are counted.
  const int counted = c.finished ? questCount() : pos_;
  for (int j = 0; j < counted; ++j) correctCount_ += results_[j].correct ? 1 : 0;
  if (c.finished) {
    finish();
    return;
  }
  // The current question as it was: its tries kept, its answers in the order shown.
  nextVisible_ = false;
  // The start is moved back by the time already spent: at 50000 ms on the clock with 12000 spent,
  // questStart_ becomes 38000.
  questStart_ = clock_.monotonicMs() - std::max<int64_t>(c.spentMs, 0);
  startStopwatchOnReady_ = false;
  if (helpMode()) {
    state_ = RunState::WaitingForReady;
    presentOnReady_ = true;
    return;
  }
  presentItems();
  state_ = RunState::Answering;
}

int64_t QuizRun::spentMs() const {
  if (state_ != RunState::Answering && state_ != RunState::WaitingForReady) return 0;
  if (startStopwatchOnReady_) return 0;
  return std::max<int64_t>(clock_.monotonicMs() - questStart_, 0);
}

void QuizRun::presentHead() {
  nextVisible_ = false;
  // A wrong try in Training and continuePass() do not come through here, so tries goes on counting
  // in both.
  results_[pos_].tries = 0;
  shown_[pos_] = ShownOrder{};  // shuffled afresh each pass
}

void QuizRun::presentItems() {
  const Question& q = current();
  shownChoiceCount_ = countChoices(q);
  ShownOrder& shown = shown_[pos_];
  if (shown.count == shownChoiceCount_) {
    choicePos_ = shown.order;  // a continued run shows them as they were
  } else {
    choicePos_ = shuffleChoices(shownChoiceCount_, random_);
    shown = {shownChoiceCount_, choicePos_};
  }
  items_.fill(QString());
  // With choicePos_[0] equal to 3, the first answer's text lands on radio item 3.
  for (int i = 0; i < shownChoiceCount_; ++i) items_[choicePos_[i]] = q.answers[i];
  items_[kDontKnowItem] = kDontKnow;
  selected_ = -1;
  // With nothing to choose and nothing to type there is no other way to go on.
  if (!q.hasChoicePart() && !q.hasTypedPart()) nextVisible_ = true;
  ++presentCount_;
}

void QuizRun::choiceClicked(int item) {
  if (state_ != RunState::Answering || item < 0 || item >= kItemCount) return;
  selected_ = item;
  nextVisible_ = true;
}

void QuizRun::enterReleased() {
  if (state_ == RunState::Answering) nextVisible_ = true;
}

void QuizRun::answerPressed() {
  if (state_ == RunState::Answering) answer();
}

void QuizRun::tick() {
  if (!countdownRunning()) return;
  --secondsLeft_;
  // Running out of time takes the same path as a press: it raises pressCount_ and grades whatever
  // is selected and typed at that moment.
  if (secondsLeft_ <= 0) answer();
}

void QuizRun::answer() {
  secondsLeft_ = kSecondsPerQuestion;
  ++pressCount_;
  TQuestResult& r = results_[pos_];
  ++r.tries;
  const Question& q = current();
  if (isCorrect(q, choicePos_, shownChoiceCount_, selected_, typed_)) {
    ++correctCount_;
    r.correct = true;
  } else {
    r.correct = false;
    if (regim_ == Regim::Training) {
      // This leaves before the outcome is stored and before questStart_ moves, so the seconds
      // finally recorded span all the tries. With presentOnReady_ false the shuffled order, the
      // selection and the typed text stay as they are.
      wrongNotice_ = true;
      presentOnReady_ = false;
      startStopwatchOnReady_ = false;
      state_ = RunState::WaitingForReady;
      return;
    }
  }
  r.questNo = q.nquest;
  r.answered = true;
  r.chosenNo = chosenNumber(choicePos_, shownChoiceCount_, selected_);
  r.typedAnswer = typed_;
  const int64_t now = clock_.monotonicMs();
  // Rounded down and capped: 12900 ms gives 12, 300000 ms gives 255.
  r.seconds = static_cast<int>(std::clamp<int64_t>((now - questStart_) / 1000, 0, kMaxSeconds));
  // The next question is timed from here, so reading its help document counts in its seconds.
  questStart_ = now;
  typed_.clear();
  if (questPos() < questCount()) {
    advance();
  } else {
    finish();
  }
}

void QuizRun::advance() {
  ++pos_;
  if (regim_ == Regim::Analysis) {
    while (results_[pos_].correct) {
      ++correctCount_;
      // The last position is tested before stepping on, which keeps pos_ in range. If positions 4
      // and 5 of 5 are already right, answering 3 adds both to correctCount_ and ends the pass.
      if (questPos() == questCount()) {
        finish();
        return;
      }
      ++pos_;
    }
  }
  presentHead();
  if (helpMode()) {
    // The help document is read before the answers are filled in.
    state_ = RunState::WaitingForReady;
    presentOnReady_ = true;
    startStopwatchOnReady_ = false;
    return;
  }
  presentItems();
  state_ = RunState::Answering;
}

void QuizRun::readyPressed() {
  if (state_ != RunState::WaitingForReady) return;
  if (presentOnReady_) presentItems();
  if (startStopwatchOnReady_) questStart_ = clock_.monotonicMs();
  presentOnReady_ = false;
  startStopwatchOnReady_ = false;
  state_ = RunState::Answering;
}

// The event handlers that check the state ignore what comes after this; the results and counters
// themselves are not cleared.
void QuizRun::abandon() { state_ = RunState::Idle; }

int QuizRun::grade() const { return grading::grade(correctCount_, questCount()); }

Attempt QuizRun::attempt(int64_t pupilId, int64_t temaId, xbase::Date day) const {
  Attempt a;
  a.pupilId = pupilId;
  a.temaId = temaId;
  a.grade = grade();
  a.date = day;
  a.nt = correctCount_;
  a.nf = questCount() - correctCount_;
  a.kp = pressCount_;
  a.regim = regimField(regim_);
  a.lines.reserve(results_.size());
  for (const TQuestResult& r : results_) {
    a.lines.push_back(
        {r.questNo, r.correct, r.chosenNo, r.typedAnswer.toStdString(), r.seconds, r.tries});
  }
  return a;
}

}  // namespace pupil
