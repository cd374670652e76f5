// CdxIndex written by this engine: byte layouts of the format's worked examples, key encodings,
// random inserts and removes against a model, cursors, tag management, sharing one file between
// two index objects, and damaged files.
#include "shared/xbase/cdx_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/cdx_tree.h"
#include "shared/xbase/codepage.h"
#include "shared/xbase/error.h"
#include "shared/xbase/key_expression.h"
#include "shared/xbase/lock_scheme.h"
#include "shared/xbase/platform_file.h"
#include "tests/shared/xbase/cdx_test_support.h"
#include "tests/shared/xbase/killed_writes.h"

using namespace xbase;
using namespace cdx_test;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

using Model = std::set<Entry>;

uint32_t le32(const std::string& b, size_t at) { return xbase::readLE32(b.data() + at); }

void putLe32(std::string& b, size_t at, uint32_t v) { xbase::writeLE32(b.data() + at, v); }

uint32_t be32(const std::string& b, size_t at) { return xbase::readBE32(b.data() + at); }

// The "record number" of entry i of a leaf: for the directory, a tag header offset.
uint32_t leafRecno(const std::string& b, uint32_t page, int i) {
  int nb = static_cast<uint8_t>(b[page + 23]);
  uint64_t v = xbase::readLE(b.data() + page + 24 + i * nb, nb);
  return static_cast<uint32_t>(v & le32(b, page + 14));
}

// Offset of the header of the i-th tag of a file whose directory is one leaf.
uint32_t tagHeader(const std::string& b, int i) { return leafRecno(b, le32(b, 0), i); }

std::string padKey(const std::string& s, size_t n) {
  std::string k = s.substr(0, n);
  k.resize(n, ' ');
  return k;
}

std::vector<Entry> sorted(const Model& m) { return std::vector<Entry>(m.begin(), m.end()); }

std::vector<Record> cp866Names(const std::shared_ptr<FieldList>& f,
                               const std::vector<std::string>& names) {
  std::vector<Record> rows;
  for (const auto& n : names) {
    Record r(f);
    r.setText(0, n);
    r.setRecno(static_cast<uint32_t>(rows.size() + 1));
    rows.push_back(r);
  }
  return rows;
}

struct Session {
  explicit Session(IndexFile& ix) : ix_(ix) { ix_.beginWrite(); }
  ~Session() { ix_.endWrite(); }
  IndexFile& ix_;
};

// A new index with one tag per field (named after it, up to fieldCount fields), filled from rows.
std::unique_ptr<IndexFile> indexOn(const std::string& path,
                                   const std::shared_ptr<FieldList>& fields,
                                   const std::vector<Record>& rows = {}, size_t fieldCount = 1) {
  auto ix = createCdx(path, fields);
  Session s(*ix);
  for (size_t f = 0; f < fieldCount; ++f) {
    ix->addTag(fields->fields()[f].name, static_cast<int>(f), *fields, rowsOf(rows));
  }
  return ix;
}

// Sets one byte of the header of the file's first tag.
void patchTagHeader(const std::string& path, size_t at, char value) {
  std::string b = readFile(path);
  b[tagHeader(b, 0) + at] = value;
  writeFile(path, b);
}

// n rows numbered from 1, each filled by fill(row, number).
std::vector<Record> makeRows(const std::shared_ptr<FieldList>& fields, uint32_t n,
                             const std::function<void(Record&, uint32_t)>& fill) {
  std::vector<Record> rows;
  for (uint32_t i = 1; i <= n; ++i) {
    Record r(fields);
    fill(r, i);
    r.setRecno(i);
    rows.push_back(r);
  }
  return rows;
}

const std::vector<std::string> kWorkedNames = {"ПЕТРОВ", "ИВАНОВ", "ИВАНОВА", "СИДОРОВ"};

// The leaf of the worked example, byte for byte.
std::string workedExampleLeaf() {
  std::string p(512, '\0');
  std::string head = unhex(
      "03 00 04 00 FF FF FF FF FF FF FF FF C8 01 FF FF 00 00 0F 0F 10 04 04 03"
      " 02 00 20 03 00 16 01 00 20 04 00 10");
  p.replace(0, head.size(), head);
  std::string keys = unhex("91 88 84 8E 90 8E 82 8F 85 92 90 8E 82 80 88 82 80 8D 8E 82");
  p.replace(0x1EC, keys.size(), keys);
  return p;
}

}  // namespace

TEST(CdxIndex, WorkedExampleLeafByteForByte) {
  TempDir dir;
  auto fields = makeFields({{"NAME", 'C', 8, 0, 0}});
  std::vector<Record> rows = cp866Names(fields, kWorkedNames);

  indexOn(dir.file("a.cdx"), fields, rows);  // built bottom-up by addTag
  {
    auto ix = indexOn(dir.file("b.cdx"), fields);  // built by inserts in another order
    Session s(*ix);
    for (int i : {2, 0, 3, 1}) ix->insert(0, ix->keyOf(0, rows[i]), i + 1);
  }
  for (const char* name : {"a.cdx", "b.cdx"}) {
    SCOPED_TRACE(name);
    std::string b = readFile(dir.file(name));
    ASSERT_EQ(b.size() % 512, 0u);
    // Directory root 1024, no free page, the update counter, key length 10, options 0xE0.
    EXPECT_EQ(b.substr(0, 8), unhex("00 04 00 00 00 00 00 00"));
    EXPECT_GT(be32(b, 8), 0u);
    EXPECT_EQ(b.substr(12, 4), unhex("0A 00 E0 01"));
    uint32_t header = tagHeader(b, 0);
    EXPECT_EQ(b.substr(header + 12, 4), unhex("08 00 60 01"));
    EXPECT_EQ(b.substr(header + 0x1F8, 8), unhex("05 00 01 00 00 00 05 00"));
    EXPECT_EQ(b.substr(header + 512, 6), std::string("NAME\0\0", 6));
    uint32_t root = le32(b, header);
    EXPECT_EQ(hex(b.substr(root, 512)), hex(workedExampleLeaf()));
  }
}

// The duplicate count is capped by the trailing counts of both keys: two blank keys are stored
// as dup 0 / trailing 4 each, and "ABC " shares only "AB" with "AB  ".
TEST(CdxIndex, DuplicateCountCapOfBlankKeys) {
  TempDir dir;
  auto fields = makeFields({{"CODE", 'C', 4, 0, 0}});
  auto ix = createCdx(dir.file("blank.cdx"), fields);
  {
    Session s(*ix);
    ix->addTag("CODE", 0, *fields, rowsOf({}));
    ix->insert(0, "ABC ", 4);
    ix->insert(0, "    ", 2);
    ix->insert(0, "AB  ", 3);
    ix->insert(0, "    ", 1);
  }
  std::string b = readFile(dir.file("blank.cdx"));
  uint32_t root = le32(b, tagHeader(b, 0));
  // L = 4: DB = TB = 3, NB = 3, RB = 18; v = recno | dup << 18 | trailing << 21.
  EXPECT_EQ(hex(b.substr(root, 36)),
            hex(unhex("03 00 04 00 FF FF FF FF FF FF FF FF D9 01 FF FF 03 00 07 07 12 03 03 03"
                      " 01 00 80 02 00 80 03 00 40 04 00 28")));
  EXPECT_EQ(b.substr(root + 509, 3), "CAB");
  EXPECT_EQ(std::count(b.begin() + root + 36, b.begin() + root + 509, '\0'), 509 - 36);
  EXPECT_EQ(readTag(*ix, 0),
            (std::vector<Entry>{{"    ", 1}, {"    ", 2}, {"AB  ", 3}, {"ABC ", 4}}));
}

TEST(CdxIndex, KeyEncodingsFollowValueOrder) {
  auto fields = makeFields(
      {{"N", 'N', 10, 2, 0}, {"D", 'D', 8, 0, 0}, {"I", 'I', 4, 0, 0}, {"L", 'L', 1, 0, 0}});
  TempDir dir;
  auto ix = indexOn(dir.file("k.cdx"), fields, {}, 4);
  const int n = ix->tagIndex("N"), d = ix->tagIndex("D"), i = ix->tagIndex("I"),
            l = ix->tagIndex("L");
  struct NumCase {
    double v;
    const char* key;
  };
  for (const NumCase& c : std::vector<NumCase>{{0, "80 00 00 00 00 00 00 00"},
                                               {-0.0, "80 00 00 00 00 00 00 00"},
                                               {17, "C0 31 00 00 00 00 00 00"},
                                               {32, "C0 40 00 00 00 00 00 00"},
                                               {147.99, "C0 62 7F AE 14 7A E1 48"},
                                               {-1, "40 0F FF FF FF FF FF FF"},
                                               {-2.5, "3F FB FF FF FF FF FF FF"}}) {
    Record r(fields);
    r.setNumber(0, c.v);
    EXPECT_EQ(hex(ix->keyOf(n, r)), c.key) << c.v;
  }
  Record r(fields);
  r.setDate(1, Date{2024, 9, 1});
  EXPECT_EQ(hex(ix->keyOf(d, r)), "C1 42 C5 C5 80 00 00 00");
  r.setDate(1, std::nullopt);
  EXPECT_EQ(hex(ix->keyOf(d, r)), "80 00 00 00 00 00 00 00");
  r.setInteger(2, 5);
  EXPECT_EQ(hex(ix->keyOf(i, r)), "80 00 00 05");
  r.setInteger(2, -5);
  EXPECT_EQ(hex(ix->keyOf(i, r)), "7F FF FF FB");
  r.setLogical(3, true);
  EXPECT_EQ(ix->keyOf(l, r), "T");
  r.setLogical(3, std::nullopt);
  EXPECT_EQ(ix->keyOf(l, r), "F");

  // Byte order equals value order, across signs and magnitudes.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  for (int k = 0; k < 2000; ++k) {
    double a = value(rng), b = k % 3 == 0 ? -a : value(rng);
    int want = a < b ? -1 : (a > b ? 1 : 0);
    EXPECT_EQ(ix->compare(n, numericKeyBytes(a), numericKeyBytes(b)), want) << a << " " << b;
    EXPECT_EQ(numericKeyValue(numericKeyBytes(a)), a);  // and back to the value
  }
  EXPECT_EQ(numericKeyValue(numericKeyBytes(-0.0)), 0.0);
}

// Random inserts and removes on three tags (a deep tree of 100-byte keys with four entries per
// interior node, prefix-heavy character keys, numbers), checked against a model after each
// write session, then from a second object reading the file.
TEST(CdxIndex, RandomChangesMatchModel) {
  TempDir dir;
  auto fields =
      makeFields({{"WIDE", 'C', 100, 0, 0}, {"NAME", 'C', 20, 0, 0}, {"NUM", 'N', 10, 0, 0}});
  const std::string path = dir.file("m.cdx");
  auto ix = indexOn(path, fields, {}, 3);
  std::mt19937 rng(12345);
  auto randomKey = [&](int tag) {
    if (tag == 2) return numericKeyBytes(static_cast<int>(rng() % 2001) - 1000);
    static const std::string kAlphabet = "AB \x80\x81\xA0";  // Latin, blank, CP866 Cyrillic
    std::string s;
    size_t len = rng() % (tag == 0 ? 100 : 21);
    for (size_t k = 0; k < len; ++k) s += kAlphabet[rng() % (tag == 0 ? 6 : 3)];
    return padKey(s, tag == 0 ? 100 : 20);
  };
  Model model[3];
  auto check = [&](IndexFile& index, const char* when) {
    SCOPED_TRACE(when);
    auto& cdx = dynamic_cast<CdxIndex&>(index);
    for (int t = 0; t < 3; ++t) {
      int tag = index.tagIndex(fields->fields()[t].name);
      ASSERT_EQ(readTag(index, tag), sorted(model[t])) << "tag " << t;
      ASSERT_EQ(cdx.verifyTag(tag), model[t].size());
    }
  };
  auto tagOf = [&](int t) { return ix->tagIndex(fields->fields()[t].name); };
  auto insertRandom = [&](int t) {
    Entry e(randomKey(t), 1 + rng() % 5000000);  // large record numbers widen the entries
    if (!model[t].insert(e).second) return;
    ix->insert(tagOf(t), e.first, e.second);
  };
  auto removeRandom = [&](int t) {
    if (model[t].empty()) return;
    auto it = model[t].begin();
    std::advance(it, rng() % model[t].size());
    ix->remove(tagOf(t), it->first, it->second);
    model[t].erase(it);
  };

  for (int round = 0; round < 12; ++round) {
    Session s(*ix);
    for (int k = 0; k < 400; ++k) {
      for (int t = 0; t < 3; ++t) {
        if (round >= 6 && rng() % 3 == 0) {
          removeRandom(t);
        } else {
          insertRandom(t);
        }
      }
    }
  }
  check(*ix, "after inserts");
  {
    auto other = CdxIndex::open(path, fields, false);
    check(*other, "read by a second object");
  }
  for (int t = 0; t < 3; ++t) {
    std::vector<Entry> back = readTagBackwards(*ix, tagOf(t));
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, sorted(model[t]));
  }

  // Down to empty, then refill: the freed pages are used again.
  while (!model[0].empty() || !model[1].empty() || !model[2].empty()) {
    Session s(*ix);
    for (int k = 0; k < 500; ++k) {
      for (int t = 0; t < 3; ++t) removeRandom(t);
    }
  }
  check(*ix, "after removing everything");
  const size_t emptySize = readFile(path).size();
  for (int round = 0; round < 6; ++round) {
    Session s(*ix);
    for (int k = 0; k < 400; ++k) {
      for (int t = 0; t < 3; ++t) insertRandom(t);
    }
  }
  check(*ix, "after refilling");
  EXPECT_LE(readFile(path).size(), emptySize + 40 * 512);
  auto other = CdxIndex::open(path, fields, false);
  check(*other, "refilled, read by a second object");
}

// Appending ascending keys one write session at a time (as appends do) keeps the leaves full:
// the file is hardly larger than one built bottom-up from the same keys.
TEST(CdxIndex, AscendingAppendsFillPages) {
  TempDir dir;
  auto fields = makeFields({{"ID", 'N', 10, 0, 0}});
  std::vector<Record> rows =
      makeRows(fields, 20000, [](Record& r, uint32_t i) { r.setInteger(0, i); });
  auto appended = indexOn(dir.file("append.cdx"), fields);
  for (const Record& r : rows) {
    Session s(*appended);
    appended->insert(0, appended->keyOf(0, r), r.recno());
  }
  auto built = indexOn(dir.file("built.cdx"), fields, rows);
  EXPECT_EQ(readTag(*appended, 0), readTag(*built, 0));
  EXPECT_EQ(dynamic_cast<CdxIndex&>(*appended).verifyTag(0), 20000u);
  EXPECT_EQ(dynamic_cast<CdxIndex&>(*built).verifyTag(0), 20000u);
  size_t a = readFile(dir.file("append.cdx")).size(), b = readFile(dir.file("built.cdx")).size();
  EXPECT_LE(a, b + b / 20 + 1024) << a << " vs " << b;
}

TEST(CdxIndex, CursorSeeksAndKeepsItsPlaceAcrossChanges) {
  TempDir dir;
  auto fields = makeFields({{"NAME", 'C', 6, 0, 0}});
  auto ix = createCdx(dir.file("c.cdx"), fields);
  Model model;
  {
    Session s(*ix);
    ix->addTag("NAME", 0, *fields, rowsOf({}));
    for (uint32_t i = 0; i < 3000; ++i) {
      Entry e(padKey("K" + std::to_string(i % 700), 6), i + 1);
      model.insert(e);
      ix->insert(0, e.first, e.second);
    }
  }
  auto c = ix->cursor(0);
  EXPECT_FALSE(c->valid());
  // A prefix finds the first key that begins with it; equal keys come in record order.
  ASSERT_TRUE(c->seek("K12"));
  EXPECT_EQ(c->key(), padKey("K12", 6));
  EXPECT_EQ(c->recno(), 13u);
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->recno(), 713u);
  ASSERT_TRUE(c->seek("K699 "));
  EXPECT_EQ(c->key(), padKey("K699", 6));
  EXPECT_FALSE(c->seek("L"));
  EXPECT_FALSE(c->valid());
  EXPECT_FALSE(c->next());
  ASSERT_TRUE(c->last());
  EXPECT_EQ(*model.rbegin(), Entry(c->key(), c->recno()));
  EXPECT_FALSE(c->next());
  ASSERT_TRUE(c->first());
  EXPECT_FALSE(c->prev());

  // Walk forwards while removing the current entry and inserting around it.
  ASSERT_TRUE(c->first());
  std::vector<Entry> seen;
  uint32_t extra = 100000;
  for (bool ok = true; ok; ok = c->next()) {
    Entry cur(c->key(), c->recno());
    seen.push_back(cur);
    if (seen.size() % 7 == 0) {
      Session s(*ix);
      ix->remove(0, cur.first, cur.second);
      model.erase(cur);
      Entry before(padKey("A", 6), ++extra), after(padKey("Z", 6), ++extra);
      ix->insert(0, before.first, before.second);
      ix->insert(0, after.first, after.second);
      model.insert(before);
      model.insert(after);
    }
  }
  // Every entry that was there when the walk passed it was seen once, in order.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen.back().first, padKey("Z", 6));
  EXPECT_EQ(readTag(*ix, 0), sorted(model));
}

TEST(CdxIndex, DescendingTagWalksFromTheLargestKey) {
  TempDir dir;
  auto fields = makeFields({{"ID", 'N', 5, 0, 0}});
  std::vector<Record> rows = makeRows(fields, 600, [](Record& r, uint32_t i) {
    r.setInteger(0, ((i - 1) * 37) % 300);  // every value twice
  });
  const std::string path = dir.file("d.cdx");
  indexOn(path, fields, rows);
  patchTagHeader(path, 502, 1);  // descending
  auto ix = CdxIndex::open(path, fields, true);
  ASSERT_TRUE(ix->tags()[0].descending);
  std::vector<Entry> forward = readTag(*ix, 0);
  ASSERT_EQ(forward.size(), 600u);
  EXPECT_EQ(forward.front().first, numericKeyBytes(299));
  EXPECT_EQ(forward.back().first, numericKeyBytes(0));
  EXPECT_TRUE(std::is_sorted(forward.rbegin(), forward.rend()));
  std::vector<Entry> back = readTagBackwards(*ix, 0);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, forward);
  EXPECT_GT(ix->compare(0, numericKeyBytes(1), numericKeyBytes(2)), 0);

  // seek: the first entry in walking order at or after the key, i.e. the largest <= it.
  auto c = ix->cursor(0);
  ASSERT_TRUE(c->seek(numericKeyBytes(150.5)));
  EXPECT_EQ(c->key(), numericKeyBytes(150));
  uint32_t first = c->recno();
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->key(), numericKeyBytes(150));
  EXPECT_LT(c->recno(), first);
  EXPECT_FALSE(c->seek(numericKeyBytes(-1)));

  // Maintenance works on the stored (ascending) order.
  {
    Session s(*ix);
    ix->insert(0, numericKeyBytes(1000), 601);
  }
  ASSERT_TRUE(c->first());
  EXPECT_EQ(c->recno(), 601u);
}

TEST(CdxIndex, TagManagement) {
  TempDir dir;
  auto fields =
      makeFields({{"NAME", 'C', 30, 0, 0}, {"ID", 'N', 10, 0, 0}, {"MEMO", 'M', 10, 0, 0}});
  std::mt19937 rng(99);
  std::vector<Record> rows = makeRows(fields, 8000, [&](Record& r, uint32_t) {
    r.setText(0, "Ученик " + std::to_string(rng() % 5000));
    r.setInteger(1, rng() % 100000);
  });
  auto expected = [&](int field) {
    std::vector<Entry> out;
    for (const Record& r : rows) {
      std::string k = field == 0 ? std::string(r.rawField(0)) : numericKeyBytes(r.number(1));
      out.emplace_back(k, r.recno());
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::string path = dir.file("t.cdx");
  auto ix = CdxIndex::create(path, fields);
  {
    Session s(*ix);
    ix->addTag("pupils_fio", 0, *fields, rowsOf(rows));
    ix->addTag("Pupils_PX", 1, *fields, rowsOf(rows));
    EXPECT_THROW(ix->addTag("PUPILS_FIO", 1, *fields, rowsOf(rows)), Error);
    EXPECT_THROW(ix->addTag("LONGER_THAN10", 1, *fields, rowsOf(rows)), Error);
    EXPECT_THROW(ix->addTag("BAD NAME", 1, *fields, rowsOf(rows)), Error);
    EXPECT_THROW(ix->addTag("MEMO", 2, *fields, rowsOf(rows)), Error);
    EXPECT_THROW(ix->deleteTag("ABSENT"), Error);
  }
  ASSERT_EQ(ix->tags().size(), 2u);
  EXPECT_EQ(ix->tags()[0].name, "PUPILS_FIO");  // the directory is sorted by name
  EXPECT_EQ(ix->tags()[1].name, "PUPILS_PX");
  EXPECT_EQ(ix->tags()[1].keyField, 1);
  EXPECT_EQ(readTag(*ix, ix->tagIndex("pupils_fio")), expected(0));
  EXPECT_EQ(readTag(*ix, ix->tagIndex("pupils_px")), expected(1));

  // Delete and add again (what reindexing does): the freed pages are reused.
  const size_t size = readFile(path).size();
  for (int round = 0; round < 4; ++round) {
    std::optional<Session> s(*ix);
    ix->deleteTag("PUPILS_FIO");
    EXPECT_EQ(ix->tagIndex("PUPILS_FIO"), -1);
    if (round % 2 == 1) s.emplace(*ix);  // as one session, or as two
    ix->addTag("PUPILS_FIO", 0, *fields, rowsOf(rows));
  }
  EXPECT_LE(readFile(path).size(), size + 4 * 512);
  EXPECT_EQ(readTag(*ix, ix->tagIndex("PUPILS_FIO")), expected(0));

  // Rebuild after changes that left the tags out of step with the rows.
  {
    Session s(*ix);
    int px = ix->tagIndex("PUPILS_PX");
    for (uint32_t i = 1; i <= 3000; ++i) ix->remove(px, ix->keyOf(px, rows[i - 1]), i);
    ix->insert(px, numericKeyBytes(-5), 99999);
  }
  {
    Session s(*ix);
    ix->rebuild(*fields, rowsOf(rows));
  }
  EXPECT_EQ(readTag(*ix, ix->tagIndex("pupils_fio")), expected(0));
  EXPECT_EQ(readTag(*ix, ix->tagIndex("pupils_px")), expected(1));
  for (int t = 0; t < 2; ++t) EXPECT_EQ(dynamic_cast<CdxIndex&>(*ix).verifyTag(t), 8000u);
  EXPECT_LE(readFile(path).size(), size + 8 * 512);

  auto reopened = CdxIndex::open(path, fields, false);
  EXPECT_EQ(readTag(*reopened, reopened->tagIndex("pupils_px")), expected(1));
}

TEST(CdxIndex, RefusedChanges) {
  TempDir dir;
  auto fields = makeFields({{"NAME", 'C', 10, 0, 0}});
  const std::string path = dir.file("r.cdx");
  auto ix = createCdx(path, fields);
  std::string key = padKey("A", 10);
  EXPECT_THROW(ix->insert(0, key, 1), Error);  // no tag and no session
  {
    Session s(*ix);
    ix->addTag("NAME", 0, *fields, rowsOf({}));
  }
  EXPECT_THROW(ix->insert(0, key, 1), Error);  // no session
  {
    Session s(*ix);
    ix->insert(0, key, 1);
    EXPECT_THROW(ix->insert(0, key, 1), Error);      // the same entry twice
    EXPECT_THROW(ix->insert(0, "SHORT", 2), Error);  // wrong key length
    EXPECT_THROW(ix->remove(0, key, 2), Error);      // not there
    EXPECT_THROW(ix->insert(7, key, 2), Error);      // no such tag
  }
  EXPECT_EQ(readTag(*ix, 0), (std::vector<Entry>{{key, 1}}));
  EXPECT_THROW(ix->endWrite(), Error);

  auto readOnly = CdxIndex::open(path, fields, false);
  EXPECT_THROW(readOnly->beginWrite(), Error);

  // A tag with a FOR clause is read, not maintained.
  std::string b = readFile(path);
  uint32_t header = tagHeader(b, 0);
  const std::string pool = std::string("NAME\0NAME=\"A\"\0", 14);
  b.replace(header + 512, pool.size(), pool);
  b[header + 504] = 5;
  b[header + 506] = 9;
  b[header + 14] = 0x68;
  writeFile(path, b);
  auto filtered = CdxIndex::open(path, fields, true);
  EXPECT_EQ(filtered->tags()[0].forExpression, "NAME=\"A\"");
  EXPECT_FALSE(filtered->tags()[0].maintainable());
  Session s(*filtered);
  EXPECT_THROW(filtered->insert(0, padKey("B", 10), 2), Error);
}

TEST(CdxIndex, UniqueTagKeepsTheFirstEntryOfAKey) {
  TempDir dir;
  auto fields = makeFields({{"NAME", 'C', 4, 0, 0}});
  const std::string path = dir.file("u.cdx");
  indexOn(path, fields);
  patchTagHeader(path, 14, 0x61);  // unique
  auto ix = CdxIndex::open(path, fields, true);
  ASSERT_TRUE(ix->tags()[0].unique);
  {
    Session s(*ix);
    ix->insert(0, "ABCD", 1);
    ix->insert(0, "ABCD", 2);  // a duplicate: nothing added
    ix->insert(0, "ABCE", 3);
    ix->remove(0, "ABCD", 2);  // the suppressed duplicate: nothing to remove
    EXPECT_THROW(ix->remove(0, "ABCF", 4), Error);
  }
  EXPECT_EQ(readTag(*ix, 0), (std::vector<Entry>{{"ABCD", 1}, {"ABCE", 3}}));
}

// Two objects on one file, as two programs: each sees what the other wrote, and a cursor that
// was placed before the change finds its place again.
TEST(CdxIndex, SharedFileAndUpdateCounter) {
  TempDir dir;
  auto fields = makeFields({{"ID", 'N', 10, 0, 0}});
  const std::string path = dir.file("s.cdx");
  auto writer = createCdx(path, fields);
  {
    Session s(*writer);
    writer->addTag("ID", 0, *fields, rowsOf({}));
    for (uint32_t i = 1; i <= 50; ++i) writer->insert(0, numericKeyBytes(i * 10), i);
  }
  auto counter = [&] { return be32(readFile(path), 8); };
  const uint32_t before = counter();
  auto reader = CdxIndex::open(path, fields, false);
  auto c = reader->cursor(0);
  ASSERT_TRUE(c->seek(numericKeyBytes(250)));
  EXPECT_EQ(c->recno(), 25u);

  {
    Session s(*writer);  // a session that changes nothing leaves the counter alone
  }
  EXPECT_EQ(counter(), before);
  {
    Session s(*writer);
    for (uint32_t i = 1; i <= 3000; ++i) writer->insert(0, numericKeyBytes(i * 10 + 5), 1000 + i);
    writer->remove(0, numericKeyBytes(260), 26);
  }
  EXPECT_EQ(counter(), before + 1);
  ASSERT_TRUE(c->next());  // the cursor's leaf was split away under it
  EXPECT_EQ(c->key(), numericKeyBytes(255));
  ASSERT_TRUE(c->next());
  EXPECT_EQ(c->key(), numericKeyBytes(265));
  EXPECT_EQ(readTag(*reader, 0).size(), 3049u);

  // A tag added by the other object shows up after the next read.
  {
    Session s(*writer);
    writer->addTag("SECOND", 0, *fields, rowsOf({}));
  }
  ASSERT_TRUE(c->first());
  EXPECT_EQ(reader->tagIndex("SECOND"), 1);
}

// Each damage is found and reported with the file's name, never a crash or a hang.
TEST(CdxIndex, DamagedFilesGiveErrors) {
  TempDir dir;
  auto fields = makeFields({{"NAME", 'C', 40, 0, 0}});
  std::vector<Record> rows = makeRows(fields, 300, [&](Record& r, uint32_t i) {
    r.setText(0, "name " + std::to_string(i * 7919 % 300));
  });
  const std::string good = dir.file("good.cdx");
  indexOn(good, fields, rows);
  const std::string b = readFile(good);
  const uint32_t header = tagHeader(b, 0);
  const uint32_t root = le32(b, header);
  ASSERT_EQ(b[root], 1) << "the test needs a root over leaves";
  const uint32_t leaf0 = be32(b, root + 12 + 44);       // child of the first root entry
  const uint32_t leaf1 = be32(b, root + 12 + 48 + 44);  // child of the second
  ASSERT_EQ(b[leaf0], 2);
  ASSERT_EQ(b[leaf1], 2);

  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  const std::vector<Damage> damages = {
      {"file shorter than its header", [](std::string& f) { f.resize(700); }},
      {"directory root beyond the end", [](std::string& f) { putLe32(f, 0, 0x7FFFFE00); }},
      {"tag root off the page grid", [&](std::string& f) { putLe32(f, header, root + 7); }},
      {"tag root beyond the end", [&](std::string& f) { putLe32(f, header, 0x10000000); }},
      {"leaf key count too large", [&](std::string& f) { f[leaf0 + 2] = 0x7F; }},
      {"interior key count too large", [&](std::string& f) { f[root + 2] = 100; }},
      {"child pointing to its parent",
       [&](std::string& f) {
         for (int i = 0; i < 4; ++i)
           f[root + 12 + 44 + i] = static_cast<char>(root >> (24 - 8 * i));
       }},
      {"leaf chain looping back", [&](std::string& f) { putLe32(f, leaf1 + 8, leaf0); }},
      {"leaf entry widths impossible", [&](std::string& f) { f[leaf0 + 23] = 0; }},
      {"record number field of 64 bits",
       [&](std::string& f) {
         f[leaf0 + 2] = 3;  // few enough entries of 8 bytes for the page
         f[leaf0 + 3] = 0;
         f[leaf0 + 20] = 64;
         f[leaf0 + 21] = f[leaf0 + 22] = 0;
         f[leaf0 + 23] = 8;
       }},
      {"truncated in the middle of the tree", [&](std::string& f) { f.resize(leaf1 + 100); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string f = b;
    d.apply(f);
    const std::string path = dir.file("bad.cdx");
    writeFile(path, f);
    try {
      auto ix = CdxIndex::open(path, fields, false);
      std::vector<Entry> all = readTag(*ix, 0);
      std::vector<Entry> back = readTagBackwards(*ix, 0);
      ix->verifyTag(0);
      ADD_FAILURE() << "no error; " << all.size() << " and " << back.size() << " entries read";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }

  // A free list that loops is found before a page is handed out twice.
  std::string f = b;
  const uint32_t p1 = static_cast<uint32_t>(f.size()), p2 = p1 + 512;
  f.resize(f.size() + 1024, '\0');
  putLe32(f, 4, p1);
  putLe32(f, p1, p2);
  putLe32(f, p2, p1);
  const std::string path = dir.file("free.cdx");
  writeFile(path, f);
  auto ix = CdxIndex::open(path, fields, true);
  ix->beginWrite();
  EXPECT_THROW(
      {
        for (uint32_t i = 0; i < 2000; ++i)
          ix->insert(0, padKey("x" + std::to_string(i), 40), 5000 + i);
      },
      Error);
  ix->endWrite();
}

// A read ahead before a run of changes only fills the cache: the file a run writes after it is byte
// for byte the one the same run writes without it, for the runs appends and removals make (an
// attempt's lines at the ends of 30 runs of one question number each, entries anywhere, entries
// past the last key, removals), and where the tree is damaged the change reports what it reports
// without the read ahead (which itself reports nothing).
TEST(CdxIndex, ReadAheadChangesNothingWritten) {
  TempDir dir;
  auto fields = makeFields({{"Q", 'N', 10, 0, 0}});
  constexpr uint32_t kRows = 160000;  // 40 numbers of 4000 rows each: a tree of four levels
  auto numberOf = [](uint32_t recno) { return static_cast<int>(recno % 40 + 1); };
  const std::string base = dir.file("base.cdx");
  indexOn(base, fields,
          makeRows(fields, kRows, [&](Record& r, uint32_t i) { r.setInteger(0, numberOf(i)); }));
  const std::string start = readFile(base);
  auto key = [](int q) { return numericKeyBytes(q); };

  struct Run {
    const char* what;
    bool remove;
    std::vector<Entry> entries;
  };
  std::vector<Run> runs(4);
  runs[0].what = "an attempt's lines";
  runs[1].what = "entries anywhere";
  runs[2].what = "entries past the last key";
  runs[3] = {"removals", true, {}};
  std::mt19937 rng(27);
  for (int q = 1; q <= 30; ++q) runs[0].entries.emplace_back(key(q), kRows + q);
  for (uint32_t i = 1; i <= 60; ++i) runs[1].entries.emplace_back(key(1 + rng() % 40), kRows + i);
  for (int q = 41; q <= 70; ++q) runs[2].entries.emplace_back(key(q), kRows + q);
  std::set<uint32_t> removed;
  while (removed.size() < 60) removed.insert(1 + rng() % kRows);
  for (uint32_t r : removed) runs[3].entries.emplace_back(key(numberOf(r)), r);

  // The file after the run, and the error the run met ("" for none).
  auto apply = [&](const std::string& file, const Run& run, bool ahead) {
    const std::string path = dir.file("run.cdx");
    writeFile(path, file);
    auto ix = CdxIndex::open(path, fields, true);
    std::string error;
    ix->beginWrite();
    if (ahead) ix->readAhead(0, run.entries);
    try {
      for (const auto& [k, r] : run.entries) run.remove ? ix->remove(0, k, r) : ix->insert(0, k, r);
    } catch (const Error& e) {
      error = e.what();
    }
    ix->endWrite();
    return std::make_pair(readFile(path), error);
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    const auto without = apply(start, run, false);
    const auto with = apply(start, run, true);
    EXPECT_EQ(without.second, "");
    EXPECT_EQ(with.second, "");
    EXPECT_TRUE(with.first == without.first) << "the files differ";
    auto ix = CdxIndex::open(dir.file("run.cdx"), fields, false);
    const size_t changed = run.entries.size();
    EXPECT_EQ(ix->verifyTag(0), run.remove ? kRows - changed : kRows + changed);
  }

  // Damaged under the entries of the attempt: its first leaf (the smallest key) undecodable, or
  // the root's first child outside the file.
  const uint32_t root = le32(start, tagHeader(start, 0));
  ASSERT_EQ(start[root] & 2, 0) << "the test needs a root above interior nodes";
  uint32_t firstLeaf = root;
  while ((start[firstLeaf] & 2) == 0) firstLeaf = be32(start, firstLeaf + 12 + 8 + 4);
  Run early{"an attempt's lines", false, {{key(1), 1}}};
  for (int q = 2; q <= 30; ++q) early.entries.emplace_back(key(q), kRows + q);
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  const std::vector<Damage> damages = {
      {"a leaf that does not decode", [&](std::string& f) { f[firstLeaf + 23] = 0; }},
      {"a child outside the file",
       [&](std::string& f) { xbase::writeBE32(f.data() + root + 12 + 8 + 4, 0x7FFFFE00); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string f = start;
    d.apply(f);
    const auto without = apply(f, early, false);
    const auto with = apply(f, early, true);
    EXPECT_NE(without.second, "");
    EXPECT_EQ(with.second, without.second);
    EXPECT_TRUE(with.first == without.first) << "the files differ";
  }
}

// Enough tags for the directory itself to need several pages and a root above them.
TEST(CdxIndex, DirectoryOfManyTags) {
  TempDir dir;
  auto fields = makeFields({{"ID", 'N', 10, 0, 0}});
  std::vector<Record> rows =
      makeRows(fields, 50, [&](Record& r, uint32_t i) { r.setInteger(0, 51 - i); });
  const std::string path = dir.file("many.cdx");
  auto ix = createCdx(path, fields);
  std::vector<std::string> names;
  {
    Session s(*ix);
    for (int t = 99; t >= 0; --t) {
      names.push_back("TAG_" + std::to_string(t * 7 % 100));
      ix->addTag(names.back(), 0, *fields, rowsOf(rows));
    }
  }
  std::sort(names.begin(), names.end());
  std::string b = readFile(path);
  EXPECT_EQ(b[le32(b, 0)], 1) << "the directory root should be an interior node";
  auto reopened = CdxIndex::open(path, fields, true);
  std::vector<std::string> got;
  for (const auto& t : reopened->tags()) got.push_back(t.name);
  EXPECT_EQ(got, names);
  EXPECT_EQ(readTag(*reopened, reopened->tagIndex("TAG_42")).front(),
            Entry(numericKeyBytes(1), 50));
  {
    Session s(*reopened);
    for (int t = 0; t < 100; t += 2) reopened->deleteTag("TAG_" + std::to_string(t));
  }
  EXPECT_EQ(reopened->tags().size(), 50u);
  EXPECT_EQ(reopened->tagIndex("TAG_42"), -1);
  EXPECT_EQ(readTag(*reopened, reopened->tagIndex("TAG_43")).size(), 50u);
  auto again = CdxIndex::open(path, fields, false);
  EXPECT_EQ(again->tags().size(), 50u);
}

// A read session holds the index lock over a walk, so that its steps read neither the lock nor
// the counter: nobody else can write meanwhile (a read-only object shares the lock with other
// readers), changes made through the same object inside it are seen at once, and another
// object's change made after it ended is seen at the next step, inside the leaf too.
TEST(CdxIndex, ReadSessionHoldsTheLockOverAWalk) {
  TempDir dir;
  auto fields = makeFields({{"ID", 'N', 10, 0, 0}});
  const std::string path = dir.file("r.cdx");
  auto writer = createCdx(path, fields);
  Model model;
  {
    Session s(*writer);
    writer->addTag("ID", 0, *fields, rowsOf({}));
    for (uint32_t i = 1; i <= 2000; ++i) {
      Entry e(numericKeyBytes(i * 10), i);
      writer->insert(0, e.first, e.second);
      model.insert(e);
    }
  }
  const std::vector<Entry> all = sorted(model);
  const std::vector<Entry> backwards(all.rbegin(), all.rend());
  const uint64_t lockAt = kCdxIndexLock.offset;
  File probe = File::open(path, File::Mode::ReadWrite);
  for (bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "writable" : "read-only");
    auto reader = CdxIndex::open(path, fields, writable);
    {
      IndexReadSession session(*reader);
      EXPECT_FALSE(probe.tryLock(lockAt, 1)) << "no writer gets in during the session";
      // Readers share the lock of a read-only object and wait for a writable one.
      EXPECT_EQ(probe.tryLock(lockAt, 1, false), !writable);
      if (!writable) probe.unlock(lockAt, 1);
      EXPECT_EQ(readTag(*reader, 0), all);
      EXPECT_EQ(readTagBackwards(*reader, 0), backwards);
      IndexReadSession nested(*reader);
    }
    ASSERT_TRUE(probe.tryLock(lockAt, 1)) << "the session let the lock go";
    probe.unlock(lockAt, 1);
    EXPECT_THROW(reader->endRead(), Error);
  }

  // A change between two steps: by another object after the session ended, or by the walking
  // object itself inside its session; either is seen at the very next step.
  struct Change {
    const char* what;
    bool byTheWalker;
    uint32_t at;  // the key the walk starts from (x 10)
  };
  const std::vector<Change> changes = {{"another object, after the session", false, 25},
                                       {"the walker, inside its session", true, 30}};
  for (const Change& ch : changes) {
    SCOPED_TRACE(ch.what);
    auto walker = CdxIndex::open(path, fields, ch.byTheWalker);
    IndexFile& changer = ch.byTheWalker ? static_cast<IndexFile&>(*walker) : *writer;
    auto c = walker->cursor(0);
    std::optional<IndexReadSession> session;
    session.emplace(*walker);
    ASSERT_TRUE(c->seek(numericKeyBytes(ch.at * 10)));
    ASSERT_TRUE(c->next());
    ASSERT_EQ(c->key(), numericKeyBytes(ch.at * 10 + 10));
    if (!ch.byTheWalker) session.reset();
    const Entry added(numericKeyBytes(ch.at * 10 + 15), 5000 + ch.at);
    const Entry removed(numericKeyBytes(ch.at * 10 + 20), ch.at + 2);
    {
      Session s(changer);
      changer.insert(0, added.first, added.second);
      changer.remove(0, removed.first, removed.second);
    }
    model.insert(added);
    model.erase(removed);
    ASSERT_TRUE(c->next());
    EXPECT_EQ(Entry(c->key(), c->recno()), added);
    ASSERT_TRUE(c->next());
    EXPECT_EQ(c->key(), numericKeyBytes(ch.at * 10 + 30));
    session.reset();
    EXPECT_EQ(readTag(*walker, 0), sorted(model));
  }
  auto reader = CdxIndex::open(path, fields, false);
  EXPECT_EQ(readTag(*writer, 0), sorted(model));
  EXPECT_EQ(readTag(*reader, 0), sorted(model));
}

// A writer killed between any two of its writes leaves a file in which the next writer finds the
// session unfinished, rebuilds the trees from the rows before anything else, and ends with every
// entry once, in order both ways, sound pages and the write mark cleared. Deep trees of 100-byte
// keys (four entries per interior page); changes at the end of a leaf, in the middle, splitting
// leaves up to the root, and a batch spread over the tag as one recording makes.
TEST(CdxIndex, WriterKilledBetweenTwoWritesLeavesAFileTheNextWriterMends) {
  TempDir dir;
  auto fields = makeFields({{"WIDE", 'C', 100, 0, 0}, {"NUM", 'N', 10, 0, 0}});
  auto key = [](int n) {
    char b[16];
    std::snprintf(b, sizeof b, "K%05d", n);
    return padKey(std::string(b) + std::string(static_cast<size_t>(n % 7) * 13, 'x'), 100);
  };
  auto row = [&](int n, uint32_t recno) {
    Record r(fields);
    r.setText(0, key(n));
    r.setInteger(1, n);
    r.setRecno(recno);
    return r;
  };
  const std::string path = dir.file("k.cdx");
  std::vector<Record> baseRows;
  {
    auto ix = indexOn(path, fields, {}, 2);
    for (int n = 0; n < 1200; n += 2) {
      baseRows.push_back(row(n, static_cast<uint32_t>(baseRows.size() + 1)));
      Session s(*ix);  // one row per session, as appends make them: full leaves
      for (int t = 0; t < 2; ++t)
        ix->insert(t, ix->keyOf(t, baseRows.back()), baseRows.back().recno());
    }
    // Rows gone from the middle leave empty leaves on the free list, for the splits to take.
    Session s(*ix);
    std::erase_if(baseRows, [&](const Record& r) {
      const int64_t n = r.integer(1);
      if (n < 300 || n >= 700) return false;
      for (int t = 0; t < 2; ++t) ix->remove(t, ix->keyOf(t, r), r.recno());
      return true;
    });
  }
  const std::string before = readFile(path);

  struct Change {
    const char* what;
    std::vector<int> numbers;
  };
  std::vector<Change> changes;
  for (int n = 1; n < 1200; n += 97) changes.push_back({"one row", {n}});
  changes.push_back({"a run past the end", {}});
  for (int n = 1200; n < 1230; ++n) changes.back().numbers.push_back(n);
  changes.push_back({"a run into the emptied part", {}});
  for (int n = 301; n < 400; n += 2) changes.back().numbers.push_back(n);
  changes.push_back({"a batch spread over the tag", {}});
  for (int n = 3; n < 1200; n += 40) changes.back().numbers.push_back(n);

  for (const Change& change : changes) {
    std::vector<Record> rows = baseRows, added;
    for (int n : change.numbers) {
      added.push_back(row(n, 100000u + static_cast<uint32_t>(n)));
      rows.push_back(added.back());
    }
    auto write = [&](IndexFile& ix) {
      for (const Record& r : added) {
        for (int t = 0; t < 2; ++t) ix.insert(t, ix.keyOf(t, r), r.recno());
      }
    };
    int writes = 0;
    {
      writeFile(path, before);
      testing_support::KilledWrites counting(-1);
      auto ix = CdxIndex::open(path, fields, true);
      {
        Session s(*ix);
        write(*ix);
      }
      writes = testing_support::KilledWrites::seen;
    }
    ASSERT_GT(writes, 2);
    for (int stopAfter = 0; stopAfter < writes; ++stopAfter) {
      SCOPED_TRACE(std::string(change.what) + " from " + std::to_string(change.numbers[0]) +
                   ", killed after write " + std::to_string(stopAfter) + " of " +
                   std::to_string(writes));
      writeFile(path, before);
      {
        testing_support::KilledWrites killed(stopAfter);
        auto ix = CdxIndex::open(path, fields, true);
        ix->beginWrite();
        try {
          write(*ix);
          ix->endWrite();
        } catch (const Error&) {
        }
      }
      {
        auto before = CdxIndex::open(path, fields, false);
        auto lines = before->verifyPages();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("stopped") != l.npos; }),
                  stopAfter > 0 ? 1 : 0);
      }
      auto next = CdxIndex::open(path, fields, true);
      {
        Session s(*next);
        // Killed before its first write, the session left nothing to mend.
        EXPECT_EQ(next->interruptedWrite(), stopAfter > 0);
        if (next->interruptedWrite()) {
          EXPECT_THROW(next->insert(0, key(9999), 9999), Error) << "a change before the mend";
          next->rebuild(*fields, rowsOf(rows));
        }
        for (const Record& r : added) {
          for (int t = 0; t < 2; ++t) {
            if (!next->contains(t, next->keyOf(t, r), r.recno()))
              next->insert(t, next->keyOf(t, r), r.recno());
          }
        }
      }
      EXPECT_EQ(readFile(path)[xbase::cdx::kWriteMarkAt], 0);
      auto reader = CdxIndex::open(path, fields, false);
      for (int t = 0; t < 2; ++t) {
        Model model;
        for (const Record& r : rows) model.emplace(reader->keyOf(t, r), r.recno());
        EXPECT_EQ(readTag(*reader, t), sorted(model)) << "tag " << t;
        std::vector<Entry> back = readTagBackwards(*reader, t);
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, sorted(model)) << "tag " << t;
        EXPECT_NO_THROW(EXPECT_EQ(reader->verifyTag(t), rows.size()));
      }
      EXPECT_EQ(reader->verifyPages(), std::vector<std::string>{});
    }
  }
}
