#include "pupil/logic/pass_recording.h"

#include "pupil/logic/client_session.h"
#include "pupil/logic/run_progress.h"
#include "pupil/logic/test_run.h"

namespace pupil {

PassRecording::PassRecording(PendingAttempts& pending, RunKeeper& keeper, AttemptRecorder& recorder,
                             const TestRun& run, const ClientState& st, const xbase::Date& today)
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

int64_t PassRecording::write() {
  if (!resumeLooked_) {
    // A recording a crash stopped: what of it reached the tables is completed under its own
    // key, never written a second time.
    if (auto from = keeper_.recordingResume(attempt_, st_.dbDir.toStdString())) {
      recorder_.resume(attempt_, *from);
    }
    resumeLooked_ = true;
  }
  return guard_->write();
}

void PassRecording::recorded(bool more) { keeper_.recorded(st_, more); }

void PassRecording::keepForLater() {
  guard_->keep();
  keeper_.keptForLater(st_);
}

}  // namespace pupil
