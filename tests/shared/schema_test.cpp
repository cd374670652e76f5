// The tables of the school database, and the creation and rebuild routines with their logs.
#include "shared/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "shared/xbase/error.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"

using namespace xbase;
using testing_support::TempDir;

namespace {

// Runs the creation and returns its log lines in the order they were reported. An exception passes
// through and the lines are lost, so the failure test below calls the routine directly.
std::vector<std::string> create(const std::string& dir) {
  std::vector<std::string> log;
  schema::createMissingTables(dir, [&](const std::string& l) { log.push_back(l); });
  return log;
}

// Renders the fields in stored order as name, type letter and width, for example "IDTEMA N11;NAME
// C60;". A field that is moved, renamed, retyped or resized therefore changes the string.
std::string layout(const std::string& dir, const std::string& file) {
  auto t = Table::open(dir, file);
  std::string out;
  for (const auto& f : t->fields().fields()) {
    out += f.name + " " + f.type + std::to_string(f.length) + ";";
  }
  return out;
}

// Renders the tags as tag=field. A tag holds only the position of its key field, which is looked
// up in the table's field list, giving for example "PUPILS_FIO=FIO;". The table must have an
// index.
std::string tags(const std::string& dir, const std::string& file) {
  auto t = Table::open(dir, file);
  std::string out;
  for (const auto& tag : t->index()->tags()) {
    out += tag.name + "=" + t->fields()[tag.keyField].name + ";";
  }
  return out;
}

}  // namespace

TEST(Schema, FreshDirectoryGetsEveryTableInOrder) {
  TempDir dir;
  EXPECT_EQ(create(dir.path()),
            (std::vector<std::string>{
                "Создана таблица Klass.dbf", "Создётся таблица Pupils.dbf",
                "Создётся таблица Tema.dbf", "Создётся таблица Questions.dbf",
                "Создётся таблица Answer.dbf", "Создётся таблица Koment.dbf",
                "Создётся таблица Zadacha.dbf", "Создан каталог Export c базами",
                "Создан каталог Import c базами", "С базами данных всё впорядке."}));
  EXPECT_TRUE(std::filesystem::exists(dir.file("Questions.dbf")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("Questions.fpt")));
  // A second run finds everything in place and reports only the closing line, so creation can be
  // repeated.
  EXPECT_EQ(create(dir.path()), (std::vector<std::string>{"С базами данных всё впорядке."}));
}

TEST(Schema, FieldOrderWidthsAndTagsAreTheFileFormat) {
  TempDir dir;
  create(dir.path());
  const std::string q =
      "ID N11;NQUEST N11;ID_TEMA N11;QUESTION C254;QUESTOLE G10;ANS1 C254;ANS2 C254;ANS3 C254;"
      "ANS4 C254;ANS5 C254;TRUEANSN N11;TRUEANSS C15;SSILKA C254;GRUPA N11;";
  EXPECT_EQ(layout(dir.path(), "questions.dbf"), q);
  // The export copy must have the very same fields as the main table, hence the shared string. The
  // path is joined without a separator because dir.path() already ends in one.
  EXPECT_EQ(layout(dir.path() + "export", "questions.dbf"), q);
  EXPECT_EQ(layout(dir.path(), "klass.dbf"), "IDKLASS N11;NUM N11;BUKVA C1;NAME C5;");
  EXPECT_EQ(layout(dir.path(), "pupils.dbf"), "IDPUPIL N11;ID_KLASS N11;FIO C60;");
  EXPECT_EQ(layout(dir.path(), "tema.dbf"), "IDTEMA N11;NAME C60;");
  EXPECT_EQ(layout(dir.path(), "zadacha.dbf"),
            "TEMA N11;KLASS N11;NAME C60;KLASSNAME C5;REGIM N11;");
  EXPECT_EQ(
      layout(dir.path(), "answer.dbf"),
      "IDANS N11;ID_PUPIL N11;ID_TEMA N11;OCENKA N11;DATA D8;NT N11;NF N11;KP N11;REGIM N11;");
  EXPECT_EQ(layout(dir.path(), "koment.dbf"),
            "ID N11;IDKOM N11;ID_QUEST N11;ANSWTRUE L1;NOMANSW N11;STRANSW C15;TIME N11;KP N11;");
  // Tags are listed in the order the index directory keeps them: by name.
  EXPECT_EQ(tags(dir.path(), "pupils.dbf"),
            "IDKLASS_PU=ID_KLASS;PUPILS_FIO=FIO;PUPILS_PX=IDPUPIL;");
  EXPECT_EQ(tags(dir.path(), "answer.dbf"),
            "ANSVWER_PX=IDANS;ANSW_IDT=ID_TEMA;IDPUP_PUP=ID_PUPIL;");
  EXPECT_EQ(tags(dir.path(), "questions.dbf"), "NTEST_QUST=ID_TEMA;QUEST_N=NQUEST;");
  // The copy shares the fields but not the tags: QUEST_N exists only in the main table.
  EXPECT_EQ(tags(dir.path() + "export", "questions.dbf"), "NTEST_QUST=ID_TEMA;");
  EXPECT_EQ(tags(dir.path() + "import", "tema.dbf"), "IDTEMA=IDTEMA;");
  EXPECT_EQ(tags(dir.path(), "koment.dbf"), "IDKOM_KOM=IDKOM;KOM_IDQ=ID_QUEST;");
  EXPECT_EQ(tags(dir.path(), "zadacha.dbf"), "TEMA=TEMA;");
}

TEST(Schema, OnlyWhatIsMissingIsCreated) {
  TempDir dir;
  create(dir.path());
  std::filesystem::remove(dir.file("koment.dbf"));
  std::filesystem::remove(dir.file("koment.cdx"));
  std::filesystem::remove_all(dir.file("import"));
  {
    // The added row makes this table differ from a newly created one, so a recreation would show
    // in the byte comparison below. The block closes the table before its bytes are read.
    auto t = Table::open(dir.path(), "pupils.dbf");
    Record r = t->blankRecord();
    r.setInteger(0, 1);
    t->append(r);
  }
  std::filesystem::rename(dir.file("Questions.dbf"), dir.file("QUESTIONS.DBF"));
  std::string pupils = testing_support::readFile(dir.file("pupils.dbf"));
  // Only the removed table and folder are reported. A line for Questions would mean that the
  // upper-case file was not recognised.
  EXPECT_EQ(create(dir.path()), (std::vector<std::string>{"Создётся таблица Koment.dbf",
                                                          "Создан каталог Import c базами",
                                                          "С базами данных всё впорядке."}));
  EXPECT_EQ(testing_support::readFile(dir.file("pupils.dbf")), pupils)
      << "an existing table is kept";
#ifndef _WIN32  // Windows names ignore case: the renamed file answers to either name
  EXPECT_FALSE(std::filesystem::exists(dir.file("Questions.dbf"))) << "QUESTIONS.DBF counts";
#endif
}

// Exchange folders are matched without regard to case, as table files are: an "EXPORT" made
// by hand (or on a case-blind share) is the export copy, and no second "export" is made.
TEST(Schema, ExchangeFoldersInAnyCaseArePresent) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names ignore case: \"export\" and \"EXPORT\" are one folder there";
#endif
  TempDir dir;
  create(dir.path());
  std::filesystem::rename(dir.file("export"), dir.file("EXPORT"));
  std::filesystem::rename(dir.file("import"), dir.file("Import"));
  EXPECT_EQ(create(dir.path()), (std::vector<std::string>{"С базами данных всё впорядке."}));
  EXPECT_FALSE(std::filesystem::exists(dir.file("export")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("import")));
  EXPECT_EQ(schema::exchangeDir(dir.path(), "export"), dir.file("EXPORT"));
  EXPECT_EQ(schema::exchangeDir(dir.path(), "import"), dir.file("Import"));
  std::filesystem::remove_all(dir.file("Import"));
  // With no folder left in any spelling, the result falls back to the name as it was asked for.
  EXPECT_EQ(schema::exchangeDir(dir.path(), "import"), dir.file("import")) << "made as named";
}

TEST(Schema, DirectoryTextWithoutSeparatorCreatesInsideIt) {
  TempDir dir;
  // Plain joining of this path and a file name would give "schoolklass.dbf" beside the folder
  // instead of "klass.dbf" inside it, which the two checks below tell apart.
  std::string inner = dir.file("school");
  std::filesystem::create_directory(inner);
  create(inner);  // no closing separator
  EXPECT_TRUE(std::filesystem::exists(inner + "/klass.dbf"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("schoolklass.dbf")));
  EXPECT_EQ(create(inner + "/"), (std::vector<std::string>{"С базами данных всё впорядке."}));
}

TEST(Schema, CreationStopsAtTheFirstFailure) {
  TempDir dir;
  std::string missing = dir.file("no/such/dir/");
  std::vector<std::string> log;
  EXPECT_THROW(
      schema::createMissingTables(missing, [&](const std::string& l) { log.push_back(l); }), Error);
  // Klass comes first in the creation order, so a single line also shows that no later table was
  // tried.
  EXPECT_EQ(log, (std::vector<std::string>{"Создана таблица Klass.dbf"}))
      << "the line comes before the creation that fails";
}

// Each rebuild keeps one generation of the index files it replaces: the second replaces the
// ".old" files of the first, and the ".old2", ... an earlier version left go too.
TEST(Schema, TwoRebuildsLeaveOneOldFilePerIndexFile) {
  TempDir dir;
  create(dir.path());
  testing_support::writeFile(dir.file("klass.cdx.old2"), "kept by an earlier version");
  testing_support::writeFile(dir.file("klass.cdx.old3"), "kept by an earlier version");
  // The second run is the one that matters: it meets the ".old" files left by the first and has to
  // replace them.
  for (int run = 0; run < 2; ++run) schema::rebuildTags(dir.path(), [](const std::string&) {});
  std::vector<std::string> indexes, kept;
  for (const auto& folder : {dir.path(), dir.file("export/"), dir.file("import/")}) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      // Keeps the folder in front of the name, as in "export/questions.cdx", so that files of the
      // same name in different folders stay distinct.
      const std::string where = folder.substr(dir.path().size()) + name;
      // Compares the ending, because "klass.cdx.old" also contains ".cdx" but is no live index.
      // The length test keeps the subtraction from wrapping below zero.
      if (name.size() > 4 && name.substr(name.size() - 4) == ".cdx") indexes.push_back(where);
      if (name.find(".old") != std::string::npos) kept.push_back(where);
    }
  }
  std::vector<std::string> expected;
  for (const std::string& i : indexes) expected.push_back(i + ".old");
  // Both lists are sorted because directory iteration gives no fixed order.
  std::sort(expected.begin(), expected.end());
  std::sort(kept.begin(), kept.end());
  // The fixed count keeps the next comparison from passing on two empty lists. A leftover ".old2"
  // would appear there as an extra entry.
  EXPECT_EQ(indexes.size(), 11u);
  EXPECT_EQ(kept, expected);
}

TEST(Schema, RebuildAddsMissingTagsAndStopsAtAFailedAddition) {
  TempDir dir;
  create(dir.path());
  {
    auto t = Table::open(dir.path(), "pupils.dbf");
    for (int i = 1; i <= 20; ++i) {
      Record r = t->blankRecord();
      // Numbers run from 20 down to 1 while records are appended, so the lowest number sits in the
      // last record. Reading 1 first through the tag below thus proves key order, not record
      // order.
      r.setInteger(0, 21 - i);
      r.setInteger(1, i % 4);
      t->append(r);
    }
    t->deleteTag("pupils_px");
  }
  std::vector<std::string> log;
  schema::rebuildTags(dir.path(), [&](const std::string& l) { log.push_back(l); });
  ASSERT_EQ(log.size(), 2u);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test; the
  // names of the remaining index files may follow.
  EXPECT_EQ(log[0].rfind("Прежние индексные файлы сохранены: klass.cdx.old, pupils.cdx.old", 0), 0u)
      << log[0];
  EXPECT_EQ(log[1], "Базы переиндексированы");
  {
    auto t = Table::open(dir.path(), "pupils.dbf");
    int tag = t->tagIndex("pupils_px");
    ASSERT_GE(tag, 0) << "the missing tag is simply added";
    auto c = t->cursor(tag);
    ASSERT_TRUE(c->first());
    EXPECT_EQ(t->read(c->recno()).integer(0), 1);
  }

  // Step 8 (answer) fails: steps 1 to 7 are done, 9 to 11 are not, and nothing is logged.
  std::filesystem::remove(dir.file("answer.dbf"));
  {
    auto k = Table::open(dir.path(), "koment.dbf");
    k->deleteTag("kom_idq");
  }
  auto q = Table::open(dir.path(), "questions.dbf");
  q->deleteTag("quest_n");
  // Closes the table before the rebuild, as the block above does for koment.
  q.reset();
  log.clear();
  EXPECT_THROW(schema::rebuildTags(dir.path(), [&](const std::string& l) { log.push_back(l); }),
               Error);
  EXPECT_TRUE(log.empty());
  // The tag is back although the call threw: steps finished before the failure are not undone. For
  // koment, -1 means the tag is still absent.
  EXPECT_GE(Table::open(dir.path(), "questions.dbf")->tagIndex("quest_n"), 0) << "step 7 done";
  EXPECT_EQ(Table::open(dir.path(), "koment.dbf")->tagIndex("kom_idq"), -1) << "step 11 skipped";
}

TEST(Schema, ClassNames) {
  EXPECT_EQ(schema::className(7, "А"), " 7А");
  EXPECT_EQ(schema::className(10, "Б"), " 10Б");
  // Counts characters, not bytes: the space, the digit and the Cyrillic letter make 3, though the
  // letter alone takes two bytes in UTF-8.
  EXPECT_EQ(utf8Length(schema::className(7, "А")), 3u);
  EXPECT_EQ(utf8Length(schema::className(11, "В")), 4u);
}
