// The contract of the file layer that both platform files keep (platform_file.h): locks per open
// file with the same answers on Linux and on Windows, the kinds of the errors, and the
// replacement of a file that this program has open. On Windows also the refusal to replace a
// file another program has open, before anything is changed.
#include "shared/xbase/platform_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "shared/xbase/error.h"
#include "shared/xbase/lock_scheme.h"
#include "tests/test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace xbase;
using testing_support::TempDir;

namespace {

std::string contents(const File& f) {
  std::string s(f.size(), '\0');
  f.readExactly(0, s.data(), s.size());
  return s;
}

File made(const std::string& path, const std::string& bytes) {
  File f = File::create(path);
  f.writeAt(0, bytes.data(), bytes.size());
  return f;
}

}  // namespace

TEST(PlatformFile, LocksBelongToEachOpenFile) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  File a = made(path, "abc");
  File b = File::open(path, File::Mode::ReadWrite);
  const ByteRange header{0x7FFFFFFE, 1}, table{0x77FFFFFF, 0x07FFFFFF};

  EXPECT_TRUE(a.tryLock(header.offset, header.length));
  EXPECT_TRUE(a.tryLock(header.offset, header.length)) << "locking it again changes nothing";
  EXPECT_FALSE(b.tryLock(header.offset, header.length)) << "another open file is refused";
  EXPECT_TRUE(b.tryLock(table.offset, table.length)) << "a range beside it is free";
  a.unlock(header.offset, header.length);
  EXPECT_TRUE(b.tryLock(header.offset, header.length)) << "one unlock frees it";
  b.unlock(header.offset, header.length);
  b.unlock(table.offset, table.length);

  // Shared locks go together; an exclusive one waits for them, and a shared one turns
  // exclusive and back.
  EXPECT_TRUE(a.tryLock(header.offset, 1, false));
  EXPECT_TRUE(b.tryLock(header.offset, 1, false));
  EXPECT_FALSE(a.tryLock(header.offset, 1, true));
  b.unlock(header.offset, 1);
  EXPECT_TRUE(a.tryLock(header.offset, 1, true));
  EXPECT_FALSE(b.tryLock(header.offset, 1, false));
  EXPECT_TRUE(a.tryLock(header.offset, 1, false));
  EXPECT_TRUE(b.tryLock(header.offset, 1, false));

  // The bounded wait gives up with a Locked error naming the file.
  try {
    b.lock(header.offset, 1, true, std::chrono::milliseconds(50));
    ADD_FAILURE() << "the lock was given";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Locked);
    EXPECT_EQ(e.file(), path);
  }
  a.close();
  EXPECT_TRUE(b.tryLock(header.offset, 1, true)) << "closing a file gives up its locks at once";

  // The open probe: held shared by every open file, and asked about without keeping it.
  EXPECT_TRUE(isOpenElsewhere(path));
  b.close();
  EXPECT_FALSE(isOpenElsewhere(path));
  EXPECT_FALSE(isOpenElsewhere(dir.file("none.dbf")));
}

TEST(PlatformFile, ErrorsSayWhatKindOfFailure) {
  TempDir dir;
  struct Case {
    std::string path;
    File::Mode mode;
    ErrorKind kind;
  };
  std::filesystem::create_directory(dir.file("sub"));
  for (const Case& c : std::vector<Case>{
           {dir.file("missing.dbf"), File::Mode::ReadOnly, ErrorKind::NotFound},
           {dir.file("no/such/dir/t.dbf"), File::Mode::ReadWrite, ErrorKind::NotFound},
           {dir.file("sub"), File::Mode::ReadOnly, ErrorKind::NotFound},
       }) {
    try {
      File::open(c.path, c.mode);
      ADD_FAILURE() << c.path << " opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
      EXPECT_EQ(e.file(), c.path);
    }
  }
  made(dir.file("t.dbf"), "x");
  EXPECT_THROW(File::create(dir.file("t.dbf")), Error) << "create never overwrites";
#ifdef _WIN32
  // A file marked read-only refuses writing as a read-only disk does. (On Linux the same
  // permission means nothing to root, who runs the tests in CI.)
  made(dir.file("marked.dbf"), "x").close();
  ASSERT_TRUE(SetFileAttributesA(dir.file("marked.dbf").c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE raw = CreateFileA(dir.file("marked.dbf").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw != INVALID_HANDLE_VALUE) {
    // Wine run as root (as in CI) lets root write what the mark forbids, as Linux does.
    CloseHandle(raw);
    std::cout << "note: this system lets a read-only file be opened for writing" << std::endl;
  } else {
    try {
      File::open(dir.file("marked.dbf"), File::Mode::ReadWrite);
      ADD_FAILURE() << "a read-only file opened for writing";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::ReadOnly) << e.what();
    }
  }
  EXPECT_NO_THROW(File::open(dir.file("marked.dbf"), File::Mode::ReadOnly));
  SetFileAttributesA(dir.file("marked.dbf").c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
  File ro = File::open(dir.file("t.dbf"), File::Mode::ReadOnly);
  try {
    ro.writeAt(0, "y", 1);
    ADD_FAILURE() << "a file open for reading was written";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::ReadOnly);
  }
  char byte = 0;
  EXPECT_EQ(ro.readAt(5, &byte, 1), 0u) << "past the end reads nothing";
  EXPECT_THROW(ro.readExactly(0, &byte, 2), Error);
}

// Paths are UTF-8 whatever the system (Windows takes them as UTF-16), and names match without
// regard to case, Cyrillic letters too; the name found is the one the directory holds.
TEST(PlatformFile, CyrillicNamesInAnyCase) {
  TempDir top;
  const std::string dir = top.file("Школа 7 «А»");
  ASSERT_TRUE(makeDir(dir));
  EXPECT_TRUE(dirExists(dir));
  const std::string path = joinPath(dir, "Ответы.dbf");
  made(path, "данные").close();
  EXPECT_TRUE(fileExists(path));
  EXPECT_EQ(findNoCase(dir, "ОТВЕТЫ.DBF"), path);
  EXPECT_EQ(findNoCase(dir, "ответы.dbf"), path);
  EXPECT_EQ(findNoCase(dir, "Ответы.cdx"), std::nullopt);
  EXPECT_EQ(contents(File::open(path, File::Mode::ReadOnly)), "данные");
  std::u8string u8(path.begin(), path.end());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(u8))) << "the name the system sees";
  EXPECT_TRUE(removeFile(path));
  EXPECT_FALSE(fileExists(path));
}

// A reindex replaces an index that this program has open: the old File keeps the old file
// (under the kept name), the path names the new one.
TEST(PlatformFile, ReplacingAFileThisProgramHasOpen) {
  TempDir dir;
  const std::string target = dir.file("t.cdx"), fresh = dir.file("t.cdx.tmp");
  File old = made(target, "old bytes");
  ASSERT_TRUE(old.tryLock(kCdxIndexLock.offset, kCdxIndexLock.length, false));
  made(fresh, "new bytes").close();
  EXPECT_TRUE(old.isAt(target)) << "asked before the replacement too";
  replaceKeeping(target, fresh, dir.file("t.cdx.old"));

  EXPECT_EQ(contents(old), "old bytes") << "the open file is the old one still";
  EXPECT_FALSE(old.isAt(target));
  EXPECT_TRUE(old.isAt(dir.file("t.cdx.old")));
  EXPECT_EQ(testing_support::readFile(target), "new bytes");
  EXPECT_EQ(testing_support::readFile(dir.file("t.cdx.old")), "old bytes");
  EXPECT_FALSE(fileExists(fresh));
  File now = File::open(target, File::Mode::ReadWrite);
  EXPECT_TRUE(now.tryLock(kCdxIndexLock.offset, kCdxIndexLock.length, true))
      << "the old file's locks stay with the old file";
  EXPECT_TRUE(isOpenElsewhere(dir.file("t.cdx.old"))) << "the old File keeps its open probe";

  // A kept name that is taken stops the replacement before anything changes.
  made(fresh, "newer").close();
  EXPECT_THROW(replaceKeeping(target, fresh, dir.file("t.cdx.old")), Error);
  EXPECT_EQ(testing_support::readFile(target), "new bytes");
}

#ifdef _WIN32
// Windows cannot rename over a file that another program has open: the replacement is refused
// with a Locked error, and the target, the kept name and the new file stay as they were. (A raw
// handle with the open probe stands for the other program.)
TEST(PlatformFile, ReplacingAFileAnotherProgramHasOpenIsRefusedOnWindows) {
  TempDir dir;
  const std::string target = dir.file("t.cdx"), fresh = dir.file("t.cdx.tmp");
  File own = made(target, "old bytes");
  made(fresh, "new bytes").close();
  std::wstring wide(target.begin(), target.end());
  HANDLE other = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(kOpenProbe.offset);
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov));
  try {
    replaceKeeping(target, fresh, dir.file("t.cdx.old"));
    ADD_FAILURE() << "replaced a file another program has open";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::Locked) << e.what();
    EXPECT_NE(std::string(e.what()).find("another program"), std::string::npos) << e.what();
  }
  EXPECT_EQ(contents(own), "old bytes");
  EXPECT_TRUE(own.isAt(target));
  EXPECT_FALSE(fileExists(dir.file("t.cdx.old")));
  EXPECT_EQ(testing_support::readFile(fresh), "new bytes");
  EXPECT_TRUE(own.tryLock(0x7FFFFFFE, 1)) << "our own file still works";
  UnlockFileEx(other, 0, 1, 0, &ov);
  CloseHandle(other);
  replaceKeeping(target, fresh, dir.file("t.cdx.old"));  // once the other program is gone
  EXPECT_EQ(testing_support::readFile(target), "new bytes");
}
#endif
