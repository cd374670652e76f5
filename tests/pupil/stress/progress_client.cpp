// A pupil's client without windows, scripted, for the kill tests of the progress file: the test
// run, the progress keeping, the continuing and the recording of the client (the same classes
// the windows call), with a pupil who answers by a fixed script and a countdown second of
// kTickMs.
//
// Usage: pupil_progress_client DIR PUPIL MACHINE [KEPT]
// Takes the assignment of DIR, continues PUPIL's run from the progress file when there is one
// (answering "Да" to every question about it) or starts afresh, and runs to the end, recording
// each pass. It prints, one per line: "continued PASS POS LEFT" when it continued a run
// ("continued recording" when it continued the recording of a pass), "at PASS
// POS LEFT" before the file may be written, "saving" before a write that follows an answer,
// "recording" before a pass is recorded, "recorded KEY" after it, and "done" at the end.
//
// With KEPT, the client's whole sequence with the attempts kept on this machine in the folder
// KEPT: at the start, "starting", the kept attempts recorded (PendingAttempts::recordAll), then
// "started RECORDED LEFT SETASIDE"; each pass recorded as the test form records it
// (PassRecording), printing "keeping" before the kept file is written at the attempt's key,
// "kept file" when a continued recording went on under a kept file, and "stored" once the last
// line is stored, before the files are removed; "retry MESSAGE" when a write failed and is tried
// again, as the pupil's "Да" at the error box does.
//
// The pupil: the answers of a question depend on the pass, the position and the tries only, so a
// run killed and continued gives the answers of a run never killed. Each question takes some
// seconds of the countdown (counted on the countdown, which a continued run keeps); in mode 1
// question 4 is left to expire. The shuffle of a question's answers is seeded from the pass and
// the position, as the same question would be shuffled however the run got there.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "pupil/logic/client_session.h"
#include "pupil/logic/clock.h"
#include "pupil/logic/pass_recording.h"
#include "pupil/logic/pending_attempts.h"
#include "pupil/logic/question.h"
#include "pupil/logic/quiz_run.h"
#include "pupil/logic/run_progress.h"
#include "shared/xbase/error.h"

namespace {

constexpr int kTickMs = 20;

class PositionRandom : public pupil::Random {
 public:
  const pupil::QuizRun* run = nullptr;
  const int* pass = nullptr;
  void reseed() override { gen_.seed(static_cast<unsigned>(*pass * 1000 + run->questPos())); }
  int uniform(int n) override { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }

 private:
  std::mt19937 gen_;
};

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  QCoreApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  std::optional<pupil::PendingAttempts> kept;
  if (argc == 5) {
    // As the pupil list does at the client's start.
    kept.emplace(QString::fromLocal8Bit(argv[4]));
    say("starting");
    const pupil::PendingAttempts::Outcome out = kept->recordAll();
    if (!out.lastError.empty()) std::fprintf(stderr, "kept: %s\n", out.lastError.c_str());
    say("started " + std::to_string(out.recorded) + " " + std::to_string(out.left) + " " +
        std::to_string(out.setAside));
  }
  pupil::SystemClock clock;
  PositionRandom random;
  pupil::QuizRun run(clock, random);
  int pass = 1;
  random.run = &run;
  random.pass = &pass;

  pupil::ClientSession s;
  pupil::ClientState& st = s.state;
  std::vector<pupil::Question> questions;
  try {
    st.dbDir = dir;
    s.openTables();
    s.tQuestions.open();
    questions = pupil::loadQuestions(s.tQuestions, static_cast<int>(st.assignTema));
  } catch (const xbase::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  st.pupilId = std::stoll(argv[2]);
  st.pupilFio = QStringLiteral("Ученик %1").arg(st.pupilId);
  const pupil::Regim regim = st.assignRegim;
  pupil::RunKeeper keeper(clock, QString::fromLocal8Bit(argv[3]));
  run.newRun();

  auto at = [&](const char* what) {
    say(std::string(what) + " " + std::to_string(pass) + " " + std::to_string(run.questPos()) +
        " " + std::to_string(run.secondsLeft()));
  };
  progress::RunProgress found;
  if (keeper.find(st, questions, found) != pupil::RunKeeper::Found::None) {
    keeper.adopt(found, st.dbDir);
    st.repeatPass = found.repeatPass;
    pass = found.pass;
    run.continuePass(questions, regim, st.repeatPass, pupil::continuation(found, questions));
    if (run.state() == pupil::RunState::Finished) {
      say("continued recording");
    } else {
      at("continued");
    }
  } else {
    keeper.startFresh(st);
    run.startPass(questions, regim, false);
  }
  keeper.afterEvent(run, st, false);

  for (;;) {
    int ticks = 0;  // on this question, since this program started it
    while (run.state() == pupil::RunState::Answering ||
           run.state() == pupil::RunState::WaitingForReady) {
      if (run.state() == pupil::RunState::WaitingForReady) {
        sleepMs(kTickMs);
        run.readyPressed();
        keeper.afterEvent(run, st, false);
        continue;
      }
      const int pos = run.questPos();
      const pupil::Question& q = run.current();
      const int think = 2 + (pos * 7 + pass) % 9;
      const bool expires = regim == pupil::Regim::Testing && pos == 4;
      const bool thought = regim == pupil::Regim::Testing
                               ? run.secondsLeft() <= pupil::kSecondsPerQuestion - think
                               : ticks >= think;
      if (!thought || expires) {
        sleepMs(kTickMs);
        ++ticks;
        if (regim == pupil::Regim::Testing) run.tick();
        at("at");
        keeper.afterEvent(run, st, true);
        if (run.questPos() != pos || run.state() != pupil::RunState::Answering) ticks = 0;
        continue;
      }
      const int tries = run.results()[pos - 1].tries;
      // Mode 2 asks until right: wrong at the first try of even positions. Otherwise every
      // third position is wrong in the first pass (mode 3 asks it again).
      const bool right = regim == pupil::Regim::Training ? !(tries == 0 && pos % 2 == 0)
                                                         : !(pass == 1 && pos % 3 == 0);
      if (q.hasChoicePart()) {
        const int n = pupil::countChoices(q);
        const int number = right ? q.trueAnsN : q.trueAnsN % n + 1;
        run.choiceClicked(run.choicePos()[number - 1]);
      }
      if (q.hasTypedPart()) run.setTypedText(right ? q.trueAnsS.toLower() : QStringLiteral("нет"));
      run.answerPressed();
      ticks = 0;
      if (run.state() != pupil::RunState::Finished) at("at");
      say("saving");
      keeper.afterEvent(run, st, false);
    }
    if (run.state() != pupil::RunState::Finished) return 1;
    say("recording");
    // Slow appends, so that kills land inside the recording.
    s.recorder.faultHook = [&](int row, pupil::RecordStep step) {
      if (step == pupil::RecordStep::RowsWritten || step == pupil::RecordStep::Counted) sleepMs(15);
      if (kept && row > 0 && step == pupil::RecordStep::After) {
        say("stored");
        sleepMs(15);
      }
    };
    int64_t key = 0;
    try {
      if (kept) {
        pupil::PassRecording recording(*kept, keeper, s.recorder, run, st, clock.today());
        const auto keep = s.recorder.keyTaken;
        s.recorder.keyTaken = [&](const pupil::RecordingProgress& p) {
          say("keeping");
          keep(p);
        };
        // Like the pupil pressing "Да" at the error box, a failed write is tried again.
        for (int tries = 1;; ++tries) {
          try {
            s.recorder.open(dir.toStdString());
            key = recording.write();
            break;
          } catch (const xbase::Error& e) {
            if (tries == 5) throw;
            say(std::string("retry ") + e.what());
          }
        }
        if (!recording.keptFile().isEmpty()) say("kept file");
        recording.recorded(run.anotherPassDue());
      } else {
        const pupil::Attempt attempt = run.attempt(st.pupilId, st.assignTema, clock.today());
        keeper.beforeRecording(run, st);
        s.recorder.open(dir.toStdString());
        s.recorder.begin(attempt);
        if (auto from = keeper.recordingResume(attempt, dir.toStdString())) {
          s.recorder.resume(attempt, *from);
        }
        key = s.recorder.write();
        keeper.recorded(st, run.anotherPassDue());
      }
    } catch (const xbase::Error& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    const bool more = run.anotherPassDue();
    say("recorded " + std::to_string(key));
    if (!more) break;
    ++pass;
    st.repeatPass = true;
    run.startPass(questions, regim, true);
    keeper.afterEvent(run, st, false);
  }
  say("done");
  return 0;
}
