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
// next time. A lock file in the folder keeps two clients of one user from recording the same
// file at once (a lock left by a program that died is taken over).
//
// A kept file is outside input: it is read only up to kMaxFileBytes, and its attempt is taken
// only when every number is in range (keys and ids positive and within the fields, grade 1 to
// 5, a real date, mode 1 to 3, nt + nf lines, answers 1 to 5, seconds 0 to 255, progress within
// the attempt's rows) and its database directory is absolute; the attempt row it claims must be
// its own (AttemptRecorder::resume). A file that fails is set aside: renamed with the suffix
// kSetAsideSuffix, never recorded, and named in a log line (qWarning) and in the outcome.
//
// RecordingGuard keeps an attempt in such a file while it is being recorded, from its key on.
//
// Not safe for concurrent use from several threads of one program.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

#include "pupil/logic/attempt_recorder.h"

class QLockFile;

namespace pupil {

inline constexpr qint64 kMaxFileBytes = 1 << 20;
inline const QString kSetAsideSuffix = QStringLiteral(".refused");

class PendingAttempts {
 public:
  explicit PendingAttempts(QString folder) : folder_(std::move(folder)) {}
  const QString& folder() const { return folder_; }

  // Keeps the attempt of dbDir with its progress; the folder is made when missing. Returns the
  // file's path. Throws xbase::Error naming the file when it cannot be written.
  // With replacing, that file is written anew instead of a new one made.
  QString keep(const QString& dbDir, const Attempt& attempt, const RecordingProgress& progress,
               const QString& replacing = {});

  // The kept attempts' files, oldest first.
  QStringList files() const;

  struct Outcome {
    int recorded = 0;       // attempts recorded and their files removed
    int left = 0;           // files still kept (not recordable now)
    int setAside = 0;       // files refused and renamed
    std::string lastError;  // the engine's message of the last failure
  };
  // Records every kept attempt. Returns at once, recording nothing, while another program holds
  // the folder's lock.
  Outcome recordAll();

  // The folder's lock, which recordAll() holds while it records: taken within waitMs (a lock
  // left by a program that died is taken over), held while the result lives; nullptr when
  // another program held it all that time. The folder is made when missing.
  std::unique_ptr<QLockFile> lock(int waitMs) const;

  // One kept attempt as read from its file.
  struct Kept {
    QString path, dbDir;
    Attempt attempt;
    RecordingProgress progress;
  };
  // The kept file of the attempt of dbDir with the same pupil, topic, mode and answers (each
  // question's number, chosen answer, typed text, seconds and tries, in order): the same attempt
  // however it was graded or dated. Files that cannot be read or would be refused are passed
  // over (recordAll sets them aside). REQUIRES: the folder's lock held, so no other program
  // records the file meanwhile.
  std::optional<Kept> keptOf(const QString& dbDir, const Attempt& attempt) const;

  // Renames the refused file at path aside, with the log line.
  void setAside(const QString& path, const QString& why, Outcome& out);

 private:
  // Reads the kept file at path: true with k filled; false with why (the file is to be set
  // aside) or, when it could not be read now, with why empty and error set.
  bool read(const QString& path, Kept& k, QString& why, std::string& error) const;

  QString folder_;
};

// Records the attempt of a recorder with its kept file in step: from the moment the recorder
// takes the attempt's key (before the attempt row is written) until its last line is stored, the
// attempt is kept in a file of the pending folder, so that a program killed in between, or a
// write that failed, leaves the file, and recordAll() at the next start completes the attempt
// under its key. A file that cannot be written is named in a log line and the recording goes
// on without it. Sets recorder.keyTaken while it lives. Not safe for concurrent use.
class RecordingGuard {
 public:
  // file: the attempt's kept file when there is one already (recordAll), else empty.
  RecordingGuard(PendingAttempts& pending, AttemptRecorder& recorder, QString dbDir,
                 QString file = {});
  ~RecordingGuard();
  RecordingGuard(const RecordingGuard&) = delete;
  RecordingGuard& operator=(const RecordingGuard&) = delete;

  // recorder.write(): once the attempt is wholly recorded its file is removed. A failure brings
  // the file up to the recorder's progress and is rethrown. REQUIRES: the recorder open, its
  // attempt begun or resumed.
  int64_t write();
  // Keeps the attempt with the recorder's progress, for the next start (the pupil gave up for
  // now): its file, made or written anew. Throws xbase::Error naming the file.
  QString keep();
  const QString& file() const { return file_; }

 private:
  PendingAttempts& pending_;
  AttemptRecorder& recorder_;
  QString dbDir_, file_;
};

}  // namespace pupil
