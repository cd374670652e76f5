// One folder, two systems: recorder programs built for Linux and for Windows (run under Wine,
// which passes Windows byte-range locks on to the host's POSIX locks) record attempts into one
// database directory at once. Every key is unique, every attempt has all its lines, the tags
// hold the rows and the integrity check is clean; and so again when one program of each kind is
// killed part way: the next writer mends what it left, and nothing it reported stored is lost.
// And directly: a Windows program's open probe and append lock are the Linux ones' bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "shared/schema.h"
#include "shared/xbase/platform_file.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"

using testing_support::TempDir;

namespace {

constexpr int kLinuxWriters = 4;
constexpr int kWindowsWriters = 4;
constexpr int kRounds = 50;
// Every program is killed if it has not finished by then; a recorder takes a second or two.
constexpr auto kBound = std::chrono::minutes(8);

std::string windowsProbe() {
  return std::string(KVESTAR_WINDOWS_BUILD) + "/kvestar-record-probe.exe";
}
std::string winePrefix() { return std::string(KVESTAR_WINDOWS_BUILD) + "/wineprefix"; }

struct Writer {
  bool windows = false;
  int rounds = kRounds;
  int pauseMs = 2;  // after each attempt, so that the writers take turns
  pid_t pid = -1;
  std::string out, err;
  int status = -1;  // exit code, or 128 + signal
};

// Starts one recorder with its output in files of dir.
void start(Writer& w, const std::string& dbDir, const std::string& dir, int number,
           const std::string& gate) {
  w.out = dir + "writer" + std::to_string(number) + ".out";
  w.err = dir + "writer" + std::to_string(number) + ".err";
  std::vector<std::string> argv;
  if (w.windows) {
    argv = {"wine", windowsProbe(), dbDir, std::to_string(w.rounds)};
  } else {
    argv = {KVESTAR_RECORD_PROBE, dbDir, std::to_string(w.rounds)};
  }
  w.pid = fork();
  if (w.pid == 0) {
    if (!freopen(w.out.c_str(), "w", stdout) || !freopen(w.err.c_str(), "w", stderr)) _exit(126);
    setenv("WINEPREFIX", winePrefix().c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("KVESTAR_PROBE_START", gate.c_str(), 1);
    setenv("KVESTAR_PROBE_PAUSE_MS", std::to_string(w.pauseMs).c_str(), 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
}

// Kills what still runs when the test leaves early.
struct Writers {
  std::vector<Writer> all;
  ~Writers() {
    for (Writer& w : all) {
      if (w.pid > 0) {
        kill(w.pid, SIGKILL);
        waitpid(w.pid, nullptr, 0);
      }
    }
  }
  // Waits for every writer until the bound, then kills the rest (and says so).
  void waitAll() {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    for (Writer& w : all) {
      int status = 0;
      while (w.pid > 0) {
        pid_t r = waitpid(w.pid, &status, WNOHANG);
        if (r == w.pid) {
          w.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          w.pid = -1;
        } else if (std::chrono::steady_clock::now() > deadline) {
          ADD_FAILURE() << "a writer ran past the bound and is killed: " << w.out;
          kill(w.pid, SIGKILL);
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
    }
  }
};

// The keys a writer reported stored, with their line counts.
std::map<int64_t, int> reported(const Writer& w) {
  std::map<int64_t, int> keys;
  std::ifstream in(w.out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int64_t key;
    int lines;
    if (fields >> key >> lines) keys[key] = lines;  // "ready" is not a key
  }
  return keys;
}

size_t linesOf(const std::string& path) {
  std::ifstream in(path);
  return static_cast<size_t>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// Whether another open file holds a lock anywhere on the bytes [offset, offset + length).
bool lockedWithin(const std::string& path, off_t offset, off_t length) {
  int fd = ::open(path.c_str(), O_RDWR);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  EXPECT_EQ(fcntl(fd, F_OFD_GETLK, &fl), 0);
  ::close(fd);
  return fl.l_type != F_UNLCK;
}

struct Stored {
  std::map<int64_t, int> attempts;              // key -> kp (its number of lines)
  std::map<int64_t, std::multiset<int>> lines;  // key -> the question numbers of its lines
  int duplicateAttempts = 0;
};

Stored readBack(const std::string& dir) {
  Stored s;
  xbase::Table::Options ro;
  ro.writable = false;
  auto answer = xbase::Table::open(dir, "answer.dbf", ro);
  const int idans = answer->requireField("idans"), kp = answer->requireField("kp");
  answer->forEach([&](const xbase::Record& r) {
    if (!s.attempts.emplace(r.integer(idans), static_cast<int>(r.integer(kp))).second) {
      ++s.duplicateAttempts;
    }
    return true;
  });
  auto koment = xbase::Table::open(dir, "koment.dbf", ro);
  const int idkom = koment->requireField("idkom"), quest = koment->requireField("id_quest");
  koment->forEach([&](const xbase::Record& r) {
    s.lines[r.integer(idkom)].insert(static_cast<int>(r.integer(quest)));
    return true;
  });
  return s;
}

const std::multiset<int>& questionsOf(const Stored& s, int64_t key) {
  static const std::multiset<int> none;
  auto it = s.lines.find(key);
  return it == s.lines.end() ? none : it->second;
}

// Whether an attempt's lines are exactly its questions 1..n.
bool complete(const std::multiset<int>& lines, int n) {
  std::multiset<int> want;
  for (int q = 1; q <= n; ++q) want.insert(q);
  return lines == want;
}

class MixedRecording : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(windowsProbe())) {
      GTEST_SKIP() << "the Windows build is not there (" << windowsProbe()
                   << "): ./dev windows makes it";
    }
    schema::createMissingTables(db_.path(), [](const std::string&) {});
    writers_.all.reserve(kLinuxWriters + kWindowsWriters + 2);  // references stay good
    for (int i = 0; i < kLinuxWriters + kWindowsWriters; ++i) {
      writers_.all.push_back(Writer{i >= kLinuxWriters});
    }
  }

  // Starts the writers from `first` on and lets them record together once each has its tables
  // open (a Wine program takes a while to start).
  void startAll(size_t first = 0) {
    const std::string gate = logs_.file("start" + std::to_string(first));
    for (size_t i = first; i < writers_.all.size(); ++i) {
      start(writers_.all[i], db_.path(), logs_.path(), static_cast<int>(i), gate);
      ASSERT_GT(writers_.all[i].pid, 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    for (size_t i = first; i < writers_.all.size(); ++i) {
      while (linesOf(writers_.all[i].out) < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    testing_support::writeFile(gate, "");
  }

  // The figures of a run, for the record of the test's output.
  void report(const Stored& s) {
    std::ostringstream line;
    line << "attempts " << s.attempts.size() << ", answer lines ";
    size_t n = 0;
    for (const auto& [key, lines] : s.lines) n += lines.size();
    line << n;
    for (const Writer& w : writers_.all) {
      auto keys = reported(w);
      line << (w.windows ? " | win " : " | linux ") << keys.size() << " exit " << w.status;
      if (!keys.empty()) line << " keys " << keys.begin()->first << ".." << keys.rbegin()->first;
    }
    std::cout << line.str() << std::endl;
  }

  // The integrity check finds nothing, but the attempts given (those a killed writer left
  // without their lines, which the check names as recordings stopped part way).
  void expectCheckClean(const std::set<int64_t>& unfinished = {}) {
    auto check = testing_support::run({testing_support::dbTool(), "check", db_.path()});
    if (check.exitCode == 0) return;
    std::istringstream lines(check.out);
    int named = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line.rfind("Checked ", 0) == 0) continue;
      const size_t at = line.find(": the attempt ");
      const bool stopped = line.find("its recording stopped part way") != std::string::npos;
      const int64_t key = at == std::string::npos
                              ? -1
                              : std::atoll(line.c_str() + at + sizeof(": the attempt ") - 1);
      EXPECT_TRUE(stopped && unfinished.count(key)) << "check: " << line;
      ++named;
    }
    EXPECT_GT(named, 0) << check.out << check.err;
  }

  TempDir db_, logs_;
  Writers writers_;
};

TEST_F(MixedRecording, LinuxAndWindowsRecordersShareOneFolder) {
  const auto began = std::chrono::steady_clock::now();
  startAll();
  writers_.waitAll();
  const auto took = std::chrono::steady_clock::now() - began;
  for (const Writer& w : writers_.all) {
    EXPECT_EQ(w.status, 0) << (w.windows ? "Windows" : "Linux")
                           << " writer: " << testing_support::readFile(w.err);
  }
  Stored s = readBack(db_.path());
  report(s);
  std::cout << "took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms" << std::endl;
  EXPECT_EQ(s.duplicateAttempts, 0);
  EXPECT_EQ(s.attempts.size(), size_t((kLinuxWriters + kWindowsWriters) * kRounds));
  std::set<int64_t> allReported;
  for (const Writer& w : writers_.all) {
    for (const auto& [key, lines] : reported(w)) {
      EXPECT_TRUE(allReported.insert(key).second) << "key " << key << " reported twice";
      ASSERT_TRUE(s.attempts.count(key)) << "reported key " << key << " is not stored";
      EXPECT_EQ(s.attempts[key], lines);
    }
  }
  EXPECT_EQ(allReported.size(), s.attempts.size());
  // They did record at once: some Windows writer's keys lie among some Linux writer's.
  bool interleaved = false;
  for (const Writer& a : writers_.all) {
    for (const Writer& b : writers_.all) {
      auto ka = reported(a), kb = reported(b);
      if (a.windows || !b.windows || ka.empty() || kb.empty()) continue;
      interleaved |=
          kb.begin()->first < ka.rbegin()->first && ka.begin()->first < kb.rbegin()->first;
    }
  }
  EXPECT_TRUE(interleaved) << "the Linux and Windows writers never recorded at the same time";
  for (const auto& [key, n] : s.attempts) {
    EXPECT_TRUE(complete(questionsOf(s, key), n)) << "attempt " << key << " lacks lines";
  }
  for (const auto& [key, lines] : s.lines) {
    EXPECT_TRUE(s.attempts.count(key)) << "lines of no attempt: " << key;
  }
  expectCheckClean();
}

TEST_F(MixedRecording, OneOfEachKindKilledPartWay) {
  // The first writer of each kind records without end and is killed once it has stored a few
  // attempts, with the others recording around it.
  Writer& linuxVictim = writers_.all[0];
  Writer& windowsVictim = writers_.all[kLinuxWriters];
  linuxVictim.rounds = windowsVictim.rounds = 1000000;
  linuxVictim.pauseMs = windowsVictim.pauseMs = 0;  // always writing: killed within an attempt
  startAll();
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  for (Writer* victim : {&linuxVictim, &windowsVictim}) {
    while (linesOf(victim->out) < 1 + 10 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GT(victim->pid, 0);
    kill(victim->pid, SIGKILL);
  }
  writers_.waitAll();
  EXPECT_EQ(linuxVictim.status, 128 + SIGKILL) << testing_support::readFile(linuxVictim.err);
  EXPECT_EQ(windowsVictim.status, 128 + SIGKILL) << testing_support::readFile(windowsVictim.err);
  for (const Writer& w : writers_.all) {
    if (&w != &linuxVictim && &w != &windowsVictim) {
      EXPECT_EQ(w.status, 0) << testing_support::readFile(w.err);
    }
  }
  // For the record in the output: the check once the writers that were not killed are done
  // (they went on appending after the kills, and so mended what a kill left half done).
  auto before = testing_support::run({testing_support::dbTool(), "check", db_.path()});
  std::cout << "check after the kills, before the next writers: exit " << before.exitCode << "\n"
            << before.out << std::endl;
  // One writer more records after the kills, of each kind: the roll forward of what a killed
  // writer left counted but unindexed is theirs.
  writers_.all.push_back(Writer{false});
  writers_.all.push_back(Writer{true});
  startAll(writers_.all.size() - 2);
  writers_.waitAll();
  for (size_t i = writers_.all.size() - 2; i < writers_.all.size(); ++i) {
    EXPECT_EQ(writers_.all[i].status, 0) << testing_support::readFile(writers_.all[i].err);
  }

  Stored s = readBack(db_.path());
  report(s);
  EXPECT_EQ(s.duplicateAttempts, 0);
  // Nothing reported stored is lost, and no key was given twice.
  std::set<int64_t> allReported;
  for (const Writer& w : writers_.all) {
    for (const auto& [key, lines] : reported(w)) {
      EXPECT_TRUE(allReported.insert(key).second) << "key " << key << " reported twice";
      ASSERT_TRUE(s.attempts.count(key)) << "reported key " << key << " is lost";
      EXPECT_TRUE(complete(questionsOf(s, key), lines))
          << "reported attempt " << key << " lacks lines";
    }
  }
  // A killed writer's unfinished attempt may be stored without its lines (the lines are one
  // batch: all or none), never with some of them; at most one per killed writer.
  int unfinished = 0;
  std::set<int64_t> withoutLines;
  for (const auto& [key, n] : s.attempts) {
    if (allReported.count(key)) continue;
    ++unfinished;
    if (questionsOf(s, key).empty()) withoutLines.insert(key);
    EXPECT_TRUE(questionsOf(s, key).empty() || complete(questionsOf(s, key), n))
        << "attempt " << key;
  }
  EXPECT_LE(unfinished, 2);
  std::cout << "unfinished attempts left by the killed writers: " << unfinished << std::endl;
  for (const auto& [key, lines] : s.lines) {
    EXPECT_TRUE(s.attempts.count(key)) << "lines of no attempt: " << key;
  }
  expectCheckClean(withoutLines);
}

// The Windows build locks the bytes the Linux build locks: a table open in a Windows program is
// seen through the open probe from Linux, with no lock over its data, and the Windows recorder
// waits while a Linux program holds the append lock of the answer lines.
TEST_F(MixedRecording, AWindowsProgramLocksTheBytesALinuxProgramLocks) {
  writers_.all.assign(1, Writer{true, 3});  // one Windows writer of three attempts
  Writer& win = writers_.all[0];
  const std::string gate = logs_.file("start");
  start(win, db_.path(), logs_.path(), 0, gate);
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (linesOf(win.out) < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(linesOf(win.out), 1u) << testing_support::readFile(win.err);
  EXPECT_TRUE(xbase::isOpenElsewhere(db_.file("koment.dbf")));
  EXPECT_TRUE(xbase::isOpenElsewhere(db_.file("answer.cdx")));
  EXPECT_FALSE(lockedWithin(db_.file("koment.dbf"), 0, 1 << 20)) << "no lock over the data";

  {
    auto koment = xbase::Table::open(db_.path(), "koment.dbf");
    xbase::Table::Lock appends = koment->lockAppends();
    testing_support::writeFile(gate, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(reported(win).empty()) << "the Windows recorder wrote under our append lock";
  }
  writers_.waitAll();
  EXPECT_EQ(win.status, 0) << testing_support::readFile(win.err);
  EXPECT_EQ(reported(win).size(), 3u);
  EXPECT_FALSE(xbase::isOpenElsewhere(db_.file("koment.dbf"))) << "closed when it ended";
}

}  // namespace
