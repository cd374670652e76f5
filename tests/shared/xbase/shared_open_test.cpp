// Two programs with one table open: neither holds a lock over the file's data (a share would
// turn such a lock into one that stops the other machine's writes), both append, and each sees
// through the open probe that the other has the table open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "shared/schema.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"

using testing_support::TempDir;

namespace {

// Appends n rows with allocated keys, the way every client takes a key.
void appendKeyed(xbase::Table& t, int n) {
  const int idkom = t.requireField("idkom");
  for (int i = 0; i < n; ++i) {
    auto lock = t.lockAppends();
    xbase::Record r = t.blankRecord();
    r.setInteger(idkom, t.largestKey(idkom) + 1);
    t.append(r);
  }
}

// Whether some other open file holds a lock anywhere on the bytes [0, length).
bool dataLocked(const std::string& path, off_t length) {
  int fd = ::open(path.c_str(), O_RDWR);
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = length;
  EXPECT_EQ(fcntl(fd, F_OFD_GETLK, &fl), 0);
  ::close(fd);
  return fl.l_type != F_UNLCK;
}

bool wholeFileLocked(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR);
  bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

}  // namespace

TEST(SharedOpen, TwoProcessesAppendAndEachSeesTheOtherThroughTheProbe) {
  TempDir dir;
  schema::createMissingTables(dir.path(), [](const std::string&) {});
  const std::string dbf = dir.file("koment.dbf"), cdx = dir.file("koment.cdx");
  EXPECT_FALSE(xbase::Table::isOpenElsewhere(dbf)) << "nobody has it open yet";

  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    try {
      auto t = xbase::Table::open(dir.path(), "koment.dbf");
      char c = 1;
      if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(4);
      appendKeyed(*t, 300);
      if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(4);
    } catch (...) {
      code = 3;
    }
    _exit(code);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_TRUE(xbase::Table::isOpenElsewhere(dbf));
  EXPECT_TRUE(xbase::Table::isOpenElsewhere(cdx)) << "the index file is probed the same way";
  EXPECT_FALSE(wholeFileLocked(dbf)) << "no whole-file lock";
  EXPECT_FALSE(dataLocked(dbf, 1 << 20)) << "no lock over the data";

  auto t = xbase::Table::open(dir.path(), "koment.dbf");
  ASSERT_EQ(write(go[1], &c, 1), 1);
  appendKeyed(*t, 300);  // while the other process appends
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::set<int64_t> keys;
  t->refresh();
  t->forEach([&](const xbase::Record& r) {
    EXPECT_TRUE(keys.insert(r.integer(t->requireField("idkom"))).second);
    return true;
  });
  EXPECT_EQ(keys.size(), 600u);
  EXPECT_EQ(*keys.rbegin(), 600);
  EXPECT_TRUE(xbase::Table::isOpenElsewhere(dbf)) << "our own table object counts too";
  t.reset();
  EXPECT_FALSE(xbase::Table::isOpenElsewhere(dbf)) << "closed everywhere";
}
