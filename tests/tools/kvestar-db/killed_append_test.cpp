// A process killed with SIGKILL while it appends answer lines: the table stays readable, the
// keys stay unique, and whatever check finds stale in the index, reindex repairs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "shared/schema.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"
#include "tools/kvestar-db/integrity_check.h"

using testing_support::TempDir;

namespace {

// Appends answer lines with allocated keys until killed.
[[noreturn]] void appendForever(const std::string& dir) {
  try {
    auto t = xbase::Table::open(dir, "koment.dbf");
    const int idkom = t->requireField("idkom"), quest = t->requireField("id_quest");
    for (;;) {
      auto lock = t->lockAppends();
      int64_t key = t->largestKey(idkom) + 1;
      xbase::Record r = t->blankRecord();
      r.setInteger(idkom, key);
      r.setInteger(quest, key % 40 + 1);
      t->append(r);
    }
  } catch (...) {
  }
  _exit(3);
}

// Kills the child when the test leaves early, so that no appender outlives it.
struct ChildGuard {
  pid_t pid;
  ~ChildGuard() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

uint32_t countedRows(const std::string& dir) {
  xbase::Table::Options o;
  o.writable = false;
  o.openIndex = false;
  return xbase::Table::open(dir, "koment.dbf", o)->recordCount();
}

TEST(KilledAppend, TableStaysReadableAndReindexRepairsTheIndex) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  // Kill at a few different moments, each time on top of what the last one left.
  for (uint32_t target : {50u, 400u, 1000u}) {
    SCOPED_TRACE(target);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) appendForever(dir.path());
    ChildGuard guard{child};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (countedRows(dir.path()) < target && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    guard.pid = 0;
    ASSERT_TRUE(WIFSIGNALED(status)) << "the appender stopped by itself";

    // Every counted row reads back, with keys 1..n, each once.
    xbase::Table::Options o;
    o.writable = false;
    auto t = xbase::Table::open(dir.path(), "koment.dbf", o);
    ASSERT_GE(t->recordCount(), target);
    std::set<int64_t> keys;
    t->forEach([&](const xbase::Record& r) {
      EXPECT_TRUE(keys.insert(r.integer(1)).second) << "key " << r.integer(1) << " twice";
      return true;
    });
    EXPECT_EQ(keys.size(), t->recordCount());
    EXPECT_EQ(*keys.begin(), 1);
    EXPECT_EQ(*keys.rbegin(), static_cast<int64_t>(t->recordCount()));
    t.reset();

    kvestar_db::IntegrityCheck check;
    check.checkDirectory(dir.path());
    for (const auto& p : check.problems()) {
      EXPECT_NE(p.find("koment.cdx"), std::string::npos) << "only the index may be behind: " << p;
    }
    if (!check.clean()) {
      schema::rebuildTags(dir.path(), [](const std::string&) {});
      kvestar_db::IntegrityCheck again;
      again.checkDirectory(dir.path());
      for (const auto& p : again.problems()) ADD_FAILURE() << "after reindex: " << p;
    }
  }
  // The program agrees.
  auto r = testing_support::run({testing_support::dbTool(), "check", dir.path()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

}  // namespace
