// Restores that change all or nothing: a conflict anywhere in an archive, a rename that fails
// and an extraction killed part way each leave the target folder byte for byte as it was (the
// killed one once the next extraction has run), and the hidden folders of killed runs are
// removed by the next one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "tests/test_support.h"
#include "tools/rar/extractor.h"
#include "tools/rar/failure.h"
#include "tools/rar/rar4_writer.h"

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

testing_support::RunResult rar(std::vector<std::string> args) {
  args.insert(args.begin(), testing_support::rarTool());
  return testing_support::run(args);
}

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Every entry below root, hidden ones included: "F " and the bytes, mode and (withTimes) the
// modification time for files, "D" for folders, "L " and the target for links.
std::map<std::string, std::string> treeOf(const std::string& root, bool withTimes = true) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      out[rel] = "L " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "D";
    } else {
      struct stat st {};
      ::lstat(it->path().c_str(), &st);
      out[rel] = "F " + readFile(it->path().string()) + " " + std::to_string(st.st_mode & 0777) +
                 (withTimes ? " " + std::to_string(st.st_mtime) : "");
    }
  }
  return out;
}

// The hidden folders an extraction makes in its target.
int stagingFolders(const std::string& target) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(target))
    if (e.path().filename().string().rfind(".kvestar-rar-", 0) == 0) ++n;
  return n;
}

struct Entry {
  std::string name, data;
};

// A RAR 4.x archive of stored files under the names given, in that order.
std::string archiveOf(const std::vector<Entry>& entries) {
  std::string out(rar::rar4Start());
  for (const Entry& e : entries) {
    rar::FileHeaderInfo info;
    info.name = e.name;
    info.size = e.data.size();
    info.crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
    info.mtime = 1710498030;
    out += rar::rar4FileHeader(info) + e.data;
  }
  return out + std::string(rar::rar4End());
}

// A database folder as a restore finds it: tables, a folder of help documents, a plain file, and
// a link to a folder outside.
class Restore : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    db = dir.path() + "db/";
    outside = dir.path() + "outside/";
    fs::create_directories(db + "help");
    fs::create_directories(outside);
    writeFile(db + "klass.dbf", "old klass");
    writeFile(db + "koment.dbf", "old koment");
    writeFile(db + "answer.dbf", "old answer");
    writeFile(db + "help/1.htm", "help page");
    writeFile(db + "notes", "a file, not a folder");
    writeFile(outside + "kept.txt", "outside");
    fs::create_directory_symlink(outside, db + "docs");
    writeFile(damaged, "not an archive at all");
  }

  // Four tables, one of them in new folders, one in another letter case than the old file. Its
  // kSteps steps: klass.dbf, the folders new and new/deep, tema.dbf, koment.dbf, pupils.dbf.
  std::string tablesArchive() {
    const std::string arc = dir.file("good.rar");
    writeFile(arc, archiveOf({{"klass.dbf", "new klass"},
                              {"new/deep/tema.dbf", "new tema"},
                              {"KOMENT.DBF", "new koment"},
                              {"pupils.dbf", "new pupils"}}));
    return arc;
  }
  static constexpr size_t kSteps = 6;

  TempDir dir;
  std::string db, outside;
  std::string damaged = dir.file("damaged.rar");
};

TEST_F(Restore, EachConflictInTheMiddleOfAnArchiveLeavesTheFolderAsItWas) {
  struct Case {
    const char* what;
    const char* command;
    std::vector<Entry> entries;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"a file where a folder is (e)",
       "e",
       {{"klass.dbf", "new klass"}, {"help", "a file"}, {"koment.dbf", "new koment"}},
       "на месте файла находится папка"},
      {"a file where a folder is (x)",
       "x",
       {{"klass.dbf", "new klass"}, {"sub/help", "x"}, {"HELP", "a file"}, {"koment.dbf", "k"}},
       "на месте файла находится папка"},
      {"x/y after a file x of the archive",
       "x",
       {{"klass.dbf", "new klass"}, {"data", "a file"}, {"data/y", "y"}, {"koment.dbf", "k"}},
       "на месте папки находится файл"},
      {"x/y where the folder holds a file x",
       "x",
       {{"klass.dbf", "new klass"}, {"notes/y", "y"}, {"koment.dbf", "k"}},
       "на месте папки находится файл"},
      {"a file after a folder x/ the archive makes",
       "x",
       {{"klass.dbf", "new klass"}, {"made/y", "y"}, {"made", "a file"}, {"koment.dbf", "k"}},
       "на месте файла находится папка"},
      {"a path through a symbolic link",
       "x",
       {{"klass.dbf", "new klass"}, {"docs/kept.txt", "replaced"}, {"koment.dbf", "k"}},
       "символическую ссылку"},
      {"two entries of one name, one after the other",
       "e",
       {{"klass.dbf", "new klass"}, {"koment.dbf", "k1"}, {"koment.dbf", "k2"}},
       "два элемента с одним именем"},
      {"two entries of one name apart, in two letter cases",
       "x",
       {{"klass.dbf", "new klass"}, {"koment.dbf", "k1"}, {"tema.dbf", "t"}, {"KOMENT.DBF", "k2"}},
       "два элемента с одним именем"},
      {"two entries of one path with other separators",
       "x",
       {{"klass.dbf", "new klass"}, {"sub/tema.dbf", "t1"}, {"sub\\.\\tema.dbf", "t2"}},
       "два элемента с одним именем"},
  };
  const auto before = treeOf(db);
  const auto outsideBefore = treeOf(outside);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string arc = dir.file("conflict.rar");
    writeFile(arc, archiveOf(c.entries));
    const auto r = rar({c.command, arc, db});
    EXPECT_EQ(r.exitCode, rar::kFatal) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(contains(r.err, "пустое имя")) << r.err;
    EXPECT_EQ(treeOf(db), before);
    EXPECT_EQ(treeOf(outside), outsideBefore);
  }
}

// A rename that fails at any step puts back every file replaced and takes away every file and
// folder added; without a failure the folder is wholly the archive's.
TEST_F(Restore, ARenameThatFailsPutsEverythingBack) {
  const std::string arc = tablesArchive();
  const auto before = treeOf(db);
  for (size_t failAt = 0; failAt < kSteps; ++failAt) {
    SCOPED_TRACE(failAt);
    rar::commitHook = [failAt](size_t step) {
      if (step == failAt) throw rar::Failure(rar::kFatal, "the disk went away");
    };
    try {
      rar::extractArchive(arc, db, rar::ExtractMode::WithFolders);
      ADD_FAILURE() << "the failure was not reported";
    } catch (const rar::Failure& f) {
      EXPECT_TRUE(contains(f.what(), "папка оставлена как была")) << f.what();
    }
    rar::commitHook = nullptr;
    EXPECT_EQ(treeOf(db), before);
  }
  EXPECT_EQ(rar::extractArchive(arc, db, rar::ExtractMode::WithFolders), 4);
  EXPECT_EQ(readFile(db + "klass.dbf"), "new klass");
  EXPECT_EQ(readFile(db + "koment.dbf"), "new koment");  // the old name's letter case kept
  EXPECT_EQ(readFile(db + "new/deep/tema.dbf"), "new tema");
  EXPECT_EQ(readFile(db + "pupils.dbf"), "new pupils");
  EXPECT_EQ(stagingFolders(db), 0);
}

// An old file that cannot be put back (its folder moved away meanwhile) is not lost: the hidden
// folder keeps it with the journal, the message says where, and the next extraction puts it
// back once it can.
TEST_F(Restore, AnOldFileThatCannotBePutBackWaitsForTheNextRun) {
  fs::create_directories(db + "sub");
  writeFile(db + "sub/old.dbf", "old in sub");
  const auto before = treeOf(db);
  const std::string arc = dir.file("sub.rar");
  writeFile(arc, archiveOf({{"sub/old.dbf", "new in sub"}, {"z.dbf", "new z"}}));
  rar::commitHook = [&](size_t step) {
    if (step != 1) return;
    fs::rename(db + "sub", dir.path() + "sub-away");
    throw rar::Failure(rar::kFatal, "the disk went away");
  };
  try {
    rar::extractArchive(arc, db, rar::ExtractMode::WithFolders);
    ADD_FAILURE() << "the failure was not reported";
  } catch (const rar::Failure& f) {
    EXPECT_TRUE(contains(f.what(), "не удаётся вернуть")) << f.what();
    EXPECT_TRUE(contains(f.what(), ".kvestar-rar-")) << f.what();
  }
  rar::commitHook = nullptr;
  EXPECT_EQ(stagingFolders(db), 1) << "the old file is kept";
  fs::rename(dir.path() + "sub-away", db + "sub");
  EXPECT_NE(rar({"x", damaged, db}).exitCode, 0);
  EXPECT_EQ(treeOf(db), before);
}

// An extraction killed at each step of its renames leaves its hidden folder; the next extraction
// into the folder, even of a damaged archive, puts back what it had replaced and removes it.
TEST_F(Restore, AnExtractionKilledWhileRenamingIsUndoneByTheNext) {
  const std::string arc = tablesArchive();
  const auto before = treeOf(db);
  for (size_t killAt = 0; killAt < kSteps; ++killAt) {
    SCOPED_TRACE(killAt);
    const pid_t child = fork();
    if (child == 0) {
      rar::commitHook = [killAt](size_t step) {
        if (step == killAt) ::raise(SIGKILL);
      };
      try {
        rar::extractArchive(arc, db, rar::ExtractMode::WithFolders);
      } catch (...) {
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the extraction was not killed";
    EXPECT_EQ(stagingFolders(db), 1);
    if (killAt > 0) {
      EXPECT_NE(treeOf(db), before) << "killed before its renames";
    }
    const auto next = rar({"x", damaged, db});
    EXPECT_NE(next.exitCode, 0);
    EXPECT_EQ(treeOf(db), before);
  }
}

// The real program killed at random moments over a larger archive: after the next run the folder
// is wholly what it was or wholly the archive's, and no hidden folder is left.
TEST_F(Restore, KilledAtRandomTheFolderIsWhollyOneOrTheOther) {
  std::vector<Entry> entries;
  std::mt19937 random(29);
  for (int i = 0; i < 24; ++i) {
    std::string data(1 << 20, '\0');
    for (char& ch : data) ch = static_cast<char>(random());
    entries.push_back({"t" + std::to_string(i) + ".dbf", data});
  }
  entries.push_back({"klass.dbf", "new klass"});
  const std::string arc = dir.file("big.rar");
  writeFile(arc, archiveOf(entries));
  const auto before = treeOf(db, false);
  TempDir whole;
  fs::copy(db, whole.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(rar({"e", arc, whole.path()}).exitCode, 0);
  // Kills spread over the time a whole extraction takes, a little past it.
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
  const auto after = treeOf(whole.path(), false);

  int undone = 0, completed = 0;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    const pid_t child = fork();
    if (child == 0) {
      const std::string tool = testing_support::rarTool();
      execl(tool.c_str(), tool.c_str(), "e", arc.c_str(), db.c_str(), nullptr);
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (took * 5 / 4 + 1)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_NE(rar({"e", damaged, db}).exitCode, 0);
    const auto now = treeOf(db, false);
    EXPECT_TRUE(now == before || now == after) << "a folder half restored";
    now == before ? ++undone : ++completed;
    if (now == after) {
      // Back to the old folder for the next run.
      fs::remove_all(db);
      fs::create_directories(db + "help");
      writeFile(db + "klass.dbf", "old klass");
      writeFile(db + "koment.dbf", "old koment");
      writeFile(db + "answer.dbf", "old answer");
      writeFile(db + "help/1.htm", "help page");
      writeFile(db + "notes", "a file, not a folder");
      fs::create_directory_symlink(outside, db + "docs");
      ASSERT_EQ(treeOf(db, false), before);
    }
  }
  EXPECT_GT(undone, 0) << "no run was killed part way";
  std::printf("killed runs undone: %d, completed before the kill: %d\n", undone, completed);
}

// Only the hidden folders this program makes, and only those no running extraction holds, are
// removed.
TEST_F(Restore, OtherRunsFoldersAndOtherNamesStay) {
  fs::create_directories(db + ".kvestar-rar-Ab12Cd");  // a running extraction's, locked below
  writeFile(db + ".kvestar-rar-Ab12Cd/lock", "");
  const int held = ::open((db + ".kvestar-rar-Ab12Cd/lock").c_str(), O_RDWR);
  struct flock l {};
  l.l_type = F_WRLCK;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &l), 0);
  fs::create_directories(db + ".kvestar-rar-abc");  // not a name it makes
  fs::create_directories(db + ".rar-Ab12Cd");
  writeFile(db + ".kvestar-rar-Zz9Yy8", "a file of that name");
  fs::create_directories(db + ".kvestar-rar-Qq1Ww2");  // a killed run's, its lock free
  writeFile(db + ".kvestar-rar-Qq1Ww2/lock", "");
  writeFile(db + ".kvestar-rar-Qq1Ww2/0", "half a table");
  fs::create_directories(db + ".kvestar-rar-Nn3Mm4");  // a run killed before its lock file

  EXPECT_NE(rar({"e", damaged, db}).exitCode, 0);
  EXPECT_TRUE(fs::exists(db + ".kvestar-rar-Ab12Cd/lock"));
  EXPECT_TRUE(fs::exists(db + ".kvestar-rar-abc"));
  EXPECT_TRUE(fs::exists(db + ".rar-Ab12Cd"));
  EXPECT_TRUE(fs::is_regular_file(db + ".kvestar-rar-Zz9Yy8"));
  EXPECT_FALSE(fs::exists(db + ".kvestar-rar-Qq1Ww2"));
  EXPECT_FALSE(fs::exists(db + ".kvestar-rar-Nn3Mm4"));
  ::close(held);
  EXPECT_NE(rar({"e", damaged, db}).exitCode, 0);
  EXPECT_FALSE(fs::exists(db + ".kvestar-rar-Ab12Cd")) << "its run has ended";
}

}  // namespace
