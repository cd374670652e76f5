// The question import: the reader over the teachers' file form with its quirks, the decoding of
// a file's bytes, and the append to the data module's tQestions on a real database.
#include "desk/content/question_import.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "desk/model/tdata.h"
#include "shared/xbase/error.h"
#include "tests/shared/data/data_test_support.h"

namespace {

using desk::ImportedQuestion;
using Lines = std::vector<std::string>;
using Questions = std::vector<ImportedQuestion>;

// Appends the whole string n times, so a Cyrillic letter of two UTF-8 bytes counts once:
// repeat("я", 300) is 300 letters in 600 bytes. With n of zero or less the loop never runs and the
// result is empty.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One row of the reader's table. The name becomes the last part of the test's name, so it must be
// unique in the table and made of letters, digits and underscores.
struct ReaderCase {
  const char* name;
  Lines lines;
  Questions expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

namespace desk {
// Has to stand in the namespace of ImportedQuestion, because that is where GoogleTest's lookup
// searches. This is why the unnamed namespace is closed before it and opened again after it.
void PrintTo(const ImportedQuestion& q, std::ostream* os) {
  *os << '"' << q.question << "\" answers:";
  // The quotes keep an empty answer visible in a failure message, and several cases below expect
  // exactly that.
  for (const std::string& a : q.answers) *os << " \"" << a << '"';
}
}  // namespace desk

namespace {

class Reader : public testing::TestWithParam<ReaderCase> {};

// Compares the whole list, so a question too many, a different order or a missing empty answer
// fails as surely as a wrong text.
TEST_P(Reader, YieldsTheQuestionsOfTheLines) {
  const ReaderCase& c = GetParam();
  EXPECT_EQ(desk::readQuestions(c.lines), c.expected);
}

// 300 letters but 600 bytes. The expected 254 letters take 508 bytes, so the case using this shows
// that the answer limit counts characters and not bytes.
const std::string kLongAnswer = repeat("я", 300);

// The expected rows fix these rules: a question opens with one or two digits and a full stop at
// the start of its line, an answer with one character and a parenthesis. A full stop at the end of
// an answer line closes the question, and what is still open at the end is lost. When "100. Сотый"
// is not seen as a question, "а) Первый" is taken as the question text instead. The text is read
// from a fixed place after the marker, so "1.Вопрос" without a blank gives "опрос".
INSTANTIATE_TEST_SUITE_P(
    FileForm, Reader,
    testing::Values(
        ReaderCase{"WorkedFile",
                   {"1. Сколько дней в неделе?", "а) Пять", "б) Семь", "в) Десять."},
                   {{"Сколько дней в неделе?", {"Пять", "Семь", "Десять"}}}},
        ReaderCase{"TwoQuestionsEachWithItsOwnAnswers",
                   {"1. Первый", "а) А", "б) Б", "в) В.", "2. Второй", "а) Г", "б) Д."},
                   {{"Первый", {"А", "Б", "В"}}, {"Второй", {"Г", "Д"}}}},
        ReaderCase{"QuestionTextOverTwoLines",
                   {"12. Первая строка", "вторая строка", "а) Да", "б) Нет."},
                   {{"Первая строка вторая строка", {"Да", "Нет"}}}},
        ReaderCase{"BlankLineEmptiesTheQuestionText",
                   {"1. Вопрос", "", "а) Да", "б) Нет."},
                   {{"", {"Да", "Нет"}}}},
        ReaderCase{
            "OneCharacterLineEmptiesTheQuestionText", {"1. Вопрос", "x", "а) Да."}, {{"", {"Да"}}}},
        ReaderCase{"BlankLineEmptiesTheAnswer",
                   {"1. Вопрос", "а) Да", "", "б) Нет."},
                   {{"Вопрос", {"", "Нет"}}}},
        ReaderCase{"QuestionLineWithoutAnswersContinuesThePrevious",
                   {"1. Первый", "2. Второй", "а) Да."},
                   {{"Первый 2. Второй", {"Да"}}}},
        ReaderCase{"LineWithoutMarkerEmptiesTheAnswer",
                   {"1. Вопрос", "а) Да", "продолжение ответа", "б) Нет."},
                   {{"Вопрос", {"", "Нет"}}}},
        ReaderCase{"LineWithoutMarkerEndingInFullStopStoresTheAnswerEmpty",
                   {"1. Вопрос", "а) Да", "продолжение ответа."},
                   {{"Вопрос", {""}}}},
        ReaderCase{"NumberOfHundredIsNotSeen",
                   {"100. Сотый", "а) Первый", "б) Второй", "в) Третий."},
                   {{"Первый", {"Второй", "Третий"}}}},
        ReaderCase{"FullStopAnswerRightAfterTheQuestionContinuesIt",
                   {"1. Вопрос", "а. Да", "б) Нет."},
                   {{"Вопрос а. Да", {"Нет"}}}},
        ReaderCase{"FullStopAnswerAfterAnAnswerStartsANewQuestion",
                   {"1. Вопрос", "а) Да", "б. Нет", "в) Может быть."},
                   {{"Нет", {"Может быть"}}}},
        ReaderCase{"IndentedQuestionLineIsNotSeen",
                   {"    1. Вопрос", "а) Первый", "б) Второй."},
                   {{"Первый", {"Второй"}}}},
        ReaderCase{"MarkerWithoutBlankLosesACharacter",
                   {"1.Вопрос", "а)Да", "б) Нет."},
                   {{"опрос", {"а", "Нет"}}}},
        ReaderCase{"QuotesAndEmDashReplacedEnDashKept",
                   {"1. «Война и мир» — роман", "а) Толстой – автор", "б) «Нет»."},
                   {{"\"Война и мир\" - роман", {"Толстой – автор", "\"Нет\""}}}},
        ReaderCase{"SixAnswersKeepFive",
                   {"1. Вопрос", "а) 1", "б) 2", "в) 3", "г) 4", "д) 5", "е) 6."},
                   {{"Вопрос", {"1", "2", "3", "4", "5"}}}},
        ReaderCase{"SevenAnswersKeepFive",
                   {"1. Вопрос", "а) 1", "б) 2", "в) 3", "г) 4", "д) 5", "е) 6", "ж) 7."},
                   {{"Вопрос", {"1", "2", "3", "4", "5"}}}},
        ReaderCase{"LongAnswerCutTo254LongQuestionKeptWhole",
                   {"1. " + repeat("в", 300), "а) " + kLongAnswer, "б) " + kLongAnswer + "."},
                   {{repeat("в", 300), {repeat("я", 254), repeat("я", 254)}}}},
        ReaderCase{"LastAnswerWithoutFullStopLosesTheQuestion",
                   {"1. Первый", "а) Да", "2. Второй", "а) Нет."},
                   {{"Второй", {"Нет"}}}},
        ReaderCase{"UnfinishedQuestionAtTheEndIsLost", {"1. Вопрос", "а) Да"}, {}},
        ReaderCase{"AnAnswerEndingInAFullStopEndsTheQuestion",
                   {"1. Что значит т.е. в тексте?", "а) То есть.", "б) Тем более."},
                   {{"Что значит т.е. в тексте?", {"То есть"}}}},
        ReaderCase{"AnyCharacterStandsBeforeTheParenthesis",
                   {"1. Вопрос", "Z) Да", "9) Нет."},
                   {{"Вопрос", {"Да", "Нет"}}}},
        ReaderCase{"TheStartTextOfTheBoxYieldsNothing", {"Memo1"}, {}},
        ReaderCase{"NoLines", {}, {}}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// The worked file, its quotes and its em dash in the three encodings and the three line ends a
// teacher's file may have.
const char kWorked1251Crlf[] =
    "1. \xD1\xEA\xEE\xEB\xFC\xEA\xEE \xE4\xED\xE5\xE9 \xE2 \xAB\xED\xE5\xE4\xE5\xEB\xE5\xBB?\r\n"
    "\xE0) \xCF\xFF\xF2\xFC \x97 \xEC\xE0\xEB\xEE\r\n"
    "\xE1) \xD1\xE5\xEC\xFC\r\n"
    "\xE2) \xC4\xE5\xF1\xFF\xF2\xFC.\r\n";
// The same rows as the Windows-1251 bytes above, with bare LF ends, so that withLineEnds can turn
// it into the other forms. The literal relies on this source being compiled as UTF-8.
const char kWorkedUtf8[] = "1. Сколько дней в «неделе»?\nа) Пять — мало\nб) Семь\nв) Десять.\n";

// Puts the given end in place of each LF and drops each CR, so text with CR LF and text with LF
// give the same result: "a\r\nb" with "\n" becomes "a\nb". A CR standing alone is not a line end
// here and would vanish.
std::string withLineEnds(std::string text, const std::string& end) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += end;
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

// Runs the full chain of decoding, splitting and reading. The guillemets and the em dash have
// different bytes in the two encodings, so equal rows show that they were decoded before the
// reader replaced them with plain quotes and a hyphen.
TEST(QuestionFile, TheThreeEncodingsGiveTheSameRows) {
  const Questions expected = {{"Сколько дней в \"неделе\"?", {"Пять - мало", "Семь", "Десять"}}};
  const std::string cp1251 = kWorked1251Crlf;
  const std::string utf8 = kWorkedUtf8;
  struct Variant {
    const char* name;
    std::string bytes;
  } variants[] = {
      {"Windows-1251, CR LF", cp1251},
      {"Windows-1251, LF", withLineEnds(cp1251, "\n")},
      {"UTF-8, LF", utf8},
      {"UTF-8, CR", withLineEnds(utf8, "\r")},
      {"UTF-8 with a byte-order mark, CR LF", "\xEF\xBB\xBF" + withLineEnds(utf8, "\r\n")},
  };
  for (const Variant& v : variants) {
    // Adds the variant's name to a failure, as the compared rows are the same for all variants and
    // would not tell them apart.
    SCOPED_TRACE(v.name);
    EXPECT_EQ(desk::readQuestions(desk::splitLines(desk::decodeQuestionFile(v.bytes))), expected);
  }
}

// Valid UTF-8 is kept and the rest is weighed. In the stray byte case five valid pairs stand
// against one bad byte, so the text stays UTF-8. In the last case one valid pair stands against
// six bytes that fit no sequence, so all eight are read as Windows-1251, and the pair D0 B0
// becomes two letters.
TEST(QuestionFile, BytesThatAreNotUtf8AreWindows1251) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"\xC4\xE0", "Да"},                        // Windows-1251 Cyrillic
      {"\xD0", "Р"},                             // a UTF-8 sequence cut off
      {"\xC0\xAF", "АЇ"},                        // an overlong UTF-8 form
      {"\xED\xA0\x80", "н\u00A0Ђ"},              // an encoded surrogate
      {"\xEF\xBB\xBF\xC4\xE0", "п»їДа"},         // a byte-order mark before Windows-1251
      {"\xEF\xBB\xBF\xD0\x94\xD0\xB0", "Да"},    // UTF-8 after a byte-order mark
      {"\xF0\x9F\x93\x9A", "\xF0\x9F\x93\x9A"},  // four-byte UTF-8 stays
      // Decided by the share of valid sequences: a stray byte in UTF-8 becomes U+FFFD ...
      {"\xD0\x94\xD0\xB0\xD0\x94\xD0\xB0\xD0\x94\xD0\xB0\xD0\x94\xD0\xB0\xD0\x94\xD0\xB0\xFF",
       "ДаДаДаДаДа\xEF\xBF\xBD"},
      // ... while one valid pair by chance in Windows-1251 leaves it Windows-1251.
      {"\xC4\xE0\xC4\xE0\xD0\xB0\xC4\xE0", "ДаДаР°Да"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(desk::decodeQuestionFile(c.bytes), c.text) << c.bytes;
  }
}

// The reading gives back decoded text with its line ends untouched, which is why the expected text
// is built with CR LF. Refusals are xbase::Error exceptions carrying the path as it was passed in.
TEST(QuestionFile, ReadFromDiskOrRefusedNamingTheFile) {
  testing_support::TempDir dir;
  testing_support::writeFile(dir.file("test.txt"), kWorked1251Crlf);
  EXPECT_EQ(desk::readQuestionFile(dir.file("test.txt")), withLineEnds(kWorkedUtf8, "\r\n"));
  testing_support::writeFile(dir.file("empty.txt"), "");
  EXPECT_EQ(desk::readQuestionFile(dir.file("empty.txt")), "");
  // Over the size limit (a sparse file: nothing of it is read), a line over the line limit.
  testing_support::writeFile(dir.file("big.txt"), "");
  // One byte over the limit, the smallest size that must be refused.
  std::filesystem::resize_file(dir.file("big.txt"), desk::kMaxQuestionFileBytes + 1);
  // The long line comes second, after a good one, so the check has to look at more than the start
  // of the file.
  testing_support::writeFile(dir.file("line.txt"),
                             "1. ok\n" + std::string(desk::kMaxLineBytes + 1, 'x') + "\n");
  // Four ways to fail: no such file, a directory in place of a file, a file too large and a line
  // too long.
  for (const std::string& bad :
       {dir.file("missing.txt"), dir.path(), dir.file("big.txt"), dir.file("line.txt")}) {
    try {
      desk::readQuestionFile(bad);
      // Records the failure without leaving the test, so the remaining paths are still tried. An
      // exception of another type is not caught below and fails the test too.
      ADD_FAILURE() << bad << " was read";
    } catch (const xbase::Error& e) {
      EXPECT_EQ(e.file(), bad);
    }
  }
}

// A line end closes a line and does not open another: "a\rb\r" gives two lines, not three, and
// "\n" gives one empty line while the empty text gives none. CR LF in that order counts as one
// end.
TEST(QuestionFile, LinesEndWithCrLfLfOrCr) {
  struct Case {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
      {"\n", {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(desk::splitLines(c.text), c.lines) << c.text;
  }
}

// --- The append to tQestions on a real database ---

class ImportIntoTopic : public testing::Test {
 protected:
  // The rows are written before the data module opens the tables. Topic 1 gets 30 questions and
  // topic 2 gets 10, so the file holds 40 rows and the first imported one has index 40.
  void SetUp() override {
    db.add("tema.dbf", [](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("idtema"), 1);
      r.setText(t.requireField("name"), "Другая");
    });
    db.add("tema.dbf", [](xbase::Record& r, xbase::Table& t) {
      r.setInteger(t.requireField("idtema"), 2);
      r.setText(t.requireField("name"), "Календарь");
    });
    // The other topic's numbers run higher on purpose: numbering over the whole table would go on
    // with 31, numbering within topic 2 goes on with 11.
    for (int n = 1; n <= 30; ++n) db.question(1, n, "чужой");
    for (int n = 1; n <= 10; ++n) db.question(2, n, "старый " + std::to_string(n));
    data.openAll(db.dir());
    data.tTema1.last();  // the topic chooser on topic 2
    // A fatal failure in SetUp keeps the test body from running, so no test imports into the wrong
    // topic.
    ASSERT_EQ(data.tTema1.asInteger("idtema"), 2);
  }

  // The rows of topic 2 in file order: (number, question text).
  std::vector<std::pair<int64_t, std::string>> topicRows() const {
    // Opened apart from the data module, so the tests see what has reached the file and not what
    // the dataset holds in memory.
    auto t = xbase::Table::open(db.dir(), "questions.dbf");
    std::vector<std::pair<int64_t, std::string>> out;
    for (const xbase::Record& r : db.rows("questions.dbf")) {
      // The key is spelled id_tema in the questions and idtema in the topics.
      if (r.integer(t->requireField("id_tema")) == 2) {
        out.emplace_back(r.integer(t->requireField("nquest")), r.text(t->requireField("question")));
      }
    }
    return out;
  }

  // Declared before the data module and so destroyed after it: the module's tables are gone before
  // the database they belong to.
  data_test::SchoolDb db;
  desk::Tdata data;
  // The numbers 5 and 1 are out of step with the topic on purpose: they mark where a question
  // starts and are not stored. The second question has fewer answers than the first, which would
  // show answers carried over.
  const Lines file = {"5. Сколько дней в неделе?",  "а) Пять",       "б) Семь", "в) Десять.",
                      "1. Сколько месяцев в году?", "а) Двенадцать."};
};

TEST_F(ImportIntoTopic, QuestionsFollowTheTopicsNumbersWithOnlyTextsSet) {
  // The result is the number of questions stored.
  EXPECT_EQ(desk::importQuestions(data.tQestions, file), 2);

  auto rows = topicRows();
  // Ten rows were there and two are added. The check is fatal because the lines below index rows
  // 10 and 11.
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[10], std::make_pair(int64_t{11}, std::string("Сколько дней в неделе?")));
  EXPECT_EQ(rows[11], std::make_pair(int64_t{12}, std::string("Сколько месяцев в году?")));

  auto t = xbase::Table::open(db.dir(), "questions.dbf");
  // Index 40 follows the 30 rows of topic 1 and the 10 of topic 2. The record is copied, as the
  // list it comes from is gone at the end of the statement.
  const xbase::Record first = db.rows("questions.dbf")[40];
  EXPECT_EQ(first.text(t->requireField("ans1")), "Пять");
  EXPECT_EQ(first.text(t->requireField("ans2")), "Семь");
  EXPECT_EQ(first.text(t->requireField("ans3")), "Десять");
  // These are asked for being blank rather than zero, so a stored 0 would fail here.
  for (const char* empty : {"id", "trueansn", "grupa"}) {
    EXPECT_TRUE(first.isBlank(t->requireField(empty))) << empty;
  }
  // ans4 and ans5 are empty because the question has three answers; trueanss and ssilka have no
  // source in the imported lines.
  for (const char* empty : {"ans4", "ans5", "trueanss", "ssilka"}) {
    EXPECT_EQ(first.text(t->requireField(empty)), "") << empty;
  }
  EXPECT_EQ(t->blob(first, t->requireField("questole")), "");
  const xbase::Record second = db.rows("questions.dbf")[41];
  EXPECT_EQ(second.text(t->requireField("ans1")), "Двенадцать");
  // The first question's second answer was "Семь"; it would turn up here if the answers were not
  // cleared between rows.
  EXPECT_EQ(second.text(t->requireField("ans2")), "")
      << "answers of the question before are not written";

  // The dataset shows the topic's twelve questions, the last one current.
  EXPECT_EQ(data.tQestions.recordCount(), 12);
  // The number 12 belongs to the question appended last, so the dataset has to stand on that row
  // after the import.
  EXPECT_EQ(data.tQestions.asInteger("nquest"), 12);
}

// The import does not compare with what is stored. The second run starts from the largest number
// the first one left, 12, and goes on with 13 and 14.
TEST_F(ImportIntoTopic, ImportingTheSameLinesAgainAddsASecondCopy) {
  desk::importQuestions(data.tQestions, file);
  desk::importQuestions(data.tQestions, file);
  auto rows = topicRows();
  ASSERT_EQ(rows.size(), 14u);
  EXPECT_EQ(rows[12], std::make_pair(int64_t{13}, std::string("Сколько дней в неделе?")));
  EXPECT_EQ(rows[13], std::make_pair(int64_t{14}, std::string("Сколько месяцев в году?")));
  // 30 rows of topic 1, 10 old ones of topic 2 and twice 2 imported ones make 44.
  EXPECT_EQ(db.column("questions.dbf", "nquest").size(), 44u) << "topic 1 untouched";
}

// The reader hands on all 300 letters of a question, unlike an answer, so the cut to 254 happens
// when the row is stored. It must not end in an error or cost the question.
TEST_F(ImportIntoTopic, AQuestionTextOverTheFieldWidthIsCut) {
  desk::importQuestions(data.tQestions, {"1. " + repeat("ж", 300), "а) Да."});
  EXPECT_EQ(topicRows().back().second, repeat("ж", 254));
}

// The reader finds no question in this text, so the import returns 0 and appends no row.
TEST_F(ImportIntoTopic, TheStartTextOfTheBoxStoresNothing) {
  EXPECT_EQ(desk::importQuestions(data.tQestions, {"Memo1"}), 0);
  EXPECT_EQ(topicRows().size(), 10u);
}

// Each question is posted by itself and there is no rollback over the whole import: what was
// posted before the error stays.
TEST_F(ImportIntoTopic, ATableMadeReadOnlyPartWayKeepsTheQuestionsBefore) {
  // After the first question is posted the table can no longer be written.
  int posted = 0;
  // Kept before the event is replaced, so that the new handler can call it first and the post
  // behaves as it does in the program.
  auto rule = data.tQestions.afterPost;
  data.tQestions.afterPost = [&](kdata::Dataset& ds) {
    if (rule) rule(ds);  // the data module's own rule, when it has one
    // The dataset is closed and reopened read-only from inside its own post event, just once, so
    // the import meets the change between its first and second question.
    if (++posted == 1) {
      data.tQestions.close();
      data.tQestions.setReadOnly(true);
      data.tQestions.open();
    }
  };
  EXPECT_THROW(desk::importQuestions(data.tQestions, file), xbase::Error);

  auto rows = topicRows();
  // The ten old rows and the first imported one; nothing of the second question is in the file.
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows.back(), std::make_pair(int64_t{11}, std::string("Сколько дней в неделе?")));
  // Browse means that no half-made row is left open after the exception.
  EXPECT_EQ(data.tQestions.state(), kdata::DatasetState::Browse);
}

// Differs from the test above in where it fails: the new row is already being edited when the
// error comes, so the import has to give that row up before passing the exception on.
TEST_F(ImportIntoTopic, AnErrorWhilePostingDropsTheRowAndStops) {
  // The second question's row is refused as it is written; no third row is tried.
  int writes = 0;
  data.tQestions.beforePost = [&](kdata::Dataset&) {
    // Lets the first row through and refuses the second.
    if (++writes == 2) throw xbase::Error("questions.dbf", "write failed");
  };
  const Lines three = {"1. Первый", "а) Да.", "2. Второй", "а) Да.", "3. Третий", "а) Да."};
  EXPECT_THROW(desk::importQuestions(data.tQestions, three), xbase::Error);
  // The count would be 3 if the import had gone on to the third question after the error.
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(topicRows().size(), 11u);
  EXPECT_FALSE(data.tQestions.isEditing());

  // The append lock of the dropped row is free again: the next import numbers on.
  data.tQestions.beforePost = nullptr;
  // With the hook removed the next import must succeed. It takes number 12, because the refused
  // row used up no number.
  desk::importQuestions(data.tQestions, {"1. Снова", "а) Да."});
  EXPECT_EQ(topicRows().back(), std::make_pair(int64_t{12}, std::string("Снова")));
}

}  // namespace

namespace {

// Fixes the order of the two checks: lines without a question return 0 even when there is no
// topic, and a missing topic is an error once there is something to store.
TEST(ImportWithoutTopic, StoresNothingAndSaysWhy) {
  data_test::SchoolDb db;  // no topic at all
  desk::Tdata data;
  data.openAll(db.dir());
  EXPECT_EQ(desk::importQuestions(data.tQestions, {"Memo1"}), 0) << "nothing to store, no refusal";
  // A try block in place of EXPECT_THROW, because the text of the error is compared as well.
  try {
    desk::importQuestions(data.tQestions, {"1. Вопрос", "а) Да."});
    ADD_FAILURE() << "imported into no topic";
  } catch (const xbase::Error& e) {
    // Compares the characters; a plain comparison of two C strings would compare their addresses.
    EXPECT_STREQ(e.what(), desk::kNoTopicForImport);
  }
  EXPECT_TRUE(db.rows("questions.dbf").empty());
  // The refusal must leave no new row open in the dataset.
  EXPECT_FALSE(data.tQestions.isEditing());
}

}  // namespace
