// A CDX written by this engine, read by another program: Perl's XBase::Index must list every
// tag with the same keys in the same order. The tags are large enough for three-level trees and
// hold Cyrillic CP866 text; one is built by inserts and removals rather than bottom-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>

#include "shared/xbase/cdx_index.h"
#include "shared/xbase/codepage.h"
#include "shared/xbase/key_expression.h"
#include "tests/shared/xbase/cdx_test_support.h"
#include "tests/shared/xbase/perl_xbase.h"

using namespace xbase;
using namespace cdx_test;
using testing_support::run;
using testing_support::TempDir;

namespace {

std::string hexLower(const std::string& s) {
  std::string out;
  char buf[3];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// The tag as lines "key recno": hex for character keys, Perl's decoded number otherwise.
std::vector<std::string> perlDump(const std::string& file, const std::string& tag, char type) {
  std::vector<std::string> lines;
  for (auto& [key, recno] : perl_xbase::entries(file, tag, std::string(1, type))) {
    lines.push_back((type == 'C' ? hexLower(key) : key) + " " + std::to_string(recno));
  }
  return lines;
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

TEST(CdxInterop, PerlXBaseReadsOurTags) {
  if (!perl_xbase::available()) GTEST_SKIP() << "Perl XBase is not installed";
  TempDir dir;
  auto fields = makeFields({{"FIO", 'C', 30, 0, 0}, {"ID", 'N', 10, 0, 0}, {"BORN", 'D', 8, 0, 0}});
  const std::vector<std::string> surnames = {"Иванов", "Петрова", "Сидоренко", "Ёлкин",
                                             "Щукина", "Абрамов", "Юдин",      "Smith"};
  std::mt19937 rng(2024);
  std::vector<Record> rows;
  for (uint32_t i = 1; i <= 4000; ++i) {
    Record r(fields);
    r.setText(0, surnames[rng() % surnames.size()] + " " + std::to_string(rng() % 900));
    r.setInteger(1, static_cast<int64_t>(rng() % 3000) - 500);
    r.setDate(2, fromJulianDay(2440000 + rng() % 20000));
    r.setRecno(i);
    rows.push_back(r);
  }
  writeDbf(dir.file("pupils.dbf"), *fields, rows);
  const std::string path = dir.file("pupils.cdx");
  auto ix = createCdx(path, fields);
  ix->beginWrite();
  ix->addTag("PUPILS_FIO", 0, *fields, rowsOf(rows));
  ix->addTag("PUPILS_PX", 1, *fields, rowsOf(rows));
  ix->addTag("BORN", 2, *fields, rowsOf(rows));
  ix->addTag("FIO_INS", 0, *fields, rowsOf({}));
  ix->endWrite();
  // FIO_INS: filled by inserts in random order, then a third of it removed again. Its record
  // numbers are offset past 65535 so that its leaves need 4-byte entries.
  const uint32_t kOffset = 70000;
  std::vector<uint32_t> order(rows.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<bool> removed(rows.size(), false);
  const int ins = ix->tagIndex("FIO_INS");
  for (size_t k = 0; k < order.size(); k += 100) {
    ix->beginWrite();
    for (size_t j = k; j < std::min(order.size(), k + 100); ++j) {
      ix->insert(ins, ix->keyOf(ins, rows[order[j]]), order[j] + 1 + kOffset);
    }
    ix->endWrite();
  }
  ix->beginWrite();
  for (uint32_t i = 0; i < rows.size(); i += 3) {
    ix->remove(ins, ix->keyOf(ins, rows[i]), i + 1 + kOffset);
    removed[i] = true;
  }
  ix->endWrite();

  struct Expect {
    std::string key;   // the sort key (index bytes)
    std::string text;  // what the peer prints
    uint32_t recno;
    bool operator<(const Expect& o) const { return key != o.key ? key < o.key : recno < o.recno; }
  };
  auto expected = [&](int field, bool skipRemoved) {
    std::vector<Expect> out;
    for (const Record& r : rows) {
      if (skipRemoved && removed[r.recno() - 1]) continue;
      Expect e;
      e.recno = r.recno() + (skipRemoved ? kOffset : 0);
      if (field == 0) {
        e.key = std::string(r.rawField(0));
        e.text = hexLower(trimRight(e.key));
      } else if (field == 1) {
        e.key = numericKeyBytes(r.number(1));
        e.text = std::to_string(r.integer(1));
      } else {
        // Read as a number: the peer's date decoding needs a module Debian does not ship.
        int64_t day = julianDay(*r.date(2));
        e.key = numericKeyBytes(static_cast<double>(day));
        e.text = std::to_string(day);
      }
      out.push_back(e);
    }
    std::sort(out.begin(), out.end());
    std::vector<std::string> lines;
    for (const Expect& e : out) lines.push_back(e.text + " " + std::to_string(e.recno));
    return lines;
  };
  struct TagCase {
    const char* tag;
    char type;
    int field;
    bool skipRemoved;
  };
  for (const TagCase& c : std::vector<TagCase>{{"PUPILS_FIO", 'C', 0, false},
                                               {"PUPILS_PX", 'N', 1, false},
                                               {"BORN", 'N', 2, false},
                                               {"FIO_INS", 'C', 0, true}}) {
    SCOPED_TRACE(c.tag);
    std::vector<std::string> want = expected(c.field, c.skipRemoved);
    std::vector<std::string> got = perlDump(path, c.tag, c.type);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got, want);
  }
  // The Cyrillic keys really are CP866 bytes: "Ёлкин" sorts after every other Cyrillic name.
  std::vector<std::string> fio = perlDump(path, "PUPILS_FIO", 'C');
  EXPECT_EQ(fio.back().substr(0, 2), "f0");  // Ё in CP866
}
