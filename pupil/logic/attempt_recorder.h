// Recording of one attempt: the attempt row in "answer.dbf" and one answer line per question in
// "koment.DBF".
//
// Key: one more than the largest key among the answer lines' "idkom" and the attempts' "idans"
// (an attempt whose lines were never written still holds its key), both read from their index
// tags (kdata::KeyAllocation). The append locks of both tables, the answer lines' first, are
// held from reading the largest key to the last line appended, so two clients that finish at once
// never take the same key, and the lines of one attempt are never interleaved with another's.
//
// Writing: the attempt row is one append to "answer.dbf", the lines one batch append to
// "koment.DBF" (Table::appendBulk: one write of the rows, one header write, one index write
// session for them and one for the last, whatever the number of lines).
//
// write() throws xbase::Error with the engine's message when a row cannot be written. The
// recorder remembers what it has written, and for the append that failed, where its table ended
// before it; calling write() again goes on from there: rows whose append went through before
// the failure was reported (a batch is counted whole or not at all) are found and not written
// again, and whatever of them the index tags lack (an index write that failed after the count)
// is indexed then. So a retry never writes a row twice, and a row found stored is in every tag. The
// key is kept once the attempt row is stored; before that a retry takes the key afresh under the
// lock, since another client may have taken the old one meanwhile. The same holds across programs:
// progress() saved with the attempt and given to resume() of another recorder, later, goes on from
// there as well.
//
// Resuming from progress kept elsewhere (resume(): a pending attempt, perhaps of a client that
// was killed) trusts nothing of it but the attempt: under the lock, the attempt row is looked for
// under the kept key by a scan, and must be byte for byte this attempt's (its pupil, topic, day
// and counts). Found, the answer lines under that key that are there already must be the first
// of this attempt's lines, and the rest are appended under the key. Not found: with a row
// counted written the claim is refused (RefusedClaim, nothing written); else, with the attempt
// table's count before the row kept (uncertainFrom, as keyTaken gives it), a row after it that is
// this attempt's in every field but the key, with lines that are the first of this attempt's,
// is the same attempt recorded by another client (the run continued from its progress file on
// another machine) and is completed under that row's key; otherwise the attempt was never stored
// and takes a fresh key. Found with lines under the key that are not this
// attempt's: when the key holds no more lines than this attempt has, the row and those lines
// are marked deleted (an attempt that cannot be completed under its key leaves no graded row
// without lines); the attempt is then recorded whole under a fresh key.
//
// Not safe for concurrent use from several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/xbase/error.h"
#include "shared/xbase/record.h"

namespace kdata {
class KeyAllocation;
}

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
  // For the append that failed (of the rows from `written` on): the record count of its table
  // before the append, or a smaller one.
  std::optional<uint32_t> uncertainFrom;
};

// Progress kept elsewhere that claims an attempt row which is not this attempt's.
class RefusedClaim : public xbase::Error {
 public:
  using xbase::Error::Error;
};

// The points of one append at which a test can make it fail.
enum class RecordStep {
  Before,       // nothing of the append written
  RowsWritten,  // its rows written, not counted
  Counted,      // its rows counted, not indexed
  After,        // stored and indexed, but the failure reported all the same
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

  // For tests: called at each step of each append, with the first row the append writes (0 the
  // attempt row, 1.. the lines); an exception thrown here is that append's failure at that step.
  std::function<void(int row, RecordStep step)> faultHook;

  // Called under the lock when a fresh key has been taken, before the attempt row is written,
  // with the progress to keep (the key, and the attempt table's count before the row), so that
  // the attempt can be completed under that key if this program dies before its last line. An
  // exception from it propagates and nothing is written.
  std::function<void(const RecordingProgress&)> keyTaken;

 private:
  int totalRows() const { return 1 + static_cast<int>(attempt_.lines.size()); }
  xbase::Record makeRow(int row) const;
  // Appends the rows first..end-1 to the table in one append. Sets uncertainFrom_ while it runs.
  void appendRows(xbase::Table& table, int first, int end);
  // How many of the rows first..end-1, from first on, were stored after uncertainFrom_ (then
  // indexed whole). REQUIRES: key_ and uncertainFrom_ set, keys holding both locks.
  int storedAlready(kdata::KeyAllocation& keys, xbase::Table& table, int first, int end) const;
  void step(RecordStep s) const;
  // The resume check described at the top. REQUIRES: key_ set, keys holding both locks.
  void reconcile(kdata::KeyAllocation& keys);

  std::unique_ptr<xbase::Table> answer_, koment_;
  // The fields written, looked up once at open().
  struct AnswerFields {
    int idans, pupil, tema, grade, date, nt, nf, kp, regim;
  } a_{};
  struct LineFields {
    int idkom, quest, correct, chosen, typed, seconds, tries;
  } k_{};
  Attempt attempt_;
  std::optional<int64_t> key_;
  int written_ = 0;
  // The append that failed: its table's record count before it, to look for its rows on retry.
  std::optional<uint32_t> uncertainFrom_;
  int appending_ = 0;     // the first row of the append running, for faultHook
  bool resumed_ = false;  // progress from resume() not yet checked against the tables
  int64_t keyAbove_ = 0;  // a key withdrawn by the resume check: the fresh key lies above it
};

}  // namespace pupil
