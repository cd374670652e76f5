#include "pupil/logic/attempt_recorder.h"

#include <algorithm>

#include "shared/data/key_allocation.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"

namespace pupil {

AttemptRecorder::AttemptRecorder() = default;
AttemptRecorder::~AttemptRecorder() = default;

void AttemptRecorder::open(const std::string& dir) {
  if (isOpen()) return;
  auto answer = xbase::Table::open(dir, "answer.dbf");
  auto koment = xbase::Table::open(dir, "koment.DBF");
  for (auto* t : {answer.get(), koment.get()}) {
    t->appendHook = [this](xbase::Table::AppendStep s) {
      step(s == xbase::Table::AppendStep::RowsWritten ? RecordStep::RowsWritten
                                                      : RecordStep::Counted);
    };
  }
  const xbase::Table& a = *answer;
  a_ = {a.requireField("idans"),  a.requireField("id_pupil"), a.requireField("id_tema"),
        a.requireField("ocenka"), a.requireField("data"),     a.requireField("nt"),
        a.requireField("nf"),     a.requireField("kp"),       a.requireField("regim")};
  const xbase::Table& k = *koment;
  k_ = {k.requireField("idkom"),   k.requireField("id_quest"), k.requireField("answtrue"),
        k.requireField("nomansw"), k.requireField("stransw"),  k.requireField("time"),
        k.requireField("kp")};
  answer_ = std::move(answer);
  koment_ = std::move(koment);
}

void AttemptRecorder::close() {
  answer_.reset();
  koment_.reset();
}

bool AttemptRecorder::isOpen() const { return answer_ && koment_; }

void AttemptRecorder::begin(Attempt attempt) {
  attempt_ = std::move(attempt);
  key_.reset();
  written_ = 0;
  uncertainFrom_.reset();
  resumed_ = false;
  keyAbove_ = 0;
}

void AttemptRecorder::resume(Attempt attempt, RecordingProgress progress) {
  attempt_ = std::move(attempt);
  key_ = progress.key;
  written_ = std::clamp(progress.key ? progress.written : 0, 0, totalRows());
  uncertainFrom_ = progress.key ? progress.uncertainFrom : std::nullopt;
  resumed_ = progress.key.has_value();
  keyAbove_ = 0;
}

xbase::Record AttemptRecorder::makeRow(int row) const {
  if (row == 0) {
    xbase::Record r = answer_->blankRecord();
    r.setInteger(a_.idans, *key_);
    r.setInteger(a_.pupil, attempt_.pupilId);
    r.setInteger(a_.tema, attempt_.temaId);
    r.setInteger(a_.grade, attempt_.grade);
    r.setDate(a_.date, attempt_.date);
    r.setInteger(a_.nt, attempt_.nt);
    r.setInteger(a_.nf, attempt_.nf);
    r.setInteger(a_.kp, attempt_.kp);
    r.setInteger(a_.regim, attempt_.regim);
    return r;
  }
  const AnswerLine& line = attempt_.lines[row - 1];
  xbase::Record r = koment_->blankRecord();
  r.setInteger(k_.idkom, *key_);
  r.setInteger(k_.quest, line.questNo);
  r.setLogical(k_.correct, line.correct);
  if (line.chosenNo && *line.chosenNo >= 1 && *line.chosenNo <= 5) {
    r.setInteger(k_.chosen, *line.chosenNo);
  }
  r.setText(k_.typed, line.typed);  // cut to the field's 15 characters
  r.setInteger(k_.seconds, std::clamp(line.seconds, 0, 255));
  r.setInteger(k_.tries, line.tries);
  return r;
}

void AttemptRecorder::step(RecordStep s) const {
  if (faultHook) faultHook(appending_, s);
}

int AttemptRecorder::storedAlready(kdata::KeyAllocation& keys, xbase::Table& table, int first,
                                   int end) const {
  // Rows of this attempt carry its key, which no other client can hold, so equal bytes mean
  // ours. One append's rows are counted together and lie one after another.
  table.refresh();
  const xbase::Record head = makeRow(first);
  for (uint32_t n = *uncertainFrom_ + 1; n <= table.recordCount(); ++n) {
    xbase::Record stored = table.read(n);
    if (stored.deleted() || stored.bytes() != head.bytes()) continue;
    int found = 1;
    while (first + found < end && n + found <= table.recordCount() &&
           table.read(n + found).bytes() == makeRow(first + found).bytes()) {
      ++found;
    }
    // Stored, but perhaps not indexed: the failure may have come from the index write after
    // the count. Index what the tags lack before calling the rows written.
    keys.rollForward();
    return found;
  }
  return 0;
}

void AttemptRecorder::appendRows(xbase::Table& table, int first, int end) {
  // The count as last read, at most the count before the append: the table only grows, and a
  // smaller count only makes a retry look at more rows.
  uncertainFrom_ = table.recordCount();
  appending_ = first;
  step(RecordStep::Before);
  if (end - first == 1) {
    xbase::Record rec = makeRow(first);
    table.append(rec);
  } else {
    std::vector<xbase::Record> rows;
    rows.reserve(end - first);
    for (int row = first; row < end; ++row) rows.push_back(makeRow(row));
    table.appendBulk(rows);
  }
  step(RecordStep::After);
  uncertainFrom_.reset();
}

void AttemptRecorder::reconcile(kdata::KeyAllocation& keys) {
  int64_t key = *key_;
  const std::optional<uint32_t> countBefore = uncertainFrom_;
  uncertainFrom_.reset();
  answer_->refresh();
  koment_->refresh();
  const std::string mine = makeRow(0).bytes();
  std::optional<uint32_t> row;
  answer_->forEach([&](const xbase::Record& r) {
    if (!r.deleted() && r.bytes() == mine) row = r.recno();
    return !row;
  });
  bool underOtherKey = false;
  if (!row && written_ == 0 && countBefore) {
    // Not stored under its key: the same attempt may have been recorded under another one since
    // (the run continued from its progress file on another machine). Such a row is this
    // attempt's in every field but the key, among the rows appended after the count before this
    // attempt's row; it is adopted only when its lines are this attempt's too.
    for (uint32_t n = *countBefore + 1; !row && n <= answer_->recordCount(); ++n) {
      xbase::Record r = answer_->read(n);
      if (r.deleted() || r.isBlank(a_.idans)) continue;
      const int64_t other = r.integer(a_.idans);
      r.setInteger(a_.idans, key);
      if (r.bytes() == mine) {
        row = n;
        key = other;
      }
    }
    underOtherKey = row.has_value();
  }
  if (!row) {
    if (written_ > 0) {
      throw RefusedClaim(answer_->path(), "попытки " + std::to_string(key) +
                                              " этого ученика по этой теме за этот день нет");
    }
    key_.reset();  // never stored: a fresh key, as for any attempt
    return;
  }
  std::vector<xbase::Record> lines;
  koment_->forEach([&](const xbase::Record& r) {
    if (!r.deleted() && !r.isBlank(k_.idkom) && r.integer(k_.idkom) == key) lines.push_back(r);
    return true;
  });
  const int64_t keptKey = *key_;
  key_ = key;  // the lines compared carry the key they are stored under
  bool ours = lines.size() < static_cast<size_t>(totalRows());
  for (size_t i = 0; ours && i < lines.size(); ++i)
    ours = lines[i].bytes() == makeRow(static_cast<int>(i) + 1).bytes();
  if (!ours && underOtherKey) {
    // Another client's attempt after all: left alone, and this one written under a fresh key.
    key_.reset();
    keyAbove_ = keptKey;
    return;
  }
  if (ours) {
    // Rows a killed writer counted may lack their index entries.
    keys.rollForward();
    written_ = 1 + static_cast<int>(lines.size());
    return;
  }
  if (lines.size() <= attempt_.lines.size()) {
    answer_->setDeleted(*row, true);
    for (const xbase::Record& l : lines) koment_->setDeleted(l.recno(), true);
  }
  // The largest keys skip deleted rows; a withdrawn key is not given again all the same.
  keyAbove_ = key;
  key_.reset();
  written_ = 0;
}

int64_t AttemptRecorder::write() {
  if (!isOpen()) throw xbase::Error("the attempt tables are not open");
  if (done()) return *key_;
  // Held to the last line: no other client allocates a key or appends a line meanwhile. The
  // attempts' lock too (taken after the lines' one, as every append of an attempt row does), so
  // that each table's count read with its largest key holds for its append.
  kdata::KeyAllocation keys({{koment_.get(), k_.idkom}, {answer_.get(), a_.idans}});
  if (resumed_ && key_) {
    reconcile(keys);
    resumed_ = false;
    if (done()) return *key_;
  }
  if (written_ == 0) {
    // Until the attempt row is stored its key is ours only while this lock is held: another
    // client may have taken it since a failed try. So it is taken afresh, unless the attempt
    // row of that try did reach the table.
    const bool stored = key_ && uncertainFrom_ && storedAlready(keys, *answer_, 0, 1) == 1;
    uncertainFrom_.reset();
    if (stored) {
      written_ = 1;
    } else {
      // Each table's count is read again, which appendRows takes as the count before.
      key_ = keys.next(keyAbove_);
      if (keyTaken) keyTaken({key_, 0, answer_->recordCount()});
    }
  }
  while (written_ < totalRows()) {
    const bool attemptRow = written_ == 0;
    xbase::Table& table = attemptRow ? *answer_ : *koment_;
    const int end = attemptRow ? 1 : totalRows();
    if (uncertainFrom_) {
      // The last try of these rows failed; they may have been stored all the same.
      written_ += storedAlready(keys, table, written_, end);
      uncertainFrom_.reset();
      continue;
    }
    appendRows(table, written_, end);
    written_ = end;
  }
  return *key_;
}

}  // namespace pupil
