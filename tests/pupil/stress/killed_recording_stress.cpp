// Recorders killed at random moments, a hundred times, with more recording on top each time: no
// attempt key is ever given twice, no committed attempt loses a row, and once the rows a killed
// recorder counted are rolled forward into the tags, `kvestar-db check` finds the database clean
// and Perl XBase walks every entry. Then the same for a reindex killed part way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "shared/schema.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/shared/xbase/perl_xbase.h"
#include "tests/test_support.h"

namespace {

constexpr int kLines = 10;

// A child process whose output goes into a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

Child start(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  return {pid, out[0]};
}

// Reads what the child prints until the first end of line (its first committed attempt).
std::string firstLine(const Child& c) {
  std::string line;
  char ch;
  while (read(c.out, &ch, 1) == 1) {
    line += ch;
    if (ch == '\n') break;
  }
  return line;
}

// Kills the child and returns what it printed.
std::string killAndRead(const Child& c) {
  kill(c.pid, SIGKILL);
  waitpid(c.pid, nullptr, 0);
  std::string printed;
  char buf[4096];
  for (ssize_t n; (n = read(c.out, buf, sizeof buf)) > 0;) printed.append(buf, n);
  close(c.out);
  return printed;
}

// Starts argv, kills it after the delay, and returns what it printed. With afterFirstLine the
// delay starts once the child has printed a line, so that it dies in the middle of its work
// however slowly it starts (under the sanitizers, say).
std::string runAndKill(const std::vector<std::string>& argv, std::chrono::microseconds delay,
                       bool afterFirstLine = false) {
  Child c = start(argv);
  std::string printed = afterFirstLine ? firstLine(c) : "";
  std::this_thread::sleep_for(delay);
  return printed + killAndRead(c);
}

// Attempt key -> its rows: 1 for the attempt row, then its lines.
struct Stored {
  std::map<int64_t, int> attempts;
  std::map<int64_t, int> lines;
  uint32_t rows = 0;
};

Stored stored(const std::string& dir) {
  Stored s;
  xbase::Table::Options o;
  o.writable = false;
  o.openIndex = false;
  auto answer = xbase::Table::open(dir, "answer.dbf", o);
  auto koment = xbase::Table::open(dir, "koment.dbf", o);
  answer->forEach([&](const xbase::Record& r) {
    ++s.attempts[r.integer(answer->requireField("idans"))];
    return true;
  });
  koment->forEach([&](const xbase::Record& r) {
    ++s.lines[r.integer(koment->requireField("idkom"))];
    return true;
  });
  s.rows = answer->recordCount() + koment->recordCount();
  return s;
}

void expectPerlWalksEveryEntry(const std::string& dir) {
  for (const auto& [table, tags] : std::map<std::string, std::vector<std::string>>{
           {"answer", {"IDPUP_PUP", "ANSVWER_PX"}}, {"koment", {"IDKOM_KOM", "KOM_IDQ"}}}) {
    xbase::Table::Options o;
    o.writable = false;
    const uint32_t rows = xbase::Table::open(dir, table + ".dbf", o)->recordCount();
    for (const auto& tag : tags) {
      EXPECT_EQ(perl_xbase::entries(dir + table + ".cdx", tag, "N").size(), rows)
          << table << " " << tag;
    }
  }
}

std::string checkProblems(const std::string& dir) {
  auto r = testing_support::run({testing_support::dbTool(), "check", dir});
  return r.exitCode == 0 ? "" : r.out + r.err;
}

// check's problems but the attempts it names as left short of their lines by a killed recorder
// (whose client completes them at its next start); an attempt in committed, one a recorder
// reported written whole, stays a problem.
std::string problemsBesideUnfinished(const std::string& dir, const std::set<int64_t>& committed) {
  auto r = testing_support::run({testing_support::dbTool(), "check", dir});
  if (r.exitCode == 0) return "";
  std::string rest;
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = r.out.substr(at, nl - at);
    if (line.rfind("Checked ", 0) == 0) continue;
    const size_t named = line.find(": the attempt ");
    if (named != std::string::npos &&
        line.find("its recording stopped part way") != std::string::npos &&
        !committed.count(std::stoll(line.substr(named + 14)))) {
      continue;
    }
    rest += line + "\n";
  }
  return rest + r.err;
}

}  // namespace

TEST(KilledRecording, KeysStayUniqueAndCommittedAttemptsWhole) {
  testing_support::TempDir db;
  schema::createMissingTables(db.path(), [](const std::string&) {});
  std::mt19937 random(20241202);
  std::set<int64_t> committed;
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE(run);
    const auto delay = std::chrono::microseconds(1000 + random() % 30000);
    std::string printed = runAndKill(
        {PUPIL_RECORD_CLIENT, db.path(), std::to_string(kLines), "-", "loop"}, delay, true);
    for (size_t at = 0, nl; (nl = printed.find('\n', at)) != std::string::npos; at = nl + 1) {
      EXPECT_TRUE(committed.insert(std::stoll(printed.substr(at, nl - at))).second)
          << "a committed key given again";
    }
    Stored s = stored(db.path());
    for (const auto& [key, n] : s.attempts) EXPECT_EQ(n, 1) << "attempt key " << key << " twice";
    for (const auto& [key, n] : s.lines) {
      EXPECT_TRUE(s.attempts.count(key)) << "lines of key " << key << " without their attempt";
      EXPECT_LE(n, kLines) << "lines of two attempts under key " << key;
    }
    for (int64_t key : committed) {
      EXPECT_EQ(s.attempts.count(key), 1u) << "committed attempt " << key << " lost";
      EXPECT_EQ(s.lines[key], kLines) << "a line of committed attempt " << key << " lost";
    }
    if (run % 10 == 9) {
      // What the next recorder would do under its lock: the counted rows go into the tags.
      for (const char* t : {"answer.dbf", "koment.dbf"})
        xbase::Table::open(db.path(), t)->rollForward();
      EXPECT_EQ(problemsBesideUnfinished(db.path(), committed), "");
      expectPerlWalksEveryEntry(db.path());
    }
  }
  EXPECT_GE(committed.size(), 100u) << "each recorder commits an attempt before it is killed";
}

// Attempt rows (not deleted) and the number of their lines (not deleted), by key; lines whose key
// no attempt row has under 0.
std::map<int64_t, int> linesOfAttempts(const std::string& dir) {
  xbase::Table::Options o;
  o.writable = false;
  o.openIndex = false;
  auto answer = xbase::Table::open(dir, "answer.dbf", o);
  auto koment = xbase::Table::open(dir, "koment.dbf", o);
  std::map<int64_t, int> out;
  answer->forEach([&](const xbase::Record& r) {
    if (!r.deleted()) EXPECT_TRUE(out.emplace(r.integer(answer->requireField("idans")), 0).second);
    return true;
  });
  koment->forEach([&](const xbase::Record& r) {
    if (r.deleted()) return true;
    auto it = out.find(r.integer(koment->requireField("idkom")));
    ++(it == out.end() ? out[0] : it->second);
    return true;
  });
  return out;
}

// A recorder killed between its attempt row and its last line leaves an attempt short of its
// lines; its next start (the attempt kept from its key on) completes it under its key, so no such
// attempt survives the next run, and no committed attempt changes.
TEST(KilledRecording, NoAttemptWithoutItsLinesSurvivesTheNextStart) {
  // Many lines, so that the lines' append lasts long enough for kills to land in it.
  constexpr int kManyLines = 400;
  testing_support::TempDir db, home;
  schema::createMissingTables(db.path(), [](const std::string&) {});
  const std::string kept = home.file("kept");
  std::mt19937 random(20270101);
  std::set<int64_t> committed;
  int shortAfterKill = 0;
  for (int run = 0; run < 80; ++run) {
    SCOPED_TRACE(run);
    // Killed a moment after an attempt row is stored, when its lines are going or gone.
    Child c = start({PUPIL_RECORD_CLIENT, db.path(), std::to_string(kManyLines), kept, "guarded"});
    std::string printed;
    for (int attempts = 1 + random() % 3; attempts > 0;) {
      const std::string line = firstLine(c);
      if (line.empty()) break;
      printed += line;
      if (line == "lines\n") --attempts;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    printed += killAndRead(c);
    for (size_t at = 0, nl; (nl = printed.find('\n', at)) != std::string::npos; at = nl + 1)
      if (printed.compare(at, nl - at, "lines") != 0)
        committed.insert(std::stoll(printed.substr(at, nl - at)));
    for (const auto& [key, n] : linesOfAttempts(db.path()))
      if (key != 0 && n < kManyLines) ++shortAfterKill;

    const auto start = testing_support::run(
        {PUPIL_RECORD_CLIENT, db.path(), std::to_string(kManyLines), kept, "start"});
    EXPECT_EQ(start.exitCode, 0) << start.err;
    const auto lines = linesOfAttempts(db.path());
    EXPECT_EQ(lines.count(0), 0u) << "lines without their attempt";
    for (const auto& [key, n] : lines)
      EXPECT_EQ(n, kManyLines) << "attempt " << key << " with " << n << " lines";
    for (int64_t key : committed) EXPECT_EQ(lines.count(key), 1u) << "committed " << key << " lost";
  }
  EXPECT_EQ(checkProblems(db.path()), "");
  std::printf("attempts short of their lines right after a kill: %d of 80 kills\n", shortAfterKill);
  EXPECT_GT(shortAfterKill, 0) << "no kill fell between an attempt row and its last line";
}

TEST(KilledRecording, ReindexKilledPartWayLeavesEveryIndexWhole) {
  testing_support::TempDir db;
  schema::createMissingTables(db.path(), [](const std::string&) {});
  runAndKill({PUPIL_RECORD_CLIENT, db.path(), std::to_string(kLines), "-", "loop"},
             std::chrono::milliseconds(300), true);
  for (const char* t : {"answer.dbf", "koment.dbf"})
    xbase::Table::open(db.path(), t)->rollForward();
  const Stored before = stored(db.path());
  ASSERT_GT(before.rows, static_cast<uint32_t>(kLines)) << "at least one whole attempt";
  std::mt19937 random(7);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    runAndKill({testing_support::dbTool(), "reindex", db.path()},
               std::chrono::microseconds(random() % 40000));
    // The old file stays in place until the complete new one is renamed over it.
    EXPECT_EQ(problemsBesideUnfinished(db.path(), {}), "");
    const Stored now = stored(db.path());
    EXPECT_EQ(now.attempts, before.attempts);
    EXPECT_EQ(now.lines, before.lines);
  }
  expectPerlWalksEveryEntry(db.path());
  // A recorder after all that takes the next key and leaves the database clean.
  runAndKill({PUPIL_RECORD_CLIENT, db.path(), std::to_string(kLines), "-", "loop"},
             std::chrono::milliseconds(50), true);
  for (const char* t : {"answer.dbf", "koment.dbf"})
    xbase::Table::open(db.path(), t)->rollForward();
  EXPECT_EQ(problemsBesideUnfinished(db.path(), {}), "");
  for (const auto& [key, n] : stored(db.path()).attempts) EXPECT_EQ(n, 1) << key;
}

// A reindex started while a pupil records: the recorder waits for each table's rebuild (it holds
// the table's lock) instead of failing, and goes on writing into the new index files.
TEST(KilledRecording, RecorderWaitsForAReindexUnderLoad) {
  testing_support::TempDir db;
  schema::createMissingTables(db.path(), [](const std::string&) {});
  Child recorder = start({PUPIL_RECORD_CLIENT, db.path(), std::to_string(kLines), "-", "loop"});
  ASSERT_GT(recorder.pid, 0);
  std::string printed = firstLine(recorder);  // recording has begun
  for (int i = 0; i < 5; ++i) {
    EXPECT_NO_THROW(schema::rebuildTags(db.path(), [](const std::string&) {}));
    int status = 0;
    EXPECT_EQ(waitpid(recorder.pid, &status, WNOHANG), 0)
        << "the recorder stopped during a reindex";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  printed += killAndRead(recorder);
  const Stored s = stored(db.path());
  size_t committed = 0;
  for (size_t at = 0, nl; (nl = printed.find('\n', at)) != std::string::npos; at = nl + 1) {
    const int64_t key = std::stoll(printed.substr(at, nl - at));
    ++committed;
    EXPECT_EQ(s.attempts.count(key), 1u) << key;
    auto it = s.lines.find(key);
    EXPECT_TRUE(it != s.lines.end() && it->second == kLines) << key;
  }
  EXPECT_GE(committed, 1u);
  for (const char* t : {"answer.dbf", "koment.dbf"}) {
    xbase::Table::open(db.path(), t)->rollForward();
  }
  EXPECT_EQ(problemsBesideUnfinished(db.path(), {}), "");
  expectPerlWalksEveryEntry(db.path());
}
