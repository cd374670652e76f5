/*
 * Runs the query command in-process on a small pupils table and checks its exit code, printed rows
 * and error text. The fixture fills a fresh folder before each test; the test then passes its
 * arguments through query(), which captures both streams beside the code. Successful output is
 * compared whole, an error message only by its start.
 */
#include "tools/kvestar-db/query_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "shared/schema.h"
#include "shared/xbase/table.h"
#include "tests/test_support.h"

namespace {

struct Outcome {
  int code;
  std::string out, err;
};

Outcome query(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = kvestar_db::runQueryCommand(args, out, err);
  return {code, out.str(), err.str()};
}

class QueryCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    schema::createMissingTables(dir_.path(), [](const std::string&) {});
    auto t = xbase::Table::open(dir_.path(), "pupils.dbf");
    // Plain UTF-8 byte order would put Ё (D0 81) before А (D0 90), so sorting these names by FIO
    // shows whether the collation is applied.
    const std::vector<std::pair<int, std::string>> pupils = {
        {1, "Ёлкин Пётр"}, {2, "Абрамов, Иван"}, {12, "Елкин Иван"}};
    for (const auto& [id, fio] : pupils) {
      xbase::Record r = t->blankRecord();
      r.setInteger(0, id);
      r.setInteger(1, 7);
      r.setText(2, fio);
      t->append(r);
    }
  }
  testing_support::TempDir dir_;
};

TEST_F(QueryCommand, PrintsAlignedColumnsInTheCollationOrder) {
  // The name column is 13 wide, the length of "Абрамов, Иван" in characters and not in UTF-8
  // bytes.
  Outcome r = query({dir_.path(), R"(SELECT IDPUPIL, FIO FROM "Pupils.DBF" ORDER BY FIO)"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "IDPUPIL  FIO\n"
            "-------  -------------\n"
            "      2  Абрамов, Иван\n"
            "     12  Елкин Иван\n"
            "      1  Ёлкин Пётр\n");
}

TEST_F(QueryCommand, CsvWithParametersAndNulls) {
  // No --param gives :missing a value, so it reads as NULL and prints as an empty cell; id and fio
  // each pick one row, through the two spellings of --param.
  Outcome r = query(
      {dir_.path(),
       R"(SELECT FIO, :missing AS m FROM "pupils.dbf" WHERE IDPUPIL = :id OR FIO = :fio ORDER BY 1)",
       "--csv", "--param", "id=12", "--param=fio=Абрамов, Иван"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "FIO,m\r\n\"Абрамов, Иван\",\r\nЕлкин Иван,\r\n");
}

// Code 3 marks a query that fails when run, code 2 a wrong command line; neither may print
// anything to out.
TEST_F(QueryCommand, FailuresAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // the start of the message
  };
  const std::vector<Case> cases = {
      {{dir_.path(), R"(SELECT * FROM "nosuch.dbf")"},
       3,
       "kvestar-db: no such table: nosuch.dbf\n"},
      {{dir_.path(), "SELEC 1"}, 3, "kvestar-db: near \"SELEC\": syntax error\n"},
      {{dir_.path()}, 2, "kvestar-db: query needs a directory and one SQL text\n"},
      {{dir_.path(), "SELECT 1", "--param", "x"}, 2, "kvestar-db: --param needs NAME=VALUE\n"},
      {{dir_.path(), "SELECT 1", "--tsv"}, 2, "kvestar-db: unknown option \"--tsv\"\n"},
  };
  for (const Case& c : cases) {
    Outcome r = query(c.args);
    EXPECT_EQ(r.code, c.code) << c.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
