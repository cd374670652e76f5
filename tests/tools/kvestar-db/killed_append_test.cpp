// A process killed with SIGKILL while it appends answer lines: the table stays readable, the
// keys stay unique, and whatever check finds stale in the index, reindex repairs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "shared/schema.h"
#include "shared/xbase/error.h"
#include "shared/xbase/notice.h"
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

// Records attempts as the pupil's client does until killed: under the header lock a new key, then
// its lines in one batch (5 to 34 of them).
[[noreturn]] void recordForever(const std::string& dir) {
  try {
    auto t = xbase::Table::open(dir, "koment.dbf");
    const int idkom = t->requireField("idkom"), quest = t->requireField("id_quest");
    for (;;) {
      auto lock = t->lockAppends();
      const int64_t key = t->largestKey(idkom) + 1;
      std::vector<xbase::Record> lines;
      for (int64_t i = 0; i < 5 + key % 30; ++i) {
        lines.push_back(t->blankRecord());
        lines.back().setInteger(idkom, key);
        lines.back().setInteger(quest, (key * 13 + i) % 300 + 1);
      }
      t->appendBulk(lines);
    }
  } catch (...) {
  }
  _exit(3);
}

// The lines of each attempt key as a scan of every row counts them.
std::map<int64_t, size_t> linesByScan(xbase::Table& t, int idkom) {
  std::map<int64_t, size_t> lines;
  t.forEach([&](const xbase::Record& r) {
    ++lines[r.integer(idkom)];
    return true;
  });
  return lines;
}

// Keys whose lines a read through the idkom tag finds fewer (or more) of than the scan, as text.
std::string keysReadWrong(xbase::Table& t) {
  const int idkom = t.requireField("idkom"), tag = t.tagOfField(idkom);
  std::string wrong;
  for (const auto& [key, n] : linesByScan(t, idkom)) {
    const size_t found = t.recnosEqual(tag, t.keyForInteger(tag, key)).size();
    if (found != n)
      wrong +=
          " " + std::to_string(key) + " (" + std::to_string(found) + "/" + std::to_string(n) + ")";
  }
  return wrong;
}

bool cdxMarked(const std::string& dir) {
  xbase::Table::Options o;
  o.writable = false;
  return xbase::Table::open(dir, "koment.dbf", o)->index()->halfWritten();
}

// Readers right after a recorder was killed at a random moment: the engine's lookup (a table open
// for reading, one open for writing, and one in a process that may not write the files), the
// tool's seek and an SQL query by idkom never find fewer lines of an attempt than a scan does.
TEST(KilledAppend, ReadersRightAfterAKilledRecorderFindEveryLine) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  const std::string dbf = dir.file("koment.dbf"), cdx = dir.file("koment.cdx");
  std::vector<std::string> notices;
  xbase::setNoticeSink([&](const std::string& line) { notices.push_back(line); });
  std::mt19937 random(29);
  int marked = 0;
  constexpr int kRounds = 24;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const uint32_t before = countedRows(dir.path());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) recordForever(dir.path());
    ChildGuard guard{child};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (countedRows(dir.path()) < before + 40 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    guard.pid = 0;
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recorder stopped by itself";
    const bool wasMarked = cdxMarked(dir.path());
    marked += wasMarked;
    notices.clear();

    xbase::Table::Options o;
    o.writable = round % 3 == 1;
    if (round % 3 == 2) {
      // A reader that may not write: it reads by a scan, and leaves the mend to the next writer.
      ::chmod(dir.path().c_str(), 0755);
      ::chmod(dbf.c_str(), 0444);
      ::chmod(cdx.c_str(), 0444);
      const pid_t reader = fork();
      ASSERT_GE(reader, 0);
      if (reader == 0) {
        bool ok = false;
        if (getuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0)) {
          try {
            o.writable = false;
            auto t = xbase::Table::open(dir.path(), "koment.dbf", o);
            const std::string wrong = keysReadWrong(*t);
            if (!wrong.empty()) std::fprintf(stderr, "read wrong:%s\n", wrong.c_str());
            ok = wrong.empty() && cdxMarked(dir.path()) == wasMarked;
          } catch (const std::exception& e) {
            std::fprintf(stderr, "reader failed: %s\n", e.what());
          }
        }
        _exit(ok ? 0 : 1);
      }
      int rs = 1;
      waitpid(reader, &rs, 0);
      ::chmod(dbf.c_str(), 0644);
      ::chmod(cdx.c_str(), 0644);
      EXPECT_TRUE(WIFEXITED(rs) && WEXITSTATUS(rs) == 0) << "the reader without write access";
      continue;
    }
    {
      auto t = xbase::Table::open(dir.path(), "koment.dbf", o);
      EXPECT_EQ(keysReadWrong(*t), "");
      EXPECT_FALSE(cdxMarked(dir.path())) << "the reader mended the file";
      EXPECT_EQ(notices.size(), wasMarked ? 1u : 0u);
    }
    // The tool's seek and an SQL lookup of the last attempt and of an older one.
    auto t = xbase::Table::open(dir.path(), "koment.dbf", {.writable = false});
    const auto lines = linesByScan(*t, t->requireField("idkom"));
    for (int64_t key : {lines.rbegin()->first, lines.rbegin()->first / 2 + 1}) {
      const size_t n = lines.at(key);
      auto seek = testing_support::run({testing_support::dbTool(), "seek", dir.path(), "koment.dbf",
                                        "idkom_kom", std::to_string(key), "--csv"});
      EXPECT_EQ(seek.exitCode, 0) << seek.err;
      EXPECT_EQ(std::count(seek.out.begin(), seek.out.end(), '\n'), static_cast<long>(n + 1))
          << "seek of attempt " << key;
      auto query = testing_support::run(
          {testing_support::dbTool(), "query", dir.path(),
           "SELECT COUNT(*) FROM \"koment.DBF\" WHERE idkom = " + std::to_string(key), "--csv"});
      EXPECT_EQ(query.exitCode, 0) << query.err;
      // The header line, then the count.
      const size_t eol = query.out.find('\n');
      EXPECT_EQ(query.out.substr(eol == std::string::npos ? 0 : eol + 1),
                std::to_string(n) + "\r\n")
          << "query of attempt " << key << ": " << query.out;
    }
  }
  xbase::setNoticeSink(nullptr);
  std::printf("%d of %d kills left the index marked half written\n", marked, kRounds);
}

}  // namespace
