// The progress file: one running test of one pupil and topic, kept by the pupil's client in the
// folder "progress" of the database directory so that the run can be continued after a crash
// (on the same machine or another), and read by the console's live view of the classroom.
//
// Format: a JSON object with "format": "kvestar-progress" and "version": kVersion, then the run
// (see RunProgress). Numbers too large for a JSON double (keys, times, record counts) are
// decimal text. A file is outside input: decode() refuses, with the reason, anything that is
// not a whole file of this format and version with every number in range, so a truncated,
// empty, foreign or newer file never becomes a run. A file of a newer version is left alone by
// every reader (a newer client may be using it).
//
// Files are named "<pupil>-<topic>.json" and written whole or not at all: a temporary file in
// the folder, flushed, then renamed over the old one (QSaveFile), so a reader sees the old file
// or the new one, never a part. Reading takes no lock of any kind.
//
// Nothing here is thread-safe beyond what its functions share: none of them keeps state.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace progress {

inline constexpr int kVersion = 1;
// Files larger than this are not read.
inline constexpr qint64 kMaxFileBytes = 1 << 20;
// A run has at most this many questions in its file.
inline constexpr int kMaxQuestions = 1000;
inline const QString kFolderName = QStringLiteral("progress");

// One position of the run: its question and the outcome of the last time it was answered.
struct Position {
  int questNo = 0;              // the question's "nquest"
  bool answered = false;        // answered in this pass or an earlier one
  std::optional<int> chosenNo;  // the chosen answer in the question's own numbering, 1 to 5
  QString typed;                // the typed text
  int seconds = 0;              // 0 to 255
  int tries = 0;
  bool correct = false;  // as the client graded it; a continuing client grades it afresh
  // The order the answers were shown in: shownOrder[i] is the radio item (0 to 4) of answer
  // i + 1, for the first shownCount answers; shownCount 0 when the question was not yet shown.
  int shownCount = 0;
  std::array<int, 5> shownOrder{0, 1, 2, 3, 4};
};

struct RunProgress {
  // The assignment the run belongs to and the pupil.
  int64_t pupilId = 0;
  QString fio;
  int64_t temaId = 0;
  QString temaName;
  int regim = 0;
  int64_t klassId = 0;
  // Who writes it: the machine's name and one identity per run (a run continued on another
  // machine gets a new one), and when (milliseconds since 1970, UTC).
  QString machine;
  QString runId;
  int64_t startedMs = 0;
  int64_t writtenMs = 0;
  int64_t lastAnswerMs = 0;  // the last answer given (0: none yet)
  // Another machine whose run of this pupil and topic wrote the file lately, and when.
  QString otherMachine;
  int64_t otherWrittenMs = 0;

  int pass = 1;  // 1 for the first pass; mode 3 counts its passes
  bool repeatPass = false;
  std::vector<Position> positions;  // the questions in the order they are put
  int pos = 1;                      // the current position, 1-based
  int correctCount = 0;
  int pressCount = 0;
  int secondsLeft = 60;  // of the current question's countdown
  int64_t spentMs = 0;   // on the current question so far

  // Every question of the pass answered: the attempt is being recorded. The two tables'
  // record counts before the recording began, so a continuing client can find what of it
  // reached the tables.
  bool recording = false;
  int grade = 0;
  uint32_t answerRowsBefore = 0;
  uint32_t komentRowsBefore = 0;

  int questCount() const { return static_cast<int>(positions.size()); }
};

QByteArray encode(const RunProgress& run);
// The run in bytes, or nullopt with the reason in why: not JSON, not this format, a newer
// version (*newer set), a field missing or out of range.
std::optional<RunProgress> decode(const QByteArray& bytes, QString* why, bool* newer = nullptr);

// "<pupil>-<topic>.json".
QString fileName(int64_t pupilId, int64_t temaId);

// The folder "progress" of a database directory (ending with a separator or not).
QString folderOf(const QString& dbDir);

// One file found in the folder.
struct FoundFile {
  QString path;
  RunProgress run;
};

// The progress folder of one database directory.
class ProgressFolder {
 public:
  explicit ProgressFolder(const QString& dbDir) : folder_(folderOf(dbDir)) {}
  const QString& path() const { return folder_; }
  QString filePath(int64_t pupilId, int64_t temaId) const;

  // Writes the run's file whole (temporary file, rename), making the folder when missing.
  // Returns false with the system's message in error when it cannot.
  bool save(const RunProgress& run, QString* error) const;

  enum class Read { Missing, Refused, Newer, Ok };
  // The file of a pupil and topic. Refused: unreadable, too large or not a valid file (why
  // says what); Newer: a file of a later version, to be left alone.
  Read load(int64_t pupilId, int64_t temaId, RunProgress& run, QString* why) const;
  // Removes the file of a pupil and topic; true when it is gone (or was never there).
  bool remove(int64_t pupilId, int64_t temaId, QString* error) const;
  // Removes the temporary files a writer of that file left when it was killed mid-write.
  void removeLeftovers(int64_t pupilId, int64_t temaId) const;

  // Every valid file of the folder, by name; files that are not (half-written temporary files,
  // foreign or damaged files, files of a newer version, a file whose name does not match its
  // pupil and topic) are skipped and named in skipped with the reason.
  std::vector<FoundFile> readAll(QStringList* skipped = nullptr) const;

 private:
  Read readFile(const QString& path, RunProgress& run, QString* why) const;
  QString folder_;
};

}  // namespace progress
