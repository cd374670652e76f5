// kvestar-db import-questions, run as the built program: numbering after the topic's questions,
// the console's reader and encodings, one line per file, and failures that add nothing.
#include <gtest/gtest.h>

#include "desk/model/tdata.h"
#include "tests/data/data_test_support.h"

namespace {

using testing_support::RunResult;

// Takes the arguments by value so that the program's path can be put in front of the copy; callers
// write only what follows the program name.
RunResult tool(std::vector<std::string> args) {
  args.insert(args.begin(), testing_support::dbTool());
  return testing_support::run(args);
}

// Each test starts with topics 1 and 2 and 23 questions: numbers 1 to 20 in topic 1, and 1, 2 and
// 5 in topic 2. Changing these seeds shifts the 23 passed to rowsAfter and the expected number 6.
struct ImportTool : testing::Test {
  data_test::SchoolDb db;
  void SetUp() override {
    for (int id : {1, 2}) {
      db.add("tema.dbf", [&](xbase::Record& r, xbase::Table& t) {
        r.setInteger(t.requireField("idtema"), id);
        r.setText(t.requireField("name"), "Тема " + std::to_string(id));
      });
    }
    // Topic 1 holds the larger numbers, so numbering over the whole table would give 21. The gap
    // in topic 2 tells largest plus one (6) from count plus one (4) and from the first free number
    // (3).
    for (int n = 1; n <= 20; ++n) db.question(1, n, "другая тема");
    for (int n : {1, 2, 5}) db.question(2, n, "старый");
  }
  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = db.tmp.file(name);
    testing_support::writeFile(path, bytes);
    return path;
  }
  // (topic, number, question, ans1) of the rows after the first count ones.
  std::vector<std::tuple<int64_t, int64_t, std::string, std::string>> rowsAfter(size_t count) {
    // Opened only to turn field names into field positions; the rows themselves come from db.rows.
    // A count at or past the number of rows gives an empty result.
    auto t = xbase::Table::open(db.dir(), "questions.dbf");
    std::vector<std::tuple<int64_t, int64_t, std::string, std::string>> out;
    auto rows = db.rows("questions.dbf");
    for (size_t i = count; i < rows.size(); ++i) {
      const xbase::Record& r = rows[i];
      out.emplace_back(r.integer(t->requireField("id_tema")), r.integer(t->requireField("nquest")),
                       r.text(t->requireField("question")), r.text(t->requireField("ans1")));
    }
    return out;
  }
};

TEST_F(ImportTool, FilesAreNumberedAfterTheTopicInOrderWithOneLineEach) {
  // The numbers written in the files are not kept: 1 and 3 here become 6 and 7, and the 1 of b.txt
  // goes on as 8.
  std::string a = file("a.txt", "1. Первый?\r\nа) Да\r\nб) Нет.\r\n3. Второй?\r\nа) Может.\r\n");
  // Windows-1251: "1. Третий?" / "а) «Да»."
  std::string b = file("b.txt", "1. \xD2\xF0\xE5\xF2\xE8\xE9?\n\xE0) \xAB\xC4\xE0\xBB.\n");
  // Text without a numbered question is no failure: the file gets its line with 0 and the exit
  // code stays 0.
  std::string none = file("none.txt", "Memo1");
  RunResult r = tool({"import-questions", db.dir(), "2", a, b, none});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, a + ": 2 questions added to topic 2\n" + b + ": 1 question added to topic 2\n" +
                       none + ": 0 questions added to topic 2\n");
  using Row = std::tuple<int64_t, int64_t, std::string, std::string>;
  // The full stop that closes an answer is dropped, and the angle quotes of b.txt arrive as
  // straight ones.
  EXPECT_EQ(rowsAfter(23),
            (std::vector<Row>{
                {2, 6, "Первый?", "Да"}, {2, 7, "Второй?", "Может"}, {2, 8, "Третий?", "\"Да\""}}));
  std::string check = tool({"check", db.dir()}).out;
  EXPECT_NE(check.find("no problems"), std::string::npos) << check;
}

TEST_F(ImportTool, DoesNotWaitForTheQuestionTheConsoleIsWriting) {
  // The console has started question 6 of topic 2 and the teacher is still typing it: no lock
  // is held meanwhile, so the tool, started meanwhile, adds its question at once (as 6). The
  // console's question, posted after it, is numbered past it.
  desk::Tdata console;
  console.openAll(db.dir());
  // The new question belongs to the topic the console stands on, so the move to topic 2 comes
  // before append. The 6 below confirms it, as topic 1 already runs to 20.
  console.tTema1.last();
  console.tQestions.append();
  ASSERT_EQ(console.tQestions.asInteger("nquest"), 6);
  std::string a = file("a.txt", "1. Из файла?\nа) Да.\n");
  RunResult r = tool({"import-questions", db.dir(), "2", a});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  console.tQestions.setText("question", "С консоли");
  console.tQestions.post();
  EXPECT_EQ(console.tQestions.asInteger("nquest"), 7);
  using Row = std::tuple<int64_t, int64_t, std::string, std::string>;
  // The imported row stands first because the console's row reaches the table only at post. Its
  // answer is empty since only the question text was set.
  EXPECT_EQ(rowsAfter(23), (std::vector<Row>{{2, 6, "Из файла?", "Да"}, {2, 7, "С консоли", ""}}));
}

TEST_F(ImportTool, AMissingTopicAddsNothing) {
  std::string a = file("a.txt", "1. Первый?\nа) Да.\n");
  // The file is a good one, so the topic number alone causes the failure.
  RunResult r = tool({"import-questions", db.dir(), "7", a});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("no topic 7"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(rowsAfter(23).empty());
}

TEST_F(ImportTool, AnUnreadableFileAddsNothingOfItsOwnAndTheOthersGoIn) {
  std::string a = file("a.txt", "1. Первый?\nа) Да.\n");
  std::string missing = db.tmp.file("missing.txt");
  // The two bad paths, a missing file and a directory, come before the good one, so stopping at
  // the first failure would lose a.txt. The exit code is still 3 although one file went in.
  RunResult r = tool({"import-questions", db.dir(), "2", missing, db.tmp.path(), a});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find(missing + ": cannot open"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing added from " + db.tmp.path()), std::string::npos) << r.err;
  EXPECT_EQ(r.out, a + ": 1 question added to topic 2\n");
  using Row = std::tuple<int64_t, int64_t, std::string, std::string>;
  EXPECT_EQ(rowsAfter(23), (std::vector<Row>{{2, 6, "Первый?", "Да"}}));
}

TEST_F(ImportTool, ArgumentsThatMakeNoCommand) {
  std::string a = file("a.txt", "1. Первый?\nа) Да.\n");
  // In turn: no file, a topic in letters, a number with a letter after it, and an empty topic.
  // These exit with 2 and the usage text, unlike the well-formed command for a missing topic,
  // which exits with 3.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"import-questions", db.dir(), "2"},
                                             {"import-questions", db.dir(), "два", a},
                                             {"import-questions", db.dir(), "2x", a},
                                             {"import-questions", db.dir(), "", a}}) {
    RunResult r = tool(args);
    EXPECT_EQ(r.exitCode, 2) << args[2];
    EXPECT_NE(r.err.find("usage: kvestar-db import-questions"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(rowsAfter(23).empty());
}

}  // namespace
