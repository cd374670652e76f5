// Attempts kept on this machine because the database would not take them (the share busy past
// the bounded wait, or away), until they are recorded.
//
// Each kept attempt is one JSON file in the folder (the client's data folder of the user,
// QStandardPaths::AppDataLocation): the database directory it belongs to, the attempt with all
// its answer lines, and how far its recording got (RecordingProgress). A file is written whole
// or not at all, so a crash while keeping leaves no half attempt.
//
// recordAll() records every kept attempt into its own database directory through
// AttemptRecorder, so under the usual key lock and without writing a row twice, and removes a
// file once its attempt is wholly recorded. A file that cannot be recorded now stays for the
// next time; one that cannot be read is left alone and counted. A lock file in the folder keeps
// two clients of one user from recording the same file at once (a lock left by a program that
// died is taken over).
//
// Not safe for concurrent use from several threads of one program.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "pupil/logic/attempt_recorder.h"

namespace pupil {

class PendingAttempts {
 public:
  explicit PendingAttempts(QString folder) : folder_(std::move(folder)) {}
  const QString& folder() const { return folder_; }

  // Keeps the attempt of dbDir with its progress; the folder is made when missing. Returns the
  // file's path. Throws xbase::Error naming the file when it cannot be written.
  QString keep(const QString& dbDir, const Attempt& attempt, const RecordingProgress& progress);

  // The kept attempts' files, oldest first.
  QStringList files() const;

  struct Outcome {
    int recorded = 0;       // attempts recorded and their files removed
    int left = 0;           // files still kept (not recordable now, or not readable)
    std::string lastError;  // the engine's message of the last failure
  };
  // Records every kept attempt. Returns at once, recording nothing, while another program holds
  // the folder's lock.
  Outcome recordAll();

 private:
  QString folder_;
};

}  // namespace pupil
