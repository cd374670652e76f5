// The progress file (shared/progress_file.h) and the client's keeping of it (run_progress.h):
// every field written and read back, damaged and foreign files refused without harm, the
// assignment and question checks, and a run continued from its file going on exactly as the
// same run without the stop.
#include "pupil/logic/run_progress.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "pupil/logic/client_session.h"
#include "shared/progress_file.h"
#include "shared/xbase/error.h"
#include "tests/pupil/pupil_test_support.h"

namespace {

using progress::Position;
using progress::ProgressFolder;
using progress::RunProgress;
using pupil::QuizRun;
using pupil::Regim;
using pupil::RunKeeper;
using pupil::RunState;
using pupil_test::FakeClock;
using pupil_test::makeQuestion;
using pupil_test::ScriptedRandom;

// A run with a value other than the default in every field.
RunProgress fullRun() {
  RunProgress r;
  // Larger than 32 bits can hold (4294967295), so a key narrowed on the way to the file or back
  // would come out different.
  r.pupilId = 9876543210LL;
  // The quotation marks and Cyrillic letters need correct escaping and encoding in JSON to come
  // back unchanged.
  r.fio = QStringLiteral("Петров Пётр, \"староста\"");
  r.temaId = 42;
  r.temaName = QStringLiteral("Дроби");
  r.regim = 3;
  r.klassId = 7;
  r.machine = QStringLiteral("КАБИНЕТ-12");
  r.runId = QStringLiteral("0f0e-run");
  // The times do not end in whole seconds, so a loss of the milliseconds would be noticed.
  r.startedMs = 1710504000123LL;
  r.writtenMs = 1710504099456LL;
  r.lastAnswerMs = 1710504090001LL;
  r.otherMachine = QStringLiteral("PC-3");
  r.otherWrittenMs = 1710504080000LL;
  r.pass = 2;
  r.repeatPass = true;
  // The first position is filled in completely; the second has only its question number, as for a
  // question not yet answered. Both kinds have to survive the file.
  Position a;
  a.questNo = 11;
  a.answered = true;
  a.chosenNo = 3;
  // The blank at the end must be kept, because it matters when the answer is checked: a trailing
  // blank makes a typed answer wrong.
  a.typed = QStringLiteral("Волга ");
  a.seconds = 255;
  a.tries = 4;
  a.correct = true;
  a.shownCount = 3;
  // Only the first shownCount entries, here 2, 0, 1, are the order on screen; they must be a
  // permutation of 0 to 2.
  a.shownOrder = {2, 0, 1, 3, 4};
  Position b;
  b.questNo = 12;
  r.positions = {a, b};
  // The last position allowed for two questions; decode() refuses 3.
  r.pos = 2;
  r.correctCount = 1;
  r.pressCount = 5;
  r.secondsLeft = 17;
  r.spentMs = 43210;
  r.recording = true;
  r.grade = 3;
  // Above the largest signed 32-bit number (2147483647), so the count has to be kept unsigned or
  // wider.
  r.answerRowsBefore = 4000000000u;
  r.komentRowsBefore = 123456;
  return r;
}

// Returns void because ASSERT_EQ needs that. A different number of positions leaves this function
// before the loop can index past the shorter list, but the calling test goes on. A field added to
// RunProgress is checked only once it is added here and in fullRun().
void expectSame(const RunProgress& a, const RunProgress& b) {
  EXPECT_EQ(a.pupilId, b.pupilId);
  EXPECT_EQ(a.fio, b.fio);
  EXPECT_EQ(a.temaId, b.temaId);
  EXPECT_EQ(a.temaName, b.temaName);
  EXPECT_EQ(a.regim, b.regim);
  EXPECT_EQ(a.klassId, b.klassId);
  EXPECT_EQ(a.machine, b.machine);
  EXPECT_EQ(a.runId, b.runId);
  EXPECT_EQ(a.startedMs, b.startedMs);
  EXPECT_EQ(a.writtenMs, b.writtenMs);
  EXPECT_EQ(a.lastAnswerMs, b.lastAnswerMs);
  EXPECT_EQ(a.otherMachine, b.otherMachine);
  EXPECT_EQ(a.otherWrittenMs, b.otherWrittenMs);
  EXPECT_EQ(a.pass, b.pass);
  EXPECT_EQ(a.repeatPass, b.repeatPass);
  ASSERT_EQ(a.positions.size(), b.positions.size());
  for (size_t i = 0; i < a.positions.size(); ++i) {
    const Position &x = a.positions[i], &y = b.positions[i];
    EXPECT_EQ(x.questNo, y.questNo) << i;
    EXPECT_EQ(x.answered, y.answered) << i;
    EXPECT_EQ(x.chosenNo, y.chosenNo) << i;
    EXPECT_EQ(x.typed, y.typed) << i;
    EXPECT_EQ(x.seconds, y.seconds) << i;
    EXPECT_EQ(x.tries, y.tries) << i;
    EXPECT_EQ(x.correct, y.correct) << i;
    EXPECT_EQ(x.shownCount, y.shownCount) << i;
    // Entries past shownCount carry no meaning and are not compared.
    for (int k = 0; k < x.shownCount; ++k) EXPECT_EQ(x.shownOrder[k], y.shownOrder[k]) << i;
  }
  EXPECT_EQ(a.pos, b.pos);
  EXPECT_EQ(a.correctCount, b.correctCount);
  EXPECT_EQ(a.pressCount, b.pressCount);
  EXPECT_EQ(a.secondsLeft, b.secondsLeft);
  EXPECT_EQ(a.spentMs, b.spentMs);
  EXPECT_EQ(a.recording, b.recording);
  EXPECT_EQ(a.grade, b.grade);
  EXPECT_EQ(a.answerRowsBefore, b.answerRowsBefore);
  EXPECT_EQ(a.komentRowsBefore, b.komentRowsBefore);
}

TEST(ProgressFile, EveryFieldWrittenAndReadBack) {
  const RunProgress run = fullRun();
  QString why;
  const std::optional<RunProgress> back = progress::decode(progress::encode(run), &why);
  ASSERT_TRUE(back) << why.toStdString();
  expectSame(run, *back);

  // Through the folder as well: written whole, read back, removed.
  testing_support::TempDir db;
  const ProgressFolder folder(QString::fromStdString(db.path()));
  QString error;
  ASSERT_TRUE(folder.save(run, &error)) << error.toStdString();
  // The name is made of the pupil's key and the topic's key, so one pupil has at most one file for
  // a topic.
  EXPECT_TRUE(QFile::exists(folder.path() + "/9876543210-42.json"));
  RunProgress loaded;
  ASSERT_EQ(folder.load(run.pupilId, run.temaId, loaded, &why), ProgressFolder::Read::Ok);
  expectSame(run, loaded);
  EXPECT_TRUE(folder.remove(run.pupilId, run.temaId, &error));
  // A file that is not there has a result of its own, distinct from Ok, so a caller need not take
  // it for an error.
  EXPECT_EQ(folder.load(run.pupilId, run.temaId, loaded, &why), ProgressFolder::Read::Missing);
  EXPECT_TRUE(folder.remove(run.pupilId, run.temaId, &error)) << "a missing file is gone";
}

TEST(ProgressFile, DamagedForeignAndNewerFilesAreRefused) {
  const QByteArray good = progress::encode(fullRun());
  // Checks first that the text is there. Otherwise a change in the layout written by encode()
  // would leave the bytes untouched and the case would no longer test its damage. The search texts
  // depend on that layout, down to the blank after the colon and the indentation.
  auto replaced = [&](const char* from, const char* to) {
    QByteArray b = good;
    EXPECT_TRUE(b.contains(from)) << from;
    return b.replace(from, to);
  };
  // Each case spoils one thing, and newer is expected only for the later version, which must be
  // told apart from damage. The order case turns 2, 0, 1 into 2, 2, 1. The oversized case only
  // adds blanks, which JSON allows at the end, so size is its one reason for refusal.
  const struct {
    const char* what;
    QByteArray bytes;
    bool newer = false;
  } cases[] = {
      {"empty", QByteArray()},
      {"blanks", QByteArray("   \n")},
      {"not JSON", QByteArray("\x03\x7c\x01\x01 a DBF header")},
      {"JSON of another program", QByteArray(R"({"format":"other","version":1})")},
      {"JSON array", QByteArray("[1,2,3]")},
      {"no version", replaced("\"version\": 1", "\"versio\": 1")},
      {"a later version", replaced("\"version\": 1", "\"version\": 2"), true},
      {"version zero", replaced("\"version\": 1", "\"version\": 0")},
      {"pos beyond the questions", replaced("\"pos\": 2", "\"pos\": 3")},
      {"answer number 6", replaced("\"chosenNo\": 3", "\"chosenNo\": 6")},
      {"seconds beyond 255", replaced("\"seconds\": 255", "\"seconds\": 256")},
      {"countdown beyond 60", replaced("\"secondsLeft\": 17", "\"secondsLeft\": 61")},
      {"a negative pupil", replaced("\"9876543210\"", "\"-5\"")},
      {"a key as a number", replaced("\"pupilId\": \"9876543210\"", "\"pupilId\": 9876543210")},
      {"an order that is no permutation", replaced("2,\n                0,", "2,\n 2,")},
      {"a fraction", replaced("\"tries\": 4", "\"tries\": 4.5")},
      {"no run identity", replaced("\"runId\": \"0f0e-run\"", "\"runId\": \"\"")},
      {"too large", good + QByteArray(progress::kMaxFileBytes, ' ')},
  };
  for (const auto& c : cases) {
    QString why;
    // Reset for each case, so a value set by the later version cannot carry over to the next.
    bool newer = false;
    EXPECT_FALSE(progress::decode(c.bytes, &why, &newer)) << c.what;
    EXPECT_FALSE(why.isEmpty()) << c.what;
    EXPECT_EQ(newer, c.newer) << c.what;
  }
  // Cut anywhere, a file is refused.
  for (qsizetype n = 0; n < good.size(); n += 7) {
    // Lengths 0, 7, 14 and so on are tried, each shorter than the whole file. Passing a null
    // pointer for the reason is allowed.
    EXPECT_FALSE(progress::decode(good.left(n), nullptr)) << "cut at " << n;
  }
}

TEST(ProgressFolder, ReadingSkipsWhatIsNotAWholeFileOfItsName) {
  testing_support::TempDir db;
  const ProgressFolder folder(QString::fromStdString(db.path()));
  RunProgress a = fullRun();
  a.pupilId = 7;
  a.temaId = 1;
  RunProgress b = a;
  b.pupilId = 8;
  ASSERT_TRUE(folder.save(a, nullptr));
  ASSERT_TRUE(folder.save(b, nullptr));
  // Writes the bytes directly, not through save(), so that a name and its contents can disagree.
  // The ASSERT_TRUE leaves only this lambda, not the test.
  auto put = [&](const QString& name, const QByteArray& bytes) {
    QFile f(folder.path() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  // A valid file of pupil 7, reused below under names that do not belong to it.
  const QByteArray whole = progress::encode(a);
  put("9-1.json", whole.left(whole.size() / 2));  // half written
  put("7-1.json.Xa8Bq1", whole);                  // a writer's temporary file
  put("10-1.json", whole);                        // names pupil 10, holds pupil 7
  put("notes.txt", "hello");                      // foreign
  put("11-1.json", QByteArray(R"({"format":"kvestar-progress","version":9})"));  // newer
  QDir(folder.path()).mkdir("12-1.json");  // a folder of that name
  QStringList skipped;
  const std::vector<progress::FoundFile> found = folder.readAll(&skipped);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].run.pupilId, 7);
  EXPECT_EQ(found[1].run.pupilId, 8);
  // Six entries besides the two good files were put there, but five are reported: one is passed
  // over without mention, and the test does not say which.
  EXPECT_EQ(skipped.size(), 5) << skipped.join('\n').toStdString();
}

TEST(ProgressFolder, AFolderThatCannotBeMadeIsAFailureNotAnException) {
  testing_support::TempDir db;
  // The name is joined without a separator, so this relies on db.path() ending in one.
  QFile blocker(QString::fromStdString(db.path()) + "progress");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder should be
  blocker.close();
  QString error;
  EXPECT_FALSE(ProgressFolder(QString::fromStdString(db.path())).save(fullRun(), &error));
  // The message has to name the folder, so whoever reads it can see where the write failed.
  EXPECT_TRUE(error.contains("progress")) << error.toStdString();
}

// --- The client's keeping of the file ---

std::vector<pupil::Question> three() {
  // Question 13 has four answers here, so a run takes seven places from the shuffle: three for
  // question 11 and four for question 13.
  return {makeQuestion(11, {"a", "b", "c"}, 2), makeQuestion(12, {}, 0, QStringLiteral("Волга")),
          makeQuestion(13, {"x", "y", "z", "w"}, 1)};
}

// Holds what a client knows when a run starts: the database folder, the assignment (class 3, topic
// 1, mode 1) and the pupil. Tests change st before starting or searching, and the helpers read it
// at each call.
struct Keeping : ::testing::Test {
  testing_support::TempDir db;
  FakeClock clock;
  ScriptedRandom random;
  pupil::ClientState st;
  Keeping() {
    st.dbDir = QString::fromStdString(db.path());
    st.assignKlass = 3;
    st.assignTema = 1;
    st.assignTemaName = QStringLiteral("Дроби");
    st.assignRegim = Regim::Testing;
    st.pupilId = 7;
    st.pupilFio = QStringLiteral("Петров Пётр");
  }
  // Built anew on each call, so it follows a test that points st.dbDir at another folder.
  ProgressFolder folder() const { return ProgressFolder(st.dbDir); }
  // A failed load is reported but does not stop the test; the caller then gets a default
  // RunProgress and its own expectations fail as well.
  RunProgress onDisk() const {
    RunProgress r;
    EXPECT_EQ(folder().load(st.pupilId, st.assignTema, r, nullptr), ProgressFolder::Read::Ok);
    return r;
  }
  // Chooses answer number i of the current question and presses "Дальше" after the seconds.
  static void answer(QuizRun& run, FakeClock& clock, int i, double seconds, RunKeeper& k,
                     const pupil::ClientState& st) {
    run.choiceClicked(run.choicePos()[i - 1]);
    clock.advanceSeconds(seconds);
    run.answerPressed();
    // The last argument tells the keeper whether the event was a tick. After an answer it is false
    // and the file is written at once; ticks are saved only now and then.
    k.afterEvent(run, st, false);
  }
};

TEST_F(Keeping, WrittenAfterEveryAnswerAndEveryFiveSecondsOfTheCountdown) {
  QuizRun run(clock, random);
  RunKeeper keeper(clock, QStringLiteral("PC-1"));
  // Has to come before the first afterEvent(), so the file carries this pupil and assignment.
  keeper.startFresh(st);
  run.startPass(three(), Regim::Testing, false);
  keeper.afterEvent(run, st, false);
  EXPECT_EQ(keeper.saves(), 1) << "written when the pass starts";
  EXPECT_EQ(onDisk().pos, 1);
  // Twelve ticks save at the fifth and tenth. With the save at the start that makes 3, and the
  // file holds 60 - 10 = 50 seconds although the run itself is at 48.
  for (int s = 1; s <= 12; ++s) {
    clock.advanceSeconds(1);
    run.tick();
    keeper.afterEvent(run, st, true);
  }
  EXPECT_EQ(keeper.saves(), 3) << "every 5 ticks";
  EXPECT_EQ(onDisk().secondsLeft, 50);
  answer(run, clock, 2, 1, keeper, st);
  EXPECT_EQ(keeper.saves(), 4) << "after the answer";
  const RunProgress r = onDisk();
  EXPECT_EQ(r.pos, 2);
  EXPECT_EQ(r.correctCount, 1);
  EXPECT_EQ(r.machine, QStringLiteral("PC-1"));
  EXPECT_EQ(r.positions[0].chosenNo, 2);
  // The twelve seconds of ticking and the one before the press: the ticks do not restart the
  // stopwatch.
  EXPECT_EQ(r.positions[0].seconds, 13);
  EXPECT_EQ(r.lastAnswerMs, clock.wall);
  // The save follows the press, so it already shows the full countdown of question 2.
  EXPECT_EQ(r.secondsLeft, 60);
}

TEST_F(Keeping, AShareThatCannotBeWrittenLeavesTheRunGoing) {
  QFile blocker(st.dbDir + "progress");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  QuizRun run(clock, random);
  RunKeeper keeper(clock, QStringLiteral("PC-1"));
  keeper.startFresh(st);
  run.startPass(three(), Regim::Testing, false);
  keeper.afterEvent(run, st, false);
  EXPECT_TRUE(keeper.failing());
  answer(run, clock, 2, 1, keeper, st);
  EXPECT_EQ(run.questPos(), 2);
  // Only writes that succeed are counted.
  EXPECT_EQ(keeper.saves(), 0);
  // With the blocking file gone the folder can be made. Nothing tells the keeper so; it tries
  // again at the next event.
  QFile::remove(st.dbDir + "progress");
  run.setTypedText(QStringLiteral("волга"));
  run.answerPressed();
  keeper.afterEvent(run, st, false);
  EXPECT_FALSE(keeper.failing()) << "written again once the share takes it";
  EXPECT_EQ(onDisk().pos, 3);
}

TEST_F(Keeping, FindChecksTheAssignmentAndTheQuestions) {
  // A file written by this machine, two questions answered.
  auto writeFile = [&](const std::function<void(RunProgress&)>& change) {
    // A new run and keeper for each call, because a search in an earlier case may have removed the
    // file. Question 1 is answered, which puts the run at question 2.
    QuizRun run(clock, random);
    RunKeeper keeper(clock, QStringLiteral("PC-1"));
    keeper.startFresh(st);
    run.startPass(three(), Regim::Testing, false);
    answer(run, clock, 2, 3, keeper, st);
    // The change is made to what the keeper really wrote and saved through the folder, so apart
    // from the changed fields the file is a genuine one.
    RunProgress r = onDisk();
    change(r);
    ASSERT_TRUE(folder().save(r, nullptr));
  };
  // A file that no longer fits the assignment or the question numbers is removed and nothing is
  // offered. One that still fits stays, whether it is offered, in use on another machine or being
  // recorded.
  const struct {
    const char* what;
    std::function<void(RunProgress&)> change;
    std::vector<pupil::Question> questions;
    RunKeeper::Found found;
    bool fileStays;
  } cases[] = {
      {"the same assignment", [](RunProgress&) {}, three(), RunKeeper::Found::Offer, true},
      {"another mode", [](RunProgress& r) { r.regim = 2; }, three(), RunKeeper::Found::None, false},
      {"another class", [](RunProgress& r) { r.klassId = 4; }, three(), RunKeeper::Found::None,
       false},
      {"a question lost",
       [](RunProgress&) {},
       {makeQuestion(11, {"a", "b", "c"}, 2), makeQuestion(13, {"x"}, 1)},
       RunKeeper::Found::None,
       false},
      {"a question renumbered",
       [](RunProgress&) {},
       {makeQuestion(11, {"a", "b", "c"}, 2), makeQuestion(14, {}, 0, QStringLiteral("Волга")),
        makeQuestion(13, {"x"}, 1)},
       RunKeeper::Found::None,
       false},
      {"another machine a minute ago",
       [&](RunProgress& r) {
         r.machine = QStringLiteral("PC-9");
         // 60000 ms is one minute, inside the two-minute limit, so the other client is taken to be
         // still running. The 180000 ms of the next case are three minutes, and the run is
         // offered.
         r.writtenMs = clock.wall - 60000;
       },
       three(), RunKeeper::Found::OtherMachine, true},
      {"another machine three minutes ago",
       [&](RunProgress& r) {
         r.machine = QStringLiteral("PC-9");
         r.writtenMs = clock.wall - 180000;
       },
       three(), RunKeeper::Found::Offer, true},
      {"being recorded", [](RunProgress& r) { r.recording = true, r.grade = 2; }, three(),
       RunKeeper::Found::Recording, true},
  };
  for (const auto& c : cases) {
    writeFile(c.change);
    // A keeper that has not started or adopted a run, as in a client that was just opened.
    RunKeeper keeper(clock, QStringLiteral("PC-1"));
    RunProgress found;
    EXPECT_EQ(keeper.find(st, c.questions, found), c.found) << c.what;
    EXPECT_EQ(QFile::exists(folder().filePath(7, 1)), c.fileStays) << c.what;
  }
  // The pupil's file of another topic goes unless a machine wrote it in the last two minutes.
  RunProgress otherTopic = onDisk();
  // Only the topic differs, so the file is saved under the name 7-5 and does not touch 7-1. The
  // search below is still for topic 1.
  otherTopic.temaId = 5;
  ASSERT_TRUE(folder().save(otherTopic, nullptr));
  {
    RunKeeper keeper(clock, QStringLiteral("PC-1"));
    RunProgress found;
    otherTopic.writtenMs = clock.wall - 60000;
    ASSERT_TRUE(folder().save(otherTopic, nullptr));
    // The result does not matter here, only what the search does to the pupil's other files.
    keeper.find(st, three(), found);
    EXPECT_TRUE(QFile::exists(folder().filePath(7, 5))) << "written a minute ago";
    otherTopic.writtenMs = clock.wall - 180000;
    ASSERT_TRUE(folder().save(otherTopic, nullptr));
    keeper.find(st, three(), found);
    EXPECT_FALSE(QFile::exists(folder().filePath(7, 5)));
  }
  // A file of a later version is left alone; a damaged one is not offered.
  QFile f(folder().filePath(7, 1));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The format is known but the version is above the one this client writes. Nothing is offered,
  // yet the file must remain for a client that can read it.
  f.write(R"({"format":"kvestar-progress","version":2})");
  f.close();
  RunKeeper keeper(clock, QStringLiteral("PC-1"));
  RunProgress found;
  EXPECT_EQ(keeper.find(st, three(), found), RunKeeper::Found::None);
  EXPECT_TRUE(f.exists());
  // Opening for writing empties the file first, so only the cut-off text is left in it.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{\"format\": \"kvestar-pro");
  f.close();
  EXPECT_EQ(keeper.find(st, three(), found), RunKeeper::Found::None);
}

TEST_F(Keeping, TheQuestionTexts) {
  RunProgress r = fullRun();
  // The first number is the position reached and the second the count of positions, both 2 in
  // fullRun().
  EXPECT_EQ(pupil::continueQuestionText(r), QStringLiteral("Продолжить тест с вопроса 2 из 2?"));
  EXPECT_EQ(pupil::otherMachineQuestionText(r),
            QStringLiteral("Этот ученик уже проходит тест на компьютере КАБИНЕТ-12. "
                           "Продолжить здесь?"));
}

// A run stopped at question 2 (7 s into it) and continued from its file by
// another client shows the same question with the same answer order and the seconds it had
// left, and ends in the same attempt as the run that never stopped.
TEST_F(Keeping, AContinuedRunEndsInTheAttemptOfTheRunThatNeverStopped) {
  for (Regim regim : {Regim::Testing, Regim::Training, Regim::Analysis}) {
    SCOPED_TRACE(static_cast<int>(regim));
    st.assignRegim = regim;
    // The time is copied from the fixture for each mode, so the modes do not affect one another.
    FakeClock c1 = clock, c2 = clock;
    ScriptedRandom r1, r2;
    // Both runs get the same numbers, so they shuffle alike: the first three serve question 1 and
    // the last four question 3.
    r1.script = r2.script = {2, 0, 1, 1, 0, 2, 3};
    QuizRun whole(c1, r1), stopped(c1, r2);
    RunKeeper k1(c1, QStringLiteral("PC-1")), k2(c1, QStringLiteral("PC-1"));
    k2.startFresh(st);
    // The pupil: question 1 answer 1 (wrong; in mode 2 then answer 2), question 2 typed, 7 s
    // on each, question 3 answer 1.
    auto prepare = [&](QuizRun& run, RunKeeper& k, bool spendTime) {
      // In mode 2 the help comes before each question and after a wrong answer, so the ready
      // button has to be pressed before anything can be chosen.
      if (run.state() == RunState::WaitingForReady) {
        run.readyPressed();
        k.afterEvent(run, st, false);
      }
      const int pos = run.questPos();
      if (pos == 2) {
        run.setTypedText(QStringLiteral("ВОЛГА"));
        run.enterReleased();
      } else {
        // In mode 2 answer 1 to question 1 is wrong and the question returns, so the second try
        // takes answer 2. Without this playToEnd() would never finish. Question 3 is right with
        // answer 1 at the first try.
        const bool secondTry = regim == Regim::Training && run.results()[pos - 1].tries > 0;
        run.choiceClicked(run.choicePos()[secondTry ? 1 : 0]);
      }
      // Used for the continued run: its seconds before the stop come from the file and must not be
      // spent twice.
      if (!spendTime) return;
      // Seven seconds, each a tick of the countdown in mode 1 and of the form's second timer.
      for (int s = 0; s < 7; ++s) {
        c1.advanceSeconds(1);
        // Only mode 1 has a countdown to tick, but the keeper hears of each second in all three
        // modes, so the time spent is saved there too.
        if (regim == Regim::Testing) run.tick();
        k.afterEvent(run, st, true);
      }
    };
    auto press = [&](QuizRun& run, RunKeeper& k) {
      run.answerPressed();
      k.afterEvent(run, st, false);
    };
    auto playToEnd = [&](QuizRun& run, RunKeeper& k) {
      while (run.state() != RunState::Finished) {
        prepare(run, k, true);
        press(run, k);
      }
    };
    whole.startPass(three(), regim, false);
    k1.afterEvent(whole, st, false);
    playToEnd(whole, k1);
    stopped.startPass(three(), regim, false);
    k2.afterEvent(stopped, st, false);
    // A loop rather than a single press, because mode 2 needs two tries to get past question 1.
    while (stopped.questPos() < 2) {
      prepare(stopped, k2, true);
      press(stopped, k2);
    }
    prepare(stopped, k2, true);  // then the crash, question 2 up
    ASSERT_EQ(stopped.questPos(), 2);
    // Kept from the stopped run to compare with what the continued one shows.
    const auto itemsBefore = stopped.itemTexts();
    const int secondsBefore = stopped.secondsLeft();

    RunKeeper k3(c1, QStringLiteral("PC-2"));
    RunProgress found;
    // More than the two minutes in which a file of PC-1 would be reported to PC-2 as another
    // machine's.
    c1.advanceSeconds(200);  // the restart; the file is no longer "another machine's"
    ASSERT_EQ(k3.find(st, three(), found), RunKeeper::Found::Offer);
    k3.adopt(found, st.dbDir);
    // Takes the random numbers on from where the stopped run left them, so question 3 gets the
    // numbers it would have had. The order of question 2 and its place in the run come from the
    // file.
    QuizRun continued(c1, r2);
    continued.continuePass(three(), regim, found.repeatPass, pupil::continuation(found, three()));
    // The help is shown again in mode 2, so the run waits for the ready button before the
    // question.
    if (continued.state() == RunState::WaitingForReady) continued.readyPressed();
    EXPECT_EQ(continued.questPos(), 2);
    EXPECT_EQ(continued.itemTexts(), itemsBefore);
    // The file may be as old as the time between two tick saves, so the countdown can differ by up
    // to kSaveTicks seconds but no more.
    EXPECT_NEAR(continued.secondsLeft(), secondsBefore, pupil::kSaveTicks);
    EXPECT_EQ(continued.correctCount(), stopped.correctCount());
    EXPECT_EQ(continued.pressCount(), stopped.pressCount());
    // The text typed before the stop was never submitted with a press, so the pupil enters it
    // again.
    prepare(continued, k3, false);  // the same answer, typed again
    press(continued, k3);
    playToEnd(continued, k3);
    ASSERT_EQ(continued.state(), RunState::Finished);
    ASSERT_EQ(whole.state(), RunState::Finished);
    const pupil::Attempt a = whole.attempt(7, 1, c1.day), b = continued.attempt(7, 1, c1.day);
    EXPECT_EQ(a.grade, b.grade);
    EXPECT_EQ(a.nt, b.nt);
    EXPECT_EQ(a.nf, b.nf);
    EXPECT_EQ(a.kp, b.kp);
    ASSERT_EQ(a.lines.size(), b.lines.size());
    for (size_t i = 0; i < a.lines.size(); ++i) {
      EXPECT_EQ(a.lines[i].questNo, b.lines[i].questNo) << i;
      EXPECT_EQ(a.lines[i].correct, b.lines[i].correct) << i;
      EXPECT_EQ(a.lines[i].chosenNo, b.lines[i].chosenNo) << i;
      EXPECT_EQ(a.lines[i].typed, b.lines[i].typed) << i;
      EXPECT_EQ(a.lines[i].tries, b.lines[i].tries) << i;
      // The seconds spent before the stop count; those while it was down do not.
      EXPECT_NEAR(a.lines[i].seconds, b.lines[i].seconds, pupil::kSaveTicks) << i;
    }
  }
}

TEST_F(Keeping, TheGradeComesFromTheAnswersAgainstTheQuestionsNotFromTheFile) {
  QuizRun run(clock, random);
  RunKeeper keeper(clock, QStringLiteral("PC-1"));
  keeper.startFresh(st);
  run.startPass(three(), Regim::Testing, false);
  answer(run, clock, 1, 2, keeper, st);  // answer 1: wrong
  RunProgress r = onDisk();
  // The answer number is left at 1, so the file now contradicts itself: a wrong answer marked as
  // right.
  r.positions[0].correct = true;  // the file claims it right
  r.correctCount = 1;
  // Each answer is judged again against the questions; neither the mark nor the count in the file
  // is used.
  const QuizRun::Continued c = pupil::continuation(r, three());
  EXPECT_FALSE(c.results[0].correct);
  QuizRun continued(clock, random);
  continued.continuePass(three(), Regim::Testing, false, c);
  // Counted from the judged results, not taken from the 1 in the file.
  EXPECT_EQ(continued.correctCount(), 0);
  // And the other way: the answer is right by the questions table, though the file says wrong.
  r.positions[0].chosenNo = 2;
  r.positions[0].correct = false;
  EXPECT_TRUE(pupil::continuation(r, three()).results[0].correct);
}

// The number is the answer's own, not its place on the screen. Where a question has both a choice
// and a typed answer, both must be right. Case is ignored in typed text, but a trailing blank is
// not.
TEST(AnswerRight, ChecksTheAnswerByItsOwnNumber) {
  const pupil::Question choice = makeQuestion(1, {"a", "b", "c"}, 2);
  const pupil::Question typed = makeQuestion(2, {}, 0, QStringLiteral("Волга"));
  const pupil::Question both = makeQuestion(3, {"a", "b"}, 1, QStringLiteral("да"));
  // The right number is 3 but only one answer exists, so no choice can be right.
  const pupil::Question beyond = makeQuestion(4, {"a"}, 3);
  EXPECT_TRUE(pupil::answerRight(choice, 2, {}));
  EXPECT_FALSE(pupil::answerRight(choice, 1, {}));
  EXPECT_FALSE(pupil::answerRight(choice, std::nullopt, {}));
  EXPECT_TRUE(pupil::answerRight(typed, std::nullopt, QStringLiteral("волга")));
  EXPECT_FALSE(pupil::answerRight(typed, std::nullopt, QStringLiteral("волга ")));
  EXPECT_TRUE(pupil::answerRight(both, 1, QStringLiteral("ДА")));
  EXPECT_FALSE(pupil::answerRight(both, 2, QStringLiteral("ДА")));
  EXPECT_FALSE(pupil::answerRight(beyond, 3, {})) << "an answer not shown is never right";
}

}  // namespace

namespace {

// The recorder killed between the attempt row and its lines: the run continued from its file
// completes the lines under the attempt's own key, and a recording that had ended is not
// written again.
TEST_F(Keeping, ARecordingStoppedAfterTheAttemptRowIsCompletedUnderItsKey) {
  pupil_test::SchoolDb school;
  // From here the progress file lies beside the tables of this database, since folder() reads
  // st.dbDir.
  st.dbDir = QString::fromStdString(school.dir());
  school.koment(41, 1);  // an older attempt's line: the next key is 42
  QuizRun run(clock, random);
  RunKeeper keeper(clock, QStringLiteral("PC-1"));
  keeper.startFresh(st);
  run.startPass(three(), Regim::Testing, false);
  answer(run, clock, 2, 3, keeper, st);
  run.setTypedText(QStringLiteral("волга"));
  // The keeper is not told of this press; the answer to question 3 that follows writes both to the
  // file.
  run.answerPressed();
  answer(run, clock, 1, 4, keeper, st);
  ASSERT_EQ(run.state(), RunState::Finished);
  // Must come before the recorder's first write. From now on the file is found as Recording, so a
  // client that finds it completes the attempt instead of starting another.
  keeper.beforeRecording(run, st);
  const pupil::Attempt a = run.attempt(7, 1, clock.day);
  {
    // The block ends the recorder's life before the tables are read and opened again below.
    pupil::AttemptRecorder rec;
    rec.open(school.dir());
    rec.begin(a);
    // Row 1 is the first line after the attempt row, so throwing before it leaves the attempt in
    // answer.dbf and none of its lines in koment.dbf.
    rec.faultHook = [](int row, pupil::RecordStep step) {
      if (row == 1 && step == pupil::RecordStep::Before) throw xbase::Error("killed");
    };
    EXPECT_THROW(rec.write(), xbase::Error);
  }
  ASSERT_EQ(school.rows("answer.dbf").size(), 1u);
  // The single row is the line of the older attempt put there at the start.
  ASSERT_EQ(school.rows("koment.dbf").size(), 1u);

  // The first round adds the three missing lines. The second finds the file still marked as
  // recording, because recorded() has not been called, and must add nothing to a complete attempt.
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again ? "after the whole attempt was written" : "after the attempt row");
    RunKeeper k2(clock, QStringLiteral("PC-1"));
    RunProgress found;
    ASSERT_EQ(k2.find(st, three(), found), RunKeeper::Found::Recording);
    k2.adopt(found, st.dbDir);
    QuizRun continued(clock, random);
    continued.continuePass(three(), Regim::Testing, false, pupil::continuation(found, three()));
    // All three questions were answered before the stop, so the run is finished at once and only
    // the recording is left.
    ASSERT_EQ(continued.state(), RunState::Finished);
    const pupil::Attempt b = continued.attempt(7, 1, clock.day);
    EXPECT_EQ(b.grade, a.grade);
    const std::optional<pupil::RecordingProgress> from = k2.recordingResume(b, school.dir());
    ASSERT_TRUE(from);
    // The key comes from the attempt row already written, one above the older 41, and is not drawn
    // anew.
    EXPECT_EQ(from->key, 42);
    pupil::AttemptRecorder rec;
    rec.open(school.dir());
    rec.begin(b);
    // Called after begin() and before write(), so that write() goes on under the given key and
    // does not append a second attempt row.
    rec.resume(b, *from);
    EXPECT_EQ(rec.write(), 42);
    EXPECT_EQ(school.rows("answer.dbf").size(), 1u) << "never a second attempt";
    const std::vector<xbase::Record> lines = school.rows("koment.dbf");
    // One line of the older attempt and three of this one, after both rounds alike.
    ASSERT_EQ(lines.size(), 4u);
    auto koment = xbase::Table::open(school.dir(), "koment.dbf");
    // Starts at 1 because row 0 belongs to the older attempt with key 41.
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(lines[i].integer(koment->requireField("idkom")), 42);
  }
  // Called only once the attempt is complete. It removes the progress file, so the finished run is
  // not offered again.
  keeper.recorded(st, false);
  EXPECT_FALSE(QFile::exists(folder().filePath(7, 1)));
}

}  // namespace

namespace {

// The pupil went on at a second machine while the first one's client still runs: each client's
// writes name the other, so the console shows the run as on two machines, until one stops.
TEST_F(Keeping, TwoMachinesWritingOneRunNameEachOther) {
  // Both clients share one clock, so the age of each other's writes is measured on the same time.
  QuizRun a(clock, random), b(clock, random);
  RunKeeper ka(clock, QStringLiteral("PC-1")), kb(clock, QStringLiteral("PC-2"));
  ka.startFresh(st);
  a.startPass(three(), Regim::Testing, false);
  answer(a, clock, 2, 3, ka, st);
  RunProgress found;
  // No time has passed since PC-1's write, so the file counts as in use there. Adopting it next
  // stands for the pupil choosing to go on anyway.
  ASSERT_EQ(kb.find(st, three(), found), RunKeeper::Found::OtherMachine);
  kb.adopt(found, st.dbDir);
  b.continuePass(three(), Regim::Testing, false, pupil::continuation(found, three()));
  kb.afterEvent(b, st, false);
  EXPECT_EQ(onDisk().machine, QStringLiteral("PC-2"));
  EXPECT_EQ(onDisk().otherMachine, QStringLiteral("PC-1"));
  clock.advanceSeconds(1);
  // The first client still stands at question 2 with its own copy of the run; its write replaces
  // the one from PC-2.
  a.setTypedText(QStringLiteral("волга"));
  a.answerPressed();
  ka.afterEvent(a, st, false);
  EXPECT_EQ(onDisk().machine, QStringLiteral("PC-1"));
  EXPECT_EQ(onDisk().otherMachine, QStringLiteral("PC-2"));
  // PC-1 stops; two minutes on, PC-2's writes no longer name it.
  clock.advanceSeconds(121);
  // Tick events are saved only every kSaveTicks, so this many are needed for one write. The clock
  // has moved 121 s past PC-1's last write, just over the two-minute limit, and its name is
  // dropped.
  for (int s = 0; s < pupil::kSaveTicks; ++s) {
    b.tick();
    kb.afterEvent(b, st, true);
  }
  EXPECT_EQ(onDisk().machine, QStringLiteral("PC-2"));
  EXPECT_TRUE(onDisk().otherMachine.isEmpty());
}

}  // namespace
