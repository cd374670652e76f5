// Scripted clients (progress_client.cpp) killed with SIGKILL at random moments, while they
// answer, while they write the progress file and while they record, then started again until
// their run ends: in each mode the tables hold exactly the attempts and lines of the same run
// never killed (one attempt per pass, never a second one), a continued countdown is within
// kSaveTicks seconds of where it stood, and the progress folder is left empty.
//
// KilledResume: the same with the client's whole sequence, its attempts kept on the machine from
// their key on as well (recorded at each start, sometimes held off by another program of the
// user holding their lock), killed also while it writes the kept file, while the start records
// the kept attempts, and after the last line before the files are removed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "pupil/logic/pending_attempts.h"
#include "pupil/logic/run_progress.h"
#include "shared/xbase/table.h"
#include "tests/pupil/pupil_test_support.h"
#include "tests/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// A client process whose standard output is read line by line, with a bound on every wait.
class Client {
 public:
  // With kept, the client's whole sequence with its kept attempts in that folder.
  Client(const std::string& dir, int pupil, const std::string& kept = {}) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string p = std::to_string(pupil);
      if (kept.empty()) {
        execl(PUPIL_PROGRESS_CLIENT, PUPIL_PROGRESS_CLIENT, dir.c_str(), p.c_str(), "PC-1",
              static_cast<char*>(nullptr));
      } else {
        execl(PUPIL_PROGRESS_CLIENT, PUPIL_PROGRESS_CLIENT, dir.c_str(), p.c_str(), "PC-1",
              kept.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Client() {
    if (pid_ > 0 && !reaped_) kill();
    if (out_ >= 0) close(out_);
  }
  // The next line, or nullopt at the end of the output or after timeoutMs.
  std::optional<std::string> line(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        lines.push_back(l);
        return l;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }
  // Reads until a line starting with prefix; false at the end or after timeoutMs.
  bool until(const std::string& prefix, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      std::optional<std::string> l = line(static_cast<int>(std::max<int64_t>(left, 0)));
      if (!l) return false;
      if (l->rfind(prefix, 0) == 0) return true;
    }
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
    // What it printed before it died.
    while (line(50)) {
    }
  }
  // Waits for the end; the exit code, or -1.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<std::string> lines;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  bool reaped_ = false;
};

// Twelve questions: choices of three or four answers, typed answers, and both.
void school(pupil_test::SchoolDb& db, int regim) {
  db.pupil(1, 1, "Ученик");
  db.assignment(1, 1, "Дроби", regim);
  for (int n = 1; n <= 12; ++n) {
    pupil_test::QuestionRow q;
    q.nquest = n * 10;
    q.text = "Вопрос " + std::to_string(n);
    if (n % 3 != 2) {
      q.answers = {"один", "два", "три"};
      if (n % 2) q.answers.push_back("четыре");
      q.trueAnsN = n % static_cast<int>(q.answers.size()) + 1;
    }
    if (n % 3 != 1) q.trueAnsS = "Слово" + std::to_string(n);
    db.question(1, q);
  }
}

// The attempts of a pupil as text: each attempt's fields but its key, and its lines.
std::vector<std::string> attemptsOf(const std::string& dir, int64_t pupil) {
  xbase::Table::Options o;
  o.writable = false;
  o.openIndex = false;
  auto answer = xbase::Table::open(dir, "answer.dbf", o);
  auto koment = xbase::Table::open(dir, "koment.dbf", o);
  std::map<int64_t, std::vector<std::string>> lines;
  koment->forEach([&](const xbase::Record& r) {
    auto f = [&](const char* n) { return r.text(koment->requireField(n)); };
    lines[r.integer(koment->requireField("idkom"))].push_back(
        f("id_quest") + "/" + f("nomansw") + "/" + f("stransw") + "/" + f("answtrue") + "/" +
        f("kp") + "/t" + f("time"));
    return true;
  });
  std::vector<std::string> out;
  answer->forEach([&](const xbase::Record& r) {
    if (r.integer(answer->requireField("id_pupil")) != pupil) return true;
    auto f = [&](const char* n) { return r.text(answer->requireField(n)); };
    std::string a = std::string(r.deleted() ? "(deleted) " : "") + f("id_tema") + " " +
                    f("ocenka") + " " + f("nt") + " " + f("nf") + " " + f("kp") + " " + f("regim") +
                    " " + f("data") + ":";
    for (const std::string& l : lines[r.integer(answer->requireField("idans"))]) a += " " + l;
    out.push_back(a);
    return true;
  });
  return out;
}

// The times of the lines vary by a second with the machine's speed; the rest must be equal.
std::string withoutTimes(std::string s) {
  for (size_t at = s.find("/t"); at != std::string::npos; at = s.find("/t", at + 2)) {
    const size_t end = s.find(' ', at);
    s.erase(at + 2, (end == std::string::npos ? s.size() : end) - at - 2);
  }
  return s;
}

// The countdown a continued run starts from is within kSaveTicks of the last one the killed
// client printed for that pass and position (the file is written before each "at" line shows
// more than kSaveTicks seconds gone).
void expectCountdownKept(const std::vector<std::string>& before, const std::string& continued) {
  std::istringstream c(continued);
  std::string word;
  int pass = 0, pos = 0, left = 0;
  c >> word >> pass >> pos >> left;
  std::optional<int> last;
  for (const std::string& l : before) {
    std::istringstream in(l);
    int a = 0, b = 0, s = 0;
    if (in >> word && word == "at" && in >> a >> b >> s && a == pass && b == pos) last = s;
  }
  if (!last) return;  // killed before it printed this position
  EXPECT_GE(left, *last) << continued;
  EXPECT_LE(left, *last + pupil::kSaveTicks) << continued;
}

struct Outcome {
  int kills = 0;
  int duringSave = 0;
  int duringRecording = 0;
};

// Runs pupil's client in dir, killing it until it ends. Returns the kills made.
Outcome killUntilDone(const std::string& dir, int pupil, std::mt19937& rnd, int maxKills) {
  Outcome o;
  std::vector<std::string> before;
  for (int start = 0; start < maxKills + 50; ++start) {
    Client c(dir, pupil);
    std::optional<std::string> first = c.line(20000);
    if (!first) {
      ADD_FAILURE() << "the client printed nothing";
      return o;
    }
    if (first->rfind("continued ", 0) == 0 && *first != "continued recording") {
      expectCountdownKept(before, *first);
    }
    if (o.kills >= maxKills) {
      if (!c.until("done", 60000)) ADD_FAILURE() << "the last run did not end";
      EXPECT_EQ(c.wait(), 0);
      return o;
    }
    bool ended = false;
    switch (rnd() % 4) {
      case 0:  // while it writes the progress file after an answer
        ended = !c.until("saving", 20000);
        if (!ended) std::this_thread::sleep_for(std::chrono::microseconds(rnd() % 1500));
        if (!ended) ++o.duringSave;
        break;
      case 1:  // while it records a pass (its appends are slowed)
        ended = !c.until("recording", 20000);
        if (!ended) std::this_thread::sleep_for(std::chrono::microseconds(rnd() % 60000));
        if (!ended) ++o.duringRecording;
        break;
      default:  // any moment
        std::this_thread::sleep_for(std::chrono::milliseconds(rnd() % 400));
        break;
    }
    c.kill();
    const bool done = std::find(c.lines.begin(), c.lines.end(), "done") != c.lines.end();
    before = c.lines;
    if (ended || done) return o;  // it ended before the kill came
    ++o.kills;
  }
  ADD_FAILURE() << "too many starts";
  return o;
}

TEST(KilledProgress, AContinuedRunGivesTheAttemptsOfTheRunNeverKilled) {
  std::mt19937 rnd(20270101);
  int kills = 0, duringSave = 0, duringRecording = 0;
  for (int regim : {1, 2, 3}) {
    SCOPED_TRACE("mode " + std::to_string(regim));
    pupil_test::SchoolDb reference, killed;
    school(reference, regim);
    school(killed, regim);
    {
      Client c(reference.dir(), 7);
      ASSERT_TRUE(c.until("done", 60000));
      ASSERT_EQ(c.wait(), 0);
    }
    const std::vector<std::string> expected = attemptsOf(reference.dir(), 7);
    ASSERT_EQ(expected.size(), regim == 3 ? 2u : 1u);
    // Pupils one after another in the same database, until enough kills were made.
    for (int pupil = 7; kills < 20 * regim; ++pupil) {
      const Outcome o = killUntilDone(killed.dir(), pupil, rnd, 12);
      kills += o.kills;
      duringSave += o.duringSave;
      duringRecording += o.duringRecording;
      const std::vector<std::string> got = attemptsOf(killed.dir(), pupil);
      ASSERT_EQ(got.size(), expected.size())
          << "pupil " << pupil << ": never two attempts of a pass\n"
          << testing::PrintToString(got) << "\nexpected " << testing::PrintToString(expected);
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(withoutTimes(got[i]), withoutTimes(expected[i])) << "pupil " << pupil;
      }
      ASSERT_FALSE(testing::Test::HasFailure());
    }
    EXPECT_TRUE(QDir(QString::fromStdString(killed.dir()) + "progress")
                    .entryList(QDir::Files | QDir::Hidden)
                    .isEmpty())
        << "every run's file, and every file a killed write left, removed";
  }
  EXPECT_GE(kills, 50);
  EXPECT_GT(duringSave, 0);
  EXPECT_GT(duringRecording, 0);
  std::printf("kills: %d (%d while writing the progress file, %d while recording)\n", kills,
              duringSave, duringRecording);
}

struct CombinedOutcome {
  int kills = 0;
  std::map<std::string, int> landed;  // where each kill was aimed
  int startsRecorded = 0;             // starts that recorded a kept attempt
  int startsHeld = 0;                 // starts whose recording another program held off
  int keptFileResumed = 0;            // continued recordings that went on under the kept file
  int continuedRecordings = 0;
  std::vector<std::string> retries;  // writes that failed and were tried again
  std::string history;               // of the pupil's starts: the aim and what the client printed
  int afterTheEnd = 0;  // kills after the run's last attempt was recorded and its file removed
};

// The start's line "started RECORDED LEFT SETASIDE" counted into o.
void countStart(const std::string& line, CombinedOutcome& o) {
  std::istringstream in(line);
  std::string word;
  int recorded = 0, left = 0, setAside = 0;
  in >> word >> recorded >> left >> setAside;
  EXPECT_EQ(setAside, 0) << "a kept attempt refused";
  if (recorded > 0) ++o.startsRecorded;
  if (left > 0) ++o.startsHeld;
}

// Runs pupil's client in dir with its kept attempts in kept, killing it until it ends.
void killCombinedUntilDone(const std::string& dir, const std::string& kept, int pupil,
                           std::mt19937& rnd, int maxKills, CombinedOutcome& o) {
  static const char* const kAims[] = {"saving", "recording", "keeping",
                                      "stored", "starting",  "any moment"};
  for (int start = 0, kills = 0; start < maxKills + 50; ++start) {
    const bool last = kills >= maxKills;
    const std::string aim = last ? "" : kAims[rnd() % 6];
    std::optional<QLockFile> held;
    if (aim != "starting" && rnd() % 3 == 0) {
      // Another client of this user recording the kept attempts as this one starts.
      QDir().mkpath(QString::fromStdString(kept));
      held.emplace(QString::fromStdString(kept) + "/recording.lock");
      if (!held->tryLock(0)) held.reset();
    }
    const bool wasHeld = held.has_value();
    Client c(dir, pupil, kept);
    bool ended = false;
    if (aim == "starting") {
      // While the start records the kept attempts.
      ended = !c.until("starting", 20000);
      std::this_thread::sleep_for(std::chrono::microseconds(rnd() % 3000));
    } else {
      if (!c.until("started", 20000)) {
        ADD_FAILURE() << "the client did not start";
        return;
      }
      held.reset();
      if (last) {
        if (!c.until("done", 60000)) ADD_FAILURE() << "the last run did not end";
        EXPECT_EQ(c.wait(), 0);
      } else if (aim == "any moment") {
        std::this_thread::sleep_for(std::chrono::milliseconds(rnd() % 400));
      } else {
        ended = !c.until(aim, 20000);
        const int us = aim == "saving" || aim == "keeping" ? 1500 : aim == "stored" ? 20000 : 60000;
        if (!ended) std::this_thread::sleep_for(std::chrono::microseconds(rnd() % us));
      }
    }
    if (!last) c.kill();
    o.history += "-- " + (last ? std::string("to the end") : aim) + (wasHeld ? ", held" : "") + ":";
    for (const std::string& l : c.lines)
      if (l.rfind("at ", 0) != 0 && l != "saving") o.history += " " + l + ";";
    o.history += "\n";
    const bool done = std::find(c.lines.begin(), c.lines.end(), "done") != c.lines.end();
    for (const std::string& l : c.lines) {
      if (l.rfind("started ", 0) == 0) countStart(l, o);
      if (l == "kept file") ++o.keptFileResumed;
      if (l == "continued recording") ++o.continuedRecordings;
      if (l.rfind("retry ", 0) == 0) o.retries.push_back(l);
    }
    if (done || last) return;
    if (!ended) {
      ++kills;
      ++o.kills;
      ++o.landed[aim];
    }
    // Killed once its last pass was recorded and its file removed: the run is over, nothing is
    // left to continue (a pupil starting again would start a new run).
    if (!QFile::exists(progress::ProgressFolder(QString::fromStdString(dir)).filePath(pupil, 1)) &&
        !attemptsOf(dir, pupil).empty()) {
      ++o.afterTheEnd;
      return;
    }
  }
  ADD_FAILURE() << "too many starts";
}

TEST(KilledResume, KeptAttemptAndProgressFileTogetherGiveTheAttemptsOfTheRunNeverKilled) {
  std::mt19937 rnd(20270102);
  CombinedOutcome o;
  testing_support::TempDir home;
  for (int regim : {1, 2, 3}) {
    SCOPED_TRACE("mode " + std::to_string(regim));
    pupil_test::SchoolDb reference, killed;
    school(reference, regim);
    school(killed, regim);
    const std::string kept = home.file("kept" + std::to_string(regim));
    {
      Client c(reference.dir(), 7, home.file("reference" + std::to_string(regim)));
      ASSERT_TRUE(c.until("done", 60000));
      ASSERT_EQ(c.wait(), 0);
    }
    const std::vector<std::string> expected = attemptsOf(reference.dir(), 7);
    ASSERT_EQ(expected.size(), regim == 3 ? 2u : 1u);
    for (int pupil = 7; o.kills < 20 * regim; ++pupil) {
      o.history.clear();
      killCombinedUntilDone(killed.dir(), kept, pupil, rnd, 10, o);
      const std::vector<std::string> got = attemptsOf(killed.dir(), pupil);
      ASSERT_EQ(got.size(), expected.size())
          << "pupil " << pupil << ": one attempt a pass, never two, none missing\n"
          << testing::PrintToString(got) << "\nexpected " << testing::PrintToString(expected)
          << "\n"
          << o.history;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(withoutTimes(got[i]), withoutTimes(expected[i])) << "pupil " << pupil;
      }
      EXPECT_TRUE(pupil::PendingAttempts(QString::fromStdString(kept)).files().isEmpty())
          << "pupil " << pupil << ": a kept attempt left to be recorded again";
      ASSERT_FALSE(testing::Test::HasFailure());
    }
    EXPECT_TRUE(QDir(QString::fromStdString(killed.dir()) + "progress")
                    .entryList(QDir::Files | QDir::Hidden)
                    .isEmpty());
    const auto check = testing_support::run({testing_support::dbTool(), "check", killed.dir()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  }
  EXPECT_GE(o.kills, 50);
  for (const char* aim : {"recording", "keeping", "stored", "starting"})
    EXPECT_GT(o.landed[aim], 0) << aim;
  EXPECT_GT(o.startsHeld, 0);
  std::printf("kills: %d (", o.kills);
  for (const auto& [aim, n] : o.landed) std::printf("%s %d, ", aim.c_str(), n);
  std::printf(
      "); starts recording a kept attempt: %d, held off: %d; continued recordings: %d, of them "
      "under the kept file: %d; killed after the run was over: %d\n",
      o.startsRecorded, o.startsHeld, o.continuedRecordings, o.keptFileResumed, o.afterTheEnd);
  for (const std::string& r : o.retries) std::printf("%s\n", r.c_str());
}

}  // namespace
