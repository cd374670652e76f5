// Thirty clients finish at the same moment and record their attempts into one database: every
// attempt gets its own key, every answer line carries its own attempt's key, and the tables
// and their indexes stay sound.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "pupil/logic/attempt_recorder.h"
#include "pupil/logic/pending_attempts.h"
#include "shared/schema.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"

namespace {

constexpr int kClients = 30;
constexpr int kLines = 30;

// Starts the clients 1 to count at one moment (each given kept when not empty) and waits for
// them all.
void runClients(const testing_support::TempDir& db, int count, const std::string& kept) {
  const std::string go = db.file("go");
  std::vector<pid_t> children;
  for (int i = 1; i <= count; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string n = std::to_string(i);
      if (kept.empty()) {
        execl(PUPIL_RECORD_CLIENT, PUPIL_RECORD_CLIENT, db.path().c_str(), n.c_str(), go.c_str(),
              static_cast<char*>(nullptr));
      } else {
        execl(PUPIL_RECORD_CLIENT, PUPIL_RECORD_CLIENT, db.path().c_str(), n.c_str(), go.c_str(),
              kept.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    children.push_back(pid);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  testing_support::writeFile(go, "");
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a client failed";
  }
}

// Every attempt of the pupils has one key of its own, keys 1 to their number; every line is
// under its own attempt's key, kLines per attempt in question order; the index is sound.
void checkAttempts(const testing_support::TempDir& db, const std::set<int64_t>& expectedPupils) {
  const size_t count = expectedPupils.size();
  auto answer = xbase::Table::open(db.path(), "answer.dbf");
  const int idans = answer->requireField("idans"), pupil = answer->requireField("id_pupil");
  std::map<int64_t, int64_t> pupilOfKey;
  std::multiset<int64_t> pupils;
  answer->forEach([&](const xbase::Record& r) {
    EXPECT_TRUE(pupilOfKey.emplace(r.integer(idans), r.integer(pupil)).second)
        << "key " << r.integer(idans) << " taken twice";
    pupils.insert(r.integer(pupil));
    return true;
  });
  EXPECT_EQ(pupilOfKey.size(), count);
  EXPECT_EQ(std::set<int64_t>(pupils.begin(), pupils.end()), expectedPupils);
  EXPECT_EQ(pupils.size(), count) << "one attempt per pupil";
  ASSERT_FALSE(pupilOfKey.empty());
  EXPECT_EQ(pupilOfKey.begin()->first, 1);
  EXPECT_EQ(pupilOfKey.rbegin()->first, static_cast<int64_t>(count)) << "keys 1 to the count";

  auto koment = xbase::Table::open(db.path(), "koment.dbf");
  const int idkom = koment->requireField("idkom"), typed = koment->requireField("stransw"),
            quest = koment->requireField("id_quest");
  std::map<int64_t, std::vector<int64_t>> questsOfKey;
  koment->forEach([&](const xbase::Record& r) {
    const int64_t key = r.integer(idkom);
    auto it = pupilOfKey.find(key);
    EXPECT_NE(it, pupilOfKey.end()) << "a line of no attempt";
    if (it != pupilOfKey.end()) {
      EXPECT_EQ(r.text(typed), "p" + std::to_string(it->second)) << "a line under another key";
    }
    questsOfKey[key].push_back(r.integer(quest));
    return true;
  });
  ASSERT_EQ(questsOfKey.size(), count);
  std::vector<int64_t> inOrder;
  for (int i = 1; i <= kLines; ++i) inOrder.push_back(i);
  for (const auto& [key, quests] : questsOfKey) EXPECT_EQ(quests, inOrder) << "key " << key;

  // The index of the key lists every line once, in key order.
  int tag = koment->tagIndex("idkom_kom");
  ASSERT_GE(tag, 0);
  auto c = koment->cursor(tag);
  std::set<uint32_t> seen;
  int64_t previous = 0;
  for (bool ok = c->first(); ok; ok = c->next()) {
    EXPECT_TRUE(seen.insert(c->recno()).second);
    const int64_t key = koment->read(c->recno()).integer(idkom);
    EXPECT_GE(key, previous);
    previous = key;
  }
  EXPECT_EQ(seen.size(), count * kLines);
  EXPECT_EQ(koment->largestKey(idkom), static_cast<int64_t>(count));

  const char* tool = std::getenv("KVESTAR_DB_TOOL");
  if (tool && *tool) {
    auto r = testing_support::run({tool, "check", db.path()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  } else {
    GTEST_LOG_(INFO) << "kvestar-db not built: checked the index here only";
  }
}

TEST(ConcurrentRecording, ThirtyClientsAtOnce) {
  testing_support::TempDir db;
  schema::createMissingTables(db.path(), [](const std::string&) {});
  runClients(db, kClients, "");
  std::set<int64_t> pupils;
  for (int i = 1; i <= kClients; ++i) pupils.insert(i);
  checkAttempts(db, pupils);
}

// Five attempts kept on one machine are recorded at its next start while twenty clients record
// their own: every kept attempt once, and no key twice. All twenty share the kept folder, as
// clients of one user would, so they meet at its lock as well.
TEST(ConcurrentRecording, KeptAttemptsRecordedAtStartAmongOtherClients) {
  testing_support::TempDir db, home;
  schema::createMissingTables(db.path(), [](const std::string&) {});
  const QString folder = QString::fromStdString(home.file("kept"));
  pupil::PendingAttempts kept(folder);
  std::set<int64_t> pupils;
  for (int p = 101; p <= 105; ++p) {
    pupil::Attempt a;
    a.pupilId = p;
    a.temaId = 1;
    a.grade = 5;
    a.date = xbase::Date{2024, 9, 2};
    a.nt = kLines;
    a.kp = kLines;
    a.regim = 1;
    for (int i = 1; i <= kLines; ++i)
      a.lines.push_back({i, true, 1, "p" + std::to_string(p), i, 1});
    kept.keep(QString::fromStdString(db.path()), a, {});
    pupils.insert(p);
  }
  runClients(db, 20, folder.toStdString());
  for (int i = 1; i <= 20; ++i) pupils.insert(i);
  checkAttempts(db, pupils);
  EXPECT_TRUE(kept.files().isEmpty()) << "every kept attempt recorded and its file removed";
}

// Another program holds the answer lines' append lock past the engine's wait: the write fails
// with the engine's message, the attempt is kept on the machine, and once the lock is gone the
// next start records it whole (label stress: the wait is ten real seconds).
TEST(ConcurrentRecording, LockHeldPastTheWaitKeepsTheAttemptForTheNextStart) {
  testing_support::TempDir db, home;
  schema::createMissingTables(db.path(), [](const std::string&) {});
  pupil::Attempt a;
  a.pupilId = 7;
  a.temaId = 1;
  a.grade = 5;
  a.date = xbase::Date{2024, 9, 2};
  a.nt = 3;
  a.kp = 3;
  a.regim = 1;
  for (int i = 1; i <= 3; ++i) a.lines.push_back({i, true, 1, "p7", i, 1});
  pupil::PendingAttempts kept(QString::fromStdString(home.file("kept")));
  {
    auto other = xbase::Table::open(db.path(), "koment.dbf");
    xbase::Table::Lock held = other->lockAppends();
    pupil::AttemptRecorder rec;
    rec.open(db.path());
    rec.begin(a);
    try {
      rec.write();
      FAIL() << "the write went through a held lock";
    } catch (const xbase::Error& e) {
      EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
    }
    EXPECT_EQ(rec.rowsWritten(), 0);
    kept.keep(QString::fromStdString(db.path()), rec.attempt(), rec.progress());
    EXPECT_EQ(kept.files().size(), 1);
  }
  const pupil::PendingAttempts::Outcome out = kept.recordAll();
  EXPECT_EQ(out.recorded, 1) << out.lastError;
  EXPECT_TRUE(kept.files().isEmpty());
  auto answer = xbase::Table::open(db.path(), "answer.dbf");
  ASSERT_EQ(answer->recordCount(), 1u);
  EXPECT_EQ(answer->read(1).integer(answer->requireField("id_pupil")), 7);
  auto koment = xbase::Table::open(db.path(), "koment.dbf");
  EXPECT_EQ(koment->recordCount(), 3u);
}

}  // namespace
