// The recording of a finished pass, as the test form does it, with both ways a recording that
// was stopped (the program killed between the attempt row and its last line) is completed: the
// attempt kept on this machine from its key on (RecordingGuard, recorded at the next start by
// PendingAttempts::recordAll), and the progress file in the recording state (RunKeeper, when the
// pupil confirms their name again, on this machine or another).
//
// One attempt has one record of the key it is being written under: the kept file while there is
// one. A continued recording first looks for the kept file of the same attempt (same database,
// pupil, topic and answers) and, found, records that one under its key, as recordAll would, the
// folder's lock held; only without one is the attempt looked for in the tables after the counts
// the progress file gives (attemptStarted). So neither way writes an attempt or a line the other
// one wrote, and a kept file never outlives the attempt it holds.
//
// Use: construct when the pass is Finished (the progress file then says so), open the recorder
// (the caller bounds and retries that), write() until it succeeds or the pupil gives up, then
// recorded() or keepForLater(). Not safe for concurrent use.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "pupil/logic/attempt_recorder.h"
#include "pupil/logic/pending_attempts.h"

class QLockFile;

namespace xbase {
struct Date;
}

namespace pupil {

class RunKeeper;
class QuizRun;
struct ClientState;

// How long a continued recording waits for the kept attempts' lock while another program of
// this user records them.
inline constexpr int kKeptLockWaitMs = 10000;

class PassRecording {
 public:
  // Tells the keeper the pass is being recorded and begins the attempt of run (Finished) on
  // today's date in recorder.
  PassRecording(PendingAttempts& pending, RunKeeper& keeper, AttemptRecorder& recorder,
                const QuizRun& run, const ClientState& st, const xbase::Date& today);
  ~PassRecording();
  PassRecording(const PassRecording&) = delete;
  PassRecording& operator=(const PassRecording&) = delete;

  // Writes what of the attempt is not yet written; at the first call a continued recording is
  // resumed first. Returns the attempt key. REQUIRES: the recorder open. Throws xbase::Error
  // with the engine's message; calling again goes on from there.
  int64_t write();
  // The pass is recorded: the progress file moves on (another pass due) or is removed.
  void recorded(bool more);
  // The pupil gave up for now: the attempt is kept on this machine for the next start and the
  // progress file removed. Throws xbase::Error naming the file.
  void keepForLater();

  // The attempt being recorded: the kept one when the recording was handed to its file.
  const Attempt& attempt() const { return recorder_.attempt(); }
  // The kept file the recording was handed to, or empty.
  const QString& keptFile() const { return keptFile_; }

 private:
  // The first write of a continued recording: the kept file of the attempt, else the tables.
  void resumeContinued();

  PendingAttempts& pending_;
  RunKeeper& keeper_;
  AttemptRecorder& recorder_;
  const ClientState& st_;
  Attempt attempt_;
  std::optional<RecordingGuard> guard_;
  bool resumeLooked_ = false;
  // Held from the moment the recording is handed to a kept file: no recordAll() of another
  // program records that file while this one may still write its rows.
  std::unique_ptr<QLockFile> keptLock_;
  QString keptFile_;
};

}  // namespace pupil
