/*
 * Runs the built kvestar-db program as a child process and compares its exit code, standard output
 * and standard error with what users and scripts rely on. Exit code 0 means success, 1 that check
 * found problems, 2 that the arguments make no command, and 3 that a well-formed command could not
 * be carried out. Tests that need a database build it in a temporary directory of their own, and
 * the later runs in a test depend on what the earlier ones left there. The last test calls the
 * library entry directly, with string streams in place of the process's output.
 */
#include "tools/kvestar-db/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/test_support.h"

using testing_support::RunResult;
using testing_support::TempDir;

namespace {

// The arguments are a copy, so the program's path can be inserted as the first one, where
// testing_support::run expects it.
RunResult tool(std::vector<std::string> args) {
  args.insert(args.begin(), testing_support::dbTool());
  return testing_support::run(args);
}

// An empty part is found in any string, so an expected piece must not be left empty.
bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

TEST(CommandLine, CreateThenCheckPasses) {
  TempDir dir;
  std::string db = dir.path() + "new/school";  // made with its parents, no closing separator
  RunResult created = tool({"create", db});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  // Compared as a whole, so the wording, the letter case and the order in which the tables and
  // directories are made are all fixed here.
  EXPECT_EQ(created.out,
            "Создана таблица Klass.dbf\nСоздётся таблица Pupils.dbf\nСоздётся таблица Tema.dbf\n"
            "Создётся таблица Questions.dbf\nСоздётся таблица Answer.dbf\n"
            "Создётся таблица Koment.dbf\nСоздётся таблица Zadacha.dbf\n"
            "Создан каталог Export c базами\nСоздан каталог Import c базами\n"
            "С базами данных всё впорядке.\n");
  EXPECT_TRUE(std::filesystem::exists(db + "/Questions.fpt"));

  // A second create finds everything in place and prints just the closing line, so it can be
  // repeated on an existing database.
  RunResult again = tool({"create", db});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out, "С базами данных всё впорядке.\n");

  RunResult checked = tool({"check", db});
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
  // Seven tables in the main directory plus Questions and tema in both export and import: 7 + 2 +
  // 2 = 11.
  EXPECT_TRUE(contains(checked.out, "Checked 11 tables")) << checked.out;
  EXPECT_TRUE(contains(checked.out, "no problems found")) << checked.out;

  RunResult reindexed = tool({"reindex", db});
  EXPECT_EQ(reindexed.exitCode, 0) << reindexed.err;
  // The old index files are kept under an added .old, one for each of the 11 tables, those of
  // export and import included.
  EXPECT_EQ(reindexed.out,
            "Прежние индексные файлы сохранены: klass.cdx.old, pupils.cdx.old, tema.cdx.old, "
            "Questions.cdx.old, answer.cdx.old, koment.cdx.old, zadacha.cdx.old, "
            "export/Questions.cdx.old, export/tema.cdx.old, import/Questions.cdx.old, "
            "import/tema.cdx.old\nБазы переиндексированы\n");
}

TEST(CommandLine, DemoDumpSeekAndCheckThroughTheProgram) {
  TempDir dir;
  RunResult demo = tool({"demo", dir.path(), "--size", "small"});
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  EXPECT_TRUE(contains(demo.out, "100 attempts")) << demo.out;

  RunResult zadacha = tool({"dump", dir.path(), "zadacha", "--csv"});
  ASSERT_EQ(zadacha.exitCode, 0) << zadacha.err;
  // The 32 characters are the 31 of the field names and commas plus the carriage return, so this
  // also proves that REGIM is the last column and that the line does not end in a bare line feed.
  EXPECT_EQ(zadacha.out.substr(0, 32), "TEMA,KLASS,NAME,KLASSNAME,REGIM\r");

  RunResult lines = tool({"seek", dir.path(), "koment", "idkom_kom", "1"});
  ASSERT_EQ(lines.exitCode, 0) << lines.err;
  std::istringstream in(lines.out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "ID\tIDKOM\tID_QUEST\tANSWTRUE\tNOMANSW\tSTRANSW\tTIME\tKP");
  int rows = 0;
  while (std::getline(in, line)) {
    // The first column, ID, is empty and the second, IDKOM, is the key sought; a row of a
    // neighbouring key such as 10 would fail here.
    EXPECT_EQ(line.substr(0, 3), "\t1\t") << line;
    ++rows;
  }
  // Without this count an output holding only the header would pass, as the loop above would check
  // nothing.
  EXPECT_GE(rows, 10) << "one line per question of the first attempt's topic";

  RunResult checked = tool({"check", dir.path()});
  EXPECT_EQ(checked.exitCode, 0) << checked.out;
}

TEST(CommandLine, CheckReportsProblemsWithExitCodeOne) {
  TempDir dir;
  // The index must lie beside its table under the same base name to be taken as its own. The pair
  // disagrees at row 9, which check reports on standard output.
  testing_support::copyFixture("xbase/php-xbase/issue115.dbf", dir.path());
  testing_support::copyFixture("xbase/php-xbase/issue115.cdx", dir.path());
  RunResult r = tool({"check", dir.path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.out, "issue115.cdx: tag DENUMIRE: row 9")) << r.out;
  EXPECT_TRUE(contains(r.out, "problem lines")) << r.out;
}

TEST(CommandLine, BadArgumentsAndUnreadableFiles) {
  TempDir dir;
  ASSERT_EQ(tool({"create", dir.path()}).exitCode, 0);
  // Four bytes are too few for the 32-byte header a DBF file starts with. The length is given
  // explicitly, so the string does not depend on a terminating zero.
  testing_support::writeFile(dir.file("broken.dbf"), std::string("\x03\x18\x01\x01", 4));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;  // part of stderr
  };
  const std::string d = dir.path();
  // The entries with 2 are wrong in their form: command, argument count or option. Those with 3
  // are well formed and fail on what the directory holds or on the key; a key that is not a number
  // counts among these.
  const Case cases[] = {
      {{}, 2, "no command given"},
      {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
      {{"create"}, 2, "create takes 1 argument, 0 given"},
      {{"dump", d}, 2, "dump takes 2 arguments, 1 given"},
      {{"dump", d, "klass", "--bogus"}, 2, "unknown option --bogus"},
      {{"dump", d, "klass", "--tag"}, 2, "--tag needs a value"},
      {{"dump", d, "klass", "--csv=yes"}, 2, "--csv takes no value"},
      {{"demo", d, "--size", "huge"}, 2, "--size is small, school or large"},
      {{"seek", d, "klass", "klass_px"}, 2, "seek takes 4 arguments"},
      {{"check", d, "extra"}, 2, "check takes 1 argument"},
      {{"check", d + "missing"}, 3, "missing: not a directory"},
      {{"dump", d + "missing", "klass"}, 3, "no such directory"},
      {{"dump", d, "nosuch"}, 3, "nosuch.dbf: table not found"},
      {{"dump", d, "klass", "--tag", "nosuch"}, 3, "no tag nosuch"},
      {{"seek", d, "klass", "klass_px", "abc"}, 3, "not a number"},
      {{"seek", d, "klass", "nosuch", "1"}, 3, "no tag nosuch"},
      {{"dump", d, "broken"}, 3, "broken.dbf"},
      {{"demo", d}, 3, "already"},
      {{"reindex", d + "missing"}, 3, "no such directory"},
  };
  // demo refuses only a directory with rows: give klass one.
  ASSERT_EQ(tool({"seek", d, "klass", "klass_px", "1"}).exitCode, 0);
  {
    RunResult filled = tool({"demo", d + "filled"});
    ASSERT_EQ(filled.exitCode, 0) << filled.err;
    // Table and index are copied together, since the index left by create would have no entries
    // for the rows brought in. This must precede the loop, whose demo case expects a refusal.
    std::filesystem::copy_file(d + "filled/klass.dbf", d + "klass.dbf",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(d + "filled/klass.cdx", d + "klass.cdx",
                               std::filesystem::copy_options::overwrite_existing);
  }
  for (const Case& c : cases) {
    // Names the failing case by its arguments in the test output.
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    RunResult r = tool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(contains(r.err, "kvestar-db: ")) << r.err;
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    // The usage text is required only for malformed commands; for exit code 3 the message alone is
    // checked.
    if (c.exitCode == 2) {
      EXPECT_TRUE(contains(r.err, "usage: kvestar-db")) << r.err;
    }
  }
  // A damaged table is a problem line of the check, not a failure of the program.
  RunResult checked = tool({"check", d});
  // The same file makes dump exit with 3 in the cases above, while check goes through the
  // directory and lists it.
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_TRUE(contains(checked.out, "broken.dbf")) << checked.out;
}

TEST(CommandLine, LibraryEntryNeverThrows) {
  std::ostringstream out, err;
  // The missing directory comes back as an exit code and a message in the error stream; an
  // exception leaving run would fail the test.
  EXPECT_EQ(kvestar_db::run({"dump", "/nonexistent/dir", "klass"}, out, err),
            kvestar_db::kExitFailed);
  EXPECT_TRUE(contains(err.str(), "/nonexistent/dir")) << err.str();
  std::ostringstream out2, err2;
  EXPECT_EQ(kvestar_db::run({"help"}, out2, err2), kvestar_db::kExitOk);
  // Help that was asked for goes to the output stream with exit code 0, whereas after bad
  // arguments the usage is part of the error output.
  EXPECT_EQ(out2.str(), kvestar_db::usage());
}

}  // namespace
