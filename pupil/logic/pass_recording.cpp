#include "pupil/logic/pass_recording.h"

#include <QLockFile>

#include "pupil/logic/client_session.h"
#include "pupil/logic/quiz_run.h"
#include "pupil/logic/run_progress.h"

namespace pupil {

PassRecording::PassRecording(PendingAttempts& pending, RunKeeper& keeper, AttemptRecorder& recorder,
                             const QuizRun& run, const ClientState& st, const xbase::Date& today)
    : pending_(pending),
      keeper_(keeper),
      recorder_(recorder),
      st_(st),
      attempt_(run.attempt(st.pupilId, st.assignTema, today)) {
  keeper_.beforeRecording(run, st_);
  recorder_.begin(attempt_);
  // From its key on the attempt is kept on this machine too, until its last line is stored.
  guard_.emplace(pending_, recorder_, st_.dbDir);
}

PassRecording::~PassRecording() = default;

void PassRecording::resumeContinued() {
  if (!pending_.files().isEmpty()) {
    // The kept file, when there is one, knows the key; the lock keeps a starting client of this
    // user from recording it at the same time.
    keptLock_ = pending_.lock(kKeptLockWaitMs);
    if (!keptLock_) {
      throw xbase::Error(pending_.folder().toStdString(),
                         "сохранённые на этом компьютере попытки записывает другая программа");
    }
    if (std::optional<PendingAttempts::Kept> kept = pending_.keptOf(st_.dbDir, attempt_)) {
      recorder_.resume(kept->attempt, kept->progress);
      guard_.emplace(pending_, recorder_, st_.dbDir, kept->path);
      keptFile_ = kept->path;
      return;
    }
    keptLock_.reset();
  }
  // No kept file: the tables, after the counts the progress file gives.
  if (auto from = keeper_.recordingResume(attempt_, st_.dbDir.toStdString())) {
    recorder_.resume(attempt_, *from);
  }
}

int64_t PassRecording::write() {
  if (!resumeLooked_) {
    // A recording a crash stopped: what of it reached the tables is completed under its own
    // key, never written a second time.
    if (keeper_.continuesRecording()) resumeContinued();
    resumeLooked_ = true;
  }
  try {
    return guard_->write();
  } catch (const RefusedClaim& e) {
    if (keptFile_.isEmpty()) throw;
    // The kept file claims a row that is not its attempt's: set aside as at a start, and the
    // attempt looked for in the tables instead.
    PendingAttempts::Outcome outcome;  // the log line names the file and why
    pending_.setAside(keptFile_, QString::fromStdString(e.what()), outcome);
    keptFile_.clear();
    keptLock_.reset();
    recorder_.begin(attempt_);
    guard_.emplace(pending_, recorder_, st_.dbDir);
    if (auto from = keeper_.recordingResume(attempt_, st_.dbDir.toStdString())) {
      recorder_.resume(attempt_, *from);
    }
    return guard_->write();
  }
}

void PassRecording::recorded(bool more) { keeper_.recorded(st_, more); }

void PassRecording::keepForLater() {
  guard_->keep();
  keeper_.keptForLater(st_);
}

}  // namespace pupil
