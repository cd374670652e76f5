// Recording of one attempt: the attempt row in "answer.dbf" and one answer line per question in
// "koment.DBF".
//
// Key: one more than the largest key among the answer lines' "idkom" and the attempts' "idans"
// (an attempt whose lines were never written still holds its key), both read from their index
// tags. The header lock of the answer-line table is held from reading the largest key to the
// last line appended, so two clients that finish at once never take the same key, and the lines
// of one attempt are never interleaved with another's.
//
// write() throws xbase::Error with the engine's message when a row cannot be written. The
// recorder remembers what it has written, and for the row that failed, where the table ended
// before it; calling write() again goes on from there: a row whose append went through before
// the failure was reported is found and not written again, and whatever of it the index tags
// lack (an index write that failed after the count) is indexed then. So a retry never writes a
// row twice, and a row found stored is in every tag. The key is kept once the attempt row is
// stored; before that a retry takes the key afresh under the lock, since another client may have
// taken the old one meanwhile. The same holds across programs: progress() saved with the attempt
// and given to resume() of another recorder, later, goes on from there as well.
//
// Not safe for concurrent use from several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/xbase/record.h"

namespace xbase {
class Table;
}

namespace pupil {

struct AnswerLine {
  int questNo = 0;
  bool correct = false;
  std::optional<int> chosenNo;  // written only when 1 to 5
  std::string typed;            // UTF-8; the field keeps its first 15 characters
  int seconds = 0;
  int tries = 0;
};

struct Attempt {
  int64_t pupilId = 0;
  int64_t temaId = 0;
  int grade = 0;
  xbase::Date date;
  int nt = 0;  // counted right
  int nf = 0;  // not counted right
  int kp = 0;  // answers submitted
  int regim = 0;
  std::vector<AnswerLine> lines;
};

// How far the recording of one attempt got.
struct RecordingProgress {
  std::optional<int64_t> key;  // taken with the first row written
  int written = 0;             // rows written, the attempt row counting as one
  // For the row whose append failed: the record count of its table before the append.
  std::optional<uint32_t> uncertainFrom;
};

class AttemptRecorder {
 public:
  AttemptRecorder();
  ~AttemptRecorder();

  // Opens "answer.dbf" and "koment.DBF" of the directory, shared. Throws xbase::Error.
  void open(const std::string& dir);
  void close();
  bool isOpen() const;

  // A new attempt to write; forgets the progress of the previous one.
  void begin(Attempt attempt);
  // An attempt of which progress was written already (by this program or an earlier run).
  void resume(Attempt attempt, RecordingProgress progress);
  RecordingProgress progress() const { return {key_, written_, uncertainFrom_}; }
  const Attempt& attempt() const { return attempt_; }
  // Writes what is not yet written. REQUIRES: open, begin() called. Returns the attempt key.
  int64_t write();
  bool done() const { return written_ == totalRows(); }
  // Rows of the current attempt written so far (the attempt row counts as one).
  int rowsWritten() const { return written_; }
  std::optional<int64_t> key() const { return key_; }

  // For tests: called before and after each append (row 0 is the attempt row, 1.. the lines);
  // an exception thrown here is treated as that append's failure.
  std::function<void(int row, bool appended)> faultHook;

 private:
  int totalRows() const { return 1 + static_cast<int>(attempt_.lines.size()); }
  xbase::Record makeRow(int row) const;
  void appendOnce(xbase::Table& table, int row);
  // Whether row was stored after uncertainFrom_ (then indexed whole). REQUIRES: key_ and
  // uncertainFrom_ set.
  bool storedAlready(xbase::Table& table, int row) const;

  std::unique_ptr<xbase::Table> answer_, koment_;
  Attempt attempt_;
  std::optional<int64_t> key_;
  int written_ = 0;
  // The row whose append failed: the table's record count before it, to look for it on retry.
  std::optional<uint32_t> uncertainFrom_;
};

}  // namespace pupil
