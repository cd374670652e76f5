// The test run: the questions of one topic put to one pupil, pass after pass, as a state
// machine fed with the events of the test form.
//
// A test run starts with newRun() (a pupil confirmed) and consists of passes; each pass is
// started by startPass() with the topic's questions in stored order and ends in Finished, after
// which the caller records the attempt (grade(), results(), the counters). In test mode 3 the
// caller starts further passes, which skip the questions answered right in an earlier pass.
//
// Modes (Regim): Testing a 60-second countdown per question; Training the help document before
// every question and after every wrong try, the same question until it is right; Analysis help
// documents in the passes after the first (repeatPass), and another pass after each recorded
// one while a question is still unanswered (anotherPassDue()). Any other value: none of these.
//
// When a pass is Finished, attempt() gives the rows to record (the attempt and one answer line
// per position), so the window only hands them to the recorder.
//
// The window shows the state (question, item texts, what is visible, seconds left) and forwards
// the events. When state() is WaitingForReady the window minimises itself, opens helpPath() (and
// first shows "Ответ неверный." when takeWrongNotice() says so), shows the ready window and calls
// readyPressed(). presentCount() grows each time a question's answers are filled in, so the
// window knows when to reset its inputs and move the focus.
//
// Times come from the injected clock's monotonic milliseconds, whole seconds, at most 255. The
// per-position results grow with the topic, so any number of questions works.
//
// A pass can also be continued where a run that was stopped (a crash) left it: continuePass()
// puts back the position, the results, the counts, the order in which the current question's
// answers were shown and the seconds its countdown had left, so the run goes on as if it had
// never stopped (the results' correct marks are the caller's, graded against the questions).
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "pupil/logic/attempt_recorder.h"
#include "pupil/logic/question.h"
#include "pupil/logic/regim.h"

namespace pupil {

class Clock;
class Random;

// The outcome of the question at one position; it becomes one answer line.
struct TQuestResult {
  int questNo = 0;
  int tries = 0;
  std::optional<int> chosenNo;
  int seconds = 0;
  bool correct = false;
  QString typedAnswer;
  bool answered = false;  // the outcome above was given (in this pass or an earlier one)
};

// The order in which one position's answers were shown: order[i] is the radio item of answer
// i + 1, for the first count answers; count 0 while the position has not been shown in this pass.
struct ShownOrder {
  int count = 0;
  std::array<int, 5> order{0, 1, 2, 3, 4};
};

enum class RunState {
  Idle,             // no pass going on
  Answering,        // a question is open
  WaitingForReady,  // the help document is open; the pupil is to press "Я готов!"
  Finished,         // the pass is over: record it
  NoQuestions,      // the topic has no questions: nothing to record
};

inline constexpr int kSecondsPerQuestion = 60;
inline constexpr int kMaxSeconds = 255;

class QuizRun {
 public:
  QuizRun(Clock& clock, Random& random) : clock_(clock), random_(random) {}

  // A pupil was confirmed: clears the answered-right (and answered) marks of every position.
  void newRun();
  // Starts a pass. With help due for the first question the state is WaitingForReady, else
  // Answering; an empty list gives NoQuestions; a list whose every question is already marked
  // right (mode 3) gives Finished at once.
  void startPass(std::vector<Question> questions, Regim regim, bool repeatPass);

  // Where a stopped pass stood.
  struct Continued {
    std::vector<TQuestResult> results;  // one per question, correct marks as graded afresh
    std::vector<ShownOrder> shown;      // one per question (missing ones: not shown)
    int pos = 1;                        // 1-based, the question being asked
    int pressCount = 0;
    int secondsLeft = kSecondsPerQuestion;
    int64_t spentMs = 0;    // on the current question before the stop
    bool finished = false;  // every question dealt with: the pass is Finished, to record
  };
  // Continues a pass: the state startPass() and the events would have reached. correctCount is
  // the positions before pos marked correct (all of them when finished). The current question
  // shows its answers in the order they were shown (or a fresh one if they were not), keeps its
  // tries, and its stopwatch and countdown go on from spentMs and secondsLeft; in a mode with
  // help its help document comes first. REQUIRES: questions not empty, 1 <= pos <= their number.
  void continuePass(std::vector<Question> questions, Regim regim, bool repeatPass,
                    const Continued& c);

  // --- Events (ignored in states where they mean nothing) ---
  // A click on radio item 0 to 5: selects it and shows "Дальше".
  void choiceClicked(int item);
  void setTypedText(const QString& text) { typed_ = text; }
  // Enter released in the typed-answer box: shows "Дальше".
  void enterReleased();
  // "Дальше" pressed.
  void answerPressed();
  // One second of the countdown (mode 1).
  void tick();
  // "Я готов!" pressed.
  void readyPressed();
  // The test form closed: nothing of the run is kept for recording.
  void abandon();

  // --- State ---
  RunState state() const { return state_; }
  Regim regim() const { return regim_; }
  bool repeatPass() const { return repeatPass_; }
  int questPos() const { return pos_ + 1; }  // 1-based
  int questCount() const { return static_cast<int>(questions_.size()); }
  int correctCount() const { return correctCount_; }
  int pressCount() const { return pressCount_; }
  int secondsLeft() const { return secondsLeft_; }
  bool countdownRunning() const {
    return regim_ == Regim::Testing && state_ == RunState::Answering;
  }
  // REQUIRES: a question is current (Answering or WaitingForReady).
  const Question& current() const { return questions_[pos_]; }
  // REQUIRES: i < questCount().
  const Question& questionAt(size_t i) const { return questions_[i]; }
  QString caption() const { return QStringLiteral("Вопрос: ") + QString::number(questPos()); }
  const std::array<QString, kItemCount>& itemTexts() const { return items_; }
  const std::array<int, 5>& choicePos() const { return choicePos_; }
  // The order each position's answers were shown in during this pass.
  const std::vector<ShownOrder>& shownOrders() const { return shown_; }
  // Time on the current question so far (0 while its stopwatch waits for "Я готов!").
  int64_t spentMs() const;
  int shownChoices() const { return shownChoiceCount_; }
  int selectedItem() const { return selected_; }
  const QString& typedText() const { return typed_; }
  bool choicesVisible() const { return current().hasChoicePart(); }
  bool typedVisible() const { return current().hasTypedPart(); }
  bool nextVisible() const { return nextVisible_; }
  int presentCount() const { return presentCount_; }
  // The help document of the current question.
  const QString& helpPath() const { return current().ssilka; }
  // True once after a wrong try in mode 2 (the message is to be shown before the help).
  bool takeWrongNotice() {
    bool w = wrongNotice_;
    wrongNotice_ = false;
    return w;
  }
  // One result per position of the pass's questions.
  const std::vector<TQuestResult>& results() const { return results_; }
  // The grade of the pass. REQUIRES: questCount() > 0.
  int grade() const;

  // --- After a Finished pass ---
  // The attempt to record: the pupil's and topic's keys and the day as given, the grade, the
  // counters and the mode of the pass, and one answer line per position in position order (a
  // position skipped in a repeat pass repeats its earlier outcome). REQUIRES: Finished.
  Attempt attempt(int64_t pupilId, int64_t temaId, xbase::Date day) const;
  // Recording this pass makes the later passes of the run open help documents (Analysis).
  bool laterPassesOpenHelp() const { return regim_ == Regim::Analysis; }
  // Another pass is to follow the recorded one: Analysis with a question not yet answered right.
  bool anotherPassDue() const { return regim_ == Regim::Analysis && correctCount_ < questCount(); }

 private:
  bool helpMode() const { return regim_ == Regim::Training || repeatPass_; }
  void presentHead();   // "Дальше" hidden, tries reset, caption
  void presentItems();  // shuffle and fill the items, nothing selected
  void answer();
  void advance();
  void finish() { state_ = RunState::Finished; }

  Clock& clock_;
  Random& random_;
  RunState state_ = RunState::Idle;
  Regim regim_ = Regim::Testing;
  bool repeatPass_ = false;
  std::vector<Question> questions_;
  std::vector<TQuestResult> results_;
  std::vector<ShownOrder> shown_;
  int pos_ = 0;
  int correctCount_ = 0;
  int pressCount_ = 0;
  int secondsLeft_ = kSecondsPerQuestion;
  int64_t questStart_ = 0;
  bool startStopwatchOnReady_ = false;
  bool presentOnReady_ = false;
  bool wrongNotice_ = false;
  int shownChoiceCount_ = 1;  // answers offered on the current question (CountChoices)
  std::array<int, 5> choicePos_{0, 1, 2, 3, 4};
  std::array<QString, kItemCount> items_;
  int selected_ = -1;
  QString typed_;
  bool nextVisible_ = false;
  int presentCount_ = 0;
};

}  // namespace pupil
