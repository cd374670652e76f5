/*
 * Generates demo databases in temporary directories and reads them back to prove that their
 * tables, pictures and help pages agree with one another. The tests on the DemoSmall fixture share
 * one Small database, so each must leave it as it found it; tests that need another directory or
 * seed generate their own. The row check collects classes, pupils, topics, questions and answer
 * lines into maps keyed by their numbers, and the order matters, since each later table is checked
 * against the earlier ones. The bitmap check is used both on pictures made directly and on those
 * stored with the questions.
 */
#include "tools/kvestar-db/demo_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "shared/grading.h"
#include "shared/xbase/byte_order.h"
#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"
#include "tools/kvestar-db/bmp_picture.h"
#include "tools/kvestar-db/integrity_check.h"

using testing_support::TempDir;

namespace {

// Does no bounds check of its own: the string must hold four bytes from the given offset.
uint32_t le32(const std::string& s, size_t at) { return xbase::readLE32(s.data() + at); }

// The parts of a BMP file a viewer relies on, checked against each other.
void expectValidBmp(const std::string& bmp) {
  // ASSERT rather than EXPECT, because it leaves the function on a short file, and the fixed
  // offsets read below go up to byte 37.
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(le32(bmp, 2), bmp.size()) << "file size field";
  EXPECT_EQ(le32(bmp, 10), 54u) << "pixel data offset";
  EXPECT_EQ(le32(bmp, 14), 40u) << "BITMAPINFOHEADER";
  uint32_t w = le32(bmp, 18), h = le32(bmp, 22);
  EXPECT_EQ(uint8_t(bmp[28]), 24) << "bits per pixel";
  EXPECT_EQ(le32(bmp, 30), 0u) << "uncompressed";
  // Rows of 3-byte pixels are padded to a multiple of 4 bytes: width 1 gives 3, padded to 4; width
  // 4 gives 12, which stays 12; width 5 gives 15, padded to 16.
  uint32_t row = (w * 3 + 3) / 4 * 4;
  EXPECT_EQ(bmp.size(), 54u + row * h);
  EXPECT_EQ(le32(bmp, 34), row * h);
}

TEST(BmpPicture, ValidForOddAndEvenWidths) {
  // Widths 1 to 4 leave the remainders 3, 2, 1 and 0 when the row's bytes are divided by 4, so
  // each amount of padding is met.
  for (int w : {1, 2, 3, 4, 5, 17, 40}) {
    SCOPED_TRACE(w);
    expectValidBmp(kvestar_db::makeBmp(w, 7, 12345));
  }
  // The same arguments must give the same bytes, and the third argument must matter;
  // SameSeedSameFiles relies on such repeatability for the stored pictures.
  EXPECT_EQ(kvestar_db::makeBmp(9, 9, 1), kvestar_db::makeBmp(9, 9, 1));
  EXPECT_NE(kvestar_db::makeBmp(9, 9, 1), kvestar_db::makeBmp(9, 9, 2));
  EXPECT_THROW(kvestar_db::makeBmp(0, 5, 1), std::invalid_argument);
}

// Read-only, so that looking at the shared database cannot change it for the tests that follow.
std::unique_ptr<xbase::Table> openRead(const std::string& dir, const std::string& name) {
  xbase::Table::Options o;
  o.writable = false;
  return xbase::Table::open(dir, name, o);
}

// What the answer lines are later marked against. A trueansn of 0 means that no list choice is
// asked for, an empty trueanss that nothing has to be typed; offered counts the filled answers.
struct QuestionRow {
  int trueansn = 0;
  std::string trueanss;
  int offered = 0;
};

// Builds a small demo once for the tests of this file.
class DemoSmall : public ::testing::Test {
 protected:
  // Static, as it runs before any test object exists, which is why the directory, the statistics
  // and the log are static members too. The db/ directory is not made here: the generator has to
  // create it.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    stats_ = kvestar_db::generateDemo(dir_->path() + "db/", kvestar_db::DemoSize::Small,
                                      [](const std::string& l) { log_.push_back(l); });
  }
  static void TearDownTestSuite() {
    // Deleted here rather than left to static destruction, so the directory's life ends with the
    // suite; the database path is valid only between set-up and this point.
    delete dir_;
    dir_ = nullptr;
  }
  static std::string dir() { return dir_->path() + "db/"; }

  static TempDir* dir_;
  static kvestar_db::DemoStats stats_;
  static std::vector<std::string> log_;
};

TempDir* DemoSmall::dir_ = nullptr;
kvestar_db::DemoStats DemoSmall::stats_;
std::vector<std::string> DemoSmall::log_;

TEST_F(DemoSmall, CreatedThroughTheCreationRoutine) {
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.front(), "Создана таблица Klass.dbf");
  EXPECT_EQ(log_.back(), "С базами данных всё впорядке.");
  EXPECT_EQ(stats_.attempts, 100u);
}

// Columns are read by number here, so a change in the column order of a table must be followed in
// this test. The maps are filled first and consulted afterwards; moving a block up would check
// against an empty map.
TEST_F(DemoSmall, RowsAreConsistent) {
  // Classes: parallels 1 to 11, names built from parallel and letter.
  std::map<int, std::string> classNames;
  openRead(dir(), "klass.dbf")->forEach([&](const xbase::Record& r) {
    int num = static_cast<int>(r.integer(1));
    EXPECT_TRUE(num >= 1 && num <= 11);
    // The name starts with a space: parallel 5 with the letter "A" must be stored as " 5A".
    EXPECT_EQ(r.text(3), " " + std::to_string(num) + r.text(2));
    // emplace reports false for a key already present, so this also proves that class numbers are
    // unique. The same idiom serves pupils, topics, questions and attempts below.
    EXPECT_TRUE(classNames.emplace(static_cast<int>(r.integer(0)), r.text(3)).second);
    return true;
  });
  EXPECT_GE(classNames.size(), 3u);

  std::map<int, int> classOfPupil;
  openRead(dir(), "pupils.dbf")->forEach([&](const xbase::Record& r) {
    EXPECT_TRUE(classNames.count(static_cast<int>(r.integer(1)))) << r.text(2);
    EXPECT_NE(r.text(2).find(' '), std::string::npos) << "surname and first name";
    EXPECT_TRUE(classOfPupil.emplace(static_cast<int>(r.integer(0)), r.integer(1)).second);
    return true;
  });

  std::map<int, std::string> topicNames;
  openRead(dir(), "tema.dbf")->forEach([&](const xbase::Record& r) {
    EXPECT_FALSE(r.text(1).empty());
    EXPECT_TRUE(topicNames.emplace(static_cast<int>(r.integer(0)), r.text(1)).second);
    return true;
  });

  // Questions: numbered 1..n within the topic, answers filled from ans1, a right answer that is
  // shown, a typed answer where there is no list.
  std::map<int, std::map<int, QuestionRow>> questions;
  int pictures = 0, typed = 0, noList = 0, grouped = 0;
  auto qt = openRead(dir(), "questions.dbf");
  qt->forEach([&](const xbase::Record& r) {
    int topic = static_cast<int>(r.integer(2));
    EXPECT_TRUE(topicNames.count(topic));
    EXPECT_TRUE(r.isBlank(0)) << "questions.id stays empty";
    QuestionRow q;
    q.trueansn = static_cast<int>(r.integer(10));
    q.trueanss = r.text(11);
    // Counts the filled answers up to the first empty one; the next loop then requires the rest to
    // be empty. Answers "a", "b", "", "d", "" give offered = 2, and the "d" fails as a gap.
    for (int a = 0; a < 5; ++a) {
      if (r.text(5 + a).empty()) break;
      ++q.offered;
    }
    for (int a = q.offered; a < 5; ++a) EXPECT_TRUE(r.text(5 + a).empty()) << "no gaps";
    EXPECT_TRUE(q.trueansn >= 0 && q.trueansn <= q.offered);
    if (q.trueansn > 0) {
      // A right choice needs at least one wrong one beside it, so a list of a single answer is
      // refused.
      EXPECT_GE(q.offered, 2);
    }
    if (q.trueansn == 0) {
      EXPECT_FALSE(q.trueanss.empty()) << "a question asks for something";
      ++noList;
    }
    if (!q.trueanss.empty()) ++typed;
    EXPECT_LE(xbase::utf8Length(q.trueanss), 15u);
    // Block number 0 stands for a question without a picture; any other block is read and must
    // hold a complete bitmap.
    if (r.memoBlock(4) != 0) {
      ++pictures;
      expectValidBmp(qt->blob(r, 4));
    }
    if (!r.isBlank(13)) ++grouped;
    EXPECT_TRUE(questions[topic].emplace(static_cast<int>(r.integer(1)), q).second)
        << "nquest unique within the topic";
    return true;
  });
  for (const auto& [topic, qs] : questions) {
    EXPECT_TRUE(qs.size() >= 10 && qs.size() <= 40) << topic;
    // The keys are distinct and sorted, so a first key of 1 and a last key equal to the count
    // leave no room for a gap: numbers 1, 2, 4 would give a last key of 4 against a size of 3.
    EXPECT_EQ(qs.begin()->first, 1);
    EXPECT_EQ(qs.rbegin()->first, static_cast<int>(qs.size()));
  }
  // Without these counts the checks on pictures, typed answers and questions without a list could
  // pass merely because no such row was generated.
  EXPECT_GT(pictures, 0);
  EXPECT_GT(typed, 0);
  EXPECT_GT(noList, 0);
  EXPECT_GT(grouped, 0);

  // Answer lines by attempt.
  struct LineSum {
    int lines = 0, right = 0, presses = 0;
    std::set<int> questions;
  };
  // Sums per attempt, gathered before the attempts are read so that the totals stored in
  // answer.dbf can be compared with them.
  std::map<int, LineSum> lines;
  std::vector<std::tuple<int, int, bool, int, std::string>> allLines;  // idkom, quest, ...
  openRead(dir(), "koment.dbf")->forEach([&](const xbase::Record& r) {
    EXPECT_TRUE(r.isBlank(0)) << "koment.id stays empty";
    int idkom = static_cast<int>(r.integer(1));
    LineSum& s = lines[idkom];
    ++s.lines;
    std::optional<bool> right = r.logical(3);
    EXPECT_TRUE(right.has_value());
    s.right += right.value_or(false) ? 1 : 0;
    s.presses += static_cast<int>(r.integer(7));
    EXPECT_GE(r.integer(7), 1);
    EXPECT_TRUE(r.integer(6) >= 0 && r.integer(6) <= 255);
    EXPECT_LE(xbase::utf8Length(r.text(5)), 15u);
    if (!r.isBlank(4)) {
      EXPECT_TRUE(r.integer(4) >= 1 && r.integer(4) <= 5);
    }
    EXPECT_TRUE(s.questions.insert(static_cast<int>(r.integer(2))).second)
        << "one line per question";
    // A blank choice is kept as 0, the value that the marking check below expects for a question
    // without a list.
    allLines.emplace_back(idkom, static_cast<int>(r.integer(2)), right.value_or(false),
                          static_cast<int>(r.isBlank(4) ? 0 : r.integer(4)), r.text(5));
    return true;
  });

  std::map<int, int> topicOfAttempt;
  std::set<std::pair<int, int>> topicAndClassTried;
  std::set<int> grades;
  openRead(dir(), "answer.dbf")->forEach([&](const xbase::Record& r) {
    int idans = static_cast<int>(r.integer(0));
    int topic = static_cast<int>(r.integer(2));
    // Checked before the maps are indexed below, since operator[] would quietly insert an empty
    // entry for an unknown pupil or topic. Returning true goes on to the next attempt.
    if (!classOfPupil.count(static_cast<int>(r.integer(1))) || !questions.count(topic)) {
      ADD_FAILURE() << "attempt " << idans << " names no pupil or no topic";
      return true;
    }
    EXPECT_TRUE(topicOfAttempt.emplace(idans, topic).second) << "idans unique";
    topicAndClassTried.emplace(topic, classOfPupil[static_cast<int>(r.integer(1))]);
    const int total = static_cast<int>(questions[topic].size());
    // An attempt without lines gets an empty sum here, and then fails on the line count below.
    const LineSum& s = lines[idans];
    EXPECT_EQ(s.lines, total) << "attempt " << idans;
    std::set<int> expected;
    for (const auto& q : questions[topic]) expected.insert(q.first);
    EXPECT_EQ(s.questions, expected) << "attempt " << idans;
    // The stored totals must be derivable from the lines: 8 right lines in a topic of 10 questions
    // require nt = 8, nf = 2 and the grade that grading::grade gives for 8 of 10.
    EXPECT_EQ(r.integer(5), s.right) << "nt counts the right lines";
    EXPECT_EQ(r.integer(6), total - s.right) << "nf";
    EXPECT_EQ(r.integer(7), s.presses) << "kp";
    EXPECT_GE(r.integer(7), total);
    EXPECT_EQ(r.integer(3), grading::grade(s.right, total)) << "attempt " << idans;
    grades.insert(static_cast<int>(r.integer(3)));
    int regim = static_cast<int>(r.integer(8));
    EXPECT_TRUE(regim >= 1 && regim <= 3);
    if (regim == 2) {
      EXPECT_EQ(s.right, total) << "training ends with every answer right";
    }
    EXPECT_TRUE(r.date(4).has_value());
    return true;
  });
  EXPECT_EQ(topicOfAttempt.size(), 100u);
  EXPECT_GE(grades.size(), 3u) << "a spread of grades";
  // The opposite direction: no answer line may belong to an attempt that is absent from
  // answer.dbf.
  for (const auto& [idkom, s] : lines) EXPECT_TRUE(topicOfAttempt.count(idkom)) << idkom;

  // Each line's mark follows from what was chosen and typed, as the client decides it.
  for (const auto& [idkom, quest, right, chosen, typedText] : allLines) {
    const QuestionRow& q = questions[topicOfAttempt[idkom]][quest];
    // Each part that a question does not ask for counts as right, and both parts must hold. With
    // trueansn = 2 and trueanss = "abc", choosing 2 and typing "ABC" is right, while choosing 2
    // and typing nothing is wrong.
    bool listRight = q.trueansn == 0 || chosen == q.trueansn;
    bool typedRight =
        q.trueanss.empty() || xbase::upperCase(typedText) == xbase::upperCase(q.trueanss);
    EXPECT_EQ(right, listRight && typedRight) << "attempt " << idkom << ", question " << quest;
    if (q.trueansn == 0) {
      EXPECT_EQ(chosen, 0) << "no list, no choice";
    }
  }

  // The assignment names a topic and a class that have attempts.
  auto z = openRead(dir(), "zadacha.dbf");
  // ASSERT, because the next line reads record 1, the first one, and needs it to exist.
  ASSERT_EQ(z->recordCount(), 1u);
  xbase::Record a = z->read(1);
  int topic = static_cast<int>(a.integer(0)), klass = static_cast<int>(a.integer(1));
  EXPECT_TRUE(topicAndClassTried.count({topic, klass}));
  EXPECT_EQ(a.text(2), topicNames[topic]);
  EXPECT_EQ(a.text(3), classNames[klass]);
  EXPECT_TRUE(a.integer(4) >= 1 && a.integer(4) <= 3);
  EXPECT_EQ(stats_.assignedTopic, topic);
  EXPECT_EQ(stats_.assignedClass, klass);
}

// Every question names its topic's help document by its full path; the page exists in the
// database directory and gives the topic and the questions' answers.
TEST_F(DemoSmall, HelpDocumentsExistAndAreNamedByTheirFullPath) {
  auto q = openRead(dir(), "questions.dbf");
  const int fHelp = q->requireField("ssilka"), fTema = q->requireField("id_tema"),
            fText = q->requireField("question");
  std::map<int64_t, std::string> helpOf;
  size_t questions = 0;
  q->forEach([&](const xbase::Record& r) {
    ++questions;
    const std::string help = r.text(fHelp);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(help.rfind(dir() + "help/", 0), 0u) << help;
    // The first question of a topic fixes the path and the later ones are compared with it; fresh
    // is true only for that first one, so the page's markup is checked once per topic.
    auto [it, fresh] = helpOf.emplace(r.integer(fTema), help);
    EXPECT_EQ(it->second, help) << "one document per topic";
    if (fresh) {
      const std::string page = testing_support::readFile(help);
      EXPECT_NE(page.find("<html"), std::string::npos);
      EXPECT_NE(page.find("charset=\"utf-8\""), std::string::npos);
    }
    // The 20 are bytes, not characters, so a Cyrillic letter of two bytes may be cut in half; the
    // search compares bytes and still matches.
    EXPECT_NE(testing_support::readFile(help).find(r.text(fText).substr(0, 20)), std::string::npos)
        << "the page speaks of the question";
    return true;
  });
  // Equal counts mean that every generated topic has at least one question naming its document.
  EXPECT_EQ(helpOf.size(), stats_.topics);
  EXPECT_EQ(questions, stats_.questions);
}

TEST(DemoDatabase, HelpPathsAreFullForARelativeDirectory) {
  TempDir tmp;
  const auto cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process. It is put back before the checks, so the
  // stored path has to lead to the page from somewhere other than where the database was
  // generated.
  std::filesystem::current_path(tmp.path());
  kvestar_db::generateDemo("rel/db", kvestar_db::DemoSize::Small, [](const std::string&) {});
  std::filesystem::current_path(cwd);
  auto q = openRead(tmp.path() + "rel/db/", "questions.dbf");
  const std::string help = q->read(1).text(q->requireField("ssilka"));
  EXPECT_EQ(std::filesystem::path(help).is_absolute(), true) << help;
  EXPECT_TRUE(std::filesystem::is_regular_file(help)) << help;
}

TEST_F(DemoSmall, PassesTheIntegrityCheck) {
  kvestar_db::IntegrityCheck check;
  check.checkDirectory(dir());
  for (const auto& p : check.problems()) ADD_FAILURE() << p;
  EXPECT_EQ(check.summary().tables, 11u);
  EXPECT_EQ(check.summary().tagsNotChecked, 0u);
  // A lower bound on the index entries visited, so that a check that walked through nothing cannot
  // pass as a database without problems.
  EXPECT_GT(check.summary().entries, 1000u);
}

TEST_F(DemoSmall, RefusesADirectoryWithData) {
  // The bytes are taken before the refused call and compared after it: the refusal must come
  // before anything is written to this table.
  auto before = testing_support::readFile(dir() + "koment.dbf");
  EXPECT_THROW(
      kvestar_db::generateDemo(dir(), kvestar_db::DemoSize::Small, [](const std::string&) {}),
      xbase::Error);
  EXPECT_EQ(testing_support::readFile(dir() + "koment.dbf"), before);
}

TEST(DemoDatabase, SameSeedSameFiles) {
  TempDir a, b, c;
  auto quiet = [](const std::string&) {};
  kvestar_db::generateDemo(a.path(), kvestar_db::DemoSize::Small, quiet, 7);
  kvestar_db::generateDemo(b.path(), kvestar_db::DemoSize::Small, quiet, 7);
  kvestar_db::generateDemo(c.path(), kvestar_db::DemoSize::Small, quiet, 8);
  // The help paths name each database's own directory; apart from that the files are equal.
  auto sameDir = [&](std::string bytes) {
    // The search resumes at the replaced spot, where the other path now stands, and so moves on to
    // the next occurrence.
    for (size_t at = bytes.find(a.path()); at != std::string::npos; at = bytes.find(a.path(), at)) {
      bytes.replace(at, a.path().size(), b.path());
    }
    return bytes;
  };
  // Paths of unequal length would change the padding of the stored fields, and replacing the text
  // could no longer make the files equal.
  ASSERT_EQ(a.path().size(), b.path().size());
  for (const char* f :
       {"pupils.dbf", "Questions.dbf", "Questions.fpt", "koment.dbf", "koment.cdx", "answer.dbf"}) {
    EXPECT_EQ(sameDir(testing_support::readFile(a.file(f))), testing_support::readFile(b.file(f)))
        << f;
  }
  // Compared without replacing paths, so the page itself must not contain the directory of its
  // database.
  EXPECT_EQ(testing_support::readFile(a.file("help/tema1.html")),
            testing_support::readFile(b.file("help/tema1.html")));
  // A different seed must show in the data; otherwise the equalities above would hold even if the
  // seed were ignored.
  EXPECT_NE(testing_support::readFile(a.file("koment.dbf")),
            testing_support::readFile(c.file("koment.dbf")));
}

TEST(DemoDatabase, SizeNames) {
  EXPECT_EQ(kvestar_db::parseDemoSize("small"), kvestar_db::DemoSize::Small);
  EXPECT_EQ(kvestar_db::parseDemoSize("school"), kvestar_db::DemoSize::School);
  EXPECT_EQ(kvestar_db::parseDemoSize("large"), kvestar_db::DemoSize::Large);
  // Names are matched exactly, letter case included, and an unknown or empty name gives an empty
  // result rather than a default size.
  EXPECT_FALSE(kvestar_db::parseDemoSize("Large"));
  EXPECT_FALSE(kvestar_db::parseDemoSize(""));
}

}  // namespace
