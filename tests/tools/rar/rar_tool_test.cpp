// The bundled archiver run as the console runs it, its archives checked by other programs
// (lsar -t, bsdtar, python3-rarfile) and other programs' archives extracted by it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "tests/test_support.h"
#include "tools/rar/rar4_writer.h"
#include "tools/rar/rar_bytes.h"
#include "tools/rar/rar_headers.h"

namespace fs = std::filesystem;
using testing_support::rarTool;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

RunResult rar(std::vector<std::string> args) {
  args.insert(args.begin(), rarTool());
  return testing_support::run(args);
}

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Every entry below root: "F " and the bytes for files, "D" for folders, "L " and the target
// for links.
std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink()) {
      out[rel] = "L " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "D";
    } else {
      out[rel] = "F " + readFile(it->path().string());
    }
  }
  return out;
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

class RarTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // bsdtar and python need a UTF-8 locale for the Cyrillic names.
    setenv("LC_ALL", "C.UTF-8", 1);
    db = dir.path() + "db/";
    fs::create_directories(db + "export");
    writeFile(db + "Questions.DBF", "hi\r\n");
    writeFile(db + "questions.cdx", randomBytes(300000, 1));
    writeFile(db + "questions.FPT", std::string());  // an empty file
    writeFile(db + "tema.dbf", randomBytes(1000, 2));
    writeFile(db + "отчёт за год.txt", "Итоги\n");
    writeFile(db + "klass.dbf", "read only");
    ::chmod((db + "klass.dbf").c_str(), 0444);
    writeFile(db + "export/tema.dbf", "export copy");
    // A time with an odd second and a fraction, which the archive keeps.
    struct timespec times[2] = {{1710498031, 250000000}, {1710498031, 250000000}};
    ::utimensat(AT_FDCWD, (db + "tema.dbf").c_str(), times, 0);
  }
  // The files of db as a table of names and bytes (no folders).
  std::map<std::string, std::string> dbFiles() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(db))
      if (e.is_regular_file()) out[e.path().filename().string()] = readFile(e.path().string());
    return out;
  }
  // The folder of db as an archive stores it without -ep1: no leading root.
  std::string storedFolder() const { return db.substr(1); }
  std::string listFile(const std::vector<std::string>& masks) {
    std::string text;
    for (const std::string& m : masks) text += m + "\n";
    std::string path = dir.file("save.lst");
    writeFile(path, text);
    return path;
  }

  TempDir dir;
  std::string db;
};

TEST_F(RarTool, ArchivesAreTestedByLsarAndExtractedByBsdtarAndRarfile) {
  std::string arc = dir.file("all.rar");
  RunResult made = rar({"a", "-ep1", arc, "@" + listFile({db + "*"})});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  RunResult tested = testing_support::run({"/usr/bin/lsar", "-t", arc});
  // lsar's own lines are not shown: its summary would read like a test summary.
  EXPECT_EQ(tested.exitCode, 0) << "lsar -t failed";
  // lsar ends with "N passed, N failed."; every file must have passed.
  std::string summary = std::to_string(dbFiles().size()) + " passed, 0 failed";
  EXPECT_TRUE(contains(tested.out, summary)) << "lsar did not pass every file";

  TempDir out;
  RunResult x = testing_support::run({"/usr/bin/bsdtar", "-xf", arc, "-C", out.path()});
  ASSERT_EQ(x.exitCode, 0) << x.err;
  std::map<std::string, std::string> extracted;
  for (const auto& e : fs::directory_iterator(out.path()))
    extracted[e.path().filename().string()] = readFile(e.path().string());
  EXPECT_EQ(extracted, dbFiles());

  struct stat st {};
  ASSERT_EQ(::stat(out.file("tema.dbf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1710498031) << "the odd second is kept";

  std::string script =
      "import rarfile, sys\n"
      "f = rarfile.RarFile(sys.argv[1])\n"
      "for i in f.infolist():\n"
      "    data = f.read(i)\n"
      "    sys.stdout.write('%s\\t%x %s\\t%s\\n' % (i.filename, i.mode,\n"
      "                     i.mtime.strftime('%S.%f'), data.hex()))\n";
  RunResult py = testing_support::run({"/usr/bin/python3", "-c", script, arc});
  ASSERT_EQ(py.exitCode, 0) << py.err;
  std::map<std::string, std::string> viaPython, attributes;
  std::istringstream lines(py.out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    attributes[line.substr(0, t1)] = line.substr(t1 + 1, t2 - t1 - 1);
    std::string hex = line.substr(t2 + 1), bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    viaPython[line.substr(0, t1)] = bytes;
  }
  EXPECT_EQ(viaPython, dbFiles()) << "rarfile reads every file and checks its CRC";
  // Win32 attributes: archive, and read-only for the file its owner may not write; and times.
  EXPECT_EQ(attributes["klass.dbf"].substr(0, 3), "21 ");
  // The time to the fraction of a second (bsdtar drops the fraction; rarfile reads it).
  EXPECT_EQ(attributes["tema.dbf"], "20 31.250000");
}

TEST_F(RarTool, StoredNamesWithAndWithoutEp1) {
  struct Case {
    std::vector<std::string> switches;
    std::string mask;
    std::vector<std::string> names;  // as bsdtar lists them
  };
  std::string folder = storedFolder();
  std::vector<Case> cases = {
      {{"-ep1"}, db + "export/tema.*", {"tema.dbf"}},
      {{}, db + "export/tema.*", {folder + "export/tema.dbf"}},
      {{"-ep1"}, db + "./export/../export/tema.dbf", {"tema.dbf"}},
      {{}, db + "./export/../export/tema.dbf", {folder + "export/export/tema.dbf"}},
  };
  for (const Case& c : cases) {
    std::string arc = dir.file("names.rar");
    std::vector<std::string> args = {"a"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.push_back(arc);
    args.push_back("@" + listFile({c.mask}));
    RunResult made = rar(args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    RunResult listed = testing_support::run({"/usr/bin/bsdtar", "-tf", arc});
    std::vector<std::string> names;
    std::istringstream in(listed.out);
    for (std::string n; std::getline(in, n);) names.push_back(n);
    EXPECT_EQ(names, c.names) << c.mask;
  }
}

TEST_F(RarTool, MasksMatchRegardlessOfLetterCase) {
  std::string arc = dir.file("case.rar");
  RunResult made = rar({"a", "-ep1", arc, "@" + listFile({db + "QUESTIONS.*", db + "Tema.Dbf"})});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  RunResult listed = testing_support::run({"/usr/bin/bsdtar", "-tf", arc});
  EXPECT_EQ(listed.out, "Questions.DBF\nquestions.FPT\nquestions.cdx\ntema.dbf\n");
}

TEST_F(RarTool, AFailedArchiveLeavesNoArchiveAndKeepsTheOldOne) {
  std::string arc = dir.file("old.rar");
  writeFile(arc, "the old archive");

  RunResult missing = rar({"a", "-ep1", arc, "@" + listFile({db + "tema.*", db + "pupils.*"})});
  EXPECT_EQ(missing.exitCode, 10);
  EXPECT_TRUE(contains(missing.err, db + "pupils.*")) << missing.err;
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << "one line";
  EXPECT_EQ(readFile(arc), "the old archive");

  // A full disk: the archive may grow no larger than 100 KB, a file of 300 KB is added.
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit lim = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &lim);
    signal(SIGXFSZ, SIG_IGN);
    int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    execl(rarTool().c_str(), "rar", "a", "-ep1", arc.c_str(), (db + "questions.cdx").c_str(),
          nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(arc), "the old archive");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 3u) << "db, save.lst and old.rar: no temporary file is left";
}

TEST_F(RarTool, DoubleDashEndsTheSwitches) {
  // An archive named "-ep1" in the current folder, which without "--" would be the switch.
  std::string cwd = fs::current_path().string();
  fs::current_path(dir.path());
  RunResult made = rar({"a", "--", "-ep1", db + "tema.dbf"});
  RunResult unpacked = rar({"e", "--", "-ep1", "out"});
  fs::current_path(cwd);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  EXPECT_TRUE(fs::exists(dir.file("-ep1")));
  EXPECT_EQ(readFile(dir.file("out/tema.dbf")), readFile(db + "tema.dbf"));
}

TEST(RarCommandLine, UsageSwitchesAndExitCodes) {
  RunResult help = rar({"-h"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(contains(help.out, "rar a [-ep1]")) << help.out;
  RunResult unknownSwitch = rar({"a", "-zz", "x.rar", "y"});
  EXPECT_EQ(unknownSwitch.exitCode, 7);
  EXPECT_TRUE(contains(unknownSwitch.err, "-zz"));
  RunResult unknownCommand = rar({"q", "x.rar"});
  EXPECT_EQ(unknownCommand.exitCode, 7);
  TempDir dir;
  writeFile(dir.file("junk.rar"), "not an archive at all");
  RunResult junk = rar({"x", "-o+", dir.file("junk.rar"), dir.file("out/")});
  EXPECT_EQ(junk.exitCode, 3);
  EXPECT_TRUE(contains(junk.err, "junk.rar")) << junk.err;
  EXPECT_FALSE(fs::exists(dir.file("out"))) << "nothing is made for a file that is no archive";
}

// Other programs' archives (RAR 4 and 5, Unix and Windows hosts, stored and compressed, links,
// Japanese names) come out of our "x" exactly as out of bsdtar, and "e" gives the same files
// without their folders.
TEST(RarFixtures, ExtractedAsBsdtarExtractsThem) {
  setenv("LC_ALL", "C.UTF-8", 1);
  for (const char* name :
       {"test_read_format_rar.rar", "test_read_format_rar_windows.rar",
        "test_read_format_rar_unicode.rar", "test_read_format_rar5_stored.rar",
        "test_read_format_rar5_fileattr.rar", "test_read_format_rar5_stored_manyfiles.rar"}) {
    SCOPED_TRACE(name);
    std::string arc = testing_support::fixture(std::string("rar/") + name);
    TempDir peer, ours, flat;
    RunResult b = testing_support::run({"/usr/bin/bsdtar", "-xf", arc, "-C", peer.path()});
    ASSERT_EQ(b.exitCode, 0) << b.err;
    RunResult x = rar({"x", "-o+", arc, ours.path()});
    ASSERT_EQ(x.exitCode, 0) << x.err;
    std::map<std::string, std::string> expected = treeOf(peer.path());
    EXPECT_EQ(treeOf(ours.path()), expected);

    // "e": every file and link under its last name; a later entry of one name replaces an
    // earlier one, as in the order bsdtar lists them.
    RunResult e = rar({"e", arc, flat.path()});
    ASSERT_EQ(e.exitCode, 0) << e.err;
    RunResult order = testing_support::run({"/usr/bin/bsdtar", "-tf", arc});
    std::map<std::string, std::string> flatExpected;
    std::istringstream in(order.out);
    for (std::string entry; std::getline(in, entry);) {
      while (!entry.empty() && entry.back() == '/') entry.pop_back();
      auto it = expected.find(entry);
      if (it == expected.end() || it->second == "D") continue;
      flatExpected[fs::path(entry).filename().string()] = it->second;
    }
    EXPECT_EQ(treeOf(flat.path()), flatExpected);
  }
}

// An archive of one entry under a name chosen by the test.
std::string archiveWithEntry(const std::string& name, const std::string& data) {
  rar::FileHeaderInfo info;
  info.name = name;
  info.size = data.size();
  info.crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  info.mtime = 1710498030;
  return std::string(rar::rar4Start()) + rar::rar4FileHeader(info) + data +
         std::string(rar::rar4End());
}

TEST(RarExtraction, AbsoluteAndClimbingNamesAreRefused) {
  TempDir dir;
  std::string outside = dir.file("outside.txt");
  for (const std::string& name :
       {std::string("../outside.txt"), std::string("sub/../../outside.txt"), outside,
        std::string("c:\\outside.txt"), std::string("\\outside.txt")}) {
    SCOPED_TRACE(name);
    std::string arc = dir.file("evil.rar");
    writeFile(arc, archiveWithEntry(name, "evil"));
    for (const char* command : {"x", "e"}) {
      TempDir target;
      writeFile(target.file("keep.dbf"), "kept");
      RunResult r = rar({command, "-o+", arc, target.file("in/")});
      EXPECT_NE(r.exitCode, 0) << command;
      EXPECT_TRUE(contains(r.err, "отвергнут")) << r.err;
      EXPECT_FALSE(fs::exists(outside));
      EXPECT_EQ(treeOf(target.path()),
                (std::map<std::string, std::string>{{"keep.dbf", "F kept"}, {"in", "D"}}));
    }
  }
}

// A damaged archive changes nothing in the target folder, whichever way it is damaged.
TEST_F(RarTool, DamagedArchiveChangesNothing) {
  std::string arc = dir.file("good.rar");
  ASSERT_EQ(rar({"a", "-ep1", arc, db + "tema.dbf", db + "questions.cdx"}).exitCode, 0);
  std::string good = readFile(arc);
  struct Damage {
    const char* what;
    std::string bytes;
  };
  std::string flippedData = good, flippedHeader = good;
  flippedData[good.size() - 1000] ^= 0x40;  // inside questions.cdx, the last entry
  flippedHeader[20 + 40] ^= 0x01;           // the name in the first file header
  std::vector<Damage> damages = {{"data byte flipped", flippedData},
                                 {"header byte flipped", flippedHeader},
                                 {"cut in half", good.substr(0, good.size() / 2)},
                                 {"last byte missing", good.substr(0, good.size() - 1)}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    writeFile(arc, d.bytes);
    for (const char* command : {"x", "e"}) {
      TempDir target;
      writeFile(target.file("tema.dbf"), "old tema");
      writeFile(target.file("questions.cdx"), "old index");
      auto before = treeOf(target.path());
      RunResult r = rar({command, "-o+", arc, target.path()});
      EXPECT_NE(r.exitCode, 0) << command;
      EXPECT_TRUE(contains(r.err, arc)) << r.err;
      EXPECT_EQ(treeOf(target.path()), before) << command;
    }
  }
  // The undamaged archive replaces both files.
  writeFile(arc, good);
  TempDir target;
  writeFile(target.file("TEMA.DBF"), "old tema, another letter case");
  ASSERT_EQ(rar({"e", arc, target.path()}).exitCode, 0);
  EXPECT_EQ(treeOf(target.path()), (std::map<std::string, std::string>{
                                       {"TEMA.DBF", "F " + readFile(db + "tema.dbf")},
                                       {"questions.cdx", "F " + readFile(db + "questions.cdx")}}));
}

TEST(RarHeader, SizesOfTwoGigabytesAndMoreUseTheHighFields) {
  struct Case {
    uint64_t size;
    bool large;
  };
  for (Case c : {Case{0, false}, Case{1, false}, Case{0x7FFFFFFF, false}, Case{0x80000000, true},
                 Case{5ull << 30 | 7, true}}) {
    SCOPED_TRACE(c.size);
    rar::FileHeaderInfo info;
    info.name = "koment.dbf";
    info.size = c.size;
    std::string h = rar::rar4FileHeader(info);
    uint16_t flags = static_cast<uint16_t>(rar::getLe(h, 3, 2));
    EXPECT_EQ((flags & 0x0100) != 0, c.large);
    EXPECT_EQ(rar::getLe(h, 5, 2), h.size());
    uint64_t pack = rar::getLe(h, 7, 4), unpacked = rar::getLe(h, 11, 4);
    if (c.large) {
      pack |= rar::getLe(h, 32, 4) << 32;
      unpacked |= rar::getLe(h, 36, 4) << 32;
    }
    EXPECT_EQ(pack, c.size);
    EXPECT_EQ(unpacked, c.size);
    EXPECT_EQ(h.substr(h.size() - 5 - 10, 10), "koment.dbf");
    uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(h.data() + 2), static_cast<uInt>(h.size() - 2)));
    EXPECT_EQ(rar::getLe(h, 0, 2), crc & 0xFFFF);
  }
}

// Peak resident memory of "rar a -ep1 ARCHIVE FILE" in kilobytes.
long archiveRss(const std::string& arc, const std::string& file) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(rarTool().c_str(), "rar", "a", "-ep1", arc.c_str(), file.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return usage.ru_maxrss;
}

// A sparse file: a head of random bytes, zeros, a tail of random bytes.
uint32_t makeSparse(const std::string& path, uint64_t size) {
  std::string head = randomBytes(4096, 3), tail = randomBytes(4096, 4);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_EQ(::pwrite(fd, head.data(), head.size(), 0), 4096);
  EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - 4096)), 4096);
  ::close(fd);
  // The CRC of head, zeros and tail, combined without reading the zeros.
  auto crcOf = [](const std::string& s) {
    return crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
  };
  std::string mib(1 << 20, '\0');
  uLong zeroMib = crcOf(mib), crc = crcOf(head);
  uint64_t zeros = size - 8192;
  for (; zeros >= mib.size(); zeros -= mib.size()) crc = crc32_combine(crc, zeroMib, mib.size());
  crc = crc32_combine(crc, crcOf(std::string(zeros, '\0')), static_cast<z_off_t>(zeros));
  return static_cast<uint32_t>(crc32_combine(crc, crcOf(tail), 4096));
}

// Memory does not grow with the size of a file: 1 MB and 300 MB take the same.
void checkStreaming(uint64_t bigSize) {
  TempDir dir;
  uint32_t bigCrc = makeSparse(dir.file("big.dbf"), bigSize);
  makeSparse(dir.file("small.dbf"), 1 << 20);
  long small = archiveRss(dir.file("small.rar"), dir.file("small.dbf"));
  long big = archiveRss(dir.file("big.rar"), dir.file("big.dbf"));
  EXPECT_LT(big - small, 4096) << "peak RSS " << small << " KB for 1 MB, " << big << " KB for "
                               << bigSize << " bytes";
  std::vector<rar::StoredEntry> entries = rar::listStoredEntries(dir.file("big.rar"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, bigSize);
  EXPECT_EQ(entries[0].crc, bigCrc);
  RunResult tested = testing_support::run({"/usr/bin/bsdtar", "-tvf", dir.file("big.rar")});
  EXPECT_TRUE(contains(tested.out, std::to_string(bigSize))) << tested.out;
}

TEST(RarStreaming, MemoryDoesNotGrowWithTheFile) { checkStreaming(300ull << 20); }

// The 2 GB case reads 2 GB (of a sparse file): a few seconds, so it runs on request only.
TEST(RarStreaming, TwoGigabyteFile) {
  if (!std::getenv("KVESTAR_LARGE_TESTS")) GTEST_SKIP() << "set KVESTAR_LARGE_TESTS=1 to run";
  checkStreaming((2ull << 30) + (3 << 20) + 5);
}

}  // namespace
