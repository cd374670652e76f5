// Tables made by other xBase programs with field types our own tables never use (I, Y, T, the
// four-byte memo pointer, the null flags): each field reads as the same kind and the same value
// through a table dataset and through SQL.
#include <gtest/gtest.h>

#include <filesystem>

#include "shared/data/query_dataset.h"
#include "shared/data/table_dataset.h"
#include "tests/test_support.h"

namespace {

using kdata::QueryDataset;
using kdata::TableDataset;
using testing_support::copyFixture;
using testing_support::fixture;
using testing_support::TempDir;

// The parameter is a fixture path with forward slashes; the table's file name and the names of its
// companion files are both cut from it.
class ForeignFieldKinds : public testing::TestWithParam<const char*> {};

TEST_P(ForeignFieldKinds, DatasetAndSqlReadEveryFieldAlike) {
  TempDir dir;
  const std::string rel = GetParam();
  copyFixture(rel, dir.path());
  const std::string name = rel.substr(rel.rfind('/') + 1);
  // Index and memo files must lie beside the copied table under the same base name. Both letter
  // cases are tried because a case-sensitive file system tells them apart, and an extension with
  // no fixture is passed over.
  for (const char* ext : {".cdx", ".CDX", ".fpt", ".FPT", ".dbt"}) {
    const std::string companion = rel.substr(0, rel.rfind('.')) + ext;
    if (std::filesystem::exists(fixture(companion))) copyFixture(companion, dir.path());
  }
  TableDataset table;
  table.setDirectory(dir.path());
  table.setTableName(name);
  table.setReadOnly(true);
  table.open();
  QueryDataset query;
  query.setDirectory(dir.path());
  query.setSql("SELECT * FROM \"" + name + "\"");
  query.open();

  // These stop the test on a mismatch, since the loops below take their bounds from the table and
  // index the query with them.
  ASSERT_EQ(table.fields().size(), query.fields().size());
  ASSERT_EQ(table.recordCount(), query.recordCount());
  // Without a row the value loop would pass having compared nothing.
  ASSERT_GT(table.recordCount(), 0);
  for (size_t f = 0; f < table.fields().size(); ++f) {
    SCOPED_TRACE(table.fields()[f].name);
    EXPECT_EQ(table.fields()[f].kind, query.fields()[f].kind);
  }
  for (int r = 0; r < table.recordCount(); ++r) {
    table.moveTo(r);
    query.moveTo(r);
    for (int f = 0; f < static_cast<int>(table.fields().size()); ++f) {
      SCOPED_TRACE(table.fields()[f].name + " of row " + std::to_string(r + 1));
      // Text alone could hide a difference in type, which is why the kinds are compared separately
      // above.
      EXPECT_EQ(table.value(f).toText(), query.value(f).toText());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ForeignFieldKinds,
                         testing::Values("xbase/xsharp-northwind/orders.dbf",
                                         "xbase/infused/calls.dbf", "xbase/infused/dbase_8b.dbf"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           // Test names may hold only letters, digits and underscores, so the
                           // folders and extension go: "xbase/infused/dbase_8b.dbf" becomes
                           // "dbase_8b". Base names must differ between fixtures, even across
                           // folders.
                           std::string n = i.param;
                           n = n.substr(n.rfind('/') + 1);
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
