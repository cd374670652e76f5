// The recording of a finished pass (pass_recording.h) stopped at each step of its appends as a
// kill would stop it (the tables and the kept file as they were at that moment), then the next
// start's recording of the kept attempts, perhaps held off by another program of the user, other
// pupils' attempts meanwhile, and the pupil continuing their run from its file, on this machine
// or first on another: one attempt and its lines, as the recording never stopped, and nothing
// left to record again.
#include "pupil/logic/pass_recording.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <map>

#include "pupil/logic/client_session.h"
#include "pupil/logic/run_progress.h"
#include "shared/progress_file.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/pupil/pupil_test_support.h"
#include "tests/test_support.h"

namespace {

using pupil::QuizRun;
using pupil::RecordStep;
using pupil::RunKeeper;
using pupil::RunState;
using pupil_test::makeQuestion;

std::vector<pupil::Question> three() {
  return {makeQuestion(11, {"a", "b", "c"}, 2), makeQuestion(12, {}, 0, QStringLiteral("Волга")),
          makeQuestion(13, {"x", "y", "z", "w"}, 1)};
}

// The attempts of pupil 7 not deleted, each with its lines (not deleted), without the key.
std::vector<std::string> attempts(const std::string& dir) {
  auto answer = xbase::Table::open(dir, "answer.dbf");
  auto koment = xbase::Table::open(dir, "koment.dbf");
  auto fields = [](const xbase::Table& t, const xbase::Record& r,
                   std::initializer_list<const char*> names) {
    std::string s;
    for (const char* n : names) s += r.text(t.requireField(n)) + "/";
    return s;
  };
  std::map<int64_t, std::string> lines;
  koment->forEach([&](const xbase::Record& r) {
    if (r.deleted()) return true;
    lines[r.integer(koment->requireField("idkom"))] +=
        " [" + fields(*koment, r, {"id_quest", "answtrue", "nomansw", "stransw", "time", "kp"}) +
        "]";
    return true;
  });
  std::vector<std::string> out;
  answer->forEach([&](const xbase::Record& r) {
    if (r.deleted() || r.integer(answer->requireField("id_pupil")) != 7) return true;
    out.push_back(fields(*answer, r, {"id_tema", "ocenka", "data", "nt", "nf", "kp", "regim"}) +
                  ":" + lines[r.integer(answer->requireField("idans"))]);
    return true;
  });
  return out;
}

// Every file of a folder with its bytes.
std::map<QString, QByteArray> filesOf(const QString& folder) {
  std::map<QString, QByteArray> out;
  QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::ReadOnly)) out[name] = f.readAll();
  }
  return out;
}

void putBack(const QString& folder, const std::map<QString, QByteArray>& files) {
  QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) dir.remove(name);
  for (const auto& [name, bytes] : files) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
}

struct Stop {
  int row;  // 0 the attempt row, 1 the lines
  RecordStep step;
  const char* what;
};

struct PassRecordingTest : ::testing::Test {
  pupil_test::FakeClock clock;
  pupil_test::ScriptedRandom random;
  testing_support::TempDir home;
  pupil::ClientState st;

  void startFor(const pupil_test::SchoolDb& school) {
    st.dbDir = QString::fromStdString(school.dir());
    st.assignKlass = 3;
    st.assignTema = 1;
    st.assignTemaName = QStringLiteral("Дроби");
    st.assignRegim = pupil::Regim::Testing;
    st.pupilId = 7;
    st.pupilFio = QStringLiteral("Петров Пётр");
  }
  // The three questions answered, the second one wrong.
  void answerAll(QuizRun& run, RunKeeper& keeper) {
    keeper.startFresh(st);
    run.startPass(three(), pupil::Regim::Testing, false);
    for (int n = 1; n <= 3; ++n) {
      if (run.choicesVisible()) run.choiceClicked(run.choicePos()[n == 1 ? 1 : 0]);
      if (run.typedVisible()) run.setTypedText(QStringLiteral("Ока"));
      clock.advanceSeconds(2 + n);
      run.answerPressed();
      keeper.afterEvent(run, st, false);
    }
    ASSERT_EQ(run.state(), RunState::Finished);
  }
  // Another pupil's attempt recorded whole: the keys move on.
  static void otherPupil(const std::string& dir) {
    pupil::Attempt a;
    a.pupilId = 99;
    a.temaId = 1;
    a.grade = 5;
    a.date = {2024, 3, 15};
    a.nt = 1;
    a.kp = 1;
    a.regim = 1;
    a.lines.push_back({11, true, 2, "", 3, 1});
    pupil::AttemptRecorder rec;
    rec.open(dir);
    rec.begin(a);
    rec.write();
  }
};

TEST_F(PassRecordingTest, AStoppedRecordingEndsInOneAttemptWhicheverWayCompletesIt) {
  const Stop stops[] = {
      {0, RecordStep::Before, "key taken, attempt row not written"},
      {0, RecordStep::RowsWritten, "attempt row written, not counted"},
      {0, RecordStep::Counted, "attempt row counted, not indexed"},
      {1, RecordStep::Before, "attempt row stored, no line"},
      {1, RecordStep::RowsWritten, "lines written, not counted"},
      {1, RecordStep::After, "every line stored, the files not yet removed"},
  };
  // The reference: the same answers recorded without a stop.
  pupil_test::SchoolDb reference;
  startFor(reference);
  std::vector<std::string> expected;
  {
    QuizRun run(clock, random);
    RunKeeper keeper(clock, QStringLiteral("PC-1"));
    answerAll(run, keeper);
    pupil::PendingAttempts pending(QString::fromStdString(home.file("reference")));
    pupil::AttemptRecorder rec;
    pupil::PassRecording recording(pending, keeper, rec, run, st, clock.day);
    rec.open(reference.dir());
    recording.write();
    recording.recorded(false);
    expected = attempts(reference.dir());
    ASSERT_EQ(expected.size(), 1u);
  }
  enum class Then { Start, StartHeld, OtherMachine };
  int n = 0;
  for (const Stop& stop : stops) {
    for (const Then then : {Then::Start, Then::StartHeld, Then::OtherMachine}) {
      SCOPED_TRACE(std::string(stop.what) +
                   (then == Then::StartHeld ? ", the start's recording held off by another program"
                    : then == Then::OtherMachine ? ", continued on another machine first"
                                                 : ""));
      pupil_test::SchoolDb school;
      startFor(school);
      ++n;
      pupil::PendingAttempts pending(QString::fromStdString(home.file("kept" + std::to_string(n))));
      pupil::PendingAttempts elsewhere(
          QString::fromStdString(home.file("elsewhere" + std::to_string(n))));
      {
        // The first client, stopped at that step.
        QuizRun run(clock, random);
        RunKeeper keeper(clock, QStringLiteral("PC-1"));
        answerAll(run, keeper);
        pupil::AttemptRecorder rec;
        pupil::PassRecording recording(pending, keeper, rec, run, st, clock.day);
        std::map<QString, QByteArray> atKill;
        rec.faultHook = [&](int row, RecordStep step) {
          if (row != stop.row || step != stop.step) return;
          atKill = filesOf(pending.folder());
          throw xbase::Error("killed");
        };
        rec.open(school.dir());
        EXPECT_THROW(recording.write(), xbase::Error);
        putBack(pending.folder(), atKill);  // what the failure wrote since, a kill would not have
      }
      otherPupil(school.dir());
      // The pupil confirms their name: the recording is finished without asking.
      auto continueRun = [&](pupil::PendingAttempts& kept, const QString& machine) {
        RunKeeper keeper(clock, machine);
        progress::RunProgress found;
        const RunKeeper::Found what = keeper.find(st, three(), found);
        ASSERT_EQ(what, machine == QLatin1String("PC-1") ? RunKeeper::Found::Recording
                                                         : RunKeeper::Found::OtherMachine);
        keeper.adopt(found, st.dbDir);  // "Да" to the question about the other machine
        QuizRun run(clock, random);
        run.continuePass(three(), pupil::Regim::Testing, false,
                         pupil::continuation(found, three()));
        pupil::AttemptRecorder rec;
        pupil::PassRecording recording(kept, keeper, rec, run, st, clock.day);
        rec.open(school.dir());
        recording.write();
        recording.recorded(false);
      };
      if (then == Then::OtherMachine) {
        continueRun(elsewhere, QStringLiteral("PC-2"));
        otherPupil(school.dir());
      }
      {
        // The next start.
        QLockFile other(pending.folder() + "/recording.lock");
        if (then == Then::StartHeld) ASSERT_TRUE(other.tryLock(0));
        const pupil::PendingAttempts::Outcome out = pending.recordAll();
        EXPECT_EQ(out.setAside, 0) << out.lastError;
      }
      if (then != Then::OtherMachine) {
        otherPupil(school.dir());
        continueRun(pending, QStringLiteral("PC-1"));
      }
      // And the start after.
      const pupil::PendingAttempts::Outcome out = pending.recordAll();
      EXPECT_EQ(out.recorded + out.left + out.setAside, 0) << "nothing left to record again";
      EXPECT_EQ(attempts(school.dir()), expected);
      EXPECT_TRUE(pending.files().isEmpty());
      EXPECT_TRUE(elsewhere.files().isEmpty());
      EXPECT_FALSE(QFile::exists(progress::ProgressFolder(st.dbDir).filePath(7, 1)));
      const auto check = testing_support::run({testing_support::dbTool(), "check", school.dir()});
      EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }
  }
}

}  // namespace
