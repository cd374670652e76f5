// Copy, export and import of topics over the data module, every expectation read back from the
// files through a dataset of its own.
#include "desk/content/topic_exchange.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "desk/model/tdata.h"
#include "tests/shared/data/data_test_support.h"

namespace {

using data_test::SchoolDb;
using desk::Tdata;
using kdata::TableDataset;
using kdata::Value;

// Every row of a table in file order, all fields.
using Rows = std::vector<std::vector<Value>>;
Rows rowsOf(const std::string& dir, const std::string& table) {
  TableDataset ds;
  ds.setDirectory(dir);
  ds.setTableName(table);
  ds.open();
  Rows out;
  for (int i = 0; i < ds.recordCount(); ++i) {
    std::vector<Value> row;
    for (int f = 0; f < ds.fieldCount(); ++f) row.push_back(ds.valueAt(i, f));
    out.push_back(row);
  }
  return out;
}

// The questions of one topic (id_tema is field 2), in file order.
Rows questionsOf(const std::string& dir, int64_t tema) {
  Rows out;
  for (auto& row : rowsOf(dir, "questions.dbf"))
    if (row[2].toInteger() == tema) out.push_back(row);
  return out;
}

void addTopic(const std::string& dir, int64_t id, const std::string& name) {
  TableDataset ds;
  ds.setDirectory(dir);
  ds.setTableName("tema.dbf");
  ds.open();
  ds.append();
  ds.setInteger("idtema", id);
  ds.setText("name", name);
  ds.post();
}

// Questions 1 to n of a topic with every field filled, the picture included.
void addQuestions(const std::string& dir, int64_t tema, int n) {
  TableDataset ds;
  ds.setDirectory(dir);
  ds.setTableName("questions.dbf");
  ds.open();
  for (int i = 1; i <= n; ++i) {
    std::string k = std::to_string(tema) + "." + std::to_string(i);
    ds.append();
    ds.setInteger("id", 1000 * tema + i);
    ds.setInteger("nquest", i);
    ds.setInteger("id_tema", tema);
    ds.setText("question", "Сколько будет " + k + "?");
    ds.setBlob("questole", "BM picture " + k);
    for (int a = 1; a <= 5; ++a)
      ds.setText("ans" + std::to_string(a), "ответ " + k + "/" + std::to_string(a));
    ds.setInteger("trueansn", i % 5 + 1);
    ds.setText("trueanss", "итог " + k);
    ds.setText("ssilka", "help" + k + ".doc");
    ds.setInteger("grupa", i % 3);
    ds.post();
  }
}

// A row with the key fields (id, id_tema) left out, for comparing copies with their source.
std::vector<Value> withoutKeys(std::vector<Value> row) {
  row.erase(row.begin() + 2);
  row.erase(row.begin());
  return row;
}

bool goToTopic(TableDataset& tema, int64_t id) {
  for (int i = 0; i < tema.recordCount(); ++i) {
    if (tema.valueAt(i, 0).toInteger() == id) return tema.moveTo(i);
  }
  return false;
}

TEST(TopicCopy, NewTopicWithEveryQuestionUnderTheNextKey) {
  // 0 and 12 questions, and 150, more than the hundred a fixed buffer would hold.
  for (int n : {0, 12, 150}) {
    SCOPED_TRACE(n);
    SchoolDb db;
    addTopic(db.dir(), 1, "Дроби");
    addTopic(db.dir(), 7, "Степени");
    addQuestions(db.dir(), 7, 3);  // another topic's questions, before and after
    addQuestions(db.dir(), 1, n);
    addQuestions(db.dir(), 2, 2);  // questions under a key no topic has
    Rows sourceBefore = questionsOf(db.dir(), 1);
    Rows allBefore = rowsOf(db.dir(), "questions.dbf");

    Tdata data;
    data.openAll(db.dir());
    ASSERT_TRUE(goToTopic(data.tTema, 1));
    EXPECT_EQ(desk::copyTopic(data), 8);

    Rows topics = rowsOf(db.dir(), "tema.dbf");
    ASSERT_EQ(topics.size(), 3u);
    EXPECT_EQ(topics[2][0].toInteger(), 8);
    EXPECT_EQ(topics[2][1].toText(), "Дроби");
    Rows copies = questionsOf(db.dir(), 8);
    ASSERT_EQ(copies.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(withoutKeys(copies[i]), withoutKeys(sourceBefore[i])) << "question " << i + 1;
      EXPECT_TRUE(copies[i][0].isNull()) << "id stays empty";
    }
    // The source is unchanged: every row before the copy is still there as it was.
    Rows allAfter = rowsOf(db.dir(), "questions.dbf");
    EXPECT_EQ(Rows(allAfter.begin(), allAfter.begin() + allBefore.size()), allBefore);
    // The question editor's dataset has its topic restriction again.
    EXPECT_EQ(data.tQestions.masterField(), "IdTema");
    EXPECT_TRUE(data.tQestions.linked());
  }
}

TEST(TopicExchange, ExportTwiceThenImportTwice) {
  SchoolDb db;
  addTopic(db.dir(), 1, "Дроби");
  addTopic(db.dir(), 2, "Степени");
  addQuestions(db.dir(), 1, 3);
  addQuestions(db.dir(), 2, 2);
  Tdata data;
  data.openAll(db.dir());
  ASSERT_TRUE(goToTopic(data.tTema, 1));
  desk::exportTopic(data);
  desk::exportTopic(data);

  // Two topic rows of one key, each showing the questions of both exports.
  std::string exportDir = db.dir() + "export/";
  Rows exported = rowsOf(exportDir, "tema.dbf");
  ASSERT_EQ(exported.size(), 2u);
  for (const auto& row : exported) {
    EXPECT_EQ(row[0].toInteger(), 1);
    EXPECT_EQ(row[1].toText(), "Дроби");
  }
  Rows source = questionsOf(db.dir(), 1);
  Rows exportedQuestions = rowsOf(exportDir, "questions.dbf");
  ASSERT_EQ(exportedQuestions.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(exportedQuestions[i], source[i % 3]) << i;
  data.tTemaExport.first();
  EXPECT_EQ(data.tQestionExport.recordCount(), 6);
  EXPECT_EQ(data.tQestionExport.masterField(), "IdTema");

  // The export copy arrives as the import copy of this database, where keys 1 and 2 are taken.
  data.closeAll();
  for (const auto& f : std::filesystem::directory_iterator(exportDir)) {
    std::filesystem::copy_file(f.path(), db.dir() + "import/" + f.path().filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  data.openAll(db.dir());
  EXPECT_EQ(desk::importTopics(data), 2);
  EXPECT_EQ(desk::importTopics(data), 2);

  Rows topics = rowsOf(db.dir(), "tema.dbf");
  ASSERT_EQ(topics.size(), 6u);
  for (int64_t key = 3; key <= 6; ++key) {
    SCOPED_TRACE(key);
    EXPECT_EQ(topics[key - 1][0].toInteger(), key) << "the next free key of this database";
    EXPECT_EQ(topics[key - 1][1].toText(), "Дроби");
    Rows imported = questionsOf(db.dir(), key);
    ASSERT_EQ(imported.size(), 6u) << "every question twice";
    for (size_t i = 0; i < 6; ++i) {
      std::vector<Value> expected = source[i % 3];
      expected[2] = Value::integer(key);  // nquest and id kept from the copy
      EXPECT_EQ(imported[i], expected);
    }
  }
  EXPECT_EQ(rowsOf(db.dir() + "import/", "tema.dbf").size(), 2u) << "the import copy stays";
  EXPECT_EQ(data.tQestion.masterField(), "IdTema");
  EXPECT_EQ(questionsOf(db.dir(), 2).size(), 2u);
}

TEST(TopicExchange, NothingHappensWithoutACurrentTopic) {
  SchoolDb db;
  Tdata data;
  data.openAll(db.dir());
  EXPECT_EQ(desk::copyTopic(data), 0);
  desk::exportTopic(data);
  EXPECT_TRUE(rowsOf(db.dir(), "tema.dbf").empty());
  EXPECT_TRUE(rowsOf(db.dir() + "export/", "tema.dbf").empty());
  EXPECT_EQ(desk::importTopics(data), 0);
}

}  // namespace
