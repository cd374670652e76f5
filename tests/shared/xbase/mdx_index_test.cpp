// The dBase IV production index: reading the one genuine dBase file at hand, maintaining it and
// files we make ourselves against an in-memory model, and Perl XBase reading the results.
#include "shared/xbase/mdx_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "shared/xbase/byte_order.h"
#include "shared/xbase/error.h"
#include "shared/xbase/platform_file.h"
#include "tests/shared/xbase/killed_writes.h"
#include "tests/shared/xbase/perl_xbase.h"
#include "tests/test_support.h"

namespace {

using namespace xbase;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;
using Entries = std::vector<std::pair<std::string, uint32_t>>;

constexpr uint64_t kMdxLock = 0xEFFFFFFEull;

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string unhex(std::string_view text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  }
  return out;
}

uint32_t le32(const std::string& bytes, size_t at) { return xbase::readLE32(bytes.data() + at); }

uint16_t le16(const std::string& bytes, size_t at) { return xbase::readLE16(bytes.data() + at); }

// Checks the B-tree rules of a tag in the raw bytes of the file, as another dBase program relies
// on them: every separator equals the largest key below it, all leaves lie at one depth, no node
// holds more keys than the tag header allows. Returns what is wrong, or an empty text.
std::string treeFault(const std::string& bytes, int tagNumber) {
  uint64_t header = uint64_t{le32(bytes, 544 + 32 * tagNumber)} * 512;
  uint32_t keyLength = le16(bytes, header + 12), maxKeys = le16(bytes, header + 14);
  uint32_t item = le16(bytes, header + 18);
  int leafDepth = -1;
  std::string fault;
  std::function<std::string(uint32_t, int)> visit = [&](uint32_t page, int depth) {
    uint64_t at = uint64_t{page} * 512;
    if (depth > 32 || at + 1024 > bytes.size()) {
      fault = "page " + std::to_string(page) + " out of reach";
      return std::string();
    }
    uint32_t count = le32(bytes, at);
    if (count > maxKeys) fault = "page " + std::to_string(page) + " overfull";
    if (!fault.empty()) return std::string();
    auto key = [&](uint32_t i) { return bytes.substr(at + 8 + i * item + 4, keyLength); };
    uint32_t trailing = le32(bytes, at + 8 + count * item);
    if (trailing == 0) {
      if (leafDepth < 0) leafDepth = depth;
      if (leafDepth != depth)
        fault = "leaves at depths " + std::to_string(leafDepth) + " and " + std::to_string(depth);
      return count > 0 ? key(count - 1) : std::string();
    }
    for (uint32_t i = 0; i < count && fault.empty(); ++i) {
      if (visit(le32(bytes, at + 8 + i * item), depth + 1) != key(i) && fault.empty()) {
        fault = "separator " + std::to_string(i) + " of page " + std::to_string(page) +
                " is not the largest key below it";
      }
    }
    return visit(trailing, depth + 1);
  };
  visit(le32(bytes, header), 0);
  return fault;
}

void patch(const std::string& path, uint64_t offset, const std::string& bytes) {
  std::string all = readFile(path);
  all.replace(offset, bytes.size(), bytes);
  writeFile(path, all);
}

std::string le32Bytes(uint32_t v) {
  std::string s(4, '\0');
  xbase::writeLE32(s.data(), v);
  return s;
}

// The genuine dBase file, read from the shared fixtures (it has no licence to be copied here).
std::string jdbfMdx() {
  const char* dir = std::getenv("KVESTAR_SHARED_FIXTURES");
  if (!dir) return {};
  std::string path = std::string(dir) + "/xbase/jdbfdriver/TEST.MDX";
  return std::filesystem::exists(path) ? path : std::string();
}

std::shared_ptr<const FieldList> jdbfFields() {
  return std::make_shared<FieldList>(
      std::vector<FieldDef>{{"TEST1", 'C', 50, 0, 0}, {"TEST2", 'N', 10, 0, 0}}, CodePage::Cp866,
      0);
}

Entries walk(IndexFile& index, int tag) {
  Entries out;
  auto c = index.cursor(tag);
  for (bool ok = c->first(); ok; ok = c->next()) out.emplace_back(c->key(), c->recno());
  return out;
}

Entries walkBack(IndexFile& index, int tag) {
  Entries out;
  auto c = index.cursor(tag);
  for (bool ok = c->last(); ok; ok = c->prev()) out.emplace_back(c->key(), c->recno());
  return Entries(out.rbegin(), out.rend());
}

// The tag as Perl XBase walks it: key bytes and record numbers.
Entries perlWalk(const std::string& path, const std::string& tag) {
  return perl_xbase::entries(path, tag);
}

// RAII write session.
struct Session {
  explicit Session(IndexFile& i) : index(i) { index.beginWrite(); }
  ~Session() { index.endWrite(); }
  IndexFile& index;
};

// ---- the genuine dBase file ---------------------------------------------------------------------

TEST(MdxFixture, ReadsBothTagsInFileOrder) {
  std::string source = jdbfMdx();
  if (source.empty()) GTEST_SKIP() << "jdbfdriver/TEST.MDX not available";
  auto index = openMdx(source, jdbfFields(), false);
  ASSERT_EQ(index->tags().size(), 2u);
  const TagInfo& t1 = index->tags()[0];
  const TagInfo& t2 = index->tags()[1];
  EXPECT_EQ(t1.name, "TEST1");
  EXPECT_EQ(t1.expression, "TEST1");
  EXPECT_EQ(t1.keyType, KeyType::Character);
  EXPECT_EQ(t1.keyLength, 50);
  EXPECT_EQ(t1.keyField, 0);
  EXPECT_EQ(t2.name, "TEST2");
  EXPECT_EQ(t2.expression, "test2");
  EXPECT_EQ(t2.keyType, KeyType::Numeric);
  EXPECT_EQ(t2.keyLength, 12);
  EXPECT_EQ(t2.keyField, 1);
  EXPECT_TRUE(t1.maintainable() && t2.maintainable());
  EXPECT_FALSE(t1.unique || t1.descending);
  EXPECT_EQ(index->tagIndex("test2"), 1);

  auto pad = [](std::string s) { return s.append(50 - s.size(), ' '); };
  Entries c = walk(*index, 0);
  EXPECT_EQ(c, (Entries{{pad("0test3"), 3}, {pad("test1"), 1}, {pad("test2"), 2}}));
  EXPECT_EQ(walkBack(*index, 0), c);
  // BCD keys of 10, 15 and 20 in an N(10) field, as the format reference gives them.
  auto bcd = [](std::string digits) { return unhex("3629" + digits + std::string(18, '0')); };
  Entries n = walk(*index, 1);
  EXPECT_EQ(n, (Entries{{bcd("10"), 1}, {bcd("15"), 3}, {bcd("20"), 2}}));
  EXPECT_EQ(walkBack(*index, 1), n);

  EXPECT_EQ(perlWalk(source, "TEST1"), c);
  EXPECT_EQ(perlWalk(source, "TEST2"), n);

  Record rec(jdbfFields());
  rec.setInteger(1, 15);
  EXPECT_EQ(index->keyOf(1, rec), bcd("15"));
  auto cur = index->cursor(1);
  rec.setInteger(1, 12);
  ASSERT_TRUE(cur->seek(index->keyOf(1, rec)));
  EXPECT_EQ(cur->recno(), 3u);
  rec.setInteger(1, 21);
  EXPECT_FALSE(cur->seek(index->keyOf(1, rec)));
  EXPECT_FALSE(cur->valid());
  auto ccur = index->cursor(0);
  ASSERT_TRUE(ccur->seek("test"));
  EXPECT_EQ(ccur->recno(), 1u);
  ASSERT_TRUE(ccur->prev());
  EXPECT_EQ(ccur->recno(), 3u);
  EXPECT_FALSE(ccur->prev());
}

TEST(MdxFixture, ReadOnlyOpenRefusesWriteSession) {
  std::string source = jdbfMdx();
  if (source.empty()) GTEST_SKIP() << "jdbfdriver/TEST.MDX not available";
  auto index = openMdx(source, jdbfFields(), false);
  EXPECT_THROW(index->beginWrite(), Error);
}

// Thousands of inserts, updates and removes in both tags of the dBase file, in write sessions,
// checked against a model after every session batch, after reopening, and by Perl XBase.
TEST(MdxFixture, MaintenanceMatchesModel) {
  std::string source = jdbfMdx();
  if (source.empty()) GTEST_SKIP() << "jdbfdriver/TEST.MDX not available";
  TempDir dir;
  std::string path = dir.file("TEST.MDX");
  std::filesystem::copy_file(source, path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  auto fields = jdbfFields();
  auto index = openMdx(path, fields, true);

  // Model: C keys by their bytes, N keys by value; then record number.
  std::set<std::pair<std::string, uint32_t>> textModel;
  std::set<std::pair<int64_t, uint32_t>> numberModel;
  std::map<uint32_t, std::pair<std::string, int64_t>> rows;
  auto pad = [](std::string s) { return s.append(50 - s.size(), ' '); };
  rows[1] = {"test1", 10};
  rows[2] = {"test2", 20};
  rows[3] = {"0test3", 15};
  for (auto& [r, v] : rows) textModel.insert({pad(v.first), r}), numberModel.insert({v.second, r});

  Record rec(fields);
  auto keysOf = [&](const std::pair<std::string, int64_t>& v) {
    rec.setText(0, v.first);
    rec.setInteger(1, v.second);
    return std::make_pair(index->keyOf(0, rec), index->keyOf(1, rec));
  };
  std::mt19937 rng(20240728);
  auto randomRow = [&]() -> std::pair<std::string, int64_t> {
    // Few distinct values, so that runs of equal keys span several leaves.
    std::string text = "k" + std::to_string(rng() % 400);
    if (rng() % 7 == 0) text = "Ключ " + std::to_string(rng() % 50);
    int64_t number = static_cast<int64_t>(rng() % 2001) - 1000;
    if (rng() % 5 == 0) number *= 100003;
    return {text, number};
  };
  auto expectModel = [&](IndexFile& ix) {
    Entries wantText(textModel.begin(), textModel.end());
    Entries wantNumber;
    for (auto& [value, r] : numberModel) {
      rec.setInteger(1, value);
      wantNumber.emplace_back(ix.keyOf(1, rec), r);
    }
    EXPECT_EQ(walk(ix, 0), wantText);
    EXPECT_EQ(walk(ix, 1), wantNumber);
    EXPECT_EQ(walkBack(ix, 0), wantText);
    EXPECT_EQ(walkBack(ix, 1), wantNumber);
    return std::make_pair(wantText, wantNumber);
  };

  uint32_t nextRecno = 4;
  for (int batch = 0; batch < 50; ++batch) {
    Session session(*index);
    for (int op = 0; op < 120; ++op) {
      unsigned kind = rng() % 10;
      if (kind < 6 || rows.size() < 10) {  // append
        auto v = randomRow();
        auto [ck, nk] = keysOf(v);
        index->insert(0, ck, nextRecno);
        index->insert(1, nk, nextRecno);
        textModel.insert({ck, nextRecno});
        numberModel.insert({v.second, nextRecno});
        rows[nextRecno++] = v;
        continue;
      }
      auto it = rows.begin();
      std::advance(it, rng() % rows.size());
      auto [ck, nk] = keysOf(it->second);
      index->remove(0, ck, it->first);
      index->remove(1, nk, it->first);
      textModel.erase({ck, it->first});
      numberModel.erase({it->second.second, it->first});
      if (kind < 8) {  // update: the row gets new keys
        auto v = randomRow();
        auto [ck2, nk2] = keysOf(v);
        index->insert(0, ck2, it->first);
        index->insert(1, nk2, it->first);
        textModel.insert({ck2, it->first});
        numberModel.insert({v.second, it->first});
        it->second = v;
      } else {
        rows.erase(it);
      }
    }
    if (batch % 10 == 9) expectModel(*index);
  }
  ASSERT_GT(textModel.size(), 2000u);
  auto [wantText, wantNumber] = expectModel(*index);

  // A removal of an entry that is not there is an error, and changes nothing.
  {
    Session session(*index);
    EXPECT_THROW(index->remove(0, pad("no such key"), 7), Error);
    EXPECT_THROW(index->remove(0, wantText.front().first, 999999), Error);
  }

  // Another opening (fresh cache) and Perl XBase read the same.
  auto again = openMdx(path, fields, false);
  EXPECT_EQ(walk(*again, 0), wantText);
  EXPECT_EQ(walk(*again, 1), wantNumber);
  EXPECT_EQ(perlWalk(path, "TEST1"), wantText);
  EXPECT_EQ(perlWalk(path, "TEST2"), wantNumber);
  EXPECT_EQ(treeFault(readFile(path), 0), "");
  EXPECT_EQ(treeFault(readFile(path), 1), "");

  // The file grew by whole blocks that the header counts, and the C tag has three levels.
  std::string bytes = readFile(path);
  EXPECT_EQ(uint64_t{le32(bytes, 32)} * 512, bytes.size());
  uint32_t root = le32(bytes, 4 * 512);
  auto trailing = [&](uint32_t page) {
    uint32_t count = le32(bytes, page * 512);
    return le32(bytes, page * 512 + 8 + count * 56);
  };
  ASSERT_NE(trailing(root), 0u);
  uint32_t child = le32(bytes, root * 512 + 8);
  EXPECT_NE(trailing(child), 0u) << "the C tag should have grown to three levels";
}

// ---- keys ---------------------------------------------------------------------------------------

TEST(MdxKeys, NumericKeysAreBcdAndOrderByValue) {
  TempDir dir;
  auto fields = std::make_shared<FieldList>(
      std::vector<FieldDef>{{"N10", 'N', 10, 0, 0}, {"N12", 'N', 12, 3, 0}, {"D", 'D', 8, 0, 0}},
      CodePage::Cp866, 0);
  auto index = createMdx(dir.file("keys.mdx"), fields);
  {
    Session s(*index);
    index->addTag("N10", 0, *fields, [](Record&) { return false; });
    index->addTag("N12", 1, *fields, [](Record&) { return false; });
    index->addTag("D", 2, *fields, [](Record&) { return false; });
  }
  // Byte 0 = 0x34 + digits before the point, byte 1 = sign | width << 2 | 1, then digits.
  struct Case {
    int field;
    const char* text;
    const char* bcd;
  };
  const Case cases[] = {
      {0, "        10", "3629 10"},       {0, "        15", "3629 15"},
      {0, "        -7", "35a9 70"},       {0, "         0", "3429 00"},
      {0, "          ", "3429 00"},       {1, "       0.050", "3331 50"},
      {1, "     123.456", "3731 123456"}, {1, "    -100.000", "37b1 1"},
  };
  for (const Case& c : cases) {
    Record rec(fields);
    rec.setBlank(c.field);
    std::string raw = c.text;
    std::string bytes = rec.bytes();
    bytes.replace(1 + (c.field == 0 ? 0 : 10), raw.size(), raw);
    Record filled(fields, bytes);
    std::string want = c.bcd;
    want.erase(want.find(' '), 1);
    want.resize(24, '0');
    EXPECT_EQ(hex(index->keyOf(c.field, filled)), want) << c.text;
  }

  // compare() agrees with the values' order, across signs, magnitudes and fractions.
  const double values[] = {-123456.789, -1000, -7,    -0.5, -0.001, 0,    0.001, 0.05,
                           0.5,         1,     9.999, 10,   15,     99.5, 100,   12345678.9};
  Record a(fields), b(fields);
  for (double x : values) {
    for (double y : values) {
      a.setNumber(1, x);
      b.setNumber(1, y);
      int c = index->compare(1, index->keyOf(1, a), index->keyOf(1, b));
      EXPECT_EQ(c < 0, x < y) << x << " vs " << y;
      EXPECT_EQ(c == 0, x == y) << x << " vs " << y;
    }
  }
  // Dates: the Julian day as a little-endian double; 1 January 2000 is day 2451545.
  a.setDate(2, Date{2000, 1, 1});
  double day = 2451545;
  std::string want(8, '\0');
  std::memcpy(want.data(), &day, 8);
  EXPECT_EQ(index->keyOf(2, a), want);
  b.setDate(2, Date{1999, 12, 31});
  EXPECT_GT(index->compare(2, index->keyOf(2, a), index->keyOf(2, b)), 0);
  b.setDate(2, std::nullopt);
  EXPECT_GT(index->compare(2, index->keyOf(2, a), index->keyOf(2, b)), 0) << "blank dates first";
}

// ---- files we make ------------------------------------------------------------------------------

struct Row {
  std::string name;
  int64_t cents;
  int day;  // days after 1990-01-01; -1 blank
};

std::shared_ptr<const FieldList> madeFields() {
  return std::make_shared<FieldList>(std::vector<FieldDef>{{"NAME", 'C', 20, 0, 0},
                                                           {"AMOUNT", 'N', 12, 2, 0},
                                                           {"DAY", 'D', 8, 0, 0},
                                                           {"NOTE", 'M', 10, 0, 0}},
                                     CodePage::Cp866, '4');
}

Record makeRecord(const std::shared_ptr<const FieldList>& fields, const Row& r, uint32_t recno) {
  Record rec(fields);
  rec.setText(0, r.name);
  rec.setNumber(1, static_cast<double>(r.cents) / 100.0);
  rec.setDate(2, r.day < 0
                     ? std::nullopt
                     : std::optional<Date>(fromJulianDay(julianDay(Date{1990, 1, 1}) + r.day)));
  rec.setRecno(recno);
  return rec;
}

class MadeMdx : public ::testing::Test {
 protected:
  void SetUp() override {
    fields = madeFields();
    path = dir.file("made.mdx");
    std::mt19937 rng(77);
    for (uint32_t r = 1; r <= 3000; ++r) {
      Row row{"Имя " + std::to_string(rng() % 500), static_cast<int64_t>(rng() % 200001) - 100000,
              static_cast<int>(rng() % 3000) - (rng() % 50 == 0 ? 4000 : 0)};
      if (row.day < -1) row.day = -1;
      rows[r] = row;
    }
    index = createMdx(path, fields);
    Session s(*index);
    for (auto [name, field] : {std::pair{"NAME", 0}, {"AMOUNT", 1}, {"DAY", 2}}) {
      index->addTag(name, field, *fields, feed());
    }
  }

  std::function<bool(Record&)> feed() {
    auto it = std::make_shared<std::map<uint32_t, Row>::iterator>(rows.begin());
    return [this, it](Record& rec) {
      if (*it == rows.end()) return false;
      rec = makeRecord(fields, (*it)->second, (*it)->first);
      ++*it;
      return true;
    };
  }

  // The expected entries of each tag from the rows: sorted by the model's own value order.
  Entries expected(int field) {
    std::vector<std::tuple<std::string, int64_t, uint32_t, std::string>> list;
    for (auto& [r, row] : rows) {
      Record rec = makeRecord(fields, row, r);
      int tag = index->tagIndex(field == 0 ? "NAME" : field == 1 ? "AMOUNT" : "DAY");
      std::string key = index->keyOf(tag, rec);
      int64_t order = field == 0 ? 0 : field == 1 ? row.cents : row.day < 0 ? INT64_MIN : row.day;
      list.emplace_back(field == 0 ? key : std::string(), order, r, key);
    }
    std::sort(list.begin(), list.end());
    Entries out;
    for (auto& e : list) out.emplace_back(std::get<3>(e), std::get<2>(e));
    return out;
  }

  // Runs change in one write session of ix; a change that fails (a killed program's writes
  // failing from some point on) ends the session as well as it can and is thrown on.
  static void inSession(IndexFile& ix, const std::function<void(IndexFile&)>& change) {
    ix.beginWrite();
    try {
      change(ix);
    } catch (const Error&) {
      try {
        ix.endWrite();
      } catch (const Error&) {
      }
      throw;
    }
    ix.endWrite();
  }
  // How many index writes change makes on the file as it is.
  int writesOf(const std::function<void(IndexFile&)>& change) {
    testing_support::KilledWrites counting(-1);
    inSession(*openMdx(path, fields, true), change);
    return testing_support::KilledWrites::seen;
  }
  // Runs change on the file as `before` holds it, stopped after its first stopAfter writes.
  void killedAfter(int stopAfter, const std::string& before,
                   const std::function<void(IndexFile&)>& change) {
    writeFile(path, before);
    testing_support::KilledWrites killed(stopAfter);
    auto ix = openMdx(path, fields, true);
    EXPECT_THROW(inSession(*ix, change), Error);
  }

  void expectAll(IndexFile& ix) {
    for (int field = 0; field < 3; ++field) {
      const char* name = field == 0 ? "NAME" : field == 1 ? "AMOUNT" : "DAY";
      int tag = ix.tagIndex(name);
      ASSERT_GE(tag, 0) << name;
      Entries want = expected(field);
      EXPECT_EQ(walk(ix, tag), want) << name;
      EXPECT_EQ(walkBack(ix, tag), want) << name;
      EXPECT_EQ(perlWalk(path, name), want) << name;
      EXPECT_EQ(treeFault(readFile(path), tag), "") << name;
    }
  }

  TempDir dir;
  std::string path;
  std::shared_ptr<const FieldList> fields;
  std::map<uint32_t, Row> rows;
  std::unique_ptr<IndexFile> index;
};

TEST_F(MadeMdx, AddTagBuildsCharNumericAndDateTags) {
  ASSERT_EQ(index->tags().size(), 3u);
  EXPECT_EQ(index->tags()[1].keyType, KeyType::Numeric);
  EXPECT_EQ(index->tags()[2].keyType, KeyType::Date);
  EXPECT_EQ(index->tags()[0].keyLength, 20);
  expectAll(*index);
  auto reopened = openMdx(path, fields, false);
  EXPECT_EQ(reopened->tags()[2].expression, "DAY");
  EXPECT_EQ(reopened->tags()[2].keyField, 2);
  EXPECT_EQ(walk(*reopened, 1), expected(1));

  // Seek: the first entry whose key is >= the given one.
  auto c = index->cursor(1);
  Record probe(fields);
  probe.setNumber(1, 0.0);
  ASSERT_TRUE(c->seek(index->keyOf(1, probe)));
  int64_t best = INT64_MAX;
  uint32_t bestRow = 0;
  for (auto& [r, row] : rows) {
    if (row.cents >= 0 && row.cents < best) best = row.cents, bestRow = r;
  }
  EXPECT_EQ(c->recno(), bestRow);
}

TEST_F(MadeMdx, InsertRemoveRebuildAndDeleteTag) {
  std::mt19937 rng(5);
  uint32_t next = 3001;
  {
    Session s(*index);
    for (int i = 0; i < 1500; ++i) {
      bool removing = rng() % 3 == 0;
      uint32_t r = removing ? std::next(rows.begin(), rng() % rows.size())->first : next++;
      Row row = removing
                    ? rows[r]
                    : Row{"Имя " + std::to_string(rng() % 500),
                          static_cast<int64_t>(rng() % 2001) - 1000, static_cast<int>(rng() % 40)};
      Record rec = makeRecord(fields, row, r);
      for (int tag = 0; tag < 3; ++tag) {
        if (removing) {
          index->remove(tag, index->keyOf(tag, rec), r);
        } else {
          index->insert(tag, index->keyOf(tag, rec), r);
        }
      }
      if (removing) {
        rows.erase(r);
      } else {
        rows[r] = row;
      }
    }
  }
  expectAll(*index);

  // Rebuild from the rows gives the same order; so does a rebuild after a tag is deleted.
  {
    Session s(*index);
    index->rebuild(*fields, feed());
  }
  expectAll(*index);
  uint64_t sizeBefore = std::filesystem::file_size(path);
  {
    Session s(*index);
    index->deleteTag("amount");
    EXPECT_THROW(index->deleteTag("AMOUNT"), Error);
    index->addTag("amount", 1, *fields, feed());
  }
  EXPECT_EQ(index->tags()[2].name, "AMOUNT");
  expectAll(*index);
  EXPECT_LE(std::filesystem::file_size(path), sizeBefore + 1024)
      << "the blocks of the deleted tag should be reused";
  auto reopened = openMdx(path, fields, false);
  EXPECT_EQ(walk(*reopened, 2), expected(1));
}

TEST_F(MadeMdx, RemovingEverythingLeavesEmptyTags) {
  {
    Session s(*index);
    for (auto& [r, row] : rows) {
      Record rec = makeRecord(fields, row, r);
      for (int tag = 0; tag < 3; ++tag) index->remove(tag, index->keyOf(tag, rec), r);
    }
  }
  rows.clear();
  expectAll(*index);
  auto c = index->cursor(0);
  EXPECT_FALSE(c->first());
  EXPECT_FALSE(c->last());
  // And the empty tags take entries again.
  rows[1] = Row{"Б", 5, 3};
  rows[2] = Row{"А", -5, -1};
  {
    Session s(*index);
    for (auto& [r, row] : rows) {
      Record rec = makeRecord(fields, row, r);
      for (int tag = 0; tag < 3; ++tag) index->insert(tag, index->keyOf(tag, rec), r);
    }
  }
  expectAll(*index);
}

TEST_F(MadeMdx, AddTagRefusals) {
  Session s(*index);
  auto none = [](Record&) { return false; };
  EXPECT_THROW(index->addTag("name", 0, *fields, none), Error) << "name taken";
  EXPECT_THROW(index->addTag("TOO_LONG_NAME", 0, *fields, none), Error);
  EXPECT_THROW(index->addTag("9X", 0, *fields, none), Error);
  EXPECT_THROW(index->addTag("NOTE", 3, *fields, none), Error) << "memo field";
  EXPECT_THROW(index->addTag("NOFIELD", 9, *fields, none), Error);
  EXPECT_EQ(index->tags().size(), 3u);
}

TEST_F(MadeMdx, ChangesOutsideASessionAreRefused) {
  Record rec = makeRecord(fields, Row{"x", 1, 1}, 5000);
  EXPECT_THROW(index->insert(0, index->keyOf(0, rec), 5000), Error);
  EXPECT_THROW(index->deleteTag("NAME"), Error);
}

// Tags whose header says expression, FOR clause, descending or unique, made by patching the
// header of tags we built.
TEST_F(MadeMdx, ExpressionDescendingAndUniqueTags) {
  index.reset();
  std::string bytes = readFile(path);
  auto headerOf = [&](int i) { return uint64_t{le32(bytes, 544 + 32 * i)} * 512; };
  patch(path, headerOf(0) + 24, std::string("UPPER(NAME)") + '\0');
  patch(path, headerOf(1) + 8, "\x18");  // descending
  patch(path, headerOf(2) + 8, "\x50");  // unique
  index = openMdx(path, fields, true);
  EXPECT_EQ(index->tags()[0].keyField, -1);
  EXPECT_FALSE(index->tags()[0].maintainable());
  EXPECT_TRUE(index->tags()[1].descending);
  EXPECT_TRUE(index->tags()[2].unique);

  Record rec = makeRecord(fields, Row{"Имя 1", 0, 0}, 9000);
  Entries names = walk(*index, 0);
  {
    Session s(*index);
    EXPECT_THROW(index->insert(0, rec.rawField(0), 9000), Error);
    EXPECT_THROW(index->keyOf(0, rec), Error);
    index->rebuild(*fields, feed());  // leaves the expression tag alone
  }
  EXPECT_EQ(walk(*index, 0), names);

  // Descending: walked from the largest amount down; seek finds the first entry <= the key.
  Entries asc = expected(1);
  Entries desc = walk(*index, 1);
  EXPECT_EQ(desc, Entries(asc.rbegin(), asc.rend()));
  EXPECT_EQ(walkBack(*index, 1), desc);
  Record probe(fields);
  probe.setNumber(1, 0.0);
  auto c = index->cursor(1);
  ASSERT_TRUE(c->seek(index->keyOf(1, probe)));
  int64_t best = INT64_MIN;
  for (auto& [r, row] : rows) best = row.cents <= 0 ? std::max(best, row.cents) : best;
  EXPECT_EQ(rows[c->recno()].cents, best);
  EXPECT_LT(index->compare(1, index->keyOf(1, makeRecord(fields, Row{"", 200, 0}, 1)),
                           index->keyOf(1, makeRecord(fields, Row{"", 100, 0}, 1))),
            0);

  // Unique: a second row with a day already present adds nothing; removing it changes nothing.
  size_t before = walk(*index, 2).size();
  Record dup = makeRecord(fields, rows.begin()->second, 9001);
  {
    Session s(*index);
    index->insert(2, index->keyOf(2, dup), 9001);
    index->remove(2, index->keyOf(2, dup), 9001);
  }
  EXPECT_EQ(walk(*index, 2).size(), before);
  std::set<std::string> days;
  for (auto& [r, row] : rows) days.insert(index->keyOf(2, makeRecord(fields, row, r)));
  EXPECT_EQ(before, days.size());
}

// ---- locks and other programs
// ---------------------------------------------------------------------

TEST_F(MadeMdx, WriteSessionHoldsTheLockAndOthersSeeTheChanges) {
  auto other = openMdx(path, fields, true);
  auto reader = other->cursor(0);
  ASSERT_TRUE(reader->first());
  uint32_t firstRecno = reader->recno();
  ASSERT_TRUE(reader->next());
  std::string secondKey = reader->key();
  uint32_t secondRecno = reader->recno();

  File probe = File::open(path, File::Mode::ReadWrite);
  std::string counterBefore = readFile(path).substr(le32(readFile(path), 544) * 512 + 20, 2);
  index->beginWrite();
  EXPECT_FALSE(probe.tryLock(kMdxLock, 1)) << "the session holds the index lock";
  Record low = makeRecord(fields, Row{"", 0, 0}, 7000);  // blank name: sorts first
  index->insert(0, index->keyOf(0, low), 7000);
  rows[7000] = Row{"", 0, 0};
  index->insert(1, index->keyOf(1, low), 7000);
  index->insert(2, index->keyOf(2, low), 7000);
  index->endWrite();
  ASSERT_TRUE(probe.tryLock(kMdxLock, 1));
  probe.unlock(kMdxLock, 1);
  std::string counterAfter = readFile(path).substr(le32(readFile(path), 544) * 512 + 20, 2);
  EXPECT_EQ(static_cast<unsigned char>(counterAfter[0]),
            static_cast<unsigned char>(counterBefore[0] + 1));

  // The other index object notices the change: its cursor goes on from where it was, and a
  // new walk starts with the new entry.
  ASSERT_TRUE(reader->prev());
  EXPECT_EQ(reader->recno(), firstRecno);
  ASSERT_TRUE(reader->next());
  EXPECT_EQ(reader->key(), secondKey);
  EXPECT_EQ(reader->recno(), secondRecno);
  Entries seen = walk(*other, 0);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().second, 7000u);
  EXPECT_EQ(seen, expected(0));

  // And it can write on top of it.
  {
    Session s(*other);
    other->remove(0, other->keyOf(0, low), 7000);
  }
  EXPECT_NE(walk(*index, 0).front().second, 7000u);
}

// A read session holds the lock over a walk: no other writer gets in, the walk reads each tag
// header once, a write session of the same object inside it works, and another object's change
// made after it ended is seen at the cursor's next step.
TEST_F(MadeMdx, ReadSessionHoldsTheLockOverAWalk) {
  File probe = File::open(path, File::Mode::ReadWrite);
  Record low = makeRecord(fields, Row{"", 0, 0}, 7000);  // blank name: sorts first
  {
    IndexReadSession session(*index);
    EXPECT_FALSE(probe.tryLock(kMdxLock, 1)) << "no writer gets in during the session";
    EXPECT_EQ(walk(*index, 0), expected(0));
    EXPECT_EQ(walkBack(*index, 0), expected(0));
    {
      Session s(*index);
      for (int tag = 0; tag < 3; ++tag) index->insert(tag, index->keyOf(tag, low), 7000);
    }
    rows[7000] = Row{"", 0, 0};
    EXPECT_EQ(walk(*index, 0), expected(0));
    EXPECT_EQ(walkBack(*index, 0), expected(0));
  }
  ASSERT_TRUE(probe.tryLock(kMdxLock, 1)) << "the session let the lock go";
  probe.unlock(kMdxLock, 1);
  EXPECT_THROW(index->endRead(), Error);

  auto c = index->cursor(0);
  {
    IndexReadSession session(*index);
    ASSERT_TRUE(c->first());
    ASSERT_EQ(c->recno(), 7000u);
  }
  auto other = openMdx(path, fields, true);
  {
    Session s(*other);
    for (int tag = 0; tag < 3; ++tag) other->remove(tag, other->keyOf(tag, low), 7000);
  }
  rows.erase(7000);
  ASSERT_TRUE(c->next());
  EXPECT_EQ(std::make_pair(c->key(), c->recno()), expected(0).front());
  expectAll(*index);
}

TEST_F(MadeMdx, ReadsWaitForTheLockHolder) {
  File holder = File::open(path, File::Mode::ReadWrite);
  holder.lock(kMdxLock, 1);
  auto c = index->cursor(0);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.unlock(kMdxLock, 1);
  });
  EXPECT_TRUE(c->first());  // waits until the holder lets go
  release.join();
}

// ---- damaged files ------------------------------------------------------------------------------

TEST_F(MadeMdx, DamagedFilesGiveErrorsNamingTheFile) {
  index.reset();
  std::string good = readFile(path);
  uint64_t nameHeader = uint64_t{le32(good, 544)} * 512;
  uint32_t root = le32(good, nameHeader);
  uint32_t child = le32(good, root * 512 + 8);
  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"file cut inside the tag table", [&] { writeFile(path, good.substr(0, 1500)); }},
      {"file cut inside the tree", [&] { writeFile(path, good.substr(0, good.size() - 3000)); }},
      {"root beyond the end", [&] { patch(path, nameHeader, le32Bytes(0x00FFFFFF)); }},
      {"root in the header", [&] { patch(path, nameHeader, le32Bytes(1)); }},
      {"impossible key count", [&] { patch(path, uint64_t{child} * 512, le32Bytes(5000)); }},
      {"branch pointing to itself",
       [&] { patch(path, uint64_t{root} * 512 + 8, le32Bytes(root)); }},
      {"too many tags", [&] { patch(path, 28, "\x40"); }},
      {"bad block size", [&] { patch(path, 22, std::string("\x00\x03", 2)); }},
      {"tag header outside", [&] { patch(path, 544, le32Bytes(100000)); }},
      {"item length too small", [&] { patch(path, nameHeader + 18, std::string("\x02\x00", 2)); }},
  };
  for (const Case& c : cases) {
    writeFile(path, good);
    c.damage();
    try {
      auto ix = openMdx(path, fields, true);
      for (int tag = 0; tag < static_cast<int>(ix->tags().size()); ++tag) {
        walk(*ix, tag);
        walkBack(*ix, tag);
      }
      Session s(*ix);
      Record rec = makeRecord(fields, Row{"Имя 1", 1, 1}, 10000);
      ix->insert(0, ix->keyOf(0, rec), 10000);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

}  // namespace

// A write session killed between any two of its writes (a run of rows in one session, splits and
// all) leaves the file marked: a reader sees it half written, the next writer may change nothing
// before it has rebuilt the tags from the rows, and after that every tag holds the rows, as Perl
// XBase reads them too, and the mark is gone.
TEST_F(MadeMdx, AWriteKilledPartWayIsMarkedAndRebuiltByTheNextWriter) {
  const std::string before = readFile(path);
  const std::map<uint32_t, Row> baseRows = rows;
  std::map<uint32_t, Row> added;
  for (uint32_t r = 3001; r <= 3300; ++r) added[r] = Row{"Новый " + std::to_string(r % 97), r, 5};
  auto write = [&](IndexFile& ix) {
    for (const auto& [r, row] : added) {
      Record rec = makeRecord(fields, row, r);
      for (int tag = 0; tag < 3; ++tag) ix.insert(tag, ix.keyOf(tag, rec), r);
    }
  };
  const int writes = writesOf(write);
  ASSERT_GT(writes, 3);
  rows = baseRows;
  rows.insert(added.begin(), added.end());  // the rows, counted before their entries
  for (int stopAfter = 1; stopAfter < writes; stopAfter += std::max(1, writes / 8)) {
    SCOPED_TRACE(testing::Message() << "killed after write " << stopAfter << " of " << writes);
    killedAfter(stopAfter, before, write);
    EXPECT_TRUE(openMdx(path, fields, false)->halfWritten());
    auto ix = openMdx(path, fields, true);
    ix->beginWrite();
    EXPECT_TRUE(ix->interruptedWrite());
    Record rec = makeRecord(fields, added.begin()->second, 9999);
    EXPECT_THROW(ix->insert(0, ix->keyOf(0, rec), 9999), Error) << "a change before the mend";
    ix->rebuild(*fields, feed());
    ix->endWrite();
    EXPECT_FALSE(ix->halfWritten());
    expectAll(*ix);
  }
}

// A tag added or deleted, killed between any two writes (its tree, its header, the tag table,
// the freed blocks): the next writer rebuilds from the rows, and the tag is there whole or not at
// all while the others hold every row.
TEST_F(MadeMdx, ATagChangeKilledPartWayLeavesWholeTags) {
  for (const bool adding : {true, false}) {
    if (!adding) {
      Session s(*index);
      index->addTag("EXTRA", 0, *fields, feed());
    }
    const std::string before = readFile(path);
    auto change = [&](IndexFile& ix) {
      if (adding) {
        ix.addTag("EXTRA", 0, *fields, feed());
      } else {
        ix.deleteTag("EXTRA");
      }
    };
    const int writes = writesOf(change);
    ASSERT_GT(writes, 2);
    for (int stopAfter = 1; stopAfter < writes; stopAfter += std::max(1, writes / 8)) {
      SCOPED_TRACE(testing::Message() << (adding ? "addTag" : "deleteTag") << " killed after write "
                                      << stopAfter << " of " << writes);
      killedAfter(stopAfter, before, change);
      auto ix = openMdx(path, fields, true);
      ix->beginWrite();
      EXPECT_TRUE(ix->interruptedWrite());
      ix->rebuild(*fields, feed());
      ix->endWrite();
      expectAll(*ix);
      for (const TagInfo& t : ix->tags()) {
        EXPECT_TRUE(t.name == "NAME" || t.name == "AMOUNT" || t.name == "DAY" || t.name == "EXTRA")
            << t.name;
      }
      if (int extra = ix->tagIndex("EXTRA"); extra >= 0) EXPECT_EQ(walk(*ix, extra), expected(0));
    }
    writeFile(path, before);
  }
}

// A rebuild in place (the reindex of a production MDX) killed between any two writes: the next
// writer's rebuild, which trusts neither the half-built trees nor the free list, leaves every
// tag holding every row.
TEST_F(MadeMdx, ARebuildKilledPartWayIsMendedByTheNextOne) {
  const std::string before = readFile(path);
  auto rebuild = [&](IndexFile& ix) { ix.rebuild(*fields, feed()); };
  const int writes = writesOf(rebuild);
  ASSERT_GT(writes, 3);
  for (int stopAfter = 1; stopAfter < writes; stopAfter += std::max(1, writes / 8)) {
    SCOPED_TRACE(testing::Message() << "killed after write " << stopAfter << " of " << writes);
    killedAfter(stopAfter, before, rebuild);
    auto ix = openMdx(path, fields, true);
    EXPECT_TRUE(ix->halfWritten());
    inSession(*ix, rebuild);
    EXPECT_FALSE(ix->halfWritten());
    expectAll(*ix);
  }
}
