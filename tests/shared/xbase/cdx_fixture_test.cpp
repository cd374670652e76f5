// CDX files written by other software (CodeBase, FoxPro 2.x, Visual FoxPro) read by CdxIndex:
// every tag must list exactly the entries its expression gives for the rows of the DBF, in key
// order, with keys as the format defines them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "shared/xbase/cdx_index.h"
#include "shared/xbase/error.h"
#include "shared/xbase/key_expression.h"
#include "tests/shared/xbase/cdx_test_support.h"

using namespace xbase;
using namespace cdx_test;
using testing_support::fixture;

namespace {

// The entries a tag should hold, computed from the rows with the tag's own expression.
std::vector<Entry> expectedEntries(CdxIndex& ix, int tag, const DbfSample& dbf) {
  std::vector<Entry> out;
  for (const Record& r : dbf.rows) {
    // A row for which the tag's FOR clause is false gives no key and so no entry; a tag with such
    // a clause may list fewer entries than the table has rows.
    auto k = ix.expectedKey(tag, r);
    if (k) out.emplace_back(*k, r.recno());
  }
  // Entries compare by key first and by record number second, so rows with equal keys come out in
  // record order, as the tags list them. std::string compares bytes as unsigned, which keeps 0x80
  // and above after ASCII.
  std::sort(out.begin(), out.end());
  return out;
}

std::string padKey36(const std::string& s) {
  std::string k = s;
  // resize() pads a short string with blanks but would also cut one longer than 36 bytes.
  k.resize(36, ' ');
  return k;
}

std::unique_ptr<CdxIndex> openFixture(const std::string& rel, const DbfSample& dbf) {
  // The last argument opens the index read-only, so the fixtures on disk stay as they are.
  return CdxIndex::open(fixture(rel), dbf.fields, false);
}

}  // namespace

TEST(CdxFixture, CodeBaseTagsMatchTheirRows) {
  DbfSample dbf = readDbf(fixture("xbase/codebase/DATA1.DBF"));
  auto ix = openFixture("xbase/codebase/DATA1.CDX", dbf);
  std::vector<std::string> names;
  for (const auto& t : ix->tags()) names.push_back(t.name);
  // The directory lists tags by name, so this order does not tell in which order they were
  // created.
  EXPECT_EQ(names,
            (std::vector<std::string>{"ADDR_TAG", "AGE_TAG", "AMNT_TAG", "DATE_TAG", "NAME_TAG"}));
  for (int t = 0; t < static_cast<int>(ix->tags().size()); ++t) {
    SCOPED_TRACE(ix->tags()[t].name);
    std::vector<Entry> got = readTag(*ix, t);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got, expectedEntries(*ix, t, dbf));
    EXPECT_EQ(ix->verifyTag(t), 2u);
  }
  // Tag names are looked up without regard to case: the lower-case name finds NAME_TAG.
  const TagInfo& name = ix->tags()[ix->tagIndex("name_tag")];
  EXPECT_EQ(name.expression, "F_NAME + L_NAME");
  // Two fields of ten characters each are joined with their blanks kept, hence 20; a key built
  // from more than one field has no single key field, hence -1 below.
  EXPECT_EQ(name.keyLength, 20);
  EXPECT_EQ(name.keyField, -1);
  EXPECT_EQ(ix->tags()[ix->tagIndex("ADDR_TAG")].keyField, dbf.fields->indexOf("ADDRESS"));

  // Key bytes given by the format for these rows: 147.99, age 32 and 55, 1961-05-23.
  auto amounts = readTag(*ix, ix->tagIndex("AMNT_TAG"));
  // 147.99 is the double 40 62 7F AE 14 7A E1 48, high byte first. Setting the sign bit turns 40
  // into C0, which puts positive numbers above negative ones when the keys are compared as bytes.
  EXPECT_EQ(hex(amounts[1].first), "C0 62 7F AE 14 7A E1 48");
  EXPECT_EQ(amounts[1].second, 1u);
  auto ages = readTag(*ix, ix->tagIndex("AGE_TAG"));
  EXPECT_EQ(hex(ages[0].first), "C0 40 00 00 00 00 00 00");
  EXPECT_EQ(ages[1].first, numericKeyBytes(55));
  auto dates = readTag(*ix, ix->tagIndex("DATE_TAG"));
  EXPECT_EQ(dates[0].second, 2u);  // 1938 before 1961
  // A date is keyed as its Julian day number in the same eight-byte form as a number.
  EXPECT_EQ(dates[1].first, numericKeyBytes(julianDay(Date{1961, 5, 23})));
  auto names2 = readTag(*ix, ix->tagIndex("NAME_TAG"));
  EXPECT_EQ(names2[0].first, "John      Albridge  ");
}

TEST(CdxFixture, NumericTagsOfBank) {
  DbfSample dbf = readDbf(fixture("xbase/codebase/BANK.DBF"));
  auto ix = openFixture("xbase/codebase/BANK.CDX", dbf);
  auto acct = readTag(*ix, ix->tagIndex("ACCT_TAG"));
  ASSERT_EQ(acct.size(), 2u);
  EXPECT_EQ(acct[0], Entry(numericKeyBytes(12345), 1u));
  EXPECT_EQ(acct[1], Entry(numericKeyBytes(55555), 2u));
  auto bal = readTag(*ix, ix->tagIndex("BAL_TAG"));
  ASSERT_EQ(bal.size(), 2u);
  // The smaller balance belongs to the second row, so this order can come only from the keys, not
  // from the record numbers.
  EXPECT_EQ(bal[0], Entry(numericKeyBytes(300), 2u));
  EXPECT_EQ(bal[1], Entry(numericKeyBytes(600), 1u));
  auto c = ix->cursor(ix->tagIndex("BAL_TAG"));
  // No balance is 400: seek stops at the first key not below the one asked for, here 600 of record
  // 1. Past the last key, as with 601, it finds nothing.
  ASSERT_TRUE(c->seek(numericKeyBytes(400)));
  EXPECT_EQ(c->recno(), 1u);
  EXPECT_FALSE(c->seek(numericKeyBytes(601)));
}

TEST(CdxFixture, ForTagsBlankKeysAndDuplicateCap) {
  DbfSample dbf = readDbf(fixture("xbase/dbd-xbase/rooms.dbf"));
  ASSERT_EQ(dbf.rows.size(), 42u);
  auto ix = openFixture("xbase/dbd-xbase/rooms.cdx", dbf);
  const std::map<std::string, size_t> counts = {
      {"AUDIO", 13}, {"FACILITY", 42}, {"FILM", 6}, {"MAIN", 21}, {"ROOMNAME", 42}};
  // Equal sizes here and the name check in the loop together show that no expected tag is absent.
  ASSERT_EQ(ix->tags().size(), counts.size());
  for (int t = 0; t < static_cast<int>(ix->tags().size()); ++t) {
    const TagInfo& info = ix->tags()[t];
    SCOPED_TRACE(info.name);
    // This has to stop the test before counts.at(), which throws for an unknown name.
    ASSERT_TRUE(counts.count(info.name));
    std::vector<Entry> got = readTag(*ix, t);
    EXPECT_EQ(got.size(), counts.at(info.name));
    EXPECT_EQ(got, expectedEntries(*ix, t, dbf));
    // Walking back has to meet the same entries in reverse, including the order of records within
    // equal keys.
    std::vector<Entry> back = readTagBackwards(*ix, t);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, got);
    EXPECT_EQ(info.maintainable(), info.forExpression.empty());
  }
  const TagInfo& audio = ix->tags()[ix->tagIndex("audio")];
  EXPECT_EQ(audio.forExpression, "TRIM(UPPER(facility))==\"AUDIO\"");
  // The key field is the one the key is taken from; the field tested by the FOR clause plays no
  // part in it.
  EXPECT_EQ(audio.keyField, dbf.fields->indexOf("ROOMNAME"));
  // The blank facilities come first and decode as ten blanks.
  auto fac = readTag(*ix, ix->tagIndex("FACILITY"));
  size_t blanks = std::count_if(fac.begin(), fac.end(),
                                [](const Entry& e) { return e.first == std::string(10, ' '); });
  // The cap on the duplicate count matters only where one blank key follows another, so the table
  // must have at least two.
  EXPECT_GE(blanks, 2u);
  EXPECT_EQ(fac[0].first, std::string(10, ' '));
}

TEST(CdxFixture, VisualFoxProIntegerKeysWithTwoByteEntries) {
  DbfSample dbf = readDbf(fixture("xbase/infused/calls.dbf"));
  auto ix = openFixture("xbase/infused/calls.CDX", dbf);
  int call = ix->tagIndex("CALL_ID");
  // tagIndex() gives -1 for an absent tag, which must not be used as an index below.
  ASSERT_GE(call, 0);
  EXPECT_EQ(ix->tags()[call].keyType, KeyType::Integer);
  EXPECT_EQ(ix->tags()[call].keyField, dbf.fields->indexOf("call_id"));
  auto got = readTag(*ix, call);
  ASSERT_EQ(got.size(), 16u);
  // Integer keys take four bytes, high byte first, with the sign bit inverted: 1 is 00 00 00 01
  // and becomes 80 00 00 01.
  EXPECT_EQ(hex(got[0].first), "80 00 00 01");
  for (int t = 0; t < 2; ++t) EXPECT_EQ(readTag(*ix, t), expectedEntries(*ix, t, dbf));
  auto c = ix->cursor(call);
  ASSERT_TRUE(c->seek(integerKeyBytes(7)));
  EXPECT_EQ(c->key(), integerKeyBytes(7));
}

TEST(CdxFixture, TwoLevelTreesOfNorthwind) {
  DbfSample dbf = readDbf(fixture("xbase/xsharp-northwind/orders.dbf"));
  ASSERT_EQ(dbf.rows.size(), 830u);
  auto ix = openFixture("xbase/xsharp-northwind/orders.cdx", dbf);
  ASSERT_EQ(ix->tags().size(), 6u);
  for (int t = 0; t < 6; ++t) {
    const TagInfo& info = ix->tags()[t];
    SCOPED_TRACE(info.name);
    std::vector<Entry> got = readTag(*ix, t);
    EXPECT_EQ(got.size(), 830u);
    EXPECT_EQ(ix->verifyTag(t), 830u);
    // Order is checked on its own here because not every tag's keys can be recomputed from the
    // rows.
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    std::vector<Entry> back = readTagBackwards(*ix, t);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, got);
  }
  // Tags on fields of the DBF: keys recomputed from the rows (nullable ones with their 0x80).
  for (const char* name : {"ORDERID", "CUSTOMERID", "EMPLOYEEID", "ORDERDATE"}) {
    SCOPED_TRACE(name);
    int t = ix->tagIndex(name);
    EXPECT_EQ(readTag(*ix, t), expectedEntries(*ix, t, dbf));
  }
  int orderId = ix->tagIndex("orderid");
  EXPECT_TRUE(ix->tags()[orderId].maintainable());
  EXPECT_FALSE(ix->tags()[ix->tagIndex("CUSTOMERID")].maintainable());  // nullable key

  // "shippeddate" is the database container's long name of SHIPPEDDAT: not resolvable here.
  int shipped = ix->tagIndex("SHIPPEDDAT");
  EXPECT_EQ(ix->tags()[shipped].keyField, -1);
  EXPECT_THROW(ix->expectedKey(shipped, dbf.rows[0]), Error);
  int field = dbf.fields->indexOf("SHIPPEDDAT");
  size_t checked = 0;
  for (const Entry& e : readTag(*ix, shipped)) {
    // Without the cast, a signed char holding 0x80 would compare as -128, and every entry would be
    // skipped.
    if (static_cast<uint8_t>(e.first[0]) != 0x80) continue;  // a null date
    // Record numbers start at 1, the rows vector at 0.
    auto d = dbf.rows[e.second - 1].date(field);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(e.first.substr(1), numericKeyBytes(julianDay(*d)));
    ++checked;
  }
  // The loop would also pass if it skipped everything, so most of the 830 rows must really have
  // been compared.
  EXPECT_GT(checked, 800u);

  // Seek on a two-level tree, both ways of walking from there.
  auto c = ix->cursor(orderId);
  ASSERT_TRUE(c->seek(integerKeyBytes(10500)));
  EXPECT_EQ(c->key(), integerKeyBytes(10500));
  // The walk goes 10500, 10499, back to 10500, then 10501, so turning round neither repeats nor
  // loses an entry.
  ASSERT_TRUE(c->prev());
  EXPECT_EQ(c->key(), integerKeyBytes(10499));
  ASSERT_TRUE(c->next());
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->key(), integerKeyBytes(10501));
}

// A VFP file left stale by the program that wrote the table: one key per tag for nine rows, in
// 1-byte leaf entries. Its keys are the ones record 1 gives; recomputing shows what is missing.
TEST(CdxFixture, StaleIndexWithOneByteEntriesAndDeletedClause) {
  DbfSample dbf = readDbf(fixture("xbase/php-xbase/issue115.dbf"));
  ASSERT_EQ(dbf.rows.size(), 9u);
  auto ix = openFixture("xbase/php-xbase/issue115.cdx", dbf);
  int cod = ix->tagIndex("COD");
  ASSERT_GE(cod, 0);
  EXPECT_EQ(ix->tags()[cod].forExpression, ".NOT.DELETED()");
  EXPECT_FALSE(ix->tags()[cod].maintainable());
  std::vector<Entry> got = readTag(*ix, cod);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Entry("0001", 1u));
  EXPECT_EQ(ix->expectedKey(cod, dbf.rows[0]), std::optional<std::string>("0001"));
  std::vector<Entry> want = expectedEntries(*ix, cod, dbf);
  // Nine keys for nine rows: none of them is marked deleted, so the clause leaves none out.
  EXPECT_EQ(want.size(), 9u);
  EXPECT_NE(std::find(want.begin(), want.end(), got[0]), want.end());
  // A copy is marked, so the sample's own row stays undeleted.
  Record deleted = dbf.rows[1];
  deleted.setDeleted(true);
  EXPECT_EQ(ix->expectedKey(cod, deleted), std::nullopt);

  int name = ix->tagIndex("DENUMIRE");
  std::vector<Entry> names = readTag(*ix, name);
  ASSERT_EQ(names.size(), 1u);
  // The key reads back at its full length, the seven letters followed by 29 blanks.
  EXPECT_EQ(names[0].first, padKey36("AGENTUL"));
}
