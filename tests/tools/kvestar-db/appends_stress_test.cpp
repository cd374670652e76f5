// Thirty processes append answer lines with allocated keys to one table while another process
// reads it: no key is taken twice, no row is lost, a reader never sees a half-written row, and
// the integrity check passes afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "shared/schema.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"
#include "tools/kvestar-db/integrity_check.h"

using testing_support::TempDir;

namespace {

constexpr int kWriters = 30;
constexpr int kRowsEach = 100;

// The fields of a row tell which writer made it; kp repeats the key so a torn row shows.
int expectedKp(int64_t key) { return static_cast<int>(key % 997); }

int writer(const std::string& dir, int number) {
  try {
    auto t = xbase::Table::open(dir, "koment.dbf");
    const int idkom = t->requireField("idkom"), time = t->requireField("time"),
              kp = t->requireField("kp"), typed = t->requireField("stransw");
    for (int i = 0; i < kRowsEach; ++i) {
      // The header lock is held from finding the largest key to the append. Thirty writers
      // may keep one waiting past the lock timeout: then it asks again.
      std::optional<xbase::Table::Lock> lock;
      for (int attempt = 0; !lock; ++attempt) {
        try {
          lock.emplace(t->lockAppends());
        } catch (const xbase::Error&) {
          if (attempt >= 20) throw;
        }
      }
      int64_t key = t->largestKey(idkom) + 1;
      xbase::Record r = t->blankRecord();
      r.setInteger(idkom, key);
      r.setInteger(time, number);
      r.setInteger(kp, expectedKp(key));
      r.setText(typed, "w" + std::to_string(number) + "-" + std::to_string(i));
      t->append(r);
    }
    return 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "writer %d: %s\n", number, e.what());
    return 1;
  }
}

// Reads every counted row over and over until the stop file appears.
int reader(const std::string& dir, const std::string& stopFile) {
  try {
    xbase::Table::Options o;
    o.writable = false;
    auto t = xbase::Table::open(dir, "koment.dbf", o);
    uint32_t seen = 0;
    bool last = false;
    while (!last) {
      last = std::filesystem::exists(stopFile);
      t->refresh();
      if (t->recordCount() < seen) {
        fprintf(stderr, "reader: the count went back from %u to %u\n", seen, t->recordCount());
        return 1;
      }
      seen = t->recordCount();
      bool torn = false;
      t->forEach([&](const xbase::Record& r) {
        int64_t key = r.integer(1);
        std::string text = r.text(5);
        if (key < 1 || r.integer(7) != expectedKp(key) || text.empty() || text[0] != 'w') {
          fprintf(stderr, "reader: row %u is half-written\n", r.recno());
          torn = true;
          return false;
        }
        return true;
      });
      if (torn) return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "reader: %s\n", e.what());
    return 1;
  }
}

// Kills the children still running when the test leaves early.
struct Children {
  std::vector<pid_t> running;
  ~Children() {
    for (pid_t pid : running) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(AppendsStress, ThirtyWritersAndAReader) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  const std::string stop = dir.file("stop");

  Children children;
  pid_t readerPid = fork();
  ASSERT_GE(readerPid, 0);
  if (readerPid == 0) _exit(reader(dir.path(), stop));
  children.running.push_back(readerPid);
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(writer(dir.path(), w));
    writers.push_back(pid);
    children.running.push_back(pid);
  }
  for (pid_t pid : writers) EXPECT_EQ(waitFor(pid), 0) << "a writer failed";
  testing_support::writeFile(stop, "");
  EXPECT_EQ(waitFor(readerPid), 0) << "the reader saw a torn row or a shrinking count";
  children.running.clear();

  xbase::Table::Options o;
  o.writable = false;
  auto t = xbase::Table::open(dir.path(), "koment.dbf", o);
  ASSERT_EQ(t->recordCount(), static_cast<uint32_t>(kWriters * kRowsEach)) << "no row lost";
  std::set<int64_t> keys;
  std::map<int64_t, int> rowsOfWriter;
  std::set<std::string> texts;
  t->forEach([&](const xbase::Record& r) {
    EXPECT_TRUE(keys.insert(r.integer(1)).second) << "key " << r.integer(1) << " taken twice";
    ++rowsOfWriter[r.integer(6)];
    texts.insert(r.text(5));
    return true;
  });
  EXPECT_EQ(*keys.begin(), 1);
  EXPECT_EQ(*keys.rbegin(), kWriters * kRowsEach) << "keys 1..3000 without a gap";
  EXPECT_EQ(texts.size(), static_cast<size_t>(kWriters * kRowsEach)) << "every row once";
  ASSERT_EQ(rowsOfWriter.size(), static_cast<size_t>(kWriters));
  for (const auto& [w, n] : rowsOfWriter) EXPECT_EQ(n, kRowsEach) << "writer " << w;
  t.reset();

  kvestar_db::IntegrityCheck check;
  check.checkDirectory(dir.path());
  for (const auto& p : check.problems()) ADD_FAILURE() << p;
  auto r = testing_support::run({testing_support::dbTool(), "check", dir.path()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

}  // namespace
