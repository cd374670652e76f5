/*
 * Turns a running test into a progress file and back. While the test runs, afterEvent() takes a
 * snapshot, compares it with last_, the copy last written, and saves when something moved or
 * enough ticks have passed. On the way back, find() judges the stored file, adopt() takes over its
 * identity and pass number, and continuation() builds what QuizRun::continuePass() needs. At the
 * end of a pass, beforeRecording() must run before any row is appended, because recordingResume()
 * searches the tables from the counts it stored; recorded() then closes the pass.
 */
#include "pupil/logic/run_progress.h"

#include <QLoggingCategory>
#include <QUuid>

#include "pupil/logic/client_session.h"
#include "pupil/logic/clock.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"

Q_LOGGING_CATEGORY(lcProgress, "kvestar.progress")

namespace pupil {

using progress::Position;
using progress::ProgressFolder;
using progress::RunProgress;

QString continueQuestionText(const RunProgress& run) {
  return QStringLiteral("Продолжить тест с вопроса %1 из %2?").arg(run.pos).arg(run.questCount());
}

QString otherMachineQuestionText(const RunProgress& run) {
  return QStringLiteral("Этот ученик уже проходит тест на компьютере %1. Продолжить здесь?")
      .arg(run.machine);
}

bool answerRight(const Question& q, std::optional<int> chosenNo, const QString& typed) {
  // The answers in their own order: answer i on item i - 1.
  const std::array<int, 5> identity{0, 1, 2, 3, 4};
  // The stored number already refers to the question's own order, so the identity order is used
  // and the shuffle plays no part: answer 3 becomes item 2, and no choice becomes -1.
  const int item = chosenNo ? *chosenNo - 1 : -1;
  return isCorrect(q, identity, countChoices(q), item, typed);
}

bool fitsQuestions(const RunProgress& run, const std::vector<Question>& questions) {
  // Comparing the sizes first keeps the indexing below in range. A question added, removed,
  // renumbered or moved makes the file unfit; a changed text or key does not, and continuation()
  // grades against it.
  if (run.questCount() != static_cast<int>(questions.size())) return false;
  for (size_t i = 0; i < questions.size(); ++i) {
    if (run.positions[i].questNo != questions[i].nquest) return false;
  }
  return true;
}

// The file's own correct count is not carried over, since continuePass() recounts from the fresh
// marks. An answer whose key has since changed can therefore change the count and the grade.
QuizRun::Continued continuation(const RunProgress& run, const std::vector<Question>& questions) {
  QuizRun::Continued c;
  c.pos = run.pos;
  c.pressCount = run.pressCount;
  c.secondsLeft = run.secondsLeft;
  c.spentMs = run.spentMs;
  c.finished = run.recording;
  for (size_t i = 0; i < run.positions.size(); ++i) {
    const Position& p = run.positions[i];
    TQuestResult r;
    r.questNo = p.questNo;
    r.tries = p.tries;
    r.chosenNo = p.chosenNo;
    r.seconds = p.seconds;
    r.typedAnswer = p.typed;
    r.answered = p.answered;
    // What the file says was right is not trusted: the answer is checked again.
    r.correct =
        p.answered && i < questions.size() && answerRight(questions[i], p.chosenNo, p.typed);
    c.results.push_back(r);
    c.shown.push_back({p.shownCount, p.shownOrder});
  }
  return c;
}

std::optional<RecordingProgress> attemptStarted(const std::string& dbDir, const RunProgress& run,
                                                const Attempt& a) {
  xbase::Table::Options o;
  o.writable = false;
  o.openIndex = false;
  auto answer = xbase::Table::open(dbDir, "answer.dbf", o);
  const int fIdans = answer->requireField("idans"), fPupil = answer->requireField("id_pupil"),
            fTema = answer->requireField("id_tema"), fGrade = answer->requireField("ocenka"),
            fNt = answer->requireField("nt"), fNf = answer->requireField("nf"),
            fKp = answer->requireField("kp"), fRegim = answer->requireField("regim");
  // Rows appended since the recording began; only this run's client writes this pupil's
  // attempt of this topic with these counts in that span.
  for (uint32_t n = run.answerRowsBefore + 1; n <= answer->recordCount(); ++n) {
    const xbase::Record r = answer->read(n);
    if (r.deleted()) continue;
    if (r.integer(fPupil) == a.pupilId && r.integer(fTema) == a.temaId &&
        r.integer(fGrade) == a.grade && r.integer(fNt) == a.nt && r.integer(fNf) == a.nf &&
        r.integer(fKp) == a.kp && r.integer(fRegim) == a.regim) {
      RecordingProgress p;
      p.key = r.integer(fIdans);
      p.written = 1;
      p.uncertainFrom = run.komentRowsBefore;
      return p;
    }
  }
  return std::nullopt;
}

void RunKeeper::newIdentity() {
  runId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // With no last copy to compare against, the next afterEvent() writes at once instead of waiting
  // for the ticks.
  haveLast_ = false;
  ticks_ = 0;
}

void RunKeeper::removeOtherTopics(const ClientState& st) const {
  // The pupil's runs of other topics: an assignment of before. One written in the last two
  // minutes is left alone (a machine may still be running it); the others are removed.
  const ProgressFolder folder(st.dbDir);
  for (const progress::FoundFile& f : folder.readAll()) {
    if (f.run.pupilId != st.pupilId || f.run.temaId == st.assignTema) continue;
    // A file stamped ahead of this clock has a negative age and is kept as well.
    if (clock_.wallMs() - f.run.writtenMs < kOtherMachineMs) continue;
    qCWarning(lcProgress).noquote() << f.path << ": файл другого задания - удалён";
    folder.remove(f.run.pupilId, f.run.temaId, nullptr);
  }
}

// The checks go from whether the file can be read, to whether it belongs to this assignment and
// its questions, to who wrote it. Files that are too new or refused stay on disk and count as
// nothing to continue, while a mismatched one is deleted. run is filled by the load, so it may
// hold data even when None is returned.
RunKeeper::Found RunKeeper::find(const ClientState& st, const std::vector<Question>& questions,
                                 RunProgress& run) {
  removeOtherTopics(st);
  const ProgressFolder folder(st.dbDir);
  QString why;
  switch (folder.load(st.pupilId, st.assignTema, run, &why)) {
    case ProgressFolder::Read::Missing:
      return Found::None;
    case ProgressFolder::Read::Newer:
      qCWarning(lcProgress).noquote()
          << folder.filePath(st.pupilId, st.assignTema) << ":" << why << "- оставлен как есть";
      return Found::None;
    case ProgressFolder::Read::Refused:
      qCWarning(lcProgress).noquote()
          << folder.filePath(st.pupilId, st.assignTema) << ":" << why << "- не продолжается";
      return Found::None;
    case ProgressFolder::Read::Ok:
      break;
  }
  const bool sameAssignment = run.temaId == st.assignTema &&
                              run.regim == regimField(st.assignRegim) &&
                              run.klassId == st.assignKlass;
  if (!sameAssignment || !fitsQuestions(run, questions)) {
    qCWarning(lcProgress).noquote()
        << folder.filePath(st.pupilId, st.assignTema) << ":"
        << (sameAssignment ? "вопросы темы изменились" : "файл другого задания") << "- удалён";
    folder.remove(st.pupilId, st.assignTema, nullptr);
    return Found::None;
  }
  // This comes before the recording check, so even a run caught while recording is asked about if
  // another machine wrote it less than 120000 ms ago. A file from this machine is never held back
  // by its age.
  if (run.machine != machine_ && clock_.wallMs() - run.writtenMs < kOtherMachineMs) {
    return Found::OtherMachine;
  }
  return run.recording ? Found::Recording : Found::Offer;
}

void RunKeeper::startFresh(const ClientState& st, bool keepFile) {
  adopted_.reset();
  recordingFrom_.reset();
  newIdentity();
  startedMs_ = clock_.wallMs();
  pass_ = 1;
  if (!keepFile) removeFile(st);
  ProgressFolder(st.dbDir).removeLeftovers(st.pupilId, st.assignTema);
}

// newIdentity() has to come first, because it would overwrite the run id and clear haveLast_, both
// set below. Taken over from another machine, the run gets a new id, which lets save() on either
// side tell the two writers apart.
void RunKeeper::adopt(const RunProgress& run, const QString& dbDir) {
  newIdentity();
  ProgressFolder(dbDir).removeLeftovers(run.pupilId, run.temaId);
  // The run keeps its start; a continued run on this machine is the same run.
  if (run.machine == machine_) runId_ = run.runId;
  startedMs_ = run.startedMs;
  pass_ = run.pass;
  adopted_ = run;
  recordingFrom_.reset();
  if (run.recording) recordingFrom_ = run;
  // Seeding last_ with the file keeps its last answer time and its note of another machine through
  // the first save.
  last_ = run;
  haveLast_ = true;
  writeDue_ = true;  // the file is this client's now, written at the first event
}

std::optional<RunProgress> RunKeeper::takeAdopted() {
  std::optional<RunProgress> r = std::move(adopted_);
  // Moving from an optional leaves it engaged with a moved-from value, so without the reset a
  // second call would return an emptied run.
  adopted_.reset();
  return r;
}

// Copies the run as it stands; the write time, the last answer time and the recording fields are
// left for the callers to fill in.
RunProgress RunKeeper::snapshot(const QuizRun& run, const ClientState& st) const {
  RunProgress p;
  p.pupilId = st.pupilId;
  p.fio = st.pupilFio;
  p.temaId = st.assignTema;
  p.temaName = st.assignTemaName;
  p.regim = regimField(st.assignRegim);
  p.klassId = st.assignKlass;
  p.machine = machine_;
  p.runId = runId_;
  p.startedMs = startedMs_;
  p.pass = pass_;
  p.repeatPass = run.repeatPass();
  const std::vector<TQuestResult>& results = run.results();
  const std::vector<ShownOrder>& shown = run.shownOrders();
  for (size_t i = 0; i < results.size(); ++i) {
    const TQuestResult& r = results[i];
    Position pos;
    // A result gets its questNo only when it is answered, so the number comes from the question
    // itself. Otherwise unanswered positions could be stored as 0 and fitsQuestions() would reject
    // the file.
    pos.questNo = i < static_cast<size_t>(run.questCount()) ? run.questionAt(i).nquest : r.questNo;
    pos.answered = r.answered;
    pos.chosenNo = r.chosenNo;
    pos.typed = r.typedAnswer;
    pos.seconds = r.seconds;
    pos.tries = r.tries;
    pos.correct = r.correct;
    if (i < shown.size()) {
      pos.shownCount = shown[i].count;
      pos.shownOrder = shown[i].order;
    }
    p.positions.push_back(pos);
  }
  p.pos = run.state() == RunState::Finished ? run.questCount() : run.questPos();
  p.correctCount = run.correctCount();
  p.pressCount = run.pressCount();
  p.secondsLeft = run.secondsLeft();
  p.spentMs = run.spentMs();
  return p;
}

void RunKeeper::save(RunProgress p, const ClientState& st) {
  const ProgressFolder folder(st.dbDir);
  const int64_t now = clock_.wallMs();
  p.writtenMs = now;
  // Another machine writing this pupil's run too: say so in the file for the console.
  RunProgress onDisk;
  // The file is read back before each write, since afterwards it carries this run's id and the
  // other writer's trace is gone. The branch below therefore carries the note on from last_ until
  // it is two minutes old.
  if (folder.load(st.pupilId, st.assignTema, onDisk, nullptr) == ProgressFolder::Read::Ok &&
      onDisk.runId != p.runId && onDisk.machine != machine_ &&
      now - onDisk.writtenMs < kOtherMachineMs) {
    p.otherMachine = onDisk.machine;
    p.otherWrittenMs = onDisk.writtenMs;
  } else if (haveLast_ && !last_.otherMachine.isEmpty() &&
             now - last_.otherWrittenMs < kOtherMachineMs) {
    p.otherMachine = last_.otherMachine;
    p.otherWrittenMs = last_.otherWrittenMs;
  }
  QString error;
  if (!folder.save(p, &error)) {
    if (!failing_) {
      qCWarning(lcProgress).noquote() << "ход теста не записан, тест продолжается:" << error;
    }
    // last_, writeDue_ and ticks_ are left untouched on failure, so a pending change or a full
    // tick count makes the next event try again. The flag keeps those repeated failures to one log
    // line.
    failing_ = true;
    return;
  }
  if (failing_) qCInfo(lcProgress).noquote() << "ход теста снова записывается:" << folder.path();
  failing_ = false;
  last_ = std::move(p);
  haveLast_ = true;
  writeDue_ = false;
  ticks_ = 0;
  ++saves_;
}

void RunKeeper::afterEvent(const QuizRun& run, const ClientState& st, bool tick) {
  // A Finished pass is not written here; beforeRecording() stores it together with the table
  // counts.
  if (run.state() != RunState::Answering && run.state() != RunState::WaitingForReady) return;
  if (runId_.isEmpty()) newIdentity();
  RunProgress p = snapshot(run, st);
  // The order of the tests matters: sizes are compared before last_.positions is indexed, so a
  // differing size ends the evaluation first. The shownCount test catches answers being filled in
  // after a help document, for example 0 becoming 4, when neither the position nor the press count
  // has changed.
  const bool moved = !haveLast_ || writeDue_ || p.pos != last_.pos ||
                     p.pressCount != last_.pressCount || p.pass != last_.pass ||
                     p.recording != last_.recording ||
                     p.positions.size() != last_.positions.size() ||
                     p.positions[p.pos - 1].shownCount != last_.positions[p.pos - 1].shownCount;
  const bool answered = !haveLast_ || p.pressCount != last_.pressCount;
  p.lastAnswerMs = answered && p.pressCount > 0 ? clock_.wallMs() : last_.lastAnswerMs;
  // Without a last copy, last_ may still hold the previous run's time, which must not pass into a
  // run with no answers yet.
  if (!haveLast_ && p.pressCount == 0) p.lastAnswerMs = 0;
  if (tick) ++ticks_;
  // Any successful write sets ticks_ back to 0, so the five ticks are counted from the latest
  // write, whatever caused it.
  if (moved || ticks_ >= kSaveTicks) save(std::move(p), st);
}

void RunKeeper::beforeRecording(const QuizRun& run, const ClientState& st) {
  // Counting again would hide a row already stored: with 120 rows before and the attempt in row
  // 121, a new count of 121 would start the search at row 122 and the attempt would be written a
  // second time.
  if (recordingFrom_) return;  // continued: its counts stand
  RunProgress p = snapshot(run, st);
  p.recording = true;
  p.grade = run.grade();
  p.lastAnswerMs = clock_.wallMs();
  // What the tables held before: a continuing client looks for this attempt after it. Read
  // without the index; a table that cannot be read now leaves 0 (every row is looked at).
  try {
    xbase::Table::Options o;
    o.writable = false;
    o.openIndex = false;
    p.answerRowsBefore = xbase::Table::open(st.dbDir.toStdString(), "answer.dbf", o)->recordCount();
    p.komentRowsBefore = xbase::Table::open(st.dbDir.toStdString(), "koment.DBF", o)->recordCount();
  } catch (const xbase::Error& e) {
    qCWarning(lcProgress).noquote() << "счётчики таблиц не прочитаны:" << e.what();
    // Both are cleared together, even if the first table was read, so the pair never mixes a real
    // count with a missing one.
    p.answerRowsBefore = p.komentRowsBefore = 0;
  }
  save(std::move(p), st);
}

std::optional<RecordingProgress> RunKeeper::recordingResume(const Attempt& attempt,
                                                            const std::string& dbDir) const {
  if (!recordingFrom_) return std::nullopt;
  // The counts come from the file as adopted, while the values to match come from the attempt
  // built now, so a grade changed by fresh grading finds no row.
  return attemptStarted(dbDir, *recordingFrom_, attempt);
}

void RunKeeper::recorded(const ClientState& st, bool more) {
  // Cleared in both cases, so that the next pass takes its own table counts in beforeRecording()
  // instead of reusing these.
  recordingFrom_.reset();
  if (more) {
    // The new number differs from last_.pass, so the first event of the next pass replaces the
    // file left in the recording state.
    ++pass_;
    return;
  }
  removeFile(st);
}

void RunKeeper::removeFile(const ClientState& st) {
  QString error;
  if (!ProgressFolder(st.dbDir).remove(st.pupilId, st.assignTema, &error)) {
    qCWarning(lcProgress).noquote() << "файл хода теста не удалён:" << error;
  }
  // Cleared even when the removal fails, so a later run compares nothing with the old copy and
  // writes at its first event.
  haveLast_ = false;
}

}  // namespace pupil
