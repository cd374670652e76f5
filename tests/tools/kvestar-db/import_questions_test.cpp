// kvestar-db import-questions, run as the built program: numbering after the topic's questions,
// the console's reader and encodings, one line per file, and failures that add nothing.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>

#include "desk/content/question_exchange.h"
#include "desk/model/tdata.h"
#include "shared/ui/picture_codec.h"
#include "tests/shared/data/data_test_support.h"

namespace {

using testing_support::RunResult;

RunResult tool(std::vector<std::string> args) {
  args.insert(args.begin(), testing_support::dbTool());
  return testing_support::run(args);
}

struct ImportTool : testing::Test {
  data_test::SchoolDb db;
  void SetUp() override {
    for (int id : {1, 2}) {
      db.add("tema.dbf", [&](xbase::Record& r, xbase::Table& t) {
        r.setInteger(t.requireField("idtema"), id);
        r.setText(t.requireField("name"), "Тема " + std::to_string(id));
      });
    }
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
  std::string a = file("a.txt", "1. Первый?\r\nа) Да\r\nб) Нет.\r\n3. Второй?\r\nа) Может.\r\n");
  // Windows-1251: "1. Третий?" / "а) «Да»."
  std::string b = file("b.txt", "1. \xD2\xF0\xE5\xF2\xE8\xE9?\n\xE0) \xAB\xC4\xE0\xBB.\n");
  std::string none = file("none.txt", "Memo1");
  RunResult r = tool({"import-questions", db.dir(), "2", a, b, none});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, a + ": 2 questions added to topic 2 (text, UTF-8)\n" + b +
                       ": 1 question added to topic 2 (text, Windows-1251)\n" + none +
                       ": 0 questions added to topic 2 (text, UTF-8)\n");
  using Row = std::tuple<int64_t, int64_t, std::string, std::string>;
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
  EXPECT_EQ(rowsAfter(23), (std::vector<Row>{{2, 6, "Из файла?", "Да"}, {2, 7, "С консоли", ""}}));
}

TEST_F(ImportTool, AMissingTopicAddsNothing) {
  std::string a = file("a.txt", "1. Первый?\nа) Да.\n");
  RunResult r = tool({"import-questions", db.dir(), "7", a});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("no topic 7"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(rowsAfter(23).empty());
}

TEST_F(ImportTool, AnUnreadableFileAddsNothingOfItsOwnAndTheOthersGoIn) {
  std::string a = file("a.txt", "1. Первый?\nа) Да.\n");
  std::string missing = db.tmp.file("missing.txt");
  RunResult r = tool({"import-questions", db.dir(), "2", missing, db.tmp.path(), a});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find(missing + ": файл не открывается"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing added from " + db.tmp.path()), std::string::npos) << r.err;
  EXPECT_EQ(r.out, a + ": 1 question added to topic 2 (text, UTF-8)\n");
  using Row = std::tuple<int64_t, int64_t, std::string, std::string>;
  EXPECT_EQ(rowsAfter(23), (std::vector<Row>{{2, 6, "Первый?", "Да"}}));
}

TEST_F(ImportTool, ArgumentsThatMakeNoCommand) {
  std::string a = file("a.txt", "1. Первый?\nа) Да.\n");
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

TEST_F(ImportTool, FormatsNamedOrFoundWithLeftOutQuestionsOnStandardError) {
  std::string gift = file("a.gift", "Один? {=да ~нет}\n\nЭссе? {}\n\nДва? {#2}\n");
  std::string aiken = file("b.txt", "Три?\nA) x\nB) y\nANSWER: B\n");
  std::string xml = file("c.xml",
                         "<quiz><question type=\"truefalse\"><questiontext><text>Четыре?</text>"
                         "</questiontext><answer fraction=\"100\"><text>true</text></answer>"
                         "</question>\n<question type=\"essay\"/></quiz>");
  RunResult r = tool({"import-questions", db.dir(), "2", gift, aiken, xml});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, gift + ": 2 questions added to topic 2, 1 left out (gift, UTF-8)\n" + aiken +
                       ": 1 question added to topic 2 (aiken, UTF-8)\n" + xml +
                       ": 1 question added to topic 2, 1 left out (moodle-xml, UTF-8)\n");
  EXPECT_EQ(r.err, gift + ":3: вопрос-эссе (пустой блок { }) не поддерживается\n" + xml +
                       ":2: вид вопроса «essay» не поддерживается\n");
  using Row = std::tuple<int64_t, int64_t, std::string, std::string>;
  EXPECT_EQ(rowsAfter(23), (std::vector<Row>{{2, 6, "Один?", "да"},
                                             {2, 7, "Два?", ""},
                                             {2, 8, "Три?", "x"},
                                             {2, 9, "Четыре?", "Верно"}}));
  // --format overrides what the content says: GIFT read as the text form yields nothing.
  r = tool({"import-questions", db.dir(), "2", gift, "--format", "text"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, gift + ": 0 questions added to topic 2 (text, UTF-8)\n");
  r = tool({"import-questions", db.dir(), "2", gift, "--format", "docx"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("unknown format \"docx\""), std::string::npos) << r.err;
  // A document that is not XML is not read at all.
  std::string broken = file("d.xml", "<quiz><question type=\"multichoice\">");
  r = tool({"import-questions", db.dir(), "2", broken});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find(broken + ": ошибка XML в строке 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing added from " + broken), std::string::npos) << r.err;
  EXPECT_EQ(rowsAfter(23).size(), 4u);
}

// Files that would take unbounded work or memory, and decodings decided by the share of valid
// UTF-8: each is refused with a message or read with the decoding it says. (Peak memory of these
// runs, measured with /usr/bin/time -v, is in the note.)
TEST_F(ImportTool, HostileAndDamagedFilesAreBoundedAndSayTheirDecoding) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    int exitCode;
    std::string outOrErr;  // expected in out (exit 0) or err (exit 3)
    std::string question;  // the question added, if any
  };
  auto sized = [](uintmax_t size) {
    return [size](const std::string& path) {
      testing_support::writeFile(path, "");
      std::filesystem::resize_file(path, size);  // sparse: one line of zero bytes
    };
  };
  auto bytes = [](std::string content) {
    return [content](const std::string& path) { testing_support::writeFile(path, content); };
  };
  const std::vector<Case> cases = {
      {"one 100 MB line", sized(100u << 20), 3, ": файл больше 64 МБ", ""},
      {"a file one byte over the limit", sized(desk::kMaxQuestionFileBytes + 1), 3,
       ": файл больше 64 МБ", ""},
      {"10 MB of CR characters", bytes(std::string(10u << 20, '\r')), 0,
       ": 0 questions added to topic 2 (text, UTF-8)", ""},
      {"a line of 1 MB", bytes("1. " + std::string(1u << 20, 'x') + "\nа) Да.\n"), 3,
       ": строка 1 длиннее 65536 байт", ""},
      {"one invalid byte in UTF-8", bytes("1. Сколько дней в неделе\xFF?\nа) Семь.\n"), 0,
       ": 1 question added to topic 2 (text, UTF-8; байтов, не составивших знака UTF-8, заменено "
       "знаком \"?\": 1)",
       "Сколько дней в неделе??"},  // U+FFFD is stored as "?"
      {"Windows-1251 with one valid UTF-8 pair by chance",
       bytes("1. \xC4\xE0 \xD0\xB0 \xC4\xE0 \xC4\xE0?\n\xE0) \xC4\xE0.\n"), 0,
       ": 1 question added to topic 2 (text, Windows-1251)", "Да Р° Да Да?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = db.rows("questions.dbf").size();
    const std::string path = db.tmp.file("hostile.txt");
    c.make(path);
    RunResult r = tool({"import-questions", db.dir(), "2", path});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const std::string& where = c.exitCode == 0 ? r.out : r.err;
    EXPECT_NE(where.find(path + c.outOrErr), std::string::npos) << r.out << r.err;
    const auto rows = db.rows("questions.dbf");
    if (c.question.empty()) {
      EXPECT_EQ(rows.size(), before);
    } else {
      ASSERT_EQ(rows.size(), before + 1);
      auto t = xbase::Table::open(db.dir(), "questions.dbf");
      EXPECT_EQ(rows.back().text(t->requireField("question")), c.question);
    }
    std::filesystem::remove(path);
  }
}

TEST_F(ImportTool, ExportTopicByExtensionOrFormatAndItsFailures) {
  const std::string gift = db.tmp.file("topic.gift");
  RunResult r = tool({"export-topic", db.dir(), "2", gift});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The questions of topic 2 have no right answers: each is left out and said so.
  EXPECT_EQ(r.out, gift + ": 0 questions of topic 2 written, 3 left out (gift)\n");
  EXPECT_EQ(r.err, gift + ":1: у вопроса нет верного ответа: вопрос не записан\n" + gift +
                       ":2: у вопроса нет верного ответа: вопрос не записан\n" + gift +
                       ":5: у вопроса нет верного ответа: вопрос не записан\n");
  const std::string other = db.tmp.file("topic.dat");
  r = tool({"export-topic", db.dir(), "2", other});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("extension names no format"), std::string::npos) << r.err;
  r = tool({"export-topic", db.dir(), "2", other, "--format", "moodle-xml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(testing_support::readFile(other).find("<quiz>"), std::string::npos);
  r = tool({"export-topic", db.dir(), "2", other, "--format", "aiken"});
  EXPECT_EQ(r.exitCode, 2);
  r = tool({"export-topic", db.dir(), "9", gift});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("no topic 9"), std::string::npos) << r.err;
  // A folder cannot be written over, and a failed write leaves the old file as it was.
  testing_support::writeFile(gift, "старое");
  r = tool({"export-topic", db.dir(), "2", db.tmp.path()});
  EXPECT_EQ(r.exitCode, 2);  // a folder has no extension that names a format
  r = tool({"export-topic", db.dir(), "2", db.tmp.file("нет/такой/папки.gift")});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("тема не сохранена"), std::string::npos) << r.err;
  EXPECT_EQ(testing_support::readFile(gift), "старое");
}

// A topic of the school demo database with pictures goes out to GIFT and to Moodle XML and back
// into new topics: the same fields (the GIFT file carries no picture, and a question with both
// a list and a typed answer comes back as its list). Python's XML parser reads the XML file:
// every choice question has exactly one answer of fraction 100.
TEST(ExchangeRoundTrip, ASchoolTopicWithAPictureComesBackTheSame) {
  testing_support::TempDir tmp;
  const std::string dir = tmp.file("school/");
  ASSERT_EQ(tool({"demo", dir, "--size", "school"}).exitCode, 0);
  // The first topic with a picture.
  int64_t topic = 0;
  for (int64_t t = 1; t <= 40 && topic == 0; ++t) {
    for (const desk::ExchangeQuestion& q : desk::topicQuestions(dir, t)) {
      if (!q.picture.empty()) topic = t;
    }
  }
  ASSERT_NE(topic, 0);
  const std::vector<desk::ExchangeQuestion> original = desk::topicQuestions(dir, topic);
  {
    auto tema = xbase::Table::open(dir, "tema.dbf");
    for (int64_t id : {901, 902}) {
      xbase::Record r = tema->blankRecord();
      r.setInteger(tema->requireField("idtema"), id);
      r.setText(tema->requireField("name"), "Назад " + std::to_string(id));
      tema->append(r);
    }
  }
  const std::string gift = tmp.file("topic.gift"), xml = tmp.file("topic.xml");
  for (const std::string& f : {gift, xml}) {
    RunResult r = tool({"export-topic", dir, std::to_string(topic), f});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  ASSERT_EQ(tool({"import-questions", dir, "901", gift}).exitCode, 0);
  ASSERT_EQ(tool({"import-questions", dir, "902", xml}).exitCode, 0);

  // What the formats carry of each question.
  auto expected = [&](bool pictures) {
    std::vector<desk::ExchangeQuestion> out;
    for (desk::ExchangeQuestion q : original) {
      const bool list = q.trueansn >= 1 && q.trueansn <= static_cast<int>(q.answers.size());
      if (!list && q.trueanss.empty()) continue;
      if (list) q.trueanss.clear();
      if (!list) q.answers.clear(), q.trueansn = 0;
      if (!pictures) q.picture.clear();
      q.nquest = 0, q.grupa = 0;
      out.push_back(std::move(q));
    }
    return out;
  };
  auto back = [&](int64_t t) {
    std::vector<desk::ExchangeQuestion> out = desk::topicQuestions(dir, t);
    for (desk::ExchangeQuestion& q : out) q.nquest = 0, q.grupa = 0;
    return out;
  };
  auto pixels = [](const std::string& bytes) {
    return kui::imageFromBytes(bytes).convertToFormat(QImage::Format_RGB32);
  };
  const std::vector<desk::ExchangeQuestion> fromGift = back(901), fromXml = back(902);
  EXPECT_EQ(fromGift, expected(false));
  std::vector<desk::ExchangeQuestion> withPictures = expected(true);
  ASSERT_EQ(fromXml.size(), withPictures.size());
  int pictures = 0;
  for (size_t i = 0; i < fromXml.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pixels(fromXml[i].picture), pixels(withPictures[i].picture));
    pictures += withPictures[i].picture.empty() ? 0 : 1;
    desk::ExchangeQuestion a = fromXml[i], b = withPictures[i];
    a.picture.clear(), b.picture.clear();
    EXPECT_EQ(a, b);
  }
  EXPECT_GT(pictures, 0);

  int choices = 0;
  for (const desk::ExchangeQuestion& q : withPictures) choices += q.trueansn > 0 ? 1 : 0;
  RunResult py = testing_support::run(
      {"/usr/bin/python3", "-c",
       "import sys, xml.etree.ElementTree as ET\n"
       "root = ET.parse(sys.argv[1]).getroot()\n"
       "qs = [q for q in root.findall('question') if q.get('type') == 'multichoice']\n"
       "print(len(qs), sorted(set(sum(1 for a in q.findall('answer') if a.get('fraction') == "
       "'100') for q in qs)), sum(1 for q in root.iter('file')))\n",
       xml});
  ASSERT_EQ(py.exitCode, 0) << py.err;
  EXPECT_EQ(py.out, std::to_string(choices) + " [1] " + std::to_string(pictures) + "\n");
}

}  // namespace
