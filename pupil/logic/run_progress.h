// The running test kept in the progress folder of the database (shared/progress_file.h), so
// that a run stopped by a crash is continued where it stood, on this machine or another.
//
// RunKeeper is told of every event of the run: it writes the file at the start of a pass, after
// every answer (and every change of state), every kSaveTicks seconds (of the countdown in mode 1,
// of the form's second timer otherwise, help documents included), and
// before the attempt is recorded (with the tables' record counts, so a continuing client can
// find what of the attempt reached them); it removes the file when the run's last attempt is
// recorded or kept on this machine. When the share cannot be written the run goes on: the
// failure is written to the log (category "kvestar.progress") once, and its end once.
//
// When a pupil is confirmed, find() looks at their file for the assignment: a file of another
// assignment (another mode or class, or another topic and not written in the last two minutes),
// or whose topic lost or renumbered questions, is removed with a log line; a file
// written within kOtherMachineMs by another machine is to be asked about
// ("Этот ученик уже проходит тест на компьютере NAME. Продолжить здесь?"), another one is
// offered ("Продолжить тест с вопроса J из N?"), and one of a run whose attempt was being
// recorded is finished without asking. continuation() turns a file into the state of the test
// run, grading every answer afresh against the questions; attemptStarted() finds the attempt a
// killed recording left in the tables, so that it is completed under its own key, never
// written twice.
//
// Not safe for concurrent use from several threads.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "pupil/logic/attempt_recorder.h"
#include "pupil/logic/question.h"
#include "pupil/logic/quiz_run.h"
#include "shared/progress_file.h"

namespace pupil {

class Clock;
struct ClientState;

inline constexpr int kSaveTicks = 5;
// A file written this recently by another machine means the pupil may be sitting there.
inline constexpr int64_t kOtherMachineMs = 2 * 60 * 1000;

// "Продолжить тест с вопроса J из N?"
QString continueQuestionText(const progress::RunProgress& run);
// "Этот ученик уже проходит тест на компьютере NAME. Продолжить здесь?"
QString otherMachineQuestionText(const progress::RunProgress& run);

// Whether the answer given (the answer's number in the question's own numbering, the typed
// text) is right for the question as it now stands.
bool answerRight(const Question& q, std::optional<int> chosenNo, const QString& typed);

// The file's questions are the topic's: the same numbers in the same order.
bool fitsQuestions(const progress::RunProgress& run, const std::vector<Question>& questions);

// The state of the test run the file describes, every answered position graded afresh against
// questions. REQUIRES: the file fits the questions (same numbers in the same order).
QuizRun::Continued continuation(const progress::RunProgress& run,
                                const std::vector<Question>& questions);

// Where the recording of the file's attempt got, from the tables of dbDir: the attempt row
// among the rows appended after the recording began (the same pupil, topic, grade, counts and
// mode), with its lines to be looked for after komentRowsBefore; nullopt when no such row was
// stored, so the attempt is to be written afresh. Reads without a lock. Throws xbase::Error.
std::optional<RecordingProgress> attemptStarted(const std::string& dbDir,
                                                const progress::RunProgress& run,
                                                const Attempt& attempt);

class RunKeeper {
 public:
  RunKeeper(Clock& clock, QString machine) : clock_(clock), machine_(std::move(machine)) {}
  const QString& machine() const { return machine_; }

  enum class Found {
    None,          // nothing to continue: a fresh run
    Offer,         // ask "Продолжить тест с вопроса J из N?"
    OtherMachine,  // ask "Этот ученик уже проходит тест на компьютере NAME. Продолжить здесь?"
    Recording,     // every question answered: finish recording it without asking
  };
  // The confirmed pupil's file for the assignment of st, checked against the topic's questions;
  // run receives it (for the questions to ask).
  Found find(const ClientState& st, const std::vector<Question>& questions,
             progress::RunProgress& run);

  // A fresh run of the confirmed pupil ("Нет", or nothing to continue): removes their file
  // unless keepFile (it could not be checked; the run's first write replaces it).
  void startFresh(const ClientState& st, bool keepFile = false);
  // Continues the run of the file (of the database dbDir): the next pass to start is that run's.
  void adopt(const progress::RunProgress& run, const QString& dbDir);
  // The adopted run, once, for the test form starting its pass.
  std::optional<progress::RunProgress> takeAdopted();

  // After every event of the run (tick: a second passed, of the countdown in mode 1 or of the
  // form's own timer in the other modes). Writes the file when the run moved on, or every
  // kSaveTicks ticks, so the file is never older than that while the run goes (the console
  // takes a file two minutes old for a machine gone).
  void afterEvent(const QuizRun& run, const ClientState& st, bool tick);
  // The pass is Finished and is to be recorded into dbDir: the file says so, with the tables'
  // record counts. A continued recording keeps the counts it was given.
  void beforeRecording(const QuizRun& run, const ClientState& st);
  // What the recorder is to resume from for the pass being recorded, when it was continued
  // from a file in the recording state (see attemptStarted); throws xbase::Error.
  std::optional<RecordingProgress> recordingResume(const Attempt& attempt,
                                                   const std::string& dbDir) const;
  // The pass being recorded was continued from a file in the recording state.
  bool continuesRecording() const { return recordingFrom_.has_value(); }
  // The pass was recorded; another pass follows when more is true (the file stays until it
  // starts), else the run is over and the file removed.
  void recorded(const ClientState& st, bool more);
  // The attempt was kept on this machine (PendingAttempts), which records it later: the file
  // is removed.
  void keptForLater(const ClientState& st) { removeFile(st); }

  // For tests: the file was last written / could not be written.
  int saves() const { return saves_; }
  bool failing() const { return failing_; }

 private:
  progress::RunProgress snapshot(const QuizRun& run, const ClientState& st) const;
  void removeOtherTopics(const ClientState& st) const;
  void save(progress::RunProgress p, const ClientState& st);
  void removeFile(const ClientState& st);
  void newIdentity();

  Clock& clock_;
  QString machine_;
  QString runId_;
  int64_t startedMs_ = 0;
  int pass_ = 1;
  std::optional<progress::RunProgress> adopted_;
  std::optional<progress::RunProgress> recordingFrom_;  // a continued recording
  progress::RunProgress last_;                          // as last written
  bool haveLast_ = false;
  bool writeDue_ = false;  // adopted, not yet written by this client
  int ticks_ = 0;
  int saves_ = 0;
  bool failing_ = false;
};

}  // namespace pupil
